// Software updates through PackageKit.
#include "software_updates.h"

#include "app_model_follow.h"
#include "when_finished.h"
#include "relaunch_request.h"

#include "bridge/engine_request.h"
#include "bridge/tolm_core.h"
#include "services/agent_client.h"
#include "services/tolm_paths.h"
#include "services/tolm_settings.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QLoggingCategory>
#include <QJSEngine>
#include <QPointer>
#include <QSettings>
#include <QTimer>
#include <QUuid>

#include <memory>
#include <system_error>

namespace tolm {

// Drives an update as a chain of asynchronous D-Bus steps that meet in one state variable. start()
// decides once whether updates are on; after that checkNow() runs a refresh and then a listing,
// and install() tells the agent and then runs the update. Each step goes through runTransaction(),
// which creates a PackageKit transaction, gathers its signals in a TransactionReceiver and hands
// one TransactionResult to the matching after… method. Those methods either begin the next step or
// set the final state and emit finished(). The package ids kept by a check are the exact input of
// the next install.
Q_LOGGING_CATEGORY(updatesLog, "tolm.updates")

namespace {

const QString service = QStringLiteral("org.freedesktop.PackageKit");
const QString rootPath = QStringLiteral("/org/freedesktop/PackageKit");
const QString rootInterface = QStringLiteral("org.freedesktop.PackageKit");
const QString transactionInterface = QStringLiteral("org.freedesktop.PackageKit.Transaction");
const QString automaticKey = QStringLiteral("automaticUpdateChecks");

// PackageKit's enumerations, as bit positions or values.
constexpr quint64 filterNone = quint64(1) << 1;
constexpr quint64 transactionOnlyTrusted = quint64(1) << 1;
constexpr uint exitSuccess = 1;
constexpr uint infoBlocked = 9;
constexpr uint errorNotAuthorized = 48;

// The error_code overload keeps a missing file or an unreadable folder from throwing; both simply
// count as "not a file". Symbolic links are followed.
bool isFile(const std::filesystem::path &path)
{
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

} // namespace

// What one transaction reported.
struct TransactionResult {
    // Stays false when an error reply ended the transaction before any Finished signal, so ok()
    // cannot succeed on the default exit value.
    bool finished = false;
    uint exit = 0;
    QStringList packages;  // package ids of Package signals (not blocked ones)
    std::optional<uint> errorCode;
    QString errorDetails;
    QString dbusError;  // the name of an error reply of a call

    bool ok() const { return finished && exit == exitSuccess && dbusError.isEmpty(); }
    // A refusal can arrive by two routes: as an ErrorCode signal during the transaction or as the
    // error name of a rejected call. Both are looked at, and an unset errorCode compares unequal.
    // afterInstall() uses this to tell a denied permission from a real failure.
    bool refused() const
    {
        return errorCode == errorNotAuthorized || dbusError.contains(QLatin1String("RefusedByPolicy")) ||
               dbusError.contains(QLatin1String("NotAuthorized")) || dbusError.contains(QLatin1String("AccessDenied"));
    }
};

// Receives one transaction's signals; ends once with Finished or an error
// reply.
class TransactionReceiver : public QObject {
    Q_OBJECT
public:
    // Also serves as the "still open" mark: end() empties it, and an empty one makes further calls
    // to end() do nothing.
    std::function<void(const TransactionResult &)> done;
    TransactionResult result;

