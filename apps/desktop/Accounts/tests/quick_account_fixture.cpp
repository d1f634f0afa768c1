// The account views' QML fixtures.
#include "quick_account_fixture.h"

#include "account_variants.h"
#include "account_view_values.h"

#include "accounts/account_actions.h"
#include "app_model.h"
#include "import/import_model.h"

#include "bridge/account_records.h"
#include "bridge/secret_text.h"
#include "bridge/destination_records.h"
#include "bridge/tolm_core.h"
#include "accounts/account_edit_model.h"
#include "accounts/delete_from_destination_model.h"
#include "accounts/reauth_model.h"

#include <QQmlEngine>

#include <QCoreApplication>
#include <QEvent>
#include <QProcess>
#include <QRandomGenerator>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QTest>
#include <QtQml/qqml.h>

namespace tolm {

namespace {

using namespace std::chrono_literals;

// Builds an mbox text with letters numbered from 1 to count. The Message-ID carries the number, so
// no two letters of one call are the same message. The minute is the number modulo 60, padded to
// two digits: letters 5 and 65 both get 12:05, and the time stays valid for any count.
QByteArray letters(int count)
{
    QByteArray mbox;
    for (int i = 1; i <= count; ++i)
        mbox += QStringLiteral("From ann@example.org Fri Mar  8 12:10:00 2024\n"
                               "From: Ann <ann@example.org>\n"
                               "To: me@example.net\n"
                               "Subject: Letter %1\n"
                               "Date: Fri, 08 Mar 2024 12:%2:00 +0000\n"
                               "Message-ID: <letter%1@example.org>\n"
                               "\n"
                               "Hello number %1.\n\n")
                    .arg(i)
                    .arg(i % 60, 2, 10, QLatin1Char('0'))
                    .toUtf8();
    return mbox;
}

// Waits for a future while the event loop keeps running, so work that needs this thread can still
// finish. After 60 seconds it gives a default-made T, such as a null pointer, so callers have to
// check the result before they use it.
template <typename T> T await(QFuture<T> future)
{
    if (!QTest::qWaitFor([&future] { return future.isFinished(); }, 60000))
        return T{};
    return future.result();
}

// A timeout is not reported here. A caller has to check by other means that the work was done, as
// addImapAccount() does with its wait for the copy.
void await(QFuture<void> future)
{
    (void)QTest::qWaitFor([&future] { return future.isFinished(); }, 60000);
}

// Read once when the program loads and cut to whole seconds, so that the times in all samples are
// measured from the same moment.
const Instant kNow = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());

} // namespace

