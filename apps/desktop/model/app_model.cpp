// AppModel: construction, start-up, the choice of engine, the observed state
// and the index observation.
#include "app_model.h"

#include "app_model_core.h"
#include "index_observer.h"

#include "bridge/tolm_core.h"
#include "destinations/waiting_copies.h"
#include "index/temp_copies.h"
#include "notifications/notification_state.h"
#include "services/agent_build.h"
#include "services/app_info.h"
#include "services/backup_resume.h"
#include "services/disk_space.h"
#include "services/folder_grants.h"
#include "services/log_categories.h"
#include "services/login_item_bundle.h"
#include "services/run_conditions.h"
#include "services/own_data_sync.h"
#include "services/tolm_logs.h"
#include "services/tolm_settings.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QUrl>
#include <QProcessEnvironment>
#include <QSettings>

#include <filesystem>
#include <thread>

#include <unistd.h>

namespace tolm {

namespace {

// Holds the application's observed state on the GUI thread and hands blocking work to a shared
// Core, whose results return through post() as queued calls on the model. start() finds an engine
// (the agent if it answers a ping, otherwise one in this process), waits for the index, opens it
// and observes it; a snapshot then refreshes the members and asks for a new busy reading. The Core
// can outlive the model, so work still running at the end reports to nobody. What threads share
// sits in the Core behind mutexes for the separate parts.
const char *const setupAccountPendingKey = "setupAccountPending";
const char *const onboardingCompletedKey = "onboardingCompleted";

// Qt gives an empty path while there is no application object; the current directory stands in
// then. The agent's program is looked for in this folder.
std::filesystem::path programFolder()
{
    const QString folder = QCoreApplication::applicationDirPath();
    return folder.isEmpty() ? std::filesystem::current_path() : std::filesystem::path(folder.toStdString());
}

std::string agentIdentifier()
{
    return LoginItemBundle::identifier(std::string("com.dunmarrow.tolm"));
}

// The kind of problem is ignored: without a text function in the options the alert shows the bare
// detail, which may be empty.
QString defaultProblemText(SetupProblem, const std::string &detail)
{
    return QString::fromStdString(detail);
}

} // namespace

// --- Core ----------------------------------------------------------------------

void AppModel::Core::post(std::function<void(AppModel &)> apply)
{
    // The lock is held until the call is queued, and the destructor clears the model under the
    // same lock, so the model cannot go away between the test and invokeMethod. A call still
    // queued when the model is destroyed is dropped by Qt, because the model is its context
    // object.
    std::lock_guard lock(modelMutex);
    if (!model)
        return;
    QMetaObject::invokeMethod(
        model, [model = model, apply = std::move(apply)] { apply(*model); }, Qt::QueuedConnection);
}

AppModel::Core::~Core()
{
    // The model is gone and so is the last work: nothing uses the bus thread.
    busThread.quit();
    // quit() only asks the event loop to end. busContext lives on that thread, so it is deleted
    // after the wait, when no event of it can be running any more.
    busThread.wait();
    delete busContext;
}

// Each call needs one endActivity(): an activity that is never ended makes the model's destructor
// wait for its whole limit.
void AppModel::Core::beginActivity()
{
    std::lock_guard lock(activityMutex);
    ++activities;
}

void AppModel::Core::endActivity()
{
    {
        std::lock_guard lock(activityMutex);
        --activities;
    }
    activityEnded.notify_all();
}

// False means that the limit passed with activities still counted. The condition is tested before
// the first wait too, so with nothing running this returns at once.
bool AppModel::Core::waitForActivities(std::chrono::milliseconds limit)
{
    std::unique_lock lock(activityMutex);
    return activityEnded.wait_for(lock, limit, [this] { return activities == 0; });
}

bool AppModel::Core::sleep(std::chrono::milliseconds span)
{
    std::unique_lock lock(sleepMutex);
    // wait_for returns the condition's value, so the result is true after a full pause and false
    // once closing is set, even if it was set before the call. The loops that pause here take
    // false as the order to stop.
    return !sleepWake.wait_for(lock, span, [this] { return closing; });
}

Done AppModel::Core::startLocalEngine()
{
    // Tested without the lock for the usual case and again under it: two threads may both find no
    // engine, and the second must notice that the first started it meanwhile. The flag is set only
    // on success, so a failed start can be tried again.
    if (localReady)
        return {};
    std::lock_guard lock(startMutex);
    if (localReady)
        return {};
    const PathResult<TolmPaths::DataDirectory> data = TolmPaths::dataDirectory();
    if (!data)
        return std::unexpected(asBridgeError(data.error()));
    const std::unique_ptr<QSettings> defaults = openDefaults();
    const std::optional<std::string> level = TolmLogs::level(*defaults, QProcessEnvironment::systemEnvironment());
    // The backups open in the index before the engine here starts: those
    // it closes at its start were left by a program that died (kill -9, a
    // crash) and are noted to be resumed like backups cut short by a quit.
    const BackupResume resume = BackupResume::live();
    const std::optional<std::vector<AccountOverview>> before = resume.accounts();
    Done started = TolmCore::initialize(data->path.string(), TolmPaths::keychainGroup(data->shared),
                                        TolmLogs::directory(data->path, data->shared).string(), std::string("app"),
                                        level)
                       .result();
    if (started) {
        localReady = true;
        resume.noteAbandoned(before);
    }
    return started;
}

// No engine here and an engine whose status could not be read look the same to the caller.
// readBusyNow() has to tell them apart and therefore reads the status itself.
std::optional<EngineStatus> AppModel::Core::localStatus() const
{
    if (!localReady)
        return std::nullopt;
    Result<EngineStatus> status = TolmCore::statusNow();
    if (!status)
        return std::nullopt;
    return std::move(*status);
}

Result<EngineClient> AppModel::Core::choose()
{
    const std::optional<EngineStatus> local = localStatus();
    // A busy engine in this process keeps the work and the agent is not even pinged. Otherwise an
    // agent that answers with code 0 gets it, and only without such an answer is the engine here
    // started. The ping can block, so this does not belong on the GUI thread.
    if (EngineRoute::localBusy(local))
        return EngineClient(supervisor);
    bool answered = false;
    if (agent) {
        const std::optional<EngineResponse> reply = agent->ping();
        answered = reply && reply->code == 0;
    }
    // The Core's flag changes at once for the other threads, such as a busy reading under way; the
    // observed member follows when the GUI thread gets to the posted call.
    agentRunning = answered;
    post([answered](AppModel &model) { model.setAgentRunning(answered); });
    if (answered)
        return EngineClient(agent);
    if (Done started = startLocalEngine(); !started)
        return std::unexpected(started.error());
    return EngineClient(supervisor);
}

BusyReading AppModel::Core::readBusy()
{
    // The number is taken before the reading begins, so it orders readings by their start and not
    // by their end. If reading 7 is slow and reading 8 arrives first, takeJobs() has noted 8 and
    // drops 7.
    const std::uint64_t serial = ++busyReads;
    BusyReading reading = readBusyNow();
    reading.serial = serial;
    return reading;
}

BusyReading AppModel::Core::readBusyNow()
{
    const bool ready = localReady;
    std::optional<EngineStatus> local;
    bool localFailed = false;
    if (ready) {
        Result<EngineStatus> status = TolmCore::statusNow();
        if (status)
            local = std::move(*status);
        else
            localFailed = true;
    }
    // The two empty cases differ for the views: a failed reading keeps the jobs last shown, while
    // no source clears them (see takeJobs()).
    auto fromLocal = [&] {
        if (local)
            return BusyReading::of(*local);
        return localFailed ? BusyReading::failed() : BusyReading::noSource();
    };
    if (!agent)
        return fromLocal();
    // The same order as in choose(): a busy engine here speaks before the agent, so the reading
    // comes from the engine that new work would go to.
    if (EngineRoute::localBusy(local))
        return BusyReading::of(*local);
    // Goes by the last known answer and sends no ping of its own. If the agent's status fails, the
    // reading is a failure; the idle engine here is not asked instead, since it knows nothing of
    // the agent's jobs.
    if (agentRunning) {
        Result<EngineStatus> status = EngineClient(agent).status();
        if (!status)
            return BusyReading::failed();
        return BusyReading::of(std::move(*status));
    }
    return fromLocal();
}

// --- Construction ------------------------------------------------------------------

AppModel::LoginItem AppModel::LoginItem::systemd(const std::string &identifier, const std::filesystem::path &program)
{
    // The three functions share one item, which lives as long as any of them is kept.
    auto item = std::make_shared<SystemdLoginItem>(identifier, program);
    return LoginItem{[item] { return item->status(); }, [item] { return item->registerItem(); },
                     [item] { return item->unregisterItem(); }};
}

void AppModel::endNow(QSettings &defaults, const std::vector<std::filesystem::path> &ownFolders)
{
    // _exit runs no destructors and no exit handlers, so nothing would be written after this. The
    // settings go to their file first and the file systems are synced second; the other way round
    // the last settings could miss the sync.
    defaults.sync();
    OwnDataSync::syncFileSystems(ownFolders);
    ::_exit(0);
}

AppModel::AppModel(QObject *parent) : AppModel(Options{}, parent) {}

// Fills in each option the caller left empty, then sets up the Core and reads the stored settings.
// No engine is started and no index opened: that waits for start().
AppModel::AppModel(Options options, QObject *parent)
    : QObject(parent), m_core(std::make_shared<Core>()), m_restoreLedger(nullptr), m_importLedger(nullptr)
{
    Core &core = *m_core;
    if (!options.agentSocket)
        options.agentSocket = TolmPaths::socketPath().string();
    if (!options.supervisor)
        options.supervisor = std::make_shared<JobSupervisor>(true);
    const std::string identifier = agentIdentifier();
    if (!options.loginItem)
        options.loginItem = LoginItem::systemd(identifier, programFolder() / "TolmAgent");
    if (!options.agentInstalled)
        options.agentInstalled = LoginItemBundle::isInstalled(identifier, programFolder());
    if (!options.appBuild)
        options.appBuild = AgentBuild::running();
    // One RunConditions object serves both functions. It is made only if at least one of them is
    // missing, and lives as long as the functions that captured it.
    if (!options.blocker || !options.online) {
        auto conditions = std::make_shared<RunConditions>();
        if (!options.blocker)
            options.blocker = [conditions] { return conditions->blocker(TolmSettings::shared()); };
        if (!options.online)
            options.online = [conditions] { return conditions->online(); };
    }
    if (!options.diskFull)
        options.diskFull = [] { return DiskSpace::tolmDataIsFull(); };
    if (!options.problemText)
        options.problemText = defaultProblemText;
    if (!options.problemTitle)
        options.problemTitle = [](SetupProblem) { return QString(); };
    if (!options.openDefaults)
        options.openDefaults = [] { return TolmSettings::openStandard(); };
    if (!options.openFile)
        options.openFile = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    if (!options.endProcess) {
        // Copied because options is moved into the Core further down. The settings are opened when
        // the process ends, not now.
        auto openDefaults = options.openDefaults;
        // The folders of everything the program writes: the container (data,
        // index, logs) and the settings.
        const std::vector<std::filesystem::path> ownFolders{TolmPaths::groupContainer(),
                                                            TolmSettings::sharedFile().parent_path()};
        options.endProcess = [openDefaults, ownFolders] { endNow(*openDefaults(), ownFolders); };
    }
    core.options = std::move(options);
    // An empty socket path, unlike one left unset, means no agent: core.agent stays null, choose()
    // goes on to the engine here and readBusyNow() reads nothing else.
    if (!core.options.agentSocket->empty())
        core.agent = std::make_shared<AgentClient>(*core.options.agentSocket, core.options.agentTimeout,
                                                   core.options.agentProbeTimeout);
    core.supervisor = core.options.supervisor;
    core.handshake = AgentHandshake(*core.options.appBuild, true);
    core.model = this;
    // Made without a parent, because Qt does not move an object with a parent to another thread.
    // The Core's destructor deletes it by hand for the same reason.
    core.busContext = new QObject;
    core.busContext->moveToThread(&core.busThread);
    core.busThread.start();

    m_agentInstalled = *core.options.agentInstalled;
    const TolmSettings &shared = TolmSettings::shared();
    m_onlyOnPower = shared.onlyOnPower();
    m_avoidExpensiveNetworks = shared.avoidExpensiveNetworks();
    m_staleAfterDays = shared.staleAfterDays();
    const std::unique_ptr<QSettings> defaults = core.openDefaults();
    m_onboardingDone = defaults->value(onboardingCompletedKey, false).toBool();
    m_appearance = AppearanceChoice::load(*defaults);
    m_language = LanguageChoice::load(*defaults, LanguageChoice::shippedLocalizations);
    // The ledgers keep their settings object for the model's life; only the
    // GUI thread uses it.
    std::shared_ptr<QSettings> ledgerDefaults(core.openDefaults().release());
    // The member initialisers could only give the ledgers null: the function that opens the
    // settings is known once the options are filled in. Both ledgers share one settings object.
    m_restoreLedger = RestoreLedger(ledgerDefaults);
    m_importLedger = ImportLedger(ledgerDefaults);
}

AppModel::~AppModel()
{
    {
        // The way back is cut first: from here on post() drops what the workers report and the
        // functions from engineProvider() answer with an error.
        std::lock_guard lock(m_core->modelMutex);
        m_core->model = nullptr;
    }
    {
        // Set under the mutex that sleep() waits with. Otherwise a thread that had just tested the
        // flag could miss the notification and sleep for its whole span.
        std::lock_guard lock(m_core->sleepMutex);
        m_core->closing = true;
    }
    m_core->sleepWake.notify_all();
    // The observer's callbacks hold a plain pointer to the Core, so the observer must go while
    // m_core is still there.
    m_observer.reset();
    // The loop holds the core and ends at its next wake; it is not waited
    // for here (a ping or an agent call may be under way).
    if (m_agentLoop.joinable()) {
        m_agentLoop.request_stop();
        m_agentLoop.detach();
    }
    // Work that ends soon (a settings write, a status read) is let finish;
    // work that does not (an agent call of minutes, a stop that waits for
    // the engine) goes on with the core it holds, reporting to nobody.
    if (!m_core->waitForActivities(m_core->options.timing.endWait))
        qCWarning(appLog, "the application model ends while some of its calls still run");
}

bool AppModel::localEngineReady() const
{
    return m_core->localReady;
}

// --- Observed members --------------------------------------------------------

void AppModel::setAgentRunning(bool running)
{
    // The Core has its own copy for the worker threads, which must not read the model's members;
    // both are set here so that they agree.
    m_core->agentRunning = running;
    assign(m_agentRunning, running, &AppModel::agentRunningChanged);
}

void AppModel::setAgentStatus(LoginItemStatus status)
{
    assign(m_agentStatus, status, &AppModel::agentStatusChanged);
}

QString AppModel::scheduledWaitingText() const
{
    return m_scheduledWaiting ? QString::fromLatin1(RunConditions::rawValue(*m_scheduledWaiting)) : QString();
}

bool AppModel::hasBackedUpAccounts() const
{
    return std::ranges::any_of(m_dashboard.accounts, [](const AccountRecord &record) { return !record.isOffline(); });
}

std::optional<std::filesystem::path> AppModel::logsDirectory() const
{
    const PathResult<TolmPaths::DataDirectory> data = TolmPaths::dataDirectory();
    if (!data)
        return std::nullopt;
    return TolmLogs::directory(data->path, data->shared);
}

QString AppModel::logsDirectoryText() const
{
    const std::optional<std::filesystem::path> folder = logsDirectory();
    return folder ? QString::fromStdString(folder->string()) : QString();
}

std::optional<std::string> AppModel::microsoftClientID(const std::optional<std::string> &value)
{
    if (!value)
        return std::nullopt;
    // Blank text and text that begins with "$(" count as no ID. For example, "  abc " gives "abc",
    // while "$(ID)" and a string of spaces give nothing.
    const QString trimmed = QString::fromStdString(*value).trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(QStringLiteral("$(")))
        return std::nullopt;
    return trimmed.toStdString();
}

