// What the restore sheet's Qt Quick tests need around the views: the test
// Dovecot (its own users, messages put in and counted with doveadm) and
// Courier-IMAP (its own users, messages counted in its Maildir folders), IMAP
// accounts added to the app model's engine, backups run to their end, an
// mbox imported into an offline account, and a proxy that cuts the IMAP
// connection after some bytes from the client. Registered in TolmTest as
// RestoreFixture.
#include "app_model.h"
#include "bridge/engine_client.h"
#include "tests/backup_run_wait.h"

#include "../../../../tests/support/client_cut_proxy.h"
#include "../../../../tests/support/run_program.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QObject>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QTest>
#include <QVariantMap>
#include <QtQml/qqml.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <thread>

namespace tolm {

class RestoreFixture : public QObject {
    Q_OBJECT
public:
    explicit RestoreFixture(QObject *parent = nullptr) : QObject(parent) {}

    // The Dovecot peer is there (its variables set); also points this
    // process at its CA and at the test Secret Service.
    // Under scripts/test (TOLM_REQUIRE_PEERS=1) a missing peer is a failure.
    Q_INVOKABLE bool peersRequired() const { return qgetenv("TOLM_REQUIRE_PEERS") == "1"; }

    Q_INVOKABLE bool peers()
    {
        for (const char *name : {"TOLM_TEST_IMAP_PORT", "TOLM_TEST_IMAP_CONF", "TOLM_TEST_IMAP_MAIL_ROOT",
                                 "TOLM_TEST_IMAP_CA", "TOLM_TEST_DBUS_ADDRESS", "TOLM_TEST_IMAP_TLS_NAME"}) {
            if (qEnvironmentVariableIsEmpty(name))
                return false;
        }
        qputenv("SSL_CERT_FILE", qgetenv("TOLM_TEST_IMAP_CA"));
        qputenv("DBUS_SESSION_BUS_ADDRESS", qgetenv("TOLM_TEST_DBUS_ADDRESS"));
        return true;
    }

    // The Courier peer is there too; its CA is then trusted beside Dovecot's.
    Q_INVOKABLE bool courier()
    {
        for (const char *name : {"TOLM_TEST_COURIER_HOST", "TOLM_TEST_COURIER_PORT", "TOLM_TEST_COURIER_CA",
                                 "TOLM_TEST_COURIER_ADD_USER", "TOLM_TEST_COURIER_STATE", "TOLM_TEST_COURIER_MAIL_ROOT",
                                 "TOLM_TEST_IMAP_CA"}) {
            if (qEnvironmentVariableIsEmpty(name))
                return false;
        }
        const QString bundle = m_files.filePath(QStringLiteral("trusted-cas.pem"));
        QFile out(bundle);
        if (!out.open(QIODevice::WriteOnly))
            return false;
        for (const char *name : {"TOLM_TEST_IMAP_CA", "TOLM_TEST_COURIER_CA"}) {
            QFile ca(qEnvironmentVariable(name));
            if (!ca.open(QIODevice::ReadOnly))
                return false;
            out.write(ca.readAll());
            out.write("\n");
        }
        out.close();
        qputenv("SSL_CERT_FILE", bundle.toLocal8Bit());
        return true;
    }

    // A Courier user of this test alone; "" when the server does not take it.
    Q_INVOKABLE QString addCourierUser(const QString &prefix)
    {
        const std::string user = uniqueUser(prefix);
        const std::string password = "pw-" + user;
        if (test::run_program({env("TOLM_TEST_COURIER_ADD_USER"), env("TOLM_TEST_COURIER_STATE"), user, password})
                .status != 0)
            return {};
        m_passwords[user] = password;
        return QString::fromStdString(user);
    }

