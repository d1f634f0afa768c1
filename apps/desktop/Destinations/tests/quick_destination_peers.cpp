// The destination views' test peers for QML.
#include "quick_destination_peers.h"

#include "app_model.h"
#include "destination_adder.h"

#include <QEventLoop>
#include <QFutureWatcher>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtQml/qqml.h>

#include <cstdlib>
#include <utility>
#include <sys/file.h>
#include <unistd.h>

// An unset variable and one set to nothing both give a string for which isEmpty() is true, so
// callers can't tell them apart.
QString DestinationPeers::value(const QString &name)
{
    return qEnvironmentVariable(name.toLocal8Bit().constData());
}

// Just the exact text "1" counts; "true", "yes" or an unset variable all read as not required.
bool DestinationPeers::required()
{
    return qEnvironmentVariable("TOLM_REQUIRE_PEERS") == QStringLiteral("1");
}

// Changes the variable for the whole process, and no method here puts the old address back. A
// session bus connection that is already open stays on its old bus, so this has to run before
// anything connects.
bool DestinationPeers::useKeyring()
{
    const QByteArray address = qgetenv("TOLM_TEST_DBUS_ADDRESS");
    if (address.isEmpty())
        return false;
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    return true;
}

// Creates missing parent folders too and also returns true when the folder is already there, so a
// test may call it again.
bool DestinationPeers::makeFolder(const QString &path)
{
    return QDir().mkpath(path);
}

// The target comes first and need not exist. An existing file at `link` is not replaced; the
// result is then false.
bool DestinationPeers::makeSymlink(const QString &target, const QString &link)
{
    return QFile::link(target, link);
}

// Follows symbolic links: a link whose target is gone counts as not existing.
bool DestinationPeers::exists(const QString &path)
{
    return QFileInfo::exists(path);
}

namespace {
// The S3 peer's bucket and access key at `endpoint`.
tolm::SinkRequest::S3 peerBucket(const QString &label, const QString &endpoint, const QString &region,
                                 const QString &secret)
{
    // Bucket and access key come from the environment, while endpoint, region and secret are the
    // caller's, so a test can get one of those wrong and leave the rest right.
    tolm::SinkRequest::S3 s3;
    s3.label = label.toStdString();
    s3.endpoint = endpoint.toStdString();
    s3.region = region.toStdString();
    s3.bucket = DestinationPeers::value(QStringLiteral("TOLM_TEST_S3_BUCKET")).toStdString();
    s3.accessKeyId = DestinationPeers::value(QStringLiteral("TOLM_TEST_S3_ACCESS_KEY")).toStdString();
    s3.secretAccessKey = tolm::SecretText(secret.toStdString());
    return s3;
}
} // namespace

void DestinationPeers::submitToPeer(tolm::DestinationAdder *adder, const QString &secret, const QString &region)
{
    tolm::SinkRequest::S3 s3 =
        peerBucket(QStringLiteral("Test bucket"), value(QStringLiteral("TOLM_TEST_S3_ENDPOINT")), region, secret);
    // Process id and random number keep tests running at once, and repeated calls in one test, out
    // of each other's backups: process 4321 drawing 77 gets "views-4321-77".
    s3.prefix = "views-" + std::to_string(::getpid()) + "-" + std::to_string(QRandomGenerator::global()->generate());
    adder->submitRequest(tolm::SinkRequest(std::move(s3)));
}

void DestinationPeers::submitPlaceWithPlainBackup(tolm::DestinationAdder *adder, const QString &folder)
{
    // The folder name must stay equal to the request's prefix "held" below, or the adder would
    // look beside the manifest. A failure here shows up when the manifest can't be opened.
    QDir().mkpath(folder + QStringLiteral("/held"));
    QFile manifest(folder + QStringLiteral("/held/manifest.json"));
    // qFatal ends the test run, because without the manifest the place would pass for a new one
    // and the test would check something else.
    if (!manifest.open(QIODevice::WriteOnly) ||
        manifest.write(R"({"format":"tolm-backup","format_version":1,"created_by":"another computer",)"
                       R"("run_at":"2026-01-02T03:04:05Z","encryption":null,"accounts":[]})") < 0)
        qFatal("the manifest of the earlier backup could not be written");
    // Closing writes out what QFile still buffers, so the manifest is complete before the adder
    // looks at the place.
    manifest.close();
    adder->submitRequest(tolm::SinkRequest(
        tolm::SinkRequest::Local{.label = "Held", .path = folder.toStdString(), .prefix = "held"}));
}