std::optional<std::string> AppModel::microsoftClientID()
{
    return microsoftClientID(AppInfo::compiled().string(AppInfo::microsoftClientIdKey));
}

// Collects the change in the Core and lets a worker write whatever has gathered. If a switch is
// turned on and off again before a write begins, only "off" is written; a worker that finds its
// change already taken by an earlier one returns without writing.
template <typename Change>
void AppModel::saveShared(Change change)
{
    {
        std::lock_guard lock(m_core->choicesMutex);
        change(m_core->choices);
    }
    // The write may wait for the other program's lock, which the GUI never
    // does; one write at a time takes every change not written yet.
    Core *core = m_core.get();
    core->run([core] {
        // Taken before the pending changes are, and held until they are written. If two workers
        // took their changes first and then waited to write, an older value could be written over
        // a newer one.
        std::lock_guard writing(core->settingsWriteMutex);
        Core::SharedChoices pending;
        {
            std::lock_guard lock(core->choicesMutex);
            pending = std::exchange(core->choices, {});
        }
        if (pending.empty())
            return;
        TolmSettings &shared = TolmSettings::shared();
        bool written = true;
        // The setter stands to the left of && so that it runs even after an earlier one has
        // failed: one failed write does not keep the others from being tried.
        if (pending.onlyOnPower)
            written = shared.setOnlyOnPower(*pending.onlyOnPower) && written;
        if (pending.avoidExpensiveNetworks)
            written = shared.setAvoidExpensiveNetworks(*pending.avoidExpensiveNetworks) && written;
        if (pending.staleAfterDays)
            written = shared.setStaleAfterDays(*pending.staleAfterDays) && written;
        if (written)
            return;
        // Not saved: the switches show what is stored (unless changed again
        // meanwhile), and the user hears why.
        const Core::SharedChoices stored{shared.onlyOnPower(), shared.avoidExpensiveNetworks(), shared.staleAfterDays()};
        core->post([core, stored](AppModel &model) {
            Core::SharedChoices newer;
            {
                std::lock_guard lock(core->choicesMutex);
                newer = core->choices;
            }
            // A value in newer still waits for its own write. Putting the stored one back would
            // make the switch jump away from what the user has just chosen.
            if (!newer.onlyOnPower)
                model.assign(model.m_onlyOnPower, *stored.onlyOnPower, &AppModel::onlyOnPowerChanged);
            if (!newer.avoidExpensiveNetworks)
                model.assign(model.m_avoidExpensiveNetworks, *stored.avoidExpensiveNetworks,
                             &AppModel::avoidExpensiveNetworksChanged);
            if (!newer.staleAfterDays)
                model.assign(model.m_staleAfterDays, *stored.staleAfterDays, &AppModel::staleAfterDaysChanged);
            model.show(SetupProblem::settingsNotSaved, {});
        });
    });
}