    void end()
    {
        if (!done)
            return;
        // The callback is moved out and cleared before it runs, so a Finished signal and an error
        // reply cannot both report. The receiver is only deleted later, from the event loop, so
        // the result passed by reference stays valid during the callback.
        auto callback = std::move(done);
        done = nullptr;
        callback(result);
        deleteLater();
    }

public slots:
    void onPackage(uint info, const QString &packageId, const QString &)
    {
        if (info != infoBlocked)
            result.packages.append(packageId);
    }
    // Only records the error. The transaction still ends through onFinished() or an error reply,
    // which then carries these details along.
    void onErrorCode(uint code, const QString &details)
    {
        result.errorCode = code;
        result.errorDetails = details;
    }
    void onFinished(uint exit, uint)
    {
        result.finished = true;
        result.exit = exit;
        end();
    }
};

SoftwareUpdates &SoftwareUpdates::shared()
{
    // The object is made on the first call and never deleted, so its destructor and D-Bus clean-up
    // do not run during static destruction at exit.
    static SoftwareUpdates *one = new SoftwareUpdates(Options{});  // lives as long as the process
    return *one;
}

SoftwareUpdates::SoftwareUpdates(Options options, QObject *parent) : QObject(parent), m_options(std::move(options))
{
    if (!m_options.openDefaults)
        m_options.openDefaults = [] { return TolmSettings::openStandard(); };
    // Only an unset socket gets the default path. One set to an empty string is kept as it is, and
    // install() then skips the agent.
    if (!m_options.agentSocket)
        m_options.agentSocket = TolmPaths::socketPath().string();
    // connectToBus() returns the existing connection when a name is already in use, so the random
    // suffix gives each controller with its own bus address a separate connection.
    if (m_options.busAddress.isEmpty())
        m_bus = std::make_unique<QDBusConnection>(QDBusConnection::systemBus());
    else
        m_bus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(
            m_options.busAddress, QStringLiteral("tolm-updates-") + QUuid::createUuid().toString(QUuid::Id128)));
    // statusText() is translated each time it is read, so emitting stateChanged is enough to make
    // bindings fetch the text in the new language.
    followLanguage(this, [this] { emit stateChanged(); });
}

SoftwareUpdates::~SoftwareUpdates()
{
    // Only a connection opened by name here is closed. The system bus connection is shared by the
    // whole process and must stay open for its other users.
    if (!m_options.busAddress.isEmpty())
        QDBusConnection::disconnectFromBus(m_bus->name());
}

void SoftwareUpdates::start()
{
    if (m_startCalled)
        return;
    // Set at once, while m_startDecided waits for the outcome. A second start() during the pending
    // call therefore sends nothing, and started() remains false until the answer is in.
    m_startCalled = true;
    if (!isFile(m_options.aptSource) || !isFile(m_options.keyring)) {
        qCInfo(updatesLog) << "updates off: the product's apt source or keyring is not installed";
        m_startDecided = true;
        // On this path and the next one ready is emitted inside start() itself, so a listener has
        // to connect before calling it.
        emit ready();
        return;
    }
    if (!m_bus->isConnected()) {
        qCInfo(updatesLog) << "updates off: no system bus";
        m_startDecided = true;
        emit ready();
        return;
    }
    // Reading a property is a cheap way to learn whether PackageKit answers; the version value
    // itself is not used, only whether the call failed.
    QDBusMessage get = QDBusMessage::createMethodCall(service, rootPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << rootInterface << QStringLiteral("VersionMajor");
    auto *watcher = new QDBusPendingCallWatcher(m_bus->asyncCall(get), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        m_startDecided = true;
        if (call->isError()) {
            qCInfo(updatesLog) << "updates off: packagekit does not answer" << call->error().name();
        } else {
            // Comes before ready, so whoever handles that signal already sees the final value of
            // on().
            setOn(true);
            scheduleAutomatic(m_options.firstAutomaticCheck);
        }
        emit ready();
    });
}

void SoftwareUpdates::setOn(bool on)
{
    if (on == m_on)
        return;
    m_on = on;
    // Both signals are needed: canCheck and canInstall depend on m_on too, but their properties
    // notify through stateChanged.
    emit onChanged();
    emit stateChanged();
}

QString SoftwareUpdates::stateName() const
{
    // There is no default label, so compilers that warn about unhandled enumerators point here
    // when a state is added. The names are what QML sees as the state property.
    switch (m_state) {
    case State::idle: return QStringLiteral("idle");
    case State::checking: return QStringLiteral("checking");
    case State::upToDate: return QStringLiteral("upToDate");
    case State::available: return QStringLiteral("available");
    case State::installing: return QStringLiteral("installing");
    case State::installed: return QStringLiteral("installed");
    case State::refused: return QStringLiteral("refused");
    case State::failed: return QStringLiteral("failed");
    case State::installFailed: return QStringLiteral("installFailed");
    }
    return {};
}

QString SoftwareUpdates::statusText() const
{
    switch (m_state) {
    case State::idle:
        return {};
    case State::checking:
        return tr("Checking for updates…");
    case State::upToDate:
        return tr("Tolm is up to date.");
    case State::available:
        return tr("Version %1 is available.").arg(m_availableVersion);
    case State::installing:
        return tr("Installing the update…");
    case State::installed:
        return tr("The update is installed. Relaunch Tolm to use it.");
    case State::refused:
        return tr("The update wasn’t installed: permission was refused.");
    case State::failed:
        return m_detail.isEmpty() ? tr("The update check failed.")
                                  : tr("The update check failed: %1").arg(m_detail);
    case State::installFailed:
        return m_detail.isEmpty() ? tr("The update couldn’t be installed.")
                                  : tr("The update couldn’t be installed: %1").arg(m_detail);
    }
    return {};
}

bool SoftwareUpdates::canCheck() const
{
    return m_on && m_state != State::checking && m_state != State::installing;
}

bool SoftwareUpdates::automaticChecks() const
{
    return m_options.openDefaults()->value(automaticKey, true).toBool();
}

void SoftwareUpdates::setAutomaticChecks(bool on)
{
    // The views hear of the change before the setting is written.
    emit automaticChecksChanged();
    const std::unique_ptr<QSettings> defaults = m_options.openDefaults();
    defaults->setValue(automaticKey, on);
    defaults->sync();
    if (on && m_on)
        scheduleAutomatic(m_options.automaticEvery);
    else if (m_automatic)
        m_automatic->stop();
}

void SoftwareUpdates::scheduleAutomatic(std::chrono::milliseconds after)
{
    // With the setting off no timer is started, which also ends the chain when the timeout handler
    // calls back here.
    if (!automaticChecks())
        return;
    if (!m_automatic) {
        m_automatic = new QTimer(this);
        m_automatic->setSingleShot(true);
        connect(m_automatic, &QTimer::timeout, this, [this] {
            // The setting is read again because it may have changed during the wait. If a
            // transaction is running, this round is skipped and the next try comes a full interval
            // later. With the default options the checks fall due 60 seconds after start and then
            // every 24 hours.
            if (automaticChecks() && canCheck())
                checkNow();
            scheduleAutomatic(m_options.automaticEvery);
        });
    }
    // Starting a timer that is already running restarts it, so at most one automatic check is
    // pending.
    m_automatic->start(after);
}

// The detail is replaced on every change and is empty by default, so an old error text cannot show
// up beside a later state.
void SoftwareUpdates::setState(State state, QString detail)
{
    m_state = state;
    m_detail = std::move(detail);
    emit stateChanged();
}

std::optional<SoftwareUpdates::PackageId> SoftwareUpdates::parsePackageId(const QString &id)
{
    const QStringList parts = id.split(QLatin1Char(';'));
    // Empty parts are kept by split(), so "tolm;1.2;amd64;" has four parts and is accepted, while
    // "tolm;1.2" has two and is not. Only name and version must be non-empty.
    if (parts.size() != 4 || parts[0].isEmpty() || parts[1].isEmpty())
        return std::nullopt;
    return PackageId{parts[0], parts[1]};
}

void SoftwareUpdates::runTransaction(const QString &method, const QVariantList &arguments,
                                     std::function<void(const TransactionResult &)> done)
{
    QDBusMessage create = QDBusMessage::createMethodCall(service, rootPath, rootInterface,
                                                         QStringLiteral("CreateTransaction"));
    // The watcher is a child of this object and the connection uses it as context, so the callback
    // cannot run once the controller is gone.
    auto *watcher = new QDBusPendingCallWatcher(m_bus->asyncCall(create), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, method, arguments, done = std::move(done)](QDBusPendingCallWatcher *call) mutable {
                call->deleteLater();
                QDBusPendingReply<QDBusObjectPath> reply = *call;
                if (reply.isError()) {
                    // No transaction exists yet, so a result is built by hand. Its finished flag
                    // stays false, which makes ok() false and sends the caller down its normal
                    // failure path.
                    TransactionResult failed;
                    failed.dbusError = reply.error().name();
                    failed.errorDetails = reply.error().message();
                    done(failed);
                    return;
                }
                const QString path = reply.value().path();
                auto *receiver = new TransactionReceiver;
                receiver->setParent(this);
                receiver->done = std::move(done);
                // The three signals are connected before the method is called below. In the other
                // order a quick transaction could send packages, or even Finished, before anyone
                // listened.
                m_bus->connect(service, path, transactionInterface, QStringLiteral("Package"), receiver,
                               SLOT(onPackage(uint, QString, QString)));
                m_bus->connect(service, path, transactionInterface, QStringLiteral("ErrorCode"), receiver,
                               SLOT(onErrorCode(uint, QString)));
                m_bus->connect(service, path, transactionInterface, QStringLiteral("Finished"), receiver,
                               SLOT(onFinished(uint, uint)));
                QDBusMessage run = QDBusMessage::createMethodCall(service, path, transactionInterface, method);
                run.setArguments(arguments);
                // The reply may take up to 24 * 3600 * 1000 = 86,400,000 ms, one day. With the
                // much shorter D-Bus default, a slow reply would become a timeout error and end
                // the transaction as failed.
                auto *running = new QDBusPendingCallWatcher(m_bus->asyncCall(run, 24 * 3600 * 1000), this);
                // Finished can arrive before this reply, and the receiver may then already be
                // deleted; the guarded pointer turns null in that case.
                QPointer<TransactionReceiver> guard(receiver);
                connect(running, &QDBusPendingCallWatcher::finished, this, [guard](QDBusPendingCallWatcher *sent) {
                    sent->deleteLater();
                    // A successful reply is not the end of the work: the result is delivered by
                    // the Finished signal. Only an error reply closes the receiver here.
                    if (!sent->isError() || !guard)
                        return;
                    guard->result.dbusError = sent->error().name();
                    guard->result.errorDetails = sent->error().message();
                    guard->end();
                });
            });
}

