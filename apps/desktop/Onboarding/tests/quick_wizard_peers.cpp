// The wizard tests' peers: Dovecot users, and loopback servers that fail.
#include "quick_wizard_peers.h"

#include "account_setup.h"
#include "setup_session.h"
#include "app_model.h"
#include "services/run_conditions.h"
#include "services/tolm_settings.h"
#include "dbus_mock.h"
#include "gate_proxy.h"
#include "test_support.h"
#include "tests/app_model_test_options.h"

#include <QCoreApplication>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QTest>
#include <QThread>
#include <QtQml>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

namespace tolm::test {

namespace {

// An unset variable and one set to nothing both come back empty, so callers test only for
// isEmpty().
QString env(const char *name)
{
    return QString::fromLocal8Bit(qgetenv(name));
}

// Runs a program to its end, blocking the calling thread. The first argument is the program, the
// rest are passed to it as they are, with no shell and hence no quoting. A program that cannot
// start or crashes gives -1, so callers need only compare with 0.
int run(const QStringList &arguments, const QByteArray &input = {}, QByteArray *output = nullptr)
{
    QProcess process;
    process.start(arguments.first(), arguments.mid(1));
    if (!process.waitForStarted(10000))
        return -1;
    process.write(input);
    // A child that reads its standard input to the end, such as doveadm save, would otherwise wait
    // for more. Qt closes the channel only once the bytes queued by write() have gone out, which
    // happens during the wait below.
    process.closeWriteChannel();
    process.waitForFinished(30000);
    if (output)
        *output = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// The engine of this process trusts the peer's CA and keeps its passwords
// in the test Secret Service; both must be set before the engine starts.
void usePeers()
{
    // Each variable is copied only when it is set, so a run without peers keeps the ordinary
    // certificate store and session bus.
    const QByteArray ca = qgetenv("TOLM_TEST_IMAP_CA");
    const QByteArray bus = qgetenv("TOLM_TEST_DBUS_ADDRESS");
    if (!ca.isEmpty())
        qputenv("SSL_CERT_FILE", ca);
    if (!bus.isEmpty())
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
}

void registerTypes()
{
    usePeers();
    qmlRegisterType<WizardPeers>("TolmTest", 1, 0, "WizardPeers");
}

} // namespace

// Qt calls this from the QCoreApplication constructor, before the test's own code can use the
// application object. That is early enough for the environment to change first and for QML to find
// the type at its first import.
Q_COREAPP_STARTUP_FUNCTION(registerTypes)

WizardPeers::WizardPeers(QObject *parent) : QObject(parent) {}

// Defined here because the members' destructors need the full types, which the headers included
// above supply.
WizardPeers::~WizardPeers() = default;

bool WizardPeers::available() const
{
    return !env("TOLM_TEST_IMAP_HOST").isEmpty() && !env("TOLM_TEST_IMAP_CONF").isEmpty() &&
           !env("TOLM_TEST_IMAP_CA").isEmpty() && !env("TOLM_TEST_DBUS_ADDRESS").isEmpty();
}

// Only the exact value "1" counts; "true" or "yes" reads as not required.
bool WizardPeers::required() const
{
    return env("TOLM_REQUIRE_PEERS") == QLatin1String("1");
}

QString WizardPeers::host() const
{
    return env("TOLM_TEST_IMAP_HOST");
}

// Gives 0 when the variable is unset or is not a number.
int WizardPeers::port() const
{
    return env("TOLM_TEST_IMAP_PORT").toInt();
}

// Adds a fresh user to the running server's password file, waits until the server knows it, then
// fills its INBOX with the given number of messages. Returns the keys "user" and "password", or an
// empty map as soon as one step fails; a line already appended is not taken out again.
QVariantMap WizardPeers::newUser(int messages)
{
    const QString conf = env("TOLM_TEST_IMAP_CONF");
    const QString mailRoot = env("TOLM_TEST_IMAP_MAIL_ROOT");
    // A random 32-bit number keeps users of separate tests apart in the one shared file. Name and
    // password hold only letters and digits, so neither can bring in a colon, which separates the
    // fields of the line.
    const QString user = QStringLiteral("wizard%1").arg(QRandomGenerator::global()->generate());
    const QString password = QStringLiteral("pw%1%2")
                                 .arg(QRandomGenerator::global()->generate())
                                 .arg(QRandomGenerator::global()->generate());
    const QString passwd = QFileInfo(conf).dir().filePath(QStringLiteral("passwd"));
    // With user wizard7, password pw12 and mail root /m, the line reads
    // wizard7:{PLAIN}pw12:65534:65534::/m/wizard7:: and so gives each user a home of its own.
    const QByteArray line =
        QStringLiteral("%1:{PLAIN}%2:65534:65534::%3/%1::\n").arg(user, password, mailRoot).toUtf8();
    // There is no O_CREAT, so a missing password file is a failure and not a new file the server
    // never reads. O_APPEND puts the line at the end even if another process has just added one,
    // and the lock makes writers that also take it go one at a time.
    const int fd = ::open(passwd.toLocal8Bit().constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0)
        return {};
    ::flock(fd, LOCK_EX);
    // The result is kept and judged only after unlocking and closing, so the failing path releases
    // the descriptor too. A short write counts as failure.
    const ssize_t written = ::write(fd, line.constData(), static_cast<size_t>(line.size()));
    ::flock(fd, LOCK_UN);
    ::close(fd);
    if (written != line.size())
        return {};
    // Dovecot sees a new line of its password file only at a later lookup.
    for (const QString &lookup : {QStringLiteral("user"), QStringLiteral("auth")}) {
        // The first pass runs "doveadm -c conf user NAME", the second "doveadm -c conf auth lookup
        // NAME". They ask the user and the password database separately, and a login needs both to
        // know the name.
        QStringList arguments = {QStringLiteral("doveadm"), QStringLiteral("-c"), conf, lookup};
        if (lookup == QLatin1String("auth"))
            arguments << QStringLiteral("lookup");
        arguments << user;
        int status = run(arguments);
        // After the first try come up to 40 more, 250 ms apart: about 10 seconds of waiting for
        // each lookup, plus the time the commands take.
        for (int i = 0; i < 40 && status != 0; ++i) {
            QThread::msleep(250);
            status = run(arguments);
        }
        if (status != 0)
            return {};
    }
    for (int i = 0; i < messages; ++i) {
        const QByteArray message = QStringLiteral("From: sender@example.org\r\nTo: %1@example.org\r\nSubject: message "
                                                  "%2\r\nDate: Mon, 1 Dec 2025 10:00:00 +0000\r\nMessage-ID: "
                                                  "<m%2.%1@example.org>\r\n\r\nHello %2.\r\n")
                                       .arg(user)
                                       .arg(i)
                                       .toUtf8();
        if (run({QStringLiteral("doveadm"), QStringLiteral("-c"), conf, QStringLiteral("save"), QStringLiteral("-u"),
                 user, QStringLiteral("-m"), QStringLiteral("INBOX")},
                message) != 0)
            return {};
    }
    return {{QStringLiteral("user"), user}, {QStringLiteral("password"), password}};
}

// Port 0 lets the system pick a free port, which is then given up again, so a connection to it is
// refused. Nothing reserves the number afterwards; use it soon.
int WizardPeers::closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    const int port = server.serverPort();
    server.close();
    return port;
}

// A client that starts TLS at once gets a readable IMAP greeting in place of a handshake and must
// fail. The server is made at the first call and later calls return the same port.
int WizardPeers::plainTextPort()
{
    if (!m_plain) {
        m_plain = new QTcpServer(this);
        m_plain->listen(QHostAddress::LocalHost);
        connect(m_plain, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_plain->nextPendingConnection()) {
                socket->write("* OK [CAPABILITY IMAP4rev1] plain text, no TLS here\r\n");
                socket->flush();
                // The connection stays open after the greeting, so the client fails on what it
                // read and not on a hang-up.
                m_held.push_back(socket);
            }
        });
    }
    return m_plain->serverPort();
}