    // The messages (with the subject) in the user's Courier folders whose
    // names start with `folder`, "INBOX." included: the files of their
    // Maildir folders (Courier keeps "INBOX.a.b" as ".a.b").
    Q_INVOKABLE int countInCourier(const QString &user, const QString &folder, const QString &subject)
    {
        const QString prefix = QStringLiteral("INBOX.");
        if (!folder.startsWith(prefix))
            return -1;
        const QDir maildir(QString::fromStdString(env("TOLM_TEST_COURIER_MAIL_ROOT")) + QLatin1Char('/') + user +
                           QStringLiteral("/Maildir"));
        int count = 0;
        const QString leaf = QLatin1Char('.') + folder.mid(prefix.size());
        for (const QString &name : maildir.entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
            if (!name.startsWith(leaf))
                continue;
            for (const char *part : {"cur", "new"}) {
                QDirIterator files(maildir.filePath(name + QLatin1Char('/') + QLatin1String(part)), QDir::Files);
                while (files.hasNext()) {
                    QFile file(files.next());
                    if (file.open(QIODevice::ReadOnly) && file.readAll().contains(("Subject: " + subject).toUtf8()))
                        ++count;
                }
            }
        }
        return count;
    }

    // A Dovecot user of this test alone; "" when the server does not take it.
    Q_INVOKABLE QString addUser(const QString &prefix)
    {
        const std::string user = uniqueUser(prefix);
        const std::string password = "pw-" + user;
        const std::string conf = env("TOLM_TEST_IMAP_CONF");
        const std::string passwd = (QFileInfo(QString::fromStdString(conf)).dir().filePath("passwd")).toStdString();
        const std::string line = user + ":{PLAIN}" + password + ":65534:65534::" + env("TOLM_TEST_IMAP_MAIL_ROOT") +
                                 "/" + user + "::\n";
        const int fd = ::open(passwd.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd < 0)
            return {};
        ::flock(fd, LOCK_EX);
        const ssize_t written = ::write(fd, line.data(), line.size());
        ::flock(fd, LOCK_UN);
        ::close(fd);
        if (written != static_cast<ssize_t>(line.size()))
            return {};
        for (const std::vector<std::string> &lookup : {std::vector<std::string>{"doveadm", "-c", conf, "user", user},
                                                        std::vector<std::string>{"doveadm", "-c", conf, "auth",
                                                                                 "lookup", user}}) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            test::ProgramRun run = test::run_program(lookup);
            while (run.status != 0 && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
                run = test::run_program(lookup);
            }
            if (run.status != 0)
                return {};
        }
        m_passwords[user] = password;
        return QString::fromStdString(user);
    }

    // Puts a message into a folder of the user (made when missing).
    Q_INVOKABLE bool putMessage(const QString &user, const QString &folder, const QString &subject,
                                const QString &date)
    {
        const std::string conf = env("TOLM_TEST_IMAP_CONF");
        test::run_program({"doveadm", "-c", conf, "mailbox", "create", "-u", user.toStdString(), folder.toStdString()});
        const QString path = m_files.filePath(QStringLiteral("message-%1.eml").arg(++m_count));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        const QString text = QStringLiteral("From: Ann <ann@example.org>\r\nTo: %1@example.org\r\nSubject: %2\r\n"
                                            "Date: %3\r\nMessage-ID: <m%4-%5@example.org>\r\n\r\nHello %2\r\n")
                                 .arg(user, subject, date)
                                 .arg(::getpid())
                                 .arg(m_count);
        file.write(text.toUtf8());
        file.close();
        return test::run_program({"doveadm", "-c", conf, "save", "-u", user.toStdString(), "-m", folder.toStdString()},
                                 path.toStdString())
                   .status == 0;
    }

    // Makes a folder of the user (created when missing) one that the server
    // cannot store into: its Maildir "tmp" folder, where every new message is
    // written first, belongs to root. The server then refuses each APPEND.
    Q_INVOKABLE bool lockFolder(const QString &user, const QString &folder)
    {
        const std::string conf = env("TOLM_TEST_IMAP_CONF");
        if (test::run_program({"doveadm", "-c", conf, "mailbox", "create", "-u", user.toStdString(),
                               folder.toStdString()})
                .status != 0)
            return false;
        // Dovecot keeps the folder "a/b" as the Maildir folder ".a.b".
        QString leaf = folder;
        leaf.replace(QLatin1Char('/'), QLatin1Char('.'));
        const QByteArray tmp = QDir(QString::fromStdString(env("TOLM_TEST_IMAP_MAIL_ROOT")))
                                   .filePath(user + QStringLiteral("/Maildir/.") + leaf + QStringLiteral("/tmp"))
                                   .toLocal8Bit();
        return ::chown(tmp.constData(), 0, 0) == 0 && ::chmod(tmp.constData(), 0755) == 0;
    }