// The member changes at once and the write follows in the background; a failed write sets it back
// to the stored value. The two setters below work the same way.
void AppModel::setOnlyOnPower(bool value)
{
    assign(m_onlyOnPower, value, &AppModel::onlyOnPowerChanged);
    saveShared([value](Core::SharedChoices &choices) { choices.onlyOnPower = value; });
}

void AppModel::setAvoidExpensiveNetworks(bool value)
{
    assign(m_avoidExpensiveNetworks, value, &AppModel::avoidExpensiveNetworksChanged);
    saveShared([value](Core::SharedChoices &choices) { choices.avoidExpensiveNetworks = value; });
}

void AppModel::setStaleAfterDays(int days)
{
    assign(m_staleAfterDays, days, &AppModel::staleAfterDaysChanged);
    saveShared([days](Core::SharedChoices &choices) { choices.staleAfterDays = days; });
}

void AppModel::setAppearance(AppearanceChoice choice)
{
    assign(m_appearance, choice, &AppModel::appearanceChanged);
    const std::unique_ptr<QSettings> defaults = m_core->openDefaults();
    choice.save(*defaults);
    defaults->sync();
    // The function is optional, and it is called even if the choice is the one already set.
    if (m_core->options.applyAppearance)
        m_core->options.applyAppearance(choice);
}