namespace {
// Empty while there is no such file. It is shared at file level because the methods using it are
// static.
QString oneAuthorityFile;

// The first certificate of the system's bundle, alone in a file of its own
// (removed by restoreTrust); the bundle itself when that cannot be made.
QByteArray oneSystemAuthority()
{
    const QString bundlePath = QStringLiteral("/etc/ssl/certs/ca-certificates.crt");
    QFile bundle(bundlePath);
    if (!bundle.open(QIODevice::ReadOnly))
        return bundlePath.toLocal8Bit();
    const QByteArray text = bundle.readAll();
    const QByteArray end("-----END CERTIFICATE-----");
    const qsizetype first = text.indexOf("-----BEGIN CERTIFICATE-----");
    // The search starts at the first BEGIN mark, so the END found belongs to that certificate.
    const qsizetype last = text.indexOf(end, first);
    // The path is kept before the file is written, so restoreTrust also removes a half-written
    // one.
    oneAuthorityFile = QDir::temp().filePath(
        QStringLiteral("tolm-one-authority-%1.pem").arg(QRandomGenerator::global()->generate64()));
    QFile out(oneAuthorityFile);
    // The marks are checked before the file is opened, so a bundle without a certificate leaves no
    // empty file. The slice includes the END mark's 25 characters: BEGIN at 100 and END at 1300
    // copy 1225 bytes from 100.
    if (first < 0 || last < 0 || !out.open(QIODevice::WriteOnly) ||
        out.write(text.mid(first, last + end.size() - first) + '\n') < 0)
        return bundlePath.toLocal8Bit();
    return oneAuthorityFile.toLocal8Bit();
}
} // namespace

void DestinationPeers::submitUntrusted(tolm::DestinationAdder *adder, const QString &endpoint)
{
    // Has to come before the request, whose connection is to meet the smaller store. It holds for
    // the whole process until restoreTrust.
    qputenv("SSL_CERT_FILE", oneSystemAuthority());
    adder->submitRequest(tolm::SinkRequest(peerBucket(QStringLiteral("Untrusted"), endpoint,
                                                      value(QStringLiteral("TOLM_TEST_S3_REGION")),
                                                      value(QStringLiteral("TOLM_TEST_S3_SECRET_KEY")))));
}

namespace {
QProcess *untrustedServer = nullptr;
QString untrustedOutput;

void stopUntrustedServer()
{
    if (!untrustedServer)
        return;
    // The order matters: the process is ended and waited for before its object is deleted and its
    // output file removed. Clearing the pointer makes a second call do nothing.
    untrustedServer->kill();
    untrustedServer->waitForFinished();
    delete untrustedServer;
    untrustedServer = nullptr;
    QFile::remove(untrustedOutput);
}
} // namespace

void DestinationPeers::restoreTrust()
{
    qputenv("SSL_CERT_FILE", qgetenv("TOLM_TEST_IMAP_CA"));
    stopUntrustedServer();
    // The path is emptied as it is taken, so the destructor can run this again after a test
    // already has.
    if (!oneAuthorityFile.isEmpty())
        QFile::remove(std::exchange(oneAuthorityFile, QString()));
}

DestinationPeers::~DestinationPeers()
{
    restoreTrust();
}

QString DestinationPeers::startUntrustedTls()
{
    // The server's certificate and key are expected beside the CA file. When either is missing, a
    // server already running is left alone.
    const QDir tls = QFileInfo(value(QStringLiteral("TOLM_TEST_IMAP_CA"))).dir();
    if (!tls.exists(QStringLiteral("server.crt")) || !tls.exists(QStringLiteral("server.key")))
        return {};
    // There is one pointer and one output path, so an earlier server must go before they are
    // overwritten.
    stopUntrustedServer();
    untrustedServer = new QProcess;
    QProcess *server = untrustedServer;
    // The server takes a free port itself (a port found free here and then
    // handed to it could be taken by another test in between) and names it
    // in its first line, "ACCEPT 127.0.0.1:<port>". Its output goes to a
    // file, not to this test's output: ctest would wait for a server left
    // running.
    untrustedOutput = QDir::temp().filePath(
        QStringLiteral("tolm-untrusted-tls-%1.out").arg(QRandomGenerator::global()->generate64()));
    server->setStandardOutputFile(untrustedOutput);
    server->setStandardErrorFile(QProcess::nullDevice());
    server->start(QStringLiteral("openssl"),
                  {QStringLiteral("s_server"), QStringLiteral("-accept"), QStringLiteral("127.0.0.1:0"),
                   QStringLiteral("-cert"), tls.filePath(QStringLiteral("server.crt")), QStringLiteral("-key"),
                   tls.filePath(QStringLiteral("server.key"))});
    if (!server->waitForStarted())
        return {};
    const QRegularExpression accept(QStringLiteral("^ACCEPT 127\\.0\\.0\\.1:(\\d+)$"),
                                    QRegularExpression::MultilineOption);
    // Waits up to 300 times 100 ms, about thirty seconds. The file is opened anew each time, so
    // every read starts at its beginning.
    for (int attempt = 0; attempt < 300 && server->state() == QProcess::Running; ++attempt) {
        QFile output(untrustedOutput);
        if (output.open(QIODevice::ReadOnly)) {
            const QRegularExpressionMatch found = accept.match(QString::fromLatin1(output.readAll()));
            if (found.hasMatch())
                return QStringLiteral("https://localhost:%1").arg(found.captured(1));
        }
        QThread::msleep(100);
    }
    return {};
}