    // Removes the folder's messages with the subject from the server.
    Q_INVOKABLE bool expunge(const QString &user, const QString &folder, const QString &subject)
    {
        return test::run_program({"doveadm", "-c", env("TOLM_TEST_IMAP_CONF"), "expunge", "-u", user.toStdString(),
                                  "mailbox", folder.toStdString(), "SUBJECT", subject.toStdString()})
                   .status == 0;
    }

    // The peer's user with a tiny quota; "" without one.
    Q_INVOKABLE QString quotaUser()
    {
        const std::string user = env("TOLM_TEST_IMAP_QUOTA_USER");
        if (user.empty())
            return {};
        m_passwords[user] = env("TOLM_TEST_IMAP_QUOTA_PASSWORD");
        return QString::fromStdString(user);
    }

    // The messages doveadm finds in the folder (with the subject, when given).
    Q_INVOKABLE int countIn(const QString &user, const QString &folder, const QString &subject = QString())
    {
        std::vector<std::string> argv{"doveadm", "-c", env("TOLM_TEST_IMAP_CONF"), "search",
                                      "-u", user.toStdString(), "mailbox", folder.toStdString()};
        if (!subject.isEmpty()) {
            argv.push_back("SUBJECT");
            argv.push_back(subject.toStdString());
        }
        const test::ProgramRun run = test::run_program(argv);
        if (run.status != 0)
            return -1;
        int lines = 0;
        for (char c : run.out)
            lines += c == '\n';
        return lines;
    }

    // Adds an IMAP account of the user to the app model's engine, through
    // the cutting proxy when `throughProxy`; -1 on failure.
    Q_INVOKABLE qint64 addAccount(QObject *appModel, const QString &user, bool throughProxy = false)
    {
        return addImapAccount(appModel, user, env("TOLM_TEST_IMAP_TLS_NAME"),
                              throughProxy && m_proxy ? m_proxy->port() : std::stoi(env("TOLM_TEST_IMAP_PORT")));
    }

    // The same with a user of the Courier peer.
    Q_INVOKABLE qint64 addCourierAccount(QObject *appModel, const QString &user)
    {
        return addImapAccount(appModel, user, env("TOLM_TEST_COURIER_HOST"), std::stoi(env("TOLM_TEST_COURIER_PORT")));
    }

    // Imports an mbox of `count` messages into a new offline account; -1 on failure.
    Q_INVOKABLE qint64 importMbox(QObject *appModel, const QString &name, int count, int bodyBytes = 100)
    {
        auto *app = qobject_cast<AppModel *>(appModel);
        if (!app)
            return -1;
        const QString path = m_files.filePath(QStringLiteral("%1-%2.mbox").arg(name).arg(++m_count));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return -1;
        for (int i = 1; i <= count; ++i) {
            QString body = QStringLiteral("Body %1 ").arg(i);
            while (body.size() < bodyBytes)
                body += QStringLiteral("lorem ipsum dolor sit amet ");
            file.write(QStringLiteral("From ann@example.org Mon Mar  4 10:00:00 2024\n"
                                      "From: Ann <ann@example.org>\nTo: me@example.org\nSubject: Old letter %1\n"
                                      "Date: Mon, 0%2 Mar 2024 10:00:00 +0000\nMessage-ID: <old-%3-%1@example.org>\n\n%4\n\n")
                           .arg(i)
                           .arg(1 + i % 9)
                           .arg(path.size() + m_count)
                           .arg(body)
                           .toUtf8());
        }
        file.close();
        waitIdle(appModel);
        std::optional<std::int64_t> id;
        call(*app, [&](const EngineClient &client) {
            const auto started = client.importMbox(ImportRequest{.accountName = name.toStdString(),
                                                                 .paths = {path.toStdString()},
                                                                 .sinkIds = std::vector<std::int64_t>{}},
                                                   {});
            if (started)
                id = started->accountId;
            else
                qWarning("import: %s", started.error().description().c_str());
        });
        if (!id || !waitIdle(appModel))
            return -1;
        const std::int64_t account = *id;
        if (!QTest::qWaitFor([app, account] { return app->account(account).has_value(); }, 20000))
            return -1;
        return account;
    }