// An id that matches no choice changes nothing and is not reported.
void AppModel::setAppearanceId(const QString &id)
{
    for (const AppearanceChoice &choice : AppearanceChoice::allCases)
        if (choice.id() == id) {
            setAppearance(choice);
            return;
        }
}

void AppModel::setLanguage(LanguageChoice choice)
{
    assign(m_language, choice, &AppModel::languageChanged);
    const std::unique_ptr<QSettings> defaults = m_core->openDefaults();
    choice.save(*defaults);
    defaults->sync();
}

// Takes the system's language or one that the program ships; another id is ignored, so no language
// without texts gets into the settings.
void AppModel::setLanguageId(const QString &id)
{
    if (id == LanguageChoice::system().id())
        setLanguage(LanguageChoice::system());
    else if (LanguageChoice::shippedLocalizations.contains(id))
        setLanguage(LanguageChoice::localization(id));
}

std::optional<AccountRecord> AppModel::account(std::int64_t accountID) const
{
    const auto found = std::ranges::find(m_dashboard.accounts, accountID, &AccountRecord::id);
    if (found == m_dashboard.accounts.end())
        return std::nullopt;
    return *found;
}

std::optional<AccountRecord> AppModel::currentAccount(std::int64_t accountID) const
{
    // Asks the index itself, because the dashboard is only as new as the last snapshot and leaves
    // out accounts held back by a setup. A good read that finds no account is the answer; only a
    // failed read, or no index yet, falls back to the dashboard.
    if (m_index) {
        if (IndexResult<std::optional<AccountRecord>> read = m_index->account(accountID))
            return std::move(*read);
    }
    return account(accountID);
}

void AppModel::setPendingRestores(std::set<std::int64_t> accounts)
{
    assign(m_pendingRestores, std::move(accounts), &AppModel::pendingRestoresChanged);
}

void AppModel::setPendingImports(std::set<std::int64_t> accounts)
{
    assign(m_pendingImports, std::move(accounts), &AppModel::pendingImportsChanged);
}

void AppModel::setVerifying(std::optional<std::int64_t> accountID)
{
    assign(m_verifying, accountID, &AppModel::verifyingChanged);
}

void AppModel::setNotice(std::optional<QString> text)
{
    assign(m_notice, std::move(text), &AppModel::noticeChanged);
}

// Shows a started backup at once instead of after the next reading. m_readings has to hear of it
// too, because applyFlags() replaces the flags shown with those it hands out.
void AppModel::markBackupStarted()
{
    BusyFlags flags = m_flags;
    flags.busy = true;
    flags.backingUp = true;
    m_readings.assume(flags);
    assign(m_flags.busy, true, &AppModel::engineBusyChanged);
    assign(m_flags.backingUp, true, &AppModel::engineBackingUpChanged);
}

std::map<std::int64_t, bool> AppModel::Core::lookAtFolders()
{
    WaitingCopies::Folders list;
    {
        // The list is copied under the lock and the folders are looked at without it: a look at a
        // disk can block, and the GUI thread takes the same lock for every snapshot.
        std::lock_guard lock(foldersMutex);
        list = folders;
    }
    return WaitingCopies::lookAt(list);
}

std::set<std::int64_t> AppModel::Core::copiesWaiting()
{
    std::shared_ptr<TolmIndex> observed;
    {
        // The copied pointer keeps this index alive through the read, even if the observer puts a
        // reopened one in its place. A failed read gives an empty set, the same as no copies
        // waiting.
        std::lock_guard lock(foldersMutex);
        observed = index;
    }
    if (!observed)
        return {};
    IndexResult<std::set<std::int64_t>> waiting = WaitingCopies::read(*observed);
    return waiting ? std::move(*waiting) : std::set<std::int64_t>{};
}

std::map<std::int64_t, Instant> AppModel::Core::downSince()
{
    return NotificationState::load(TolmSettings::shared()).sinkDownSince;
}