// Runs a whole import of new letters into an account of its own, kept on this computer only. It
// gives the account's id, or -1 when a step fails or takes too long.
qint64 AccountFixture::importLetters(QObject *object, const QString &dir, int count, const QString &name)
{
    auto *model = qobject_cast<AppModel *>(object);
    if (!model)
        return -1;
    const QString path = QDir(dir).filePath(QStringLiteral("letters.mbox"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(letters(count)) < 0)
        return -1;
    // QFile buffers what is written, so the file is closed before the import reads it; otherwise
    // the end could be missing.
    file.close();
    // No account is passed, so the import makes a new one.
    ImportModel *import = await(model->prepareImport({path.toStdString()}, std::nullopt));
    if (!import)
        return -1;
    import->setAccountNameText(name);
    import->setOnlyOnThisComputer(true);
    import->start();
    if (!QTest::qWaitFor([import] { return import->phaseKind() == ImportModel::PhaseKind::finished; }, 60000))
        return -1;
    // The dashboard lists the new account once the index has been read again.
    qint64 id = -1;
    const bool listed = QTest::qWaitFor(
        [&] {
            // The new account is recognised by being offline and by its message count, not by its
            // name. The count therefore has to differ from that of other offline accounts in the
            // dashboard; with several matches the last one is taken.
            for (const AccountRecord &record : model->dashboard().accounts)
                if (record.isOffline() && record.messages == count)
                    id = record.id;
            return id >= 0;
        },
        20000);
    return listed ? id : -1;
}

namespace {

// Letters of the years 2017 to 2024: two in each year, and `extraIn2021`
// more in 2021.
QByteArray yearLetters(int firstNumber, int extraIn2021)
{
    QByteArray mbox;
    // The number runs on through all years and is part of the Message-ID. A second file that
    // starts at a higher number therefore brings new messages instead of repeating old ones.
    int number = firstNumber;
    for (int year = 2017; year <= 2024; ++year) {
        // With 6 extra letters, 2021 gets 8 and the other seven years get 2 each, which makes 22.
        // Without extra letters the eight years give 16.
        const int count = 2 + (year == 2021 ? extraIn2021 : 0);
        // Each arg() call fills the lowest marker left, so the calls have to follow the order
        // number, year, minute.
        for (int i = 0; i < count; ++i, ++number)
            mbox += QStringLiteral("From ann@example.org Fri Mar  8 12:10:00 %2\n"
                                   "From: Ann <ann@example.org>\n"
                                   "To: me@example.net\n"
                                   "Subject: Year letter %1\n"
                                   "Date: Fri, 08 Mar %2 12:%3:00 +0000\n"
                                   "Message-ID: <year%1@example.org>\n"
                                   "\n"
                                   "Hello from %2, number %1.\n\n")
                        .arg(number)
                        .arg(year)
                        .arg(number % 60, 2, 10, QLatin1Char('0'))
                        .toUtf8();
    }
    return mbox;
}

// Imports one file into a new account, or into the given one, with a single destination. It
// returns once the import is finished; uploads to the destination may still be running then, so
// callers wait for those separately.
bool importInto(AppModel *model, const QString &path, const std::optional<AccountRecord> &into, const QString &name,
                std::int64_t sinkId)
{
    ImportModel *import = await(model->prepareImport({path.toStdString()}, into));
    if (!import)
        return false;
    // The name is used only for a new account; an existing one keeps its own.
    if (!into)
        import->setAccountNameText(name);
    import->setDestinations({{sinkId}, false});
    import->start();
    return QTest::qWaitFor([import] { return import->phaseKind() == ImportModel::PhaseKind::finished; }, 60000);
}

} // namespace

bool AccountFixture::hasBucketPeer() const
{
    // An unset variable counts the same as an empty one. The region is not in this list because it
    // is optional.
    for (const char *name : {"TOLM_TEST_S3_ENDPOINT", "TOLM_TEST_S3_BUCKET", "TOLM_TEST_S3_ACCESS_KEY",
                             "TOLM_TEST_S3_SECRET_KEY", "TOLM_TEST_DBUS_ADDRESS"})
        if (qEnvironmentVariable(name).isEmpty())
            return false;
    return true;
}

qint64 AccountFixture::importYearsToBucket(QObject *object, const QString &dir, const QString &name,
                                           const QString &sinkLabel)
{
    if (!hasBucketPeer())
        return -1;
    // The bucket's secret goes to the keyring of the Secret Service peer.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", qEnvironmentVariable("TOLM_TEST_DBUS_ADDRESS").toLocal8Bit().constData(), 1);
    const QString region = qEnvironmentVariable("TOLM_TEST_S3_REGION");
    // The random prefix gives each run its own place in the bucket, so files left by earlier or
    // parallel runs do not mix with its own. An empty region is passed on as no region, not as an
    // empty name.
    return importYears(object, dir, name,
                       SinkRequest::S3{.label = sinkLabel.toStdString(),
                                       .endpoint = qEnvironmentVariable("TOLM_TEST_S3_ENDPOINT").toStdString(),
                                       .region = region.isEmpty() ? std::nullopt : std::optional(region.toStdString()),
                                       .bucket = qEnvironmentVariable("TOLM_TEST_S3_BUCKET").toStdString(),
                                       .accessKeyId = qEnvironmentVariable("TOLM_TEST_S3_ACCESS_KEY").toStdString(),
                                       .secretAccessKey =
                                           SecretText(qEnvironmentVariable("TOLM_TEST_S3_SECRET_KEY").toStdString()),
                                       .prefix = QStringLiteral("sheets-%1/")
                                                     .arg(QRandomGenerator::global()->generate64())
                                                     .toStdString()});
}

qint64 AccountFixture::importYearsWithUpload(QObject *object, const QString &dir, const QString &name,
                                             const QString &sinkLabel)
{
    // A plain folder below the test's directory serves as the destination, so this way needs no
    // outside server. mkpath() also succeeds when the folder is there already.
    const QString disk = QDir(dir).filePath(QStringLiteral("disk"));
    if (!QDir().mkpath(disk))
        return -1;
    return importYears(object, dir, name, SinkRequest::Local{.label = sinkLabel.toStdString(), .path = disk.toStdString()});
}

// The shared path of both public imports: it adds the destination, imports years.mbox into a new
// account and then more.mbox into the same account. The uploads have to settle after each import.
// The result is the account's id, or -1 on failure.
qint64 AccountFixture::importYears(QObject *object, const QString &dir, const QString &name, const SinkRequest &request)
{
    auto *model = qobject_cast<AppModel *>(object);
    if (!model)
        return -1;
    const Result<SinkAdded> sink = await(TolmCore::addSink(request));
    if (!sink) {
        // The caller only sees -1, so the reason is written to the log before it is lost.
        qWarning() << "the destination was not added:" << QString::fromStdString(sink.error().description());
        return -1;
    }
    // A short write counts as a failure. The file closes when the lambda returns, so its content
    // is complete before an import opens it.
    const auto write = [&](const QString &file, const QByteArray &text) {
        QFile out(QDir(dir).filePath(file));
        return out.open(QIODevice::WriteOnly) && out.write(text) == text.size();
    };
    // The first file holds letters 1 to 22 and the second 100 to 115, so their Message-IDs do not
    // overlap.
    if (!write(QStringLiteral("years.mbox"), yearLetters(1, 6)) ||
        !write(QStringLiteral("more.mbox"), yearLetters(100, 0)))
        return -1;
    // Waits until the account is listed with exactly this many messages, no upload is running and
    // the engine is idle. The count matters after the second import: until the dashboard is read
    // again, the account still matches in all other points with its old number.
    const auto settled = [&](int messages) {
        qint64 id = -1;
        const bool done = QTest::qWaitFor(
            [&] {
                for (const AccountRecord &record : model->dashboard().accounts)
                    if (record.isOffline() && record.label == name.toStdString() && record.messages == messages &&
                        record.liveUploads.empty() && !model->engineBusy())
                        id = record.id;
                return id >= 0;
            },
            60000);
        return done ? id : qint64(-1);
    };
    if (!importInto(model, QDir(dir).filePath(QStringLiteral("years.mbox")), std::nullopt, name, sink->sinkId))
        return -1;
    // Eight years with two letters each and 6 more in 2021 make 22. The wait is also needed for
    // the next import, which looks the account up by this id.
    const qint64 id = settled(22);
    if (id < 0)
        return -1;
    // The existing account is passed, so both imports end up in one account with two runs behind
    // it.
    if (!importInto(model, QDir(dir).filePath(QStringLiteral("more.mbox")), model->account(id), name, sink->sinkId))
        return -1;
    // The 22 letters of the first file and the 16 of the second make 38.
    return settled(38);
}

qint64 AccountFixture::sinkId(QObject *object, const QString &label) const
{
    // The first destination with this label is taken, so labels should be distinct within a test.
    // An object that is not an AppModel gives -1, like an unknown label.
    if (auto *model = qobject_cast<AppModel *>(object))
        for (const SinkRecord &sink : model->dashboard().sinks)
            if (sink.label == label.toStdString())
                return sink.id;
    return -1;
}

bool AccountFixture::listed(QObject *object, qint64 accountId) const
{
    auto *model = qobject_cast<AppModel *>(object);
    return model && model->account(accountId).has_value();
}

bool AccountFixture::detachDestinations(QObject *object, qint64 accountId) const
{
    auto *model = qobject_cast<AppModel *>(object);
    if (!model)
        return false;
    AccountUpdate update;
    update.accountId = accountId;
    // The empty list is what takes the account off its destinations.
    update.sinkIds = std::vector<std::int64_t>{};
    // The change goes straight to the core and not through the model, so success here does not
    // mean that the dashboard knows of it. That is why it is followed by a wait.
    const Done done = await(TolmCore::updateAccount(update));
    if (!done)
        return false;
    // The dashboard shows the account without destinations.
    return QTest::qWaitFor(
        [&] {
            // One destination that still names the account keeps the wait going; a dashboard
            // without destinations passes at once.
            for (const SinkRecord &sink : model->dashboard().sinks)
                for (const std::int64_t id : sink.accountIDs)
                    if (id == accountId)
                        return false;
            return true;
        },
        20000);
}

QObject *AccountFixture::deleteFromDestinationModel(QObject *object, qint64 accountId, qint64 sinkId) const
{
    auto *model = qobject_cast<AppModel *>(object);
    if (!model)
        return nullptr;
    // The edit model is needed only to learn which files the destination holds. It is deleted on
    // return, so the usage is kept in a value of its own.
    std::unique_ptr<AccountEditModel> edit(model->makeEditModel(accountId));
    // files() is asked only after reading has ended, since the usage comes from what the edit
    // model reads.
    if (!edit || !QTest::qWaitFor([&] { return !edit->reading(); }, 20000))
        return nullptr;
    const std::optional<DestinationUsage> held = edit->files(sinkId);
    QObject *deletion = held ? model->makeDeleteFromDestinationModel(accountId, *held) : nullptr;
    // Nothing in C++ keeps this object, so the QML engine is made its owner and deletes it once no
    // script uses it.
    if (deletion)
        QQmlEngine::setObjectOwnership(deletion, QQmlEngine::JavaScriptOwnership);
    return deletion;
}

QObject *AccountFixture::microsoftReauthModel(QObject *object, const QString &username) const
{
    auto *model = qobject_cast<AppModel *>(object);
    if (!model)
        return nullptr;
    // The account id and the client id are fixed values, and the dashboard is not asked whether
    // such an account exists. Only the engine provider comes from the given model.
    auto *reauth = new ReauthModel(1, username, ReauthKind::microsoft,
                                   std::string("11111111-2222-3333-4444-555555555555"), model->engineProvider());
    QQmlEngine::setObjectOwnership(reauth, QQmlEngine::JavaScriptOwnership);
    return reauth;
}

bool AccountFixture::moveFolder(const QString &from, const QString &to) const
{
    // Relative paths would be taken from the current directory of the process.
    return QDir().rename(from, to);
}

int AccountFixture::fileCount(const QString &dir) const
{
    int count = 0;
    // Hidden files count too, and subfolders are searched, but the folders themselves are not
    // counted. A folder that does not exist gives 0.
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++count;
    }
    return count;
}