qint64 DestinationPeers::addMailAccount(QObject *appModel, const QString &label)
{
    auto *model = qobject_cast<tolm::AppModel *>(appModel);
    const QString conf = value(QStringLiteral("TOLM_TEST_IMAP_CONF"));
    // useKeyring stands last so that the session bus is switched just when the model and the mail
    // peer are there.
    if (!model || conf.isEmpty() || !useKeyring())
        return 0;
    qputenv("SSL_CERT_FILE", qgetenv("TOLM_TEST_IMAP_CA"));
    const QString user = QStringLiteral("destviews%1").arg(QRandomGenerator::global()->generate());
    const QString password = QStringLiteral("pw%1").arg(QRandomGenerator::global()->generate64());
    QFile passwd(QFileInfo(conf).dir().filePath(QStringLiteral("passwd")));
    if (!passwd.open(QIODevice::Append))
        return 0;
    const QString home = value(QStringLiteral("TOLM_TEST_IMAP_MAIL_ROOT")) + QLatin1Char('/') + user;
    // Tests running at once append to the same file: one whole line each.
    ::flock(passwd.handle(), LOCK_EX);
    // The fields are user, password, uid, gid, an empty one, home, and two more empty ones;
    // {PLAIN} tells Dovecot that the password is stored as it is.
    passwd.write(QStringLiteral("%1:{PLAIN}%2:65534:65534::%3::\n").arg(user, password, home).toUtf8());
    // Must come before the unlock: bytes still buffered would otherwise be written when another
    // test may hold the lock.
    passwd.flush();
    ::flock(passwd.handle(), LOCK_UN);
    passwd.close();
    // Dovecot reads the file again on its own; wait until it knows the user.
    for (int attempt = 0; attempt < 40; ++attempt) {
        // doveadm exits with 0 once the user is found. After 40 tries, ten seconds of pauses, the
        // account is tried anyway.
        if (QProcess::execute(QStringLiteral("doveadm"), {QStringLiteral("-c"), conf, QStringLiteral("auth"),
                                                           QStringLiteral("lookup"), user}) == 0)
            break;
        QThread::msleep(250);
    }
    tolm::AccountRequest request;
    request.username = user.toStdString();
    request.password = tolm::SecretText(password.toStdString());
    request.label = label.toStdString();
    request.host = value(QStringLiteral("TOLM_TEST_IMAP_HOST")).toStdString();
    request.port = static_cast<std::uint16_t>(value(QStringLiteral("TOLM_TEST_IMAP_PORT")).toInt());
    request.security = "tls";
    QFuture<tolm::Result<tolm::AccountAdded>> future = model->addAccount(request);
    QEventLoop loop;
    QFutureWatcher<tolm::Result<tolm::AccountAdded>> watcher;
    // Connected before setFuture, so that a future finishing early is not missed.
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(future);
    // Gives up after a minute. With the loop as its context, the timer can't fire into a loop that
    // is gone.
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    if (!future.isFinished())
        loop.exec();
    // isFinished is asked first because result() would block on an unfinished future. A timeout
    // and a refused account both give 0.
    if (!future.isFinished() || !future.result())
        return 0;
    return future.result()->accountId;
}

static void registerDestinationPeers()
{
    qmlRegisterSingletonType<DestinationPeers>("TolmTest", 1, 0, "DestinationPeers",
                                               [](QQmlEngine *, QJSEngine *) -> QObject * {
                                                   // The QML engine owns the object and deletes it, and
                                                   // its destructor then restores the trust.
                                                   return new DestinationPeers;
                                               });
}
// Runs when the application object is constructed, so the tests can import TolmTest without a call
// from main.
Q_COREAPP_STARTUP_FUNCTION(registerDestinationPeers)