// Connections are accepted and held without a byte being sent, so a client gets no error and waits
// until its own time limit.
int WizardPeers::silentPort()
{
    if (!m_silent) {
        m_silent = new QTcpServer(this);
        m_silent->listen(QHostAddress::LocalHost);
        connect(m_silent, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_silent->nextPendingConnection())
                m_held.push_back(socket);
        });
    }
    return m_silent->serverPort();
}

// Stands before the real server at port() with its gate shut until answer() is called. The gate is
// shut before the port is handed out, so even the first connection meets it closed.
int WizardPeers::latePort()
{
    if (!m_late) {
        m_late = std::make_unique<GateProxy>(static_cast<std::uint16_t>(port()));
        m_late->shut();
    }
    return m_late->port();
}

void WizardPeers::answer()
{
    if (m_late)
        m_late->open();
}

// Builds an application model whose online state comes from a mock NetworkManager on a private
// bus. The order matters: the mock needs the bus, the conditions connect to that bus, and the
// private home is set before the model's options are made. Returns null if the bus or the mock
// does not start.
QObject *WizardPeers::makeAppModelOverNetworkManager(const QString &root)
{
    m_systemBus = PrivateBus::start();
    if (!m_systemBus)
        return nullptr;
    m_networkManager = DBusMock::startTemplate(*m_systemBus, QStringLiteral("networkmanager"),
                                               QStringLiteral("org.freedesktop.NetworkManager"));
    if (!m_networkManager)
        return nullptr;
    m_conditions = std::make_shared<RunConditions>(m_systemBus->connect(), std::filesystem::path());
    usePrivateHome(std::filesystem::path(root.toStdString()));
    AppModel::Options options = viewAppModelOptions();
    // The lambda holds its own shared pointer, so the conditions outlive any later replacement of
    // m_conditions for as long as the model may ask.
    options.online = [conditions = m_conditions] { return conditions->online(); };
    return startedAppModel(std::move(options));
}