void SoftwareUpdates::checkNow()
{
    if (!canCheck())
        return;
    // The previous find is dropped first, so a check that fails leaves nothing to install and
    // canInstall() stays false.
    m_availablePackages.clear();
    m_availableVersion.clear();
    setState(State::checking);
    runTransaction(QStringLiteral("RefreshCache"), {false},
                   [this](const TransactionResult &result) { afterRefresh(result); });
}

void SoftwareUpdates::afterRefresh(const TransactionResult &result)
{
    if (!result.ok()) {
        qCWarning(updatesLog) << "refresh failed" << result.errorCode.value_or(0) << result.dbusError;
        setState(State::failed, result.errorDetails);
        // Emitted only on failure. After a good refresh the check goes on with the listing, and
        // afterUpdates() emits it, so a check reports its end once.
        emit finished();
        return;
    }
    // The value is wrapped as a 64-bit unsigned integer because D-Bus matches argument types
    // exactly; a plain int would be sent with another signature.
    runTransaction(QStringLiteral("GetUpdates"), {QVariant::fromValue(filterNone)},
                   [this](const TransactionResult &updates) { afterUpdates(updates); });
}

void SoftwareUpdates::afterUpdates(const TransactionResult &result)
{
    if (!result.ok()) {
        qCWarning(updatesLog) << "update list failed" << result.errorCode.value_or(0) << result.dbusError;
        setState(State::failed, result.errorDetails);
        emit finished();
        return;
    }
    for (const QString &id : result.packages) {
        const auto parsed = parsePackageId(id);
        if (!parsed || !m_options.packages.contains(parsed->name))
            continue;
        m_availablePackages.append(id);
        // The first configured package decides the version shown, and another one only fills in
        // while none is set. With packages {a, b}, the ids "b;2;;" then "a;3;;" give 2 and then 3;
        // in the reverse order 3 stays.
        if (parsed->name == m_options.packages.first() || m_availableVersion.isEmpty())
            m_availableVersion = parsed->version;
    }
    qCInfo(updatesLog) << "update check:" << m_availablePackages.size() << "product packages to update";
    setState(m_availablePackages.isEmpty() ? State::upToDate : State::available);
    emit finished();
}