void AppModel::applyFolders(std::map<std::int64_t, bool> present, const std::set<std::int64_t> &copiesWaiting)
{
    const Instant now = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
    // Built anew from the folders just looked at, so a missing folder keeps the time it was first
    // missed, and one that is back or no longer listed loses it. Missing at 10:00 and still at
    // 10:05 stays 10:00; back at 10:10 and missing again at 10:20 counts from 10:20.
    std::map<std::int64_t, Instant> missingSince;
    for (const auto &[id, there] : present) {
        if (there)
            continue;
        const auto known = m_folderMissingSince.find(id);
        missingSince.emplace(id, known == m_folderMissingSince.end() ? now : known->second);
    }
    m_folderMissingSince = std::move(missingSince);
    // A destination that lacks copies gets them by itself: a folder that is
    // there again at once, otherwise after the pause of its tries.
    const bool back = m_waitingCopies.due(copiesWaiting, present, m_started && !engineBusy(), now);
    // The views follow the destinations' state through this one signal.
    assign(m_folderPresent, std::move(present), &AppModel::sinkDownSinceChanged);
    if (back) {
        qCInfo(appLog, "a destination lacks copies: sending the copies waiting for it");
        sendWaitingCopies();
    }
}

bool AppModel::takeJobs(const BusyReading &reading)
{
    // A reading started before the newest one taken says nothing newer; a
    // failed read keeps what the last good one said, as the flags do.
    if (reading.serial <= m_jobsRead || reading.kind == BusyReading::Kind::failed)
        return false;
    m_jobsRead = reading.serial;
    std::optional<EngineStatus::BackupJobScope> stop;
    std::optional<EngineStatus::RunningBackup> running;
    if (reading.kind == BusyReading::Kind::status) {
        stop = EngineStatus::fullDiskStop(reading.status->jobs);
        running = EngineStatus::runningBackup(reading.status->jobs);
    }
    // Compared before the new values go in. The signal is left to the caller, so that
    // applySnapshot() can join this change with its own and emit once.
    const bool changed = stop != m_fullDiskStop || running != m_runningBackup;
    m_fullDiskStop = stop;
    m_runningBackup = std::move(running);
    return changed;
}

void AppModel::applyFlags(const BusyReading &reading)
{
    // What the engine says of backups beyond the index, which every status
    // reads: the views follow it as they follow the dashboard.
    if (takeJobs(reading))
        emit dashboardChanged();
    const BusyFlags flags = m_readings.take(reading);
    assign(m_flags.busy, flags.busy, &AppModel::engineBusyChanged);
    assign(m_flags.uploading, flags.uploading, &AppModel::engineUploadingChanged);
    assign(m_flags.backingUp, flags.backingUp, &AppModel::engineBackingUpChanged);
}

// --- Error alert ---------------------------------------------------------------

void AppModel::showProblem(SetupProblem problem, std::int32_t rawCode, const std::string &detail)
{
    qCWarning(appLog, "operation failed: %d", rawCode);
    m_errorTitle = m_core->options.problemTitle(problem);
    // assign() returns false when the same text is already there. The signal is sent even so,
    // because a second failure with the same words has to show the alert again. The title has no
    // signal here and so is set first.
    if (!assign(m_errorMessage, std::optional<QString>(m_core->options.problemText(problem, detail)),
                &AppModel::errorMessageChanged))
        emit errorMessageChanged();
}

// Kept apart from the error alert: dismissError() does not touch it. It stays until start() runs
// again or a snapshot arrives.
void AppModel::showStartFailure(SetupProblem problem, const std::string &detail)
{
    qCWarning(appLog, "start-up failed: %s", std::string(problem.name()).c_str());
    assign(m_startFailure, std::optional(std::pair{problem, QString::fromStdString(detail)}),
           &AppModel::startFailedChanged);
}

// An error that did not come from the engine has no code of its own; the log gets -1 and the alert
// its description.
void AppModel::show(const BridgeError &error)
{
    const TolmError *engine = error.engine();
    showProblem(SetupProblem::from(error), engine ? engine->rawCode() : -1,
                engine ? engine->message() : error.description());
}

void AppModel::show(const PathError &error)
{
    showProblem(SetupProblem::unknown, -1, error.message());
}

// With onFullDisk the full disk is named as the problem, whatever the error itself would be taken
// for; the detail stays the error's own message.
void AppModel::show(const IndexReadError &error, bool onFullDisk)
{
    showProblem(onFullDisk ? SetupProblem(SetupProblem::diskFull) : SetupProblem::from(error), -1, error.message);
}

void AppModel::showError(const QString &text)
{
    m_errorTitle.clear();
    if (!assign(m_errorMessage, std::optional<QString>(text), &AppModel::errorMessageChanged))
        emit errorMessageChanged();
}

void AppModel::show(SetupProblem problem, const std::string &what)
{
    // The caller's words for what failed come first, then the problem's.
    showProblem(problem, -1, std::string());
    if (what.empty())
        return;
    // The call above has logged the problem and set the title; here only the message is replaced.
    // "Not renamed" with the problem text "The disk is full" gives two lines, and an empty problem
    // text leaves the caller's words without a line break.
    const QString words = m_core->options.problemText(problem, std::string());
    assign(m_errorMessage,
           std::optional<QString>(QString::fromStdString(what) + (words.isEmpty() ? QString() : QStringLiteral("\n") + words)),
           &AppModel::errorMessageChanged);
}

void AppModel::dismissError()
{
    m_errorTitle.clear();
    assign(m_errorMessage, std::optional<QString>(), &AppModel::errorMessageChanged);
}

void AppModel::dismissNotice()
{
    assign(m_notice, std::optional<QString>(), &AppModel::noticeChanged);
}

void AppModel::completeOnboarding()
{
    const std::unique_ptr<QSettings> defaults = m_core->openDefaults();
    defaults->setValue(onboardingCompletedKey, true);
    defaults->sync();
    assign(m_onboardingDone, true, &AppModel::onboardingDoneChanged);
}

// --- Engines -----------------------------------------------------------------

QFuture<Result<EngineClient>> AppModel::engine()
{
    Core *core = m_core.get();
    return runThenApply<Result<EngineClient>>(
        *core, [core] { return core->choose(); }, [](AppModel &, Result<EngineClient> client) { return client; });
}