    // Runs a backup of the account to its end.
    Q_INVOKABLE bool backUp(QObject *appModel, qint64 accountId)
    {
        auto *app = qobject_cast<AppModel *>(appModel);
        if (!app || !test::backUpToEnd(*app, accountId))
            return false;
        // The index shows the messages.
        return QTest::qWaitFor([app, accountId] {
            const auto record = app->account(accountId);
            return record && record->messages > 0;
        }, 20000);
    }

    // Waits until the engine runs no job.
    Q_INVOKABLE bool waitIdle(QObject *appModel, int timeoutMs = 60000)
    {
        auto *app = qobject_cast<AppModel *>(appModel);
        if (!app)
            return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            bool idle = false;
            call(*app, [&](const EngineClient &client) {
                const auto status = client.status();
                idle = status && !status->busy;
            });
            if (idle)
                return true;
            QTest::qWait(150);
        }
        return false;
    }

    // A loopback proxy to the IMAP server that cuts a connection once the
    // client has sent `bytes` (0: never); the proxy's port.
    Q_INVOKABLE int startProxy()
    {
        m_proxy = std::make_unique<test::ClientCutProxy>(static_cast<std::uint16_t>(std::stoi(env("TOLM_TEST_IMAP_PORT"))));
        return m_proxy->port();
    }
    Q_INVOKABLE int cuts() const { return m_proxy ? m_proxy->cuts() : 0; }
    Q_INVOKABLE void cutAfter(qint64 bytes)
    {
        if (m_proxy)
            m_proxy->cut_after(static_cast<std::size_t>(bytes));
    }

private:
    static std::string env(const char *name) { return qEnvironmentVariable(name).toStdString(); }

    // A user name no other test of any run takes.
    static std::string uniqueUser(const QString &prefix)
    {
        static std::atomic<int> serial = 0;
        return prefix.toStdString() + std::to_string(::getpid()) + "x" + std::to_string(++serial);
    }

    // An IMAP account of the user on that server, added to the app model's
    // engine; -1 on failure.
    qint64 addImapAccount(QObject *appModel, const QString &user, const std::string &host, int port)
    {
        auto *app = qobject_cast<AppModel *>(appModel);
        const auto found = m_passwords.find(user.toStdString());
        if (!app || found == m_passwords.end())
            return -1;
        AccountRequest request;
        request.provider = AccountRequest::Provider::imap;
        request.username = user.toStdString();
        request.label = user.toStdString();
        request.password = SecretText(found->second);
        request.host = host;
        request.port = static_cast<std::uint16_t>(port);
        request.security = "tls";
        request.schedule = BackupSchedule::manual();
        waitIdle(appModel);
        std::optional<std::int64_t> id;
        call(*app, [&](const EngineClient &client) {
            const auto added = client.addAccount(request);
            if (added)
                id = added->accountId;
            else
                qWarning("account_add: %s", added.error().description().c_str());
        });
        if (!id)
            return -1;
        waitIdle(appModel);
        // The dashboard lists it.
        const std::int64_t account = *id;
        if (!QTest::qWaitFor([app, account] { return app->account(account).has_value(); }, 20000))
            return -1;
        return account;
    }


    // Runs `work` with an engine client off the GUI thread, processing
    // events until it is done.
    void call(AppModel &app, const std::function<void(const EngineClient &)> &work)
    {
        EngineFactory factory = app.engineProvider();
        std::atomic<bool> done = false;
        std::thread thread([&] {
            const Result<EngineClient> client = factory();
            if (client)
                work(*client);
            else
                qWarning("engine: %s", client.error().description().c_str());
            done = true;
        });
        // The thread is joined either way; the wait only keeps events flowing.
        static_cast<void>(QTest::qWaitFor([&] { return done.load(); }, 120000));
        thread.join();
    }

    QTemporaryDir m_files;
    int m_count = 0;
    std::map<std::string, std::string> m_passwords;
    std::unique_ptr<test::ClientCutProxy> m_proxy;
};

} // namespace tolm

static void registerRestoreFixture()
{
    qmlRegisterType<tolm::RestoreFixture>("TolmTest", 1, 0, "RestoreFixture");
}
Q_COREAPP_STARTUP_FUNCTION(registerRestoreFixture)

#include "quick_restore_fixture.moc"