void SoftwareUpdates::install()
{
    if (!canInstall())
        return;
    // Set before the agent is asked, so canInstall() and canCheck() are already false during the
    // wait and a second click starts nothing.
    setState(State::installing);
    const std::string socket = m_options.agentSocket.value_or(std::string());
    if (socket.empty()) {
        startInstall();
        return;
    }
    // The install waits for the agent's answer at most agentWait; a late
    // answer is still logged.
    auto started = std::make_shared<bool>(false);
    const auto wait = m_options.agentWait;
    auto told = TolmCore::offThread([socket, wait] {
        AgentClient client(socket, wait, wait);
        return client.perform(EngineRequest(EngineRequest::Command::restart));
    });
    // The reply and the timer below share the started flag, and whichever comes first starts the
    // install. Both run on this object's thread, so a plain bool is enough.
    whenFinished(told, this, [this, started](const EngineResponse &reply) {
        QString text;
        if (reply.json)
            text = QString::fromStdString(std::string(reply.json->view()));
        else if (reply.message)
            text = QString::fromStdString(*reply.message);
        m_agentReply = text;
        qCInfo(updatesLog).noquote() << "update: agent told (" + text + ")";
        if (!*started) {
            *started = true;
            startInstall();
        }
    });
    QTimer::singleShot(wait, this, [this, started] {
        if (*started)
            return;
        *started = true;
        startInstall();
    });
}