EngineFactory AppModel::engineProvider() const
{
    // Holds the Core weakly, so a function kept somewhere does not prolong its life. The model is
    // tested separately, because running work can keep the Core alive after the model has gone.
    // The lock is released before choose(), which can call post() and so take the same mutex.
    return [weak = std::weak_ptr<Core>(m_core)]() -> Result<EngineClient> {
        const std::shared_ptr<Core> core = weak.lock();
        bool alive = false;
        if (core) {
            std::lock_guard lock(core->modelMutex);
            alive = core->model != nullptr;
        }
        if (!alive)
            return std::unexpected(BridgeError(TolmError(static_cast<std::int32_t>(TolmError::Code::internal),
                                                         "cancelled: the application model is gone", std::nullopt)));
        return core->choose();
    };
}

// --- Start-up ------------------------------------------------------------------

namespace {

// What the worker step of start() found out, carried to the GUI step and filled in only as far as
// the start got. No index and no error together mean that the model began to close during the wait
// for the index.
struct StartOutcome {
    LoginItemStatus itemStatus = LoginItemStatus::notRegistered;
    std::optional<TolmPaths::DataDirectory> data;
    bool agentRunning = false;
    std::optional<BridgeError> failure;
    std::optional<IndexReadError> indexFailure;
    // The index could not be read for a storage failure on a full disk.
    bool indexOnFullDisk = false;
    std::shared_ptr<TolmIndex> index;
};

} // namespace

void AppModel::start()
{
    // A call during a start or after a successful one does nothing; after a failure it starts
    // afresh. The first function below does the slow work and touches only the Core and its
    // outcome, the second puts the outcome into the model.
    if (m_started || m_starting)
        return;
    m_starting = true;
    assign(m_startFailure, std::optional<std::pair<SetupProblem, QString>>(), &AppModel::startFailedChanged);
    Core *core = m_core.get();
    const bool installed = m_agentInstalled;
    runThenApply<void>(
        *core,
        [core, installed] {
            StartOutcome outcome;
            static std::once_flag purged;
            // Once in the life of the process: start() can run again after a failure, and by then
            // the folder may hold copies opened in this run.
            std::call_once(purged, [] { TempCopies::purgeAtLaunch(TempCopies::openInMailDirectory()); });
            outcome.itemStatus = core->itemStatus();
            {
                const std::unique_ptr<QSettings> defaults = core->openDefaults();
                FolderGrants::renewShared(*defaults);
            }
            const PathResult<TolmPaths::DataDirectory> data = TolmPaths::dataDirectory();
            if (!data) {
                outcome.failure = asBridgeError(data.error());
                return outcome;
            }
            outcome.data = *data;
            if (core->agent) {
                // Pings directly instead of going through choose(), because the build check needs
                // the whole reply and the index has to be waited for whichever engine runs.
                const std::optional<EngineResponse> reply = core->agent->ping();
                outcome.agentRunning = reply && reply->code == 0;
                core->agentRunning = outcome.agentRunning;
                if (outcome.agentRunning)
                    core->checkAgentBuild(*reply, outcome.itemStatus, installed);
            }
            if (!outcome.agentRunning) {
                if (Done started = core->startLocalEngine(); !started) {
                    outcome.failure = started.error();
                    return outcome;
                }
            }
            // The index appears when an engine (the agent's or ours) has made
            // the store; give it a moment before starting ours to make it.
            const std::filesystem::path indexPath = TolmPaths::indexURL(data->path);
            // An index that exists costs no pause. With 10 checks and a pause of 200 ms, say, the
            // wait lasts about 2 s at most. A pause cut short means that the model is closing, so
            // the outcome goes back as it is.
            for (int check = 0; check < core->options.timing.indexChecks; ++check) {
                if (std::filesystem::exists(indexPath))
                    break;
                if (!core->sleep(core->options.timing.indexPause))
                    return outcome;
            }
            // Reached without an index when the agent runs but has not made one in that time. If
            // the engine here already runs, the call returns at once and open() below gives the
            // verdict.
            if (!std::filesystem::exists(indexPath)) {
                if (Done started = core->startLocalEngine(); !started) {
                    outcome.failure = started.error();
                    return outcome;
                }
            }
            IndexResult<std::shared_ptr<TolmIndex>> index = TolmIndex::open(indexPath.string());
            if (!index) {
                outcome.indexFailure = index.error();
                // The disk is asked about only after a storage failure; other read errors keep
                // their own explanation even on a full disk.
                outcome.indexOnFullDisk = index.error().isStorageFailure() && core->options.diskFull();
                return outcome;
            }
            outcome.index = std::move(*index);
            // The account of a setup that a quit interrupted.
            const std::unique_ptr<QSettings> defaults = core->openDefaults();
            // A missing key and text that is no number both read as 0, so only 1 and above name an
            // account.
            const qint64 pending = defaults->value(setupAccountPendingKey, 0).toLongLong();
            if (pending >= 1) {
                Result<EngineClient> client = core->choose();
                const Done removed = client ? client->removeAccount(pending) : Done(std::unexpected(client.error()));
                // The note is dropped once the account is removed or the engine does not know it.
                // After another failure it stays, and the next start tries again.
                if (removed) {
                    qCInfo(appLog, "removed the account of an interrupted setup: %lld", static_cast<long long>(pending));
                    defaults->remove(setupAccountPendingKey);
                } else if (removed.error().engine() && removed.error().code() == TolmError::Code::notFound) {
                    defaults->remove(setupAccountPendingKey);
                } else {
                    qCWarning(appLog, "could not remove the account of an interrupted setup: %lld",
                              static_cast<long long>(pending));
                }
                defaults->sync();
            }
            return outcome;
        },
        [](AppModel &model, StartOutcome outcome) {
            // Cleared before the signals below, so that a slot which answers a failure by calling
            // start() is not turned away.
            model.m_starting = false;
            model.setAgentStatus(outcome.itemStatus);
            if (outcome.data)
                model.assign(model.m_sharedWithAgent, outcome.data->shared, &AppModel::sharedWithAgentChanged);
            model.setAgentRunning(outcome.agentRunning);
            // An outcome without index and without error shows no failure text, but
            // startFinished(false) is still sent.
            if (outcome.failure || outcome.indexFailure || !outcome.index) {
                if (outcome.failure) {
                    const TolmError *engine = outcome.failure->engine();
                    model.showStartFailure(SetupProblem::from(*outcome.failure),
                                           engine ? engine->message() : outcome.failure->description());
                } else if (outcome.indexFailure) {
                    model.showStartFailure(outcome.indexOnFullDisk ? SetupProblem(SetupProblem::diskFull)
                                                                   : SetupProblem::from(*outcome.indexFailure),
                                           outcome.indexFailure->message);
                }
                if (model.m_startFailure && model.m_startFailure->first == SetupProblem::diskFull)
                    model.startWhenThereIsRoom();
                model.watchAgent();
                emit model.startFinished(false);
                return;
            }
            // Set before observe(), which emits indexChanged(): slots that run on it already find
            // a started model.
            model.m_started = true;
            model.observe(outcome.index);
            model.resumeCutBackups();
            model.watchAgent();
            emit model.startFinished(true);
        });
}

