// Data for the dashboard views' tests, made by the real engine through the
// application model: folder destinations (plain or encrypted), mbox files
// imported into offline accounts and sent to the destinations, and the
// files the engine wrote into a destination folder.
#include "app_model.h"
#include "test_support.h"
#include "tray_icon.h"
#include "tray_menu_controller.h"
#include "tests/app_model_test_options.h"
#include "gate_proxy.h"

#include "encryption/recovery_key_flow.h"
#include "import/import_model.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFutureWatcher>
#include <QAction>
#include <QProcess>
#include <QRandomGenerator>
#include <QGuiApplication>
#include <QObject>
#include <QTemporaryDir>
#include <QTest>
#include <QFileInfo>
#include <QQmlEngine>
#include <QtQml/qqml.h>

#include <chrono>
#include <map>
#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <string>

namespace tolm {

namespace {

template <typename T> T await(QFuture<T> future)
{
    if (!QTest::qWaitFor([&] { return future.isFinished(); }, 120000))
        qWarning("the operation did not finish in time");
    return future.result();
}

} // namespace

class DashboardFixture : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // A folder destination for the given accounts (none given: every
    // account); its id, or -1.
    Q_INVOKABLE qint64 addFolder(QObject *appModel, const QString &folder, bool encrypt,
                                 const QVariantList &accountIds = {})
    {
        auto *model = qobject_cast<AppModel *>(appModel);
        if (!model)
            return -1;
        QDir().mkpath(folder);
        const FolderDestinationResult result =
            await(model->addFolderDestination(folder.toStdString(), encrypt, [&]() -> std::optional<std::vector<std::int64_t>> {
                if (accountIds.isEmpty())
                    return std::nullopt;
                std::vector<std::int64_t> ids;
                for (const QVariant &id : accountIds)
                    ids.push_back(id.toLongLong());
                return ids;
            }()));
        if (!result) {
            qWarning("folder destination failed");
            return -1;
        }
        return result->sink.sinkId;
    }