void SoftwareUpdates::startInstall()
{
    // The ids go to PackageKit just as the check returned them, version included.
    runTransaction(QStringLiteral("UpdatePackages"),
                   {QVariant::fromValue(transactionOnlyTrusted), QVariant::fromValue(m_availablePackages)},
                   [this](const TransactionResult &result) { afterInstall(result); });
}

void SoftwareUpdates::afterInstall(const TransactionResult &result)
{
    if (result.ok()) {
        qCInfo(updatesLog) << "update installed";
        setState(State::installed);
    } else if (result.refused()) {
        qCInfo(updatesLog) << "update refused by policy";
        setState(State::refused);
    } else {
        qCWarning(updatesLog) << "update failed" << result.errorCode.value_or(0) << result.dbusError;
        setState(State::installFailed, result.errorDetails);
    }
    emit finished();
}

void SoftwareUpdates::relaunch()
{
    RelaunchRequest::instance().request();
}

SoftwareUpdates *SoftwareUpdatesForeign::create(QQmlEngine *, QJSEngine *)
{
    SoftwareUpdates *updates = &SoftwareUpdates::shared();
    // An engine normally takes ownership of the object a singleton's create() returns. Without
    // this call it would delete the shared controller on its own shutdown, while C++ code still
    // holds references to it.
    QJSEngine::setObjectOwnership(updates, QJSEngine::CppOwnership);
    return updates;
}

} // namespace tolm

#include "software_updates.moc"