void AppModel::startWhenThereIsRoom()
{
    // One wait at a time: each failed start on a full disk comes here, and the flag is cleared
    // when the running wait reports back.
    if (std::exchange(m_waitingForRoom, true))
        return;
    Core *core = m_core.get();
    // Only a disk that reads as full, then as having room, starts it again:
    // a start that fails on the full disk while the disk reads as having
    // room (a quota) is left to Try Again, not a loop of starts.
    runThenApply<void>(
        *core,
        [core] {
            // Room at the first look gives false, and nothing is started. Full, full, then room
            // gives true at the third look.
            bool seenFull = false;
            for (;;) {
                if (core->options.diskFull())
                    seenFull = true;
                else
                    return seenFull;
                if (!core->sleep(core->options.timing.roomCheck))
                    return false;
            }
        },
        [](AppModel &model, bool room) {
            model.m_waitingForRoom = false;
            // Try Again may have started it meanwhile.
            if (room && !model.m_started && !model.m_starting && model.m_startFailure
                && model.m_startFailure->first == SetupProblem::diskFull) {
                qCInfo(appLog, "room on the data disk: starting again");
                model.start();
            }
        });
}

// --- Index observation ---------------------------------------------------------

void AppModel::observe(std::shared_ptr<TolmIndex> index)
{
    // The model's pointer is for the GUI thread; the Core's, set under the lock, is for the
    // workers.
    m_index = index;
    {
        std::lock_guard lock(m_core->foldersMutex);
        m_core->index = index;
    }
    emit indexChanged();
    // The old observer ends before the new one is made, so that two do not watch at the same time.
    m_observer.reset();
    Core *core = m_core.get();
    IndexObserver::Timing timing{core->options.timing.observeEvery, core->options.timing.observeFirstRetry,
                                 core->options.timing.observeMaxRetry, core->options.timing.reopenIndexAfter};
    IndexObserver::Events events;
    events.snapshot = [core](const IndexSnapshot &snapshot) {
        // Read on the observer's thread: they may block.
        const bool full = core->options.diskFull();
        std::map<std::int64_t, Instant> downSince = Core::downSince();
        // Backups cut short and noted to go on (by this program or the
        // agent), unless the run conditions hold them back.
        std::set<std::int64_t> resuming;
        if (!core->options.blocker())
            for (const std::int64_t id : TolmSettings::shared().resumeBackups())
                resuming.insert(id);
        // The engine's jobs, read after the list: a backup taken off the
        // list to go on is a running job by then, shown with this snapshot
        // (a reading of its own could come before or after it).
        BusyReading jobs = core->readBusy();
        core->post([snapshot, full, downSince = std::move(downSince), resuming = std::move(resuming),
                    jobs = std::move(jobs)](AppModel &model) mutable {
            model.applySnapshot(snapshot, full, std::move(downSince), std::move(resuming), jobs);
        });
    };
    // The path is copied now because the index is moved into the observer at the end, and the
    // callback has to test the file itself later.
    events.failed = [core, path = std::filesystem::path(index->path())](const IndexReadError &error,
                                                                        std::chrono::milliseconds) {
        // Read on the observer's thread, as for a snapshot.
        const bool onFullDisk = error.isStorageFailure() && core->options.diskFull();
        std::error_code unreadable;
        // Only a test that worked and found no file counts as gone. If the folder cannot be read,
        // the error code is set and the failure is treated as an ordinary read error, which does
        // not stop the window.
        const bool gone = !std::filesystem::exists(path, unreadable) && !unreadable;
        core->post([error, onFullDisk, gone](AppModel &model) { model.observationFailedNow(error, onFullDisk, gone); });
    };
    events.reopened = [core](const std::shared_ptr<TolmIndex> &reopened) {
        {
            // The workers get the reopened index at once, the model when its queue gets there, so
            // for a moment the two can differ.
            std::lock_guard lock(core->foldersMutex);
            core->index = reopened;
        }
        core->post([reopened](AppModel &model) {
            model.m_index = reopened;
            emit model.indexChanged();
        });
    };
    m_observer = std::make_unique<IndexObserver>(std::move(index), timing, std::move(events));
}

// Filters the copies kept from the last snapshot, not the members it sets, so an account that is
// no longer held back can return without a new snapshot. With accounts 1, 2 and 3 in the index and
// 3 in setup, the views get 1 and 2.
void AppModel::publishAccounts()
{
    std::set<std::int64_t> heldBack = m_removedSetupAccounts;
    if (m_setupAccount)
        heldBack.insert(*m_setupAccount);
    std::vector<AccountOverview> accounts = m_indexAccounts;
    std::erase_if(accounts, [&](const AccountOverview &account) { return heldBack.contains(account.id); });
    DashboardSnapshot dashboard = m_indexDashboard;
    std::erase_if(dashboard.accounts, [&](const AccountRecord &record) { return heldBack.contains(record.id); });
    assign(m_accounts, std::move(accounts), &AppModel::accountsChanged);
    if (assign(m_dashboard, std::move(dashboard), &AppModel::dashboardChanged))
        syncActions();
}