namespace {

// missingMailPeer() goes through this list in order, so the first name without a value is the one
// it reports.
const char *const kMailPeerVariables[] = {"TOLM_TEST_IMAP_HOST", "TOLM_TEST_IMAP_PORT", "TOLM_TEST_IMAP_CONF",
                                          "TOLM_TEST_IMAP_MAIL_ROOT", "TOLM_TEST_IMAP_CA", "TOLM_TEST_DBUS_ADDRESS"};

QString env(const char *name) { return qEnvironmentVariable(name); }

// Gives the exit code of the command, or -1 when it does not start, crashes or runs longer than 30
// seconds. Callers can thus tell a code set by doveadm from a call that never completed.
int doveadm(const QString &conf, const QStringList &args, const QString &input = {})
{
    QProcess process;
    // The input file has to be set before the process starts; it has no effect on a running one.
    if (!input.isEmpty())
        process.setStandardInputFile(input);
    process.start(QStringLiteral("doveadm"), QStringList{QStringLiteral("-c"), conf} + args);
    if (!process.waitForFinished(30000))
        return -1;
    // After a crash the exit code has no meaning, so it is not passed on.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// A user of the test Dovecot for this test alone (as tests/support adds them).
bool addDovecotUser(const QString &conf, const QString &user, const QString &password, const QString &mailRoot)
{
    const QString passwd = QFileInfo(conf).dir().filePath(QStringLiteral("passwd"));
    // One line of a Dovecot passwd file: user, password with its scheme, user and group id, an
    // unused field, and the home folder below the mail root. changeLastImapPassword() looks for
    // the user followed by :{PLAIN}, so both places have to keep the same form.
    const QByteArray line = (user + QStringLiteral(":{PLAIN}") + password + QStringLiteral(":65534:65534::") +
                             QDir(mailRoot).filePath(user) + QStringLiteral("::\n"))
                                .toUtf8();
    // The file is not created when it is missing; the server's own file has to be there. O_APPEND
    // puts the line at the end even if another process has made the file longer since it was
    // opened.
    const int fd = ::open(passwd.toLocal8Bit().constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::flock(fd, LOCK_EX);
    // The line goes out in one write under the lock, so lines from test processes running at the
    // same time do not mix. The lock is advisory and works only between programs that take it.
    const ssize_t written = ::write(fd, line.constData(), static_cast<size_t>(line.size()));
    ::flock(fd, LOCK_UN);
    ::close(fd);
    // Checked only after unlocking and closing, so a failed write leaves neither the lock nor the
    // descriptor behind.
    if (written != line.size())
        return false;
    // Both lookups have to succeed before the user is handed to a test: one asks for the user, the
    // other for the login.
    for (const QStringList &lookup : {QStringList{QStringLiteral("user"), user},
                                      QStringList{QStringLiteral("auth"), QStringLiteral("lookup"), user}}) {
        int status = doveadm(conf, lookup);
        // Only status 67 is tried again, up to 40 times with 250 ms in between, which is about ten
        // seconds per lookup. Any other failure ends the call at once.
        for (int i = 0; i < 40 && status == 67; ++i) {
            QTest::qWait(250);
            status = doveadm(conf, lookup);
        }
        if (status != 0)
            return false;
    }
    return true;
}

} // namespace

QString AccountFixture::missingMailPeer() const
{
    // An empty result means that all variables are set. addImapAccount() refuses to run otherwise,
    // and a test can use the name to say what it lacks.
    for (const char *name : kMailPeerVariables)
        if (env(name).isEmpty())
            return QString::fromLatin1(name);
    return {};
}

bool AccountFixture::peersRequired() const
{
    // Any value that is not empty counts as yes, even 0.
    return !env("TOLM_REQUIRE_PEERS").isEmpty();
}

// Rewrites the password of the user that addImapAccount() made last, and returns only when the
// server accepts the new one or the tries run out.
bool AccountFixture::changeLastImapPassword(const QString &password)
{
    // Empty until addImapAccount() has added a user, so that call has to come first.
    if (m_lastUser.isEmpty())
        return false;
    const QString conf = env("TOLM_TEST_IMAP_CONF");
    QFile passwd(QFileInfo(conf).dir().filePath(QStringLiteral("passwd")));
    if (!passwd.open(QIODevice::ReadWrite))
        return false;
    ::flock(passwd.handle(), LOCK_EX);
    // Read under the same lock that addDovecotUser() takes; a line added between reading and
    // writing back would otherwise be lost. Splitting and joining at the line end keeps the file's
    // final line end.
    QList<QByteArray> lines = passwd.readAll().split('\n');
    bool changed = false;
    // The separator is part of the prefix, so the user accounts1 does not match the line of
    // accounts12.
    const QByteArray prefix = m_lastUser.toUtf8() + ":{PLAIN}";
    for (QByteArray &line : lines) {
        if (!line.startsWith(prefix))
            continue;
        // The search starts behind the scheme and finds the colon that ends the old password. From
        // u:{PLAIN}old:65534 it makes u:{PLAIN}new:65534, and the rest of the line stays as it
        // was.
        const qsizetype end = line.indexOf(':', prefix.size());
        line = prefix + password.toUtf8() + line.mid(end);
        changed = true;
    }
    // The file is emptied and written again in place, not replaced by a new one, because the lock
    // belongs to this open file and others may be waiting for it.
    passwd.resize(0);
    // Reading has left the position at the old end; writing from there would leave a gap at the
    // start of the emptied file.
    passwd.seek(0);
    passwd.write(lines.join('\n'));
    // The buffer has to reach the file before the lock is given up, or the next process could read
    // it half written.
    passwd.flush();
    ::flock(passwd.handle(), LOCK_UN);
    passwd.close();
    if (!changed)
        return false;
    // Dovecot looks at the file at most once a second, so for the rest of
    // the second in which it last looked it still takes the old password.
    // The change holds once the server takes the new one.
    const QStringList test{QStringLiteral("auth"), QStringLiteral("test"), m_lastUser, password};
    // At most 120 tries with 250 ms between them, about 30 seconds plus the time the commands
    // take.
    for (int i = 0; i < 120; ++i) {
        if (doveadm(conf, test) == 0)
            return true;
        QTest::qWait(250);
    }
    return false;
}

// Makes a mail user on the test server, puts the messages into its INBOX, adds the account and
// runs one backup. The id is returned only when that backup has copied all messages; a failed step
// gives -1.
qint64 AccountFixture::addImapAccount(QObject *object, const QString &dir, const QString &label, int messages)
{
    auto *model = qobject_cast<AppModel *>(object);
    if (!model || !missingMailPeer().isEmpty())
        return -1;
    ::setenv("SSL_CERT_FILE", env("TOLM_TEST_IMAP_CA").toLocal8Bit().constData(), 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", qEnvironmentVariable("TOLM_TEST_DBUS_ADDRESS").toLocal8Bit().constData(), 1);
    const QString conf = env("TOLM_TEST_IMAP_CONF");
    // Users stay in the server's file after a test, so a random name keeps runs from meeting each
    // other's mailboxes.
    const QString user = QStringLiteral("accounts%1").arg(QRandomGenerator::global()->generate64());
    const QString password = QStringLiteral("pw%1").arg(QRandomGenerator::global()->generate64());
    if (!addDovecotUser(conf, user, password, env("TOLM_TEST_IMAP_MAIL_ROOT")))
        return -1;
    // Remembered only once the server knows the user, so that changeLastImapPassword() finds a
    // line to change.
    m_lastPassword = password;
    m_lastUser = user;
    for (int i = 0; i < messages; ++i) {
        const QString path = QDir(dir).filePath(QStringLiteral("message%1.eml").arg(i));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return -1;
        file.write(QStringLiteral("From: sender@example.org\r\nTo: %1@example.org\r\nSubject: message %2\r\n"
                                  "Date: Mon, 1 Dec 2025 10:00:00 +0000\r\nMessage-ID: <m%2.%1@example.org>\r\n\r\n"
                                  "Hello.\r\n")
                       .arg(user)
                       .arg(i)
                       .toUtf8());
        // doveadm reads the file from another process, so the buffered text has to be written out
        // first.
        file.close();
        if (doveadm(conf, {QStringLiteral("save"), QStringLiteral("-u"), user, QStringLiteral("-m"), QStringLiteral("INBOX")},
                    path) != 0)
            return -1;
    }
    AccountRequest request;
    request.username = user.toStdString();
    request.password = SecretText(password.toStdString());
    request.label = label.toStdString();
    request.host = env("TOLM_TEST_IMAP_HOST").toStdString();
    // A port that is not a number becomes 0 here.
    request.port = static_cast<std::uint16_t>(env("TOLM_TEST_IMAP_PORT").toInt());
    request.security = "tls";
    request.schedule = BackupSchedule::interval(60);
    const Result<AccountAdded> added = await(model->addAccount(request));
    if (!added)
        return -1;
    const qint64 id = added->accountId;
    // This wait reports neither a failure nor a timeout; the state of the account is checked next
    // instead.
    await(model->backUpNow(id));
    // A finished copy and the full message count are both required, and the engine has to be idle,
    // so that the test does not start in the middle of a run.
    const bool copied = QTest::qWaitFor(
        [&] {
            const auto record = model->account(id);
            return record && record->lastCopy && record->messages == messages && !model->engineBusy();
        },
        60000);
    return copied ? id : -1;
}

AccountFixture::AccountFixture(QObject *parent)
    : QObject(parent)
{
    // Qt sends LanguageChange to the application object when a translator is installed or removed.
    // Qt drops the filter by itself when the fixture is destroyed.
    QCoreApplication::instance()->installEventFilter(this);
}

bool AccountFixture::eventFilter(QObject *watched, QEvent *event)
{
    // A filter on the application object also sees the events of other objects. Without the check
    // on watched, one change of language could be counted several times.
    if (watched == QCoreApplication::instance() && event->type() == QEvent::LanguageChange) {
        ++m_languageChanges;
        emit languageChangesChanged();
    }
    // The event is passed on in either case, so the fixture only counts and does not hold back a
    // translation.
    return QObject::eventFilter(watched, event);
}

// Starts from a healthy, scheduled IMAP account; each named state then changes only what differs
// from it. A name that is not known therefore gives the healthy account and no error.
QVariantMap AccountFixture::sample(const QString &state) const
{
    AccountRecord record;
    record.id = 7;
    record.label = "Work";
    record.username = "me@example.org";
    record.provider = "imap";
    record.enabled = true;
    record.messages = 1234;
    record.bytes = 52'000'000;
    record.schedule = BackupSchedule::interval(360);
    AccountStatus status;
    status.state = AccountState::of(AccountState::Case::ok);
    status.lastCopy = kNow - 2h;
    status.next = NextBackup::at(kNow + 3h);
    bool busy = false;
    bool backingUp = false;
    AccountViewFacts facts;
    facts.started = true;
    facts.scheduled = true;

    if (state == QLatin1String("paused")) {
        record.enabled = false;
        status.state = AccountState::of(AccountState::Case::disabled);
        status.next = NextBackup::of(NextBackup::Case::disabled);
    } else if (state == QLatin1String("stopped")) {
        record.enabled = false;
        record.stoppedAt = kNow - 24h;
        status.state = AccountState::of(AccountState::Case::stopped);
        status.issues = {AccountIssue::of(AccountIssue::Type::wrongPassword), AccountIssue::foldersSkipped(2)};
    } else if (state == QLatin1String("deleting")) {
        // The account is busy but not backing up, so busy is set alone.
        record.deleteStartedAt = kNow - 1h;
        status.state = AccountState::of(AccountState::Case::deleting);
        busy = true;
    } else if (state == QLatin1String("imported") || state == QLatin1String("importedBusy")) {
        // Both imported states share this branch and differ only in busy. An mbox import has no
        // login, so the user name is emptied.
        record.provider = "mbox";
        record.username.clear();
        status.state = AccountState::of(AccountState::Case::offline);
        busy = state == QLatin1String("importedBusy");
    } else if (state == QLatin1String("running")) {
        status.state = AccountState::running("fetch", 1200, 3000);
        // A running backup sets both flags; AccountActions is given them separately.
        busy = backingUp = true;
    } else if (state == QLatin1String("uploading")) {
        RunSinkRecord upload;
        upload.sinkID = 2;
        upload.label = "Backup disk";
        upload.kind = "local";
        upload.status = "uploading";
        upload.filesTotal = 40;
        upload.filesDone = 10;
        upload.bytesTotal = 4000;
        upload.bytesDone = 1000;
        record.currentUploads = {upload};
        // The byte counts repeat those of the upload record above, 1000 of 4000, and have to be
        // changed together with them.
        status.state = AccountState::uploading(1000, 4000);
        busy = backingUp = true;
    } else if (state == QLatin1String("firstCopy")) {
        // A first copy that is still under way means that there is no last copy, so the time from
        // the healthy start is removed.
        status.lastCopy.reset();
        status.firstCopy = FirstCopy{3, 5, FirstCopy::Limit::gmail, 400};
    } else if (state == QLatin1String("issues")) {
        record.provider = "gmail";
        status.state = AccountState::of(AccountState::Case::failed);
        // Several issues at once, in a fixed order and with a count of 1500 that needs grouping.
        status.issues = {AccountIssue::of(AccountIssue::Type::gmailAppPasswordNeeded),
                         AccountIssue::noRecentBackup(4, std::nullopt), AccountIssue::messagesQuarantined(1500),
                         AccountIssue::of(AccountIssue::Type::serverBusy)};
    } else if (state == QLatin1String("diskFull")) {
        // A first copy stopped by a full disk.
        status.state = AccountState::of(AccountState::Case::failed);
        status.issues = {AccountIssue::of(AccountIssue::Type::diskFull)};
        status.lastCopy.reset();
        // Unlike the firstCopy state, two of the values are left empty here.
        status.firstCopy = FirstCopy{2, std::nullopt, std::nullopt, 900};
        facts.dataDirectory = QStringLiteral("/home/ann/.local/share/tolm/data");
    } else if (state == QLatin1String("diskFullAtStart")) {
        // A backup asked for on a data disk that was full already: nothing
        // was fetched, the last good backup stays.
        status.state = AccountState::of(AccountState::Case::failed);
        status.issues = {AccountIssue::of(AccountIssue::Type::diskFull)};
        facts.dataDirectory = QStringLiteral("/home/ann/.local/share/tolm/data");
    } else if (state == QLatin1String("tooLarge")) {
        // A backup that left out a message the server sizes beyond what
        // Tolm takes.
        status.state = AccountState::of(AccountState::Case::partial);
        status.issues = {AccountIssue::messagesTooLarge(1, 1073742124, "Archive/2019")};
    } else if (state == QLatin1String("clockWrong")) {
        // The server's certificate is not valid yet by this computer's clock.
        status.state = AccountState::of(AccountState::Case::failed);
        status.issues = {AccountIssue::of(AccountIssue::Type::clockWrong)};
    } else if (state == QLatin1String("reconnecting")) {
        status.state = AccountState::running("reconnecting", 1200, 3000);
        busy = backingUp = true;
    } else if (state == QLatin1String("resuming")) {
        // The running state has no total, so a view has to manage without a share of the work
        // done.
        status.state = AccountState::running(AccountStatus::resumePhase, 0, std::nullopt);
        busy = backingUp = true;
    } else if (state == QLatin1String("unreachable")) {
        // Given up because the server could not be reached again, with
        // background backups off.
        status.state = AccountState::of(AccountState::Case::partial);
        status.issues = {AccountIssue::of(AccountIssue::Type::offline)};
        // The next backup and the scheduled fact both have to say that background backups are off,
        // or the sample would contradict itself.
        status.next = NextBackup::of(NextBackup::Case::manualOnly);
        facts.scheduled = false;
    } else if (state == QLatin1String("serverDown")) {
        // Its server does not answer while another account's does.
        status.state = AccountState::of(AccountState::Case::failed);
        AccountIssue down = AccountIssue::of(AccountIssue::Type::offline);
        // The server is filled in afterwards, because the issue is made from its type alone.
        down.server = "imap.down.example";
        status.issues = {down};
    } else if (state == QLatin1String("metered")) {
        // Scheduled backups have waited a week for a network that is not metered.
        status.lastCopy = kNow - std::chrono::hours(24 * 8);
        // The 8 days of the issue match the last copy set just before, 24 × 8 hours ago.
        status.issues = {AccountIssue::noRecentBackup(8, StaleReason::meteredNetwork)};
    } else if (state == QLatin1String("copiesWaiting")) {
        // Backed up, its only destination unavailable.
        status.copiesWaiting = true;
    } else if (state == QLatin1String("passwordRefused")) {
        status.state = AccountState::of(AccountState::Case::failed);
        status.issues = {AccountIssue::of(AccountIssue::Type::wrongPassword)};
        status.next = NextBackup::of(NextBackup::Case::newPassword);
    } else if (state == QLatin1String("scheduleOff") || state == QLatin1String("scheduleMissing")) {
        record.schedule = BackupSchedule::daily(180);
        status.next = NextBackup::of(NextBackup::Case::manualOnly);
        facts.scheduled = false;
        // The two schedule states differ only in this fact.
        facts.backgroundMissing = state == QLatin1String("scheduleMissing");
    } else if (state == QLatin1String("single")) {
        record.messages = 1;
    } else if (state == QLatin1String("pending")) {
        facts.pendingImport = true;
        facts.pendingRestore = true;
    }
    // Built after the branches, because they change the record and both flags.
    const AccountActions available(record, busy, backingUp);
    const Calendar calendar = Calendar::system();
    return {{QStringLiteral("record"), toVariant(record)},
            {QStringLiteral("view"), viewMap(record, status, available, facts, kNow, calendar)},
            {QStringLiteral("available"), availableMap(available)}};
}

} // namespace tolm

namespace {

void registerAccountFixtures()
{
    qmlRegisterType<tolm::AccountFixture>("TolmTest", 1, 0, "AccountFixture");
}

} // namespace

// Qt calls the function while the application object is being made, so the type is registered
// before a test loads its QML, and no main function has to call it.
Q_COREAPP_STARTUP_FUNCTION(registerAccountFixtures)