    // Imports `letters` messages into a new offline account named `name`,
    // sent to the given destinations; the account's id, or -1.
    Q_INVOKABLE qint64 importMbox(QObject *appModel, const QString &folder, const QString &name, int letters,
                                  const QVariantList &sinkIds)
    {
        auto *model = qobject_cast<AppModel *>(appModel);
        if (!model)
            return -1;
        QDir().mkpath(folder);
        const QString path = QDir(folder).filePath(name + QStringLiteral(".mbox"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return -1;
        for (int i = 0; i < letters; ++i)
            file.write(QStringLiteral("From ann@example.org Fri Mar  8 12:10:00 2024\nFrom: Ann <ann@example.org>\n"
                                      "To: me@example.net\nSubject: Secret subject %1\nDate: Fri, 08 Mar 2024 "
                                      "12:10:00 +0000\nMessage-ID: <%2%1@example.org>\n\nHello number %1.\n\n")
                           .arg(i)
                           .arg(name)
                           .toUtf8());
        file.close();
        ImportModel *import = await(model->prepareImport({path.toStdString()}, std::nullopt));
        if (!import)
            return -1;
        import->setAccountName(name.toStdString());
        ImportModel::Destinations destinations;
        for (const QVariant &id : sinkIds)
            destinations.chosen.insert(id.toLongLong());
        destinations.onlyOnThisComputer = destinations.chosen.empty();
        import->setDestinations(destinations);
        import->start();
        if (!QTest::qWaitFor([import] { return import->phase().kind == ImportModel::PhaseKind::finished; }, 120000))
            return -1;
        return import->accountID().value_or(-1);
    }

    // Waits until the model's dashboard lists that many accounts and
    // destinations, and no job runs.
    Q_INVOKABLE bool waitForDashboard(QObject *appModel, int accounts, int sinks)
    {
        auto *model = qobject_cast<AppModel *>(appModel);
        return model && QTest::qWaitFor(
                            [&] {
                                return static_cast<int>(model->dashboard().accounts.size()) == accounts
                                    && static_cast<int>(model->dashboard().sinks.size()) == sinks
                                    && !model->engineBusy();
                            },
                            120000);
    }

    // Waits until every destination has an upload recorded.
    Q_INVOKABLE bool waitForUploads(QObject *appModel)
    {
        auto *model = qobject_cast<AppModel *>(appModel);
        const bool done = model && QTest::qWaitFor(
                            [&] {
                                if (model->dashboard().sinks.empty() || model->engineBusy())
                                    return false;
                                for (const SinkRecord &sink : model->dashboard().sinks)
                                    if (!sink.lastUpload)
                                        return false;
                                return true;
                            },
                            60000);
        if (!done && model)
            for (const SinkRecord &sink : model->dashboard().sinks)
                qWarning("sink %lld %s: %d objects, uploaded %d, busy %d", static_cast<long long>(sink.id),
                         sink.label.c_str(), sink.objects, sink.lastUpload.has_value(), model->engineBusy());
        if (!done && model)
            for (const AccountRecord &account : model->dashboard().accounts)
                for (const RunSinkRecord &upload : account.currentUploads)
                    qWarning("upload to %lld: %s %s", static_cast<long long>(upload.sinkID), upload.status.c_str(),
                             upload.error.value_or("").c_str());
        return done;
    }

    // The Secret Service peer's bus (tests/peers), made this process's
    // session bus so the engine keeps its keys there; empty without the peer.
    Q_INVOKABLE QString useSecretService()
    {
        const QByteArray bus = qgetenv("TOLM_TEST_DBUS_ADDRESS");
        if (!bus.isEmpty())
            qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
        return QString::fromUtf8(bus);
    }
    // Under scripts/test a missing peer is a failure, not a skip.
    Q_INVOKABLE bool peersRequired() { return qgetenv("TOLM_REQUIRE_PEERS") == "1"; }

    // Makes the encryption keys: this computer's and a recovery key,
    // confirmed as a user would by typing it back.
    Q_INVOKABLE bool setUpKeys(QObject *appModel)
    {
        auto *model = qobject_cast<AppModel *>(appModel);
        if (!model)
            return false;
        std::unique_ptr<RecoveryKeyFlow> flow(model->makeRecoveryKeyFlow());
        flow->start();
        if (!QTest::qWaitFor([&] { return flow->step() == RecoveryKeyFlow::Step::show
                                        || flow->step() == RecoveryKeyFlow::Step::failed; }, 60000)
            || flow->step() != RecoveryKeyFlow::Step::show) {
            qWarning("recovery key: step %d problem %d %s", int(flow->step()), int(flow->problem()),
                     qPrintable(flow->problemDetail()));
            return false;
        }
        const QString secret = flow->secret();
        flow->continueToCheck();
        flow->setTyped(secret);
        flow->confirm();
        return QTest::qWaitFor([&] { return flow->step() == RecoveryKeyFlow::Step::confirmed; }, 60000);
    }

    // An application model like testSupport.makeAppModel's, over its own
    // home under `root`, whose agent is installed and whose login item is
    // scripted: it starts off; registering turns it on unless
    // `refuseRegister`, unregistering turns it off.
    Q_INVOKABLE QObject *makeAgentModel(const QString &root, bool refuseRegister)
    {
        using namespace std::chrono_literals;
        test::usePrivateHome(std::filesystem::path(root.toStdString()));
        auto status = std::make_shared<LoginItemStatus>(LoginItemStatus::notRegistered);
        AppModel::Options options = test::quietAppModelOptions();
        options.agentInstalled = true;
        options.loginItem = AppModel::LoginItem{
            [status] { return *status; },
            [status, refuseRegister]() -> std::expected<void, LoginItemError> {
                if (refuseRegister)
                    return std::unexpected(LoginItemError{"org.freedesktop.systemd1", 5, "Access denied"});
                *status = LoginItemStatus::enabled;
                return {};
            },
            [status]() -> std::expected<void, LoginItemError> {
                *status = LoginItemStatus::notRegistered;
                return {};
            }};
        options.timing.observeEvery = 100ms;
        options.timing.agentLoop = 200ms;
        return startedAppModel(std::move(options));
    }

    // Points this process at the Dovecot peer's CA and at the Secret
    // Service peer, which keeps the account's password; false without them.
    Q_INVOKABLE bool useMailPeer()
    {
        if (qgetenv("TOLM_TEST_IMAP_CONF").isEmpty() || useSecretService().isEmpty())
            return false;
        qputenv("SSL_CERT_FILE", qgetenv("TOLM_TEST_IMAP_CA"));
        return true;
    }

    // A Dovecot user of its own with `messages` messages, added as the
    // account `label` through the model; its id, or -1.
    // `port`: another port to reach the peer through (relayPort), else its own.
    Q_INVOKABLE qint64 addImapAccount(QObject *appModel, const QString &label, int messages, int port = 0)
    {
        auto *model = qobject_cast<AppModel *>(appModel);
        if (!model)
            return -1;
        const QString conf = QString::fromLocal8Bit(qgetenv("TOLM_TEST_IMAP_CONF"));
        const QString mailRoot = QString::fromLocal8Bit(qgetenv("TOLM_TEST_IMAP_MAIL_ROOT"));
        const QString user = QStringLiteral("dash%1").arg(QRandomGenerator::global()->generate());
        const QString password = QStringLiteral("pw%1").arg(QRandomGenerator::global()->generate64());
        // The user goes into the peer's password file (one whole line, under
        // a lock: other tests append too), then Dovecot must know it.
        const QByteArray line = (user + QStringLiteral(":{PLAIN}") + password + QStringLiteral(":65534:65534::")
                                 + QDir(mailRoot).filePath(user) + QStringLiteral("::\n"))
                                    .toLocal8Bit();
        const QByteArray passwd = QDir(QFileInfo(conf).path()).filePath(QStringLiteral("passwd")).toLocal8Bit();
        const int fd = ::open(passwd.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd < 0)
            return -1;
        ::flock(fd, LOCK_EX);
        const bool written = ::write(fd, line.constData(), static_cast<size_t>(line.size())) == line.size();
        ::flock(fd, LOCK_UN);
        ::close(fd);
        if (!written)
            return -1;
        for (const QStringList &lookup : {QStringList{QStringLiteral("user"), user},
                                          QStringList{QStringLiteral("auth"), QStringLiteral("lookup"), user}})
            if (!QTest::qWaitFor([&] { return doveadm(lookup) == 0; }, 10000))
                return -1;
        if (!save(user, 0, messages))
            return -1;
        m_users[label] = user;
        AccountRequest request;
        request.username = user.toStdString();
        request.password = SecretText(password.toStdString());
        request.label = label.toStdString();
        request.host = qEnvironmentVariable("TOLM_TEST_IMAP_HOST").toStdString();
        request.port = static_cast<std::uint16_t>(port > 0 ? port : qEnvironmentVariableIntValue("TOLM_TEST_IMAP_PORT"));
        request.security = "tls";
        const Result<AccountAdded> added = await(model->addAccount(request));
        if (!added) {
            qWarning("account not added: %s", added.error().description().c_str());
            return -1;
        }
        return added->accountId;
    }

    // New mail for the account `label` made by addImapAccount.
    Q_INVOKABLE bool deliver(const QString &label, int messages)
    {
        const auto user = m_users.find(label);
        return user != m_users.end() && save(user->second, 1000, messages);
    }

    // A port that relays to the Dovecot peer until stopRelay(): a mail
    // server that goes down.
    Q_INVOKABLE int relayPort()
    {
        if (!m_relay)
            m_relay = std::make_unique<test::GateProxy>(
                static_cast<std::uint16_t>(qEnvironmentVariableIntValue("TOLM_TEST_IMAP_PORT")));
        return m_relay->port();
    }
    // Nothing listens on the relay's port any more.
    Q_INVOKABLE void stopRelay() { m_relay.reset(); }

    // Starts a backup of the account and returns once it has started.
    Q_INVOKABLE bool startBackUp(QObject *appModel, qint64 accountId)
    {
        auto *model = qobject_cast<AppModel *>(appModel);
        if (!model)
            return false;
        QFuture<void> started = model->backUpNow(accountId);
        return QTest::qWaitFor([&] { return started.isFinished(); }, 60000);
    }

    // Renames a folder: a destination disk unplugged, or plugged back.
    Q_INVOKABLE bool moveFolder(const QString &from, const QString &to) { return QDir().rename(from, to); }

    // Backs the account up now and waits until its backup has ended.
    Q_INVOKABLE bool backUp(QObject *appModel, qint64 accountId)
    {
        auto *model = qobject_cast<AppModel *>(appModel);
        if (!model)
            return false;
        // A backup of an account backed up before ends when its last copy
        // is another run: the earlier one reads as done before this one starts.
        const auto earlier = model->account(accountId);
        const std::int64_t before = earlier && earlier->lastCopy ? earlier->lastCopy->id : 0;
        QFuture<void> started = model->backUpNow(accountId);
        if (!QTest::qWaitFor([&] { return started.isFinished(); }, 60000))
            return false;
        return QTest::qWaitFor(
            [&] {
                const auto record = model->account(accountId);
                return record && record->lastCopy && record->lastCopy->id != before && !model->engineBusy();
            },
            120000);
    }

    // The program's tray entry, as its main calls it; and whether the
    // program now quits with its last window.
    Q_INVOKABLE bool installTray(QObject *appModel, QObject *navigation)
    {
        return installTrayIcon(appModel, navigation);
    }
    // The tray's menu as the tray shows it: [{text, enabled, shortcut}],
    // separators as empty texts; `trigger` chooses the item at that index.
    Q_INVOKABLE QVariantList trayMenu(QObject *appModel, QObject *navigation, int trigger = -1)
    {
        auto *model = qobject_cast<AppModel *>(appModel);
        if (!model)
            return {};
        TrayMenuController controller(model, navigation);
        QVariantList out;
        const QList<QAction *> actions = controller.actions();
        for (QAction *action : actions)
            out << QVariantMap{{QStringLiteral("text"), action->isSeparator() ? QString() : action->text()},
                               {QStringLiteral("enabled"), action->isEnabled()},
                               {QStringLiteral("shortcut"), action->shortcut().toString()}};
        if (trigger >= 0 && trigger < actions.size())
            actions[trigger]->trigger();
        return out;
    }
    Q_INVOKABLE bool quitsWithLastWindow() { return QGuiApplication::quitOnLastWindowClosed(); }
    Q_INVOKABLE void setQuitsWithLastWindow(bool quits) { QGuiApplication::setQuitOnLastWindowClosed(quits); }

    // Every file under `folder`, as paths relative to it, sorted.
    Q_INVOKABLE QStringList files(const QString &folder)
    {
        QStringList out;
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        const QDir root(folder);
        while (it.hasNext())
            out << root.relativeFilePath(it.next());
        out.sort();
        return out;
    }

    // Puts a file where the folder `path` was: a destination folder that
    // no longer takes files there, whoever writes (permissions do not stop
    // this process's root).
    Q_INVOKABLE bool blockFolder(const QString &path)
    {
        QFile blocker(path);
        return QDir(path).removeRecursively() && blocker.open(QIODevice::WriteOnly);
    }

    // The engine's words for the newest upload to `sinkId` that failed or
    // left files out, as the index holds them; empty when none did.
    Q_INVOKABLE QString uploadError(QObject *appModel, qint64 sinkId)
    {
        auto *model = qobject_cast<AppModel *>(appModel);
        if (!model)
            return {};
        for (const AccountRecord &account : model->dashboard().accounts)
            for (const RunSinkRecord &upload : account.lastUploads)
                if (upload.sinkID == sinkId && upload.status != "ok")
                    return QString::fromStdString(upload.error.value_or(""));
        return {};
    }

    Q_INVOKABLE QString read(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private:
    static int doveadm(QStringList args, const QString &input = {})
    {
        const QString conf = QString::fromLocal8Bit(qgetenv("TOLM_TEST_IMAP_CONF"));
        QProcess process;
        if (!input.isEmpty())
            process.setStandardInputFile(input);
        process.start(QStringLiteral("doveadm"), QStringList{QStringLiteral("-c"), conf} + args);
        process.waitForFinished(30000);
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    // `messages` messages into the INBOX of the Dovecot user, numbered from `first`.
    static bool save(const QString &user, int first, int messages)
    {
        QTemporaryDir drafts;
        for (int i = first; i < first + messages; ++i) {
            const QString path = drafts.filePath(QStringLiteral("m%1.eml").arg(i));
            QFile message(path);
            if (!message.open(QIODevice::WriteOnly))
                return false;
            message.write(QStringLiteral("From: sender@example.org\r\nTo: %1@example.org\r\nSubject: message %2\r\n"
                                         "Date: Mon, 1 Dec 2025 10:00:00 +0000\r\nMessage-ID: <m%2.%1@example.org>"
                                         "\r\n\r\nHello.\r\n")
                              .arg(user)
                              .arg(i)
                              .toUtf8());
            message.close();
            if (doveadm({QStringLiteral("save"), QStringLiteral("-u"), user, QStringLiteral("-m"), QStringLiteral("INBOX")},
                        path) != 0)
                return false;
        }
        return true;
    }

    std::map<QString, QString> m_users;  // account label → Dovecot user
    std::unique_ptr<test::GateProxy> m_relay;
};

namespace {
void registerFixture()
{
    qmlRegisterType<DashboardFixture>("TolmTest", 1, 0, "DashboardFixture");
}
} // namespace
Q_COREAPP_STARTUP_FUNCTION(registerFixture)

} // namespace tolm

#include "quick_dashboard_fixture.moc"

// GLib, under the engine's keyring access, keeps its type registrations for
// the life of the process: its, not ours. Leave them out of the leak report.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libglib-2.0.so\n";
}