void AppModel::holdBackSetupAccount(std::int64_t accountID)
{
    m_setupAccount = accountID;
    // The new account may have the id of one removed earlier. Left in that set, it would stay
    // hidden after its setup had ended.
    m_removedSetupAccounts.erase(accountID);
    publishAccounts();
}

void AppModel::setupAccountRemoved(std::int64_t accountID)
{
    if (m_setupAccount == accountID)
        m_setupAccount.reset();
    // Both changes are made before the accounts are published, so the account does not show up for
    // a moment while its deletion runs.
    m_removedSetupAccounts.insert(accountID);
    publishAccounts();
}

void AppModel::applySnapshot(const IndexSnapshot &snapshot, bool full, std::map<std::int64_t, Instant> downSince,
                             std::set<std::int64_t> resuming, const BusyReading &jobs)
{
    // Read before the dashboard is put in: views that follow it see both.
    bool changed = m_resuming != resuming;
    m_resuming = std::move(resuming);
    // takeJobs() stands to the left of || so that it always runs; on the right it would be skipped
    // whenever the resuming set had changed, and the jobs would be lost.
    changed = takeJobs(jobs) || changed;
    if (changed)
        emit dashboardChanged();
    m_indexAccounts = snapshot.accounts;
    m_indexDashboard = snapshot.dashboard;
    // The account of a cancelled setup stays in the index while its
    // deletion runs; an account listed under its id that is not being
    // deleted is another one (ids are reused).
    std::erase_if(m_removedSetupAccounts, [&](std::int64_t id) {
        const auto found = std::ranges::find(m_indexDashboard.accounts, id, &AccountRecord::id);
        // An id that is not listed stays in the set. It hides nothing while it is absent, and is
        // dropped once the index lists it without a deletion under way.
        return found != m_indexDashboard.accounts.end() && !found->deleteStartedAt;
    });
    assign(m_destinations, snapshot.sinks, &AppModel::destinationsChanged);
    assign(m_library, snapshot.library, &AppModel::libraryChanged);
    publishAccounts();
    assign(m_sinkDownSince, std::move(downSince), &AppModel::sinkDownSinceChanged);
    {
        // Read from m_dashboard, so this has to follow publishAccounts(). The list is made before
        // the lock is taken, which is then held only for the move.
        WaitingCopies::Folders folders = WaitingCopies::folderDestinations(m_dashboard.sinks);
        std::lock_guard lock(m_core->foldersMutex);
        m_core->folders = std::move(folders);
    }
    assign(m_diskFull, full, &AppModel::diskFullChanged);
    assign(m_observationFailed, false, &AppModel::observationFailedChanged);
    // The index file is back (put there again, or the engine's own).
    if (m_started && m_startFailure)
        assign(m_startFailure, std::optional<std::pair<SetupProblem, QString>>(), &AppModel::startFailedChanged);
    refreshBusy();
    // Runs with the first snapshot only. The ledgers name what an earlier run left unfinished, but
    // an import that is busy right now can be in its ledger too and is taken out, since it is not
    // waiting to be resumed.
    if (!m_loaded) {
        setPendingRestores(m_restoreLedger.accounts());
        std::set<std::int64_t> imports = m_importLedger.accounts();
        if (m_activeImport && m_activeImport->busy() && m_activeImport->accountID())
            imports.erase(*m_activeImport->accountID());
        setPendingImports(std::move(imports));
        m_loaded = true;
        m_core->loaded = true;
        emit loadedChanged();
        // Accounts in the index mean that the program has been set up before. The account of a
        // setup still running does not count, because publishAccounts() has left it out of
        // m_accounts.
        if (!m_accounts.empty() && !m_onboardingDone)
            completeOnboarding();
    }
}

void AppModel::observationFailedNow(const IndexReadError &error, bool onFullDisk, bool indexGone)
{
    // The index deleted under the window (a cleaner, a sync tool): what it
    // last showed is no longer what the data folder holds, and the engine
    // makes no new, empty index over the archive. The window stops on it as
    // it does at a start without it, until the file is back.
    if (indexGone) {
        // Uses the start failure although m_started stays true; applySnapshot() takes it away with
        // the next good read.
        showStartFailure(SetupProblem::indexMissing, error.message);
        if (!m_loaded)
            assign(m_observationFailed, true, &AppModel::observationFailedChanged);
        return;
    }
    // A disk too full to read the index on is full for every status, and
    // the engine's jobs tell what it stopped (no snapshot comes to read
    // them with).
    if (onFullDisk) {
        assign(m_diskFull, true, &AppModel::diskFullChanged);
        refreshBusy();
    }
    // Before any data the window would spin for ever: it shows the error
    // with Retry instead. Afterwards the last data stays and the observer
    // keeps trying in the background; the log has the failure.
    if (!m_loaded) {
        assign(m_observationFailed, true, &AppModel::observationFailedChanged);
        show(error, onFullDisk);
    }
}

void AppModel::retryObservation()
{
    // With an observer the index has been opened and only its reading is tried again. Without one
    // the start itself did not succeed, so all of it runs again.
    if (m_observer)
        m_observer->retryNow();
    else if (!m_started)
        start();
}

void AppModel::refreshBusy()
{
    // Calls during a reading are folded into one more reading after it: three calls give one, not
    // three. That one is needed, because the running reading may have looked before the change
    // that prompted the call.
    if (m_busyRefreshing) {
        m_busyRefreshAgain = true;
        return;
    }
    m_busyRefreshing = true;
    Core *core = m_core.get();
    runThenApply<void>(
        *core, [core] { return core->readBusy(); },
        [](AppModel &model, BusyReading reading) {
            model.applyFlags(reading);
            // Cleared before refreshBusy() is called again, which would otherwise only set the
            // mark and start nothing. It stays set during applyFlags(), so a slot that asks for a
            // refresh there is folded in as well.
            model.m_busyRefreshing = false;
            if (std::exchange(model.m_busyRefreshAgain, false))
                model.refreshBusy();
        });
}

} // namespace tolm