// Returns false until makeAppModelOverNetworkManager() has started the mock. The cast matters
// because NetworkManager's Connectivity is an unsigned D-Bus property.
bool WizardPeers::setConnectivity(int connectivity)
{
    return m_networkManager &&
           m_networkManager->updateProperties(QStringLiteral("/org/freedesktop/NetworkManager"),
                                              QStringLiteral("org.freedesktop.NetworkManager"),
                                              {{QStringLiteral("Connectivity"), static_cast<uint>(connectivity)}});
}

// Three answers: 1 online, 0 offline, and -1 when the object is no AppModel or the model does not
// know yet.
int WizardPeers::modelSaysOnline(QObject *appModel) const
{
    const auto *model = qobject_cast<AppModel *>(appModel);
    if (!model || !model->computerOnline())
        return -1;
    return *model->computerOnline() ? 1 : 0;
}

// Reads the stored setting anew at each call; 0 means no setup is pending.
qint64 WizardPeers::pendingSetup() const
{
    return TolmSettings::openStandard()->value(QStringLiteral("setupAccountPending"), 0).toLongLong();
}

void WizardPeers::clearPendingSetup()
{
    const std::unique_ptr<QSettings> settings = TolmSettings::openStandard();
    settings->remove(QStringLiteral("setupAccountPending"));
    settings->sync();
}

void WizardPeers::discardAbandoned(QObject *appModel, qint64 accountId)
{
    AccountSetup::discardAbandoned(qobject_cast<AppModel *>(appModel), accountId);
}

int WizardPeers::fileMode(const QString &path) const
{
    struct stat info {};
    // lstat looks at a symbolic link itself and not at its target.
    if (::lstat(path.toLocal8Bit().constData(), &info) != 0)
        return -1;
    // Drops the file type and keeps the permission bits: 0100600 becomes 0600, which a QML test
    // sees as decimal 384.
    return static_cast<int>(info.st_mode & 07777);
}

QString WizardPeers::ageDecrypt(const QString &identity, const QString &encrypted) const
{
    QByteArray output;
    if (run({QStringLiteral("age"), QStringLiteral("-d"), QStringLiteral("-i"), identity, encrypted}, {}, &output) != 0)
        return {};
    return QString::fromUtf8(output);
}

// The text goes in through standard input. The file name is fixed, so use a separate folder for
// each message that must be kept.
QString WizardPeers::ageEncrypt(const QString &recipient, const QString &text, const QString &folder) const
{
    const QString path = folder + QStringLiteral("/message.age");
    if (run({QStringLiteral("age"), QStringLiteral("-r"), recipient, QStringLiteral("-o"), path}, text.toUtf8()) != 0)
        return {};
    return path;
}

QString WizardPeers::readText(const QString &path) const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// A count of 0 means the index was read and holds no such account; -1 means it could not be read.
int WizardPeers::accountsSigningInAs(QObject *appModel, const QString &username) const
{
    const auto *model = qobject_cast<AppModel *>(appModel);
    if (!model || !model->index())
        return -1;
    // The index itself: the model leaves a setup's account out of its lists.
    const IndexResult<DashboardSnapshot> dashboard = model->index()->dashboard();
    if (!dashboard)
        return -1;
    int count = 0;
    for (const AccountRecord &record : dashboard->accounts)
        if (QString::fromStdString(record.username) == username)
            ++count;
    return count;
}

// Empty both for an unknown account and for one that has no last backup.
QString WizardPeers::lastBackupStatus(QObject *appModel, qint64 accountId) const
{
    const auto *model = qobject_cast<AppModel *>(appModel);
    if (!model)
        return {};
    for (const AccountOverview &overview : model->accounts())
        if (overview.id == accountId && overview.lastBackup)
            return QString::fromStdString(overview.lastBackup->status);
    return {};
}

qint64 WizardPeers::addFolderDestination(QObject *appModel, const QString &folder)
{
    auto *model = qobject_cast<AppModel *>(appModel);
    if (!model)
        return 0;
    QFuture<FolderDestinationResult> added =
        model->addFolderDestination(folder.toStdString(), false, std::vector<std::int64_t>{});
    // qWaitFor keeps the event loop running while it waits, so work that needs this thread can go
    // on. Asking for result() before the end would block the thread instead.
    if (!QTest::qWaitFor([&] { return added.isFinished(); }, 30000))
        return 0;
    const FolderDestinationResult result = added.result();
    return result ? result->sink.sinkId : 0;
}

bool WizardPeers::hasDestination(QObject *appModel, qint64 sinkId) const
{
    const auto *model = qobject_cast<AppModel *>(appModel);
    if (!model)
        return false;
    for (const DestinationEntry &entry : model->library())
        if (entry.id == sinkId)
            return true;
    return false;
}

// 1 included, 0 left out, -1 when the index cannot be read or the account has no folder with this
// id.
int WizardPeers::folderIncluded(QObject *appModel, qint64 accountId, qint64 folderId) const
{
    const auto *model = qobject_cast<AppModel *>(appModel);
    if (!model || !model->index())
        return -1;
    // From the index: the model offers no account of a setup in progress.
    const IndexResult<std::vector<AccountAdded::Folder>> folders = model->index()->folders(accountId);
    if (!folders)
        return -1;
    for (const AccountAdded::Folder &folder : *folders)
        if (folder.id == folderId)
            return folder.included ? 1 : 0;
    return -1;
}

} // namespace tolm::test

// The engine of this process keeps account passwords through libsecret,
// whose GLib objects live for the process: theirs, not ours, so they stay
// out of this program's leak report (as in the application model's tests).
extern "C" const char *__lsan_default_suppressions()
{
    // LeakSanitizer calls this function by name when it is linked in. The literals join into one
    // string with one pattern per line, so each needs its newline.
    return "leak:libglib-2.0.so\n"
           "leak:libgio-2.0.so\n"
           "leak:libsecret-1.so\n"
           "leak:libQt6DBus.so\n";
}
