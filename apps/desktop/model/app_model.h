// AppModel: the one model of the desktop program. Every window, sheet and
// menu reaches the engine and the index through it: it starts up (finds the
// data directory, reaches the agent or starts the engine of this process,
// opens the index), chooses for every engine call between the agent and the
// in-process engine, follows the agent every few seconds, observes the index
// every second, keeps the engine activity flags, runs the account
// operations, handles quitting, and switches the background agent on and
// off.
//
// Threads: the model lives on the GUI thread and all of its members are
// called there. Everything that blocks (engine calls, socket exchanges, the
// service manager, index reads, disk checks, settings writes) runs on the
// bridge's thread pool or on the model's two loop threads (index
// observation, agent watch), and the results come back by queued call.
// Operations that callers may wait for return a QFuture that finishes once
// the result is applied to the model. The destructor stops the loops and
// waits a short while (Timing::endWait) for work in flight; what still runs
// then keeps the model's core alive and reports to nobody.
#pragma once

#include "busy_flags.h"

#include "accounts/setup_problem.h"
#include "destinations/destination_entry.h"
#include "destinations/existing_destination.h"
#include "destinations/setup_destinations.h"
#include "destinations/waiting_copies.h"
#include "import/import_ledger.h"
#include "import/import_model.h"
#include "restore/restore_ledger.h"
#include "restore/restore_model.h"
#include "services/appearance_choice.h"
#include "services/language_choice.h"
#include "services/schedule_plan.h"
#include "bridge/account_records.h"
#include "bridge/bridge_error.h"
#include "bridge/engine_client.h"
#include "bridge/message_view.h"
#include "index/account_statistics.h"
#include "index/account_status.h"
#include "index/dashboard.h"
#include "index/index_read_error.h"
#include "index/status_pill.h"
#include "index/tolm_index.h"
#include "jobs/engine_factory.h"
#include "services/agent_state.h"
#include "services/calendar.h"
#include "services/systemd_login_item.h"
#include "services/tolm_paths.h"

#include <QFuture>
#include <QPromise>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <variant>
#include <vector>

class QSettings;
class QUrl;

namespace tolm {

class AccountActionsModel;
class AccountEditModel;
class AccountStatisticsLoader;
class DeleteBackupModel;
class DeleteFromDestinationModel;
class DestinationLibraryModel;
class JobFollower;
class JobSupervisor;
class ReauthModel;
class RecoveryKeyFlow;
class SecretClipboard;

// A folder destination that was added: the engine's reply and the label it
// was created under (the folder's name).
struct FolderDestinationAdded {
    SinkAdded sink;
    std::string label;
};

// A chosen folder that leads to a system location (FolderPlace): `path` is
// where it leads.
struct SystemFolder {
    std::string path;
};

// Why a folder destination was not added: the engine's (or the grant's)
// failure, a destination that already is at that folder, or a folder in a
// system location.
using FolderDestinationFailure = std::variant<BridgeError, ExistingDestination, SystemFolder>;
using FolderDestinationResult = std::expected<FolderDestinationAdded, FolderDestinationFailure>;

class AppModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)
    Q_PROPERTY(bool observationFailed READ observationFailed NOTIFY observationFailedChanged)
    Q_PROPERTY(bool engineBusy READ engineBusy NOTIFY engineBusyChanged)
    Q_PROPERTY(bool engineUploading READ engineUploading NOTIFY engineUploadingChanged)
    Q_PROPERTY(bool engineBackingUp READ engineBackingUp NOTIFY engineBackingUpChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)
    // The problem's title for the error alert; empty for a text a view gave.
    Q_PROPERTY(QString errorTitle READ errorTitle NOTIFY errorMessageChanged)
    // The start-up failed: the window shows why (the problem, a
    // SetupProblem::Case, and the engine's message) with "Try Again"
    // instead of opening for ever.
    Q_PROPERTY(bool startFailed READ startFailed NOTIFY startFailedChanged)
    Q_PROPERTY(int startProblem READ startProblem NOTIFY startFailedChanged)
    Q_PROPERTY(QString startProblemDetail READ startProblemDetail NOTIFY startFailedChanged)
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)
    Q_PROPERTY(bool sharedWithAgent READ sharedWithAgent NOTIFY sharedWithAgentChanged)
    Q_PROPERTY(bool agentRunning READ agentRunning NOTIFY agentRunningChanged)
    Q_PROPERTY(bool backgroundOn READ backgroundOn NOTIFY agentStatusChanged)
    Q_PROPERTY(QString scheduledWaiting READ scheduledWaitingText NOTIFY scheduledWaitingChanged)
    Q_PROPERTY(bool onboardingDone READ onboardingDone NOTIFY onboardingDoneChanged)
    Q_PROPERTY(bool diskFull READ diskFull NOTIFY diskFullChanged)
    Q_PROPERTY(bool hasBackedUpAccounts READ hasBackedUpAccounts NOTIFY dashboardChanged)
    Q_PROPERTY(bool onlyOnPower READ onlyOnPower WRITE setOnlyOnPower NOTIFY onlyOnPowerChanged)
    Q_PROPERTY(bool avoidExpensiveNetworks READ avoidExpensiveNetworks WRITE setAvoidExpensiveNetworks NOTIFY
                   avoidExpensiveNetworksChanged)
    Q_PROPERTY(int staleAfterDays READ staleAfterDays WRITE setStaleAfterDays NOTIFY staleAfterDaysChanged)
    Q_PROPERTY(bool confirmingQuit READ confirmingQuit NOTIFY confirmingQuitChanged)
    Q_PROPERTY(qint64 verifyingAccount READ verifyingAccount NOTIFY verifyingChanged)
    Q_PROPERTY(QString appearance READ appearanceId WRITE setAppearanceId NOTIFY appearanceChanged)
    Q_PROPERTY(QString language READ languageId WRITE setLanguageId NOTIFY languageChanged)
    // The engine's log folder for "Export Logs…" ("" when there is none).
    Q_PROPERTY(QString logsDirectory READ logsDirectoryText NOTIFY loadedChanged)

public:
    // The agent's login item as the model drives it (the systemd user unit
    // in the program; scripted in tests).
    struct LoginItem {
        std::function<LoginItemStatus()> status;
        std::function<std::expected<void, LoginItemError>()> registerItem;
        std::function<std::expected<void, LoginItemError>()> unregisterItem;

        static LoginItem systemd(const std::string &agentIdentifier, const std::filesystem::path &program);
    };

    struct Timing {
        std::chrono::milliseconds observeEvery{1000};
        std::chrono::milliseconds observeFirstRetry{1000};
        std::chrono::milliseconds observeMaxRetry{30000};
        int reopenIndexAfter = 3;
        std::chrono::milliseconds agentLoop{3000};
        int indexChecks = 50;
        std::chrono::milliseconds indexPause{100};
        std::chrono::milliseconds resumeDelay{2000};
        // How often the disk is read while a start waits for room.
        std::chrono::milliseconds roomCheck{5000};
        std::chrono::milliseconds quitDeadline{5000};
        int quitPolls = 80;
        std::chrono::milliseconds quitPause{50};
        int stopPolls = 600;
        std::chrono::milliseconds stopPause{50};
        int notificationAttempts = 10;
        std::chrono::milliseconds notificationPause{1000};
        std::chrono::milliseconds verifyPoll{500};
        int reregisterPolls = 20;
        std::chrono::milliseconds reregisterPause{500};
        std::chrono::milliseconds reregisterSettle{1000};
        // How long the model's end waits for its calls still running.
        std::chrono::milliseconds endWait{3000};
    };

    // What the model is built on; every member has the program's value when
    // left empty.
    struct Options {
        // The agent's socket (TolmPaths::socketPath()); "" for no agent client.
        std::optional<std::string> agentSocket{};
        std::chrono::milliseconds agentTimeout{180000};
        std::chrono::milliseconds agentProbeTimeout{3000};
        // Runs the in-process engine's commands (JobSupervisor(true)).
        std::shared_ptr<JobSupervisor> supervisor{};
        // SystemdLoginItem for the agent beside this program.
        std::optional<LoginItem> loginItem{};
        // The agent program is installed beside this one.
        std::optional<bool> agentInstalled{};
        // This program's build; AgentBuild::running().
        std::optional<std::optional<std::string>> appBuild{};
        // Why scheduled backups wait now (RunConditions over the shared settings).
        std::function<std::optional<RunBlocker>()> blocker{};
        // Whether this computer reaches the internet (NetworkManager's
        // word through RunConditions); nothing when unknown.
        std::function<std::optional<bool>()> online{};
        std::function<bool()> diskFull{};
        // The stale-backup check while no agent runs (the supervisor's,
        // through the local notification channel).
        std::function<void(const HealthContext &, std::optional<Instant> awakeSince, Instant now)> checkHealth{};
        // Asks for notification permission for this program; blocking.
        std::function<bool()> notificationPermission{};
        // The error alert's text of a problem (the engine's message or the
        // failure's own text when not given), and its title (none when not
        // given: the alert's own).
        std::function<QString(SetupProblem, const std::string &detail)> problemText{};
        std::function<QString(SetupProblem)> problemTitle{};
        // Ends the process at once, without static destructors, after the
        // settings are written and the file systems of the program's own
        // folders flushed (syncfs, then _exit(0)).
        std::function<void()> endProcess{};
        // The program's own settings, Tolm.conf (TolmSettings::openStandard()).
        std::function<std::unique_ptr<QSettings>()> openDefaults{};
        // The clipboard of the recovery-key flow (QtSecretClipboard in the
        // program); null: copying fails.
        SecretClipboard *clipboard = nullptr;
        // Opens a file with the desktop's handler for its type
        // (QDesktopServices::openUrl); false when nothing took it.
        std::function<bool(const QUrl &)> openFile{};
        // Puts an appearance into effect (the program's palettes); nothing
        // when not given.
        std::function<void(AppearanceChoice)> applyAppearance{};
        Timing timing{};
    };

    explicit AppModel(QObject *parent = nullptr);
    explicit AppModel(Options options, QObject *parent = nullptr);
    ~AppModel() override;

    // The program's forced end (Options::endProcess): writes the settings,
    // flushes the file systems of its own folders and ends the process with
    // status 0.
    [[noreturn]] static void endNow(QSettings &defaults, const std::vector<std::filesystem::path> &ownFolders);

    // --- Start-up ------------------------------------------------------------

    // Runs the start-up once to its end (called each time the main window is
    // shown; returns at once after a successful run or while one is under
    // way). Failures end in the error alert, and the next call tries again.
    Q_INVOKABLE void start();
    bool started() const { return m_started; }
    bool localEngineReady() const;

    // --- Engines -------------------------------------------------------------

    // An engine client for one operation: the in-process engine while it
    // runs a job, else the agent when it answers, else the in-process engine
    // (started when needed). Fails only when that start fails.
    QFuture<Result<EngineClient>> engine();
    // The same choice as a blocking factory for the shared models (call it
    // off the GUI thread). It holds the model weakly: once the model is gone
    // it fails as cancelled.
    EngineFactory engineProvider() const;

    // --- Observed state ------------------------------------------------------

    bool loaded() const { return m_loaded; }
    // The index could not be read before any data arrived: the window shows
    // an error with Retry instead of its spinner.
    bool observationFailed() const { return m_observationFailed; }
    bool engineBusy() const { return m_flags.busy; }
    bool engineUploading() const { return m_flags.uploading; }
    bool engineBackingUp() const { return m_flags.backingUp; }
    QString errorMessage() const { return m_errorMessage.value_or(QString()); }
    QString errorTitle() const { return m_errorTitle; }
    bool startFailed() const { return m_startFailure.has_value(); }
    int startProblem() const { return m_startFailure ? int(m_startFailure->first.value()) : -1; }
    QString startProblemDetail() const { return m_startFailure ? m_startFailure->second : QString(); }
    const std::optional<QString> &errorText() const { return m_errorMessage; }
    QString notice() const { return m_notice.value_or(QString()); }
    bool sharedWithAgent() const { return m_sharedWithAgent; }
    bool agentRunning() const { return m_agentRunning; }
    LoginItemStatus agentStatus() const { return m_agentStatus; }
    bool agentInstalled() const { return m_agentInstalled; }
    AgentState agentState() const { return AgentState(m_agentStatus, m_agentInstalled); }
    bool backgroundOn() const { return agentState() == AgentState::on; }
    const std::optional<RunBlocker> &scheduledWaiting() const { return m_scheduledWaiting; }
    QString scheduledWaitingText() const;
    bool onboardingDone() const { return m_onboardingDone; }
    bool diskFull() const { return m_diskFull; }
    // The account scope (an id, 0 for all) of the backup that the engine
    // stopped on a full disk, from the last engine status; nothing when the
    // newest backup did not stop that way.
    std::optional<std::int64_t> fullDiskStop() const
    {
        return m_fullDiskStop ? std::optional(m_fullDiskStop->scope) : std::nullopt;
    }
    const std::vector<AccountOverview> &accounts() const { return m_accounts; }
    const std::vector<SinkSummary> &destinations() const { return m_destinations; }
    const DashboardSnapshot &dashboard() const { return m_dashboard; }
    // Every account the index lists, a setup's own included: what an
    // address already added is checked against.
    const std::vector<AccountRecord> &indexedAccounts() const { return m_indexDashboard.accounts; }
    // The destination library, with usage and capabilities.
    const std::vector<DestinationEntry> &library() const { return m_library; }
    // The dashboard's record of an account, if it lists it.
    std::optional<AccountRecord> account(std::int64_t accountID) const;
    // The account as the index holds it at this moment, for a sheet that
    // edits its settings: a save made a moment ago shows even before the
    // next snapshot. The dashboard's record when there is no index or the
    // read fails; nothing when the index has no such account.
    std::optional<AccountRecord> currentAccount(std::int64_t accountID) const;
    const std::map<std::int64_t, Instant> &sinkDownSince() const { return m_sinkDownSince; }
    // The folder destinations looked at by the agent loop: whether each is
    // there, and since when the missing ones have been missing.
    const std::map<std::int64_t, bool> &folderPresent() const { return m_folderPresent; }
    // The read-only index; search, restore and statistics read it directly.
    const std::shared_ptr<TolmIndex> &index() const { return m_index; }
    const std::set<std::int64_t> &pendingRestores() const { return m_pendingRestores; }
    const std::set<std::int64_t> &pendingImports() const { return m_pendingImports; }
    const std::optional<std::int64_t> &verifying() const { return m_verifying; }
    qint64 verifyingAccount() const { return m_verifying.value_or(0); }
    Q_INVOKABLE bool hasPendingRestore(qint64 accountID) const { return m_pendingRestores.contains(accountID); }
    Q_INVOKABLE bool hasPendingImport(qint64 accountID) const { return m_pendingImports.contains(accountID); }
    const RestoreLedger &restoreLedger() const { return m_restoreLedger; }
    const ImportLedger &importLedger() const { return m_importLedger; }
    bool hasBackedUpAccounts() const;
    // The engine's log folder; nothing when the data directory cannot be made.
    std::optional<std::filesystem::path> logsDirectory() const;
    QString logsDirectoryText() const;
    // "TolmMicrosoftClientID" of the app info, trimmed; nothing when missing,
    // blank or a build setting that was never filled in ("$(...").
    static std::optional<std::string> microsoftClientID(const std::optional<std::string> &value);
    static std::optional<std::string> microsoftClientID();

    bool onlyOnPower() const { return m_onlyOnPower; }
    void setOnlyOnPower(bool value);
    bool avoidExpensiveNetworks() const { return m_avoidExpensiveNetworks; }
    void setAvoidExpensiveNetworks(bool value);
    int staleAfterDays() const { return m_staleAfterDays; }
    void setStaleAfterDays(int days);
    // The three setters above show the new value at once and write it off
    // the GUI thread; a value that could not be saved (another program kept
    // the settings locked) goes back to the stored one, with a problem shown.
    // Saved and put into effect on every write, also of the same value.
    AppearanceChoice appearance() const { return m_appearance; }
    void setAppearance(AppearanceChoice choice);
    QString appearanceId() const { return m_appearance.id(); }
    void setAppearanceId(const QString &id);
    // Saved on every write; it takes effect at the next start.
    const LanguageChoice &language() const { return m_language; }
    void setLanguage(LanguageChoice choice);
    QString languageId() const { return m_language.id(); }
    void setLanguageId(const QString &id);

    // Written by the restore and import sheets and the verification.
    void setPendingRestores(std::set<std::int64_t> accounts);
    void setPendingImports(std::set<std::int64_t> accounts);
    void setVerifying(std::optional<std::int64_t> accountID);
    void setNotice(std::optional<QString> text);
    // A backup was started by another operation (the end of setup): shown as
    // running at once; the next status read confirms or corrects it.
    void markBackupStarted();

    // The error alert: the failure's problem text; OK clears it.
    void show(const BridgeError &error);
    void show(const PathError &error);
    // `onFullDisk`: the read failed on storage while the data disk reads as
    // full, which is then the problem shown.
    void show(const IndexReadError &error, bool onFullDisk = false);
    // A failed action of an account's actions model: its problem, and the
    // caller's words for what failed (none: the problem alone), which come
    // first in the alert's text.
    void show(SetupProblem problem, const std::string &what);
    Q_INVOKABLE void dismissError();
    // A failure that a view found and reports in the error alert, with the
    // text it shows.
    Q_INVOKABLE void showError(const QString &text);
    Q_INVOKABLE void dismissNotice();
    Q_INVOKABLE void completeOnboarding();
    // Tries the index observation again at once (the Retry of the error page).
    Q_INVOKABLE void retryObservation();

    // --- Account status and operations ---------------------------------------

    AccountStatus status(const AccountRecord &record, Instant now) const;
    OverallStatus overall(Instant now) const;
    HealthContext healthContext() const;
    DestinationState destinationState(const SinkRecord &sink) const;
    // Every destination the account sends copies to is unavailable or not
    // sent to since it came back (false for an account without any).
    bool destinationsUnavailable(const AccountRecord &record) const;
    // A mail server that cannot be reached is itself what fails, not this
    // computer's connection (AccountIssue::serverIsTheProblem over
    // NetworkManager's word and the other accounts than `exceptAccount`).
    bool serverIsTheProblem(std::int64_t exceptAccount = 0) const;
    // NetworkManager's word on whether this computer reaches the internet,
    // as the model last read it; nothing when unknown.
    std::optional<bool> computerOnline() const { return m_computerOnline; }
    // The account is in the dashboard, is not offline, and runs or uploads now.
    bool isBackingUp(std::int64_t accountID) const;

    // Backs up one account (0: every account); failures go to the error alert.
    QFuture<void> backUpNow(std::int64_t accountID);
    // Stops the running backup of an account (0: whichever runs). True when
    // it stopped or none ran. A backup that did not stop in time leaves the
    // notice "The backup is still stopping".
    QFuture<bool> stopBackup(std::int64_t accountID);
    // Nothing without an open index or when the read fails.
    QFuture<std::optional<AccountStatistics>> statistics(std::int64_t accountID);
    // Failures go to the caller. A new account always starts with the
    // manual schedule; the end of setup writes the chosen one.
    QFuture<Result<AccountAdded>> addAccount(AccountRequest request);
    QFuture<Done> updateAccount(AccountUpdate update);

    // --- Setup and destinations ------------------------------------------------

    // Ends a setup: stores the plan's schedule and the chosen destinations
    // on the account and starts its first backup; then the run conditions,
    // the end of the pending setup and onboarding. Failures go to the
    // caller, and nothing after them happens.
    QFuture<Done> finishSetup(std::int64_t accountID, SchedulePlan plan, std::vector<std::int64_t> sinkIDs);
    // Removes the account of a cancelled setup; failures go to the error
    // alert and the pending setup stays for the next start.
    Q_INVOKABLE QFuture<void> discardSetupAccount(qint64 accountID);
    // The account a setup wizard added and has not finished yet: until
    // finishSetup, it is left out of every account list the model offers
    // (the dashboard, the overview, the sidebar, the counts), so a wizard
    // that is cancelled leaves no trace. One at a time; a new one replaces
    // the last.
    void holdBackSetupAccount(std::int64_t accountID);
    // The held-back account was removed in the engine: it stays out of the
    // lists while the index still lists it being deleted.
    void setupAccountRemoved(std::int64_t accountID);
    // Removes the destinations a cancelled setup added that no account
    // uses (and forgets a folder's grant); failures are only logged.
    QFuture<void> discardSetupDestinations(SetupDestinations setup);
    // Adds the folder as a destination for the given accounts (the active
    // and paused ones when not given). A folder that already is one fails
    // with that destination. Failures go to the caller.
    QFuture<FolderDestinationResult> addFolderDestination(std::filesystem::path folder, bool encrypt,
                                                          std::optional<std::vector<std::int64_t>> accountIDs);
    QFuture<Result<SinkAdded>> addS3Destination(SinkRequest request,
                                                std::optional<std::vector<std::int64_t>> accountIDs);
    // Whether the place of a destination not yet added can take its backup
    // (a backup already there must be encrypted exactly when this one will
    // be); needs no key set, writes no test file, adds nothing.
    QFuture<Done> checkDestinationPlace(SinkRequest request);
    // The library's destinations that are switched on, in library order.
    std::vector<std::int64_t> destinationsInUse() const;

    // --- Messages ------------------------------------------------------------

    // A text usable as a file name: the invisible format characters that
    // can reorder or hide text (bidi controls and the like,
    // bidi::withoutFormatCharacters) are left out; slash, colon, backslash,
    // control and line-break characters become spaces, blanks and full stops
    // are trimmed from both ends, at most 80 characters; the fallback when
    // nothing is left.
    static QString fileName(const std::optional<QString> &text, const QString &fallback);
    // The save dialogs' suggested names.
    Q_INVOKABLE static QString suggestedMessageName(const QString &subject, qint64 messageID);
    Q_INVOKABLE static QString suggestedAttachmentName(const QString &name, int index);
    // The copy's name in the private folder of copies for the mail program.
    static QString mailCopyName(const std::optional<QString> &subject, std::int64_t messageID);
    // These three use the engine of this process (started when needed) and
    // report failures in the error alert. An empty path (a cancelled
    // dialog) does nothing.
    Q_INVOKABLE QFuture<void> exportEML(qint64 messageID, const QString &path);
    Q_INVOKABLE QFuture<void> openInMail(qint64 messageID, const QString &subject);
    Q_INVOKABLE QFuture<void> saveAttachment(qint64 messageID, int index, const QString &path);
    // The message as the preview shows it, read by the engine of this
    // process (started when needed); failures go to the caller.
    QFuture<Result<MessageView>> readMessage(std::int64_t messageID);

    // --- Import and verification -----------------------------------------------

    // The import that runs now, if any: the import sheet shows it again
    // instead of asking for files.
    ImportModel *runningImport() const;
    // The import model of the chosen files and folders (into an offline
    // account, or a new one): the running import when one runs; nothing
    // for an empty choice or when the grants or the discovery fail (shown).
    // The model belongs to this one.
    QFuture<ImportModel *> prepareImport(std::vector<std::filesystem::path> items,
                                         std::optional<AccountRecord> into);
    // The model that continues or shows the account's interrupted import;
    // nothing when it has none. The model belongs to this one.
    Q_INVOKABLE tolm::ImportModel *pendingImportModel(qint64 accountID);
    // The import sheet started an import.
    Q_INVOKABLE void importStarted();
    ImportModel::Dependencies importDependencies() const;
    // Checks that the account's saved mail is complete and readable; one
    // check at a time. The result goes to the notice, failures to the error
    // alert. The future ends with the check.
    QFuture<void> verify(const AccountRecord &account);
    Q_INVOKABLE QFuture<void> verify(qint64 accountID);

    // --- Models of the views ---------------------------------------------------

    // The account's actions model, shared by every view of the account:
    // made when the account appears in the dashboard, dropped when it goes.
    // Owned by this model; null for an account it does not list.
    Q_INVOKABLE tolm::AccountActionsModel *actions(qint64 accountID) const;
    // Each factory makes a new model that the caller owns (QML: JavaScript
    // ownership); null when the dashboard does not list the account. The
    // edit and delete models read the account's folders and files per
    // destination off the GUI thread and show them once read (`reading`).
    Q_INVOKABLE tolm::AccountEditModel *makeEditModel(qint64 accountID) const;
    Q_INVOKABLE tolm::DeleteBackupModel *makeDeleteModel(qint64 accountID) const;
    // For files the account has on one destination (as the edit model read
    // them); null when there are none.
    tolm::DeleteFromDestinationModel *makeDeleteFromDestinationModel(qint64 accountID,
                                                                    const DestinationUsage &held) const;
    Q_INVOKABLE tolm::ReauthModel *makeReauthModel(qint64 accountID) const;
    Q_INVOKABLE tolm::DestinationLibraryModel *makeLibraryModel() const;
    Q_INVOKABLE tolm::RecoveryKeyFlow *makeRecoveryKeyFlow() const;
    Q_INVOKABLE tolm::AccountStatisticsLoader *makeStatisticsLoader() const;
    RestoreModel *makeRestoreModel(const RestorePlan &plan) const;
    RestoreModel::Dependencies restoreDependencies() const;
    // Poll intervals handed to the models.
    static constexpr std::chrono::milliseconds deletionPoll{600};
    static constexpr std::chrono::milliseconds importPoll{600};
    static constexpr std::chrono::milliseconds restorePoll{700};

    // --- Background agent ----------------------------------------------------

    // Registers or unregisters the agent's login item, then reads its status
    // afresh; turning it on also asks for notification permission, for this
    // program and then, through the socket, for the agent. The future ends
    // when the status is applied (the permission requests go on after it).
    QFuture<void> setAgentEnabled(bool enabled);

    // --- Quitting ------------------------------------------------------------

    // The user quits. With a job of the in-process engine running, asks
    // first (confirmingQuit, quitConfirmationNeeded) and waits for
    // answerQuit; otherwise goes on as terminate().
    Q_INVOKABLE void requestQuit();
    bool confirmingQuit() const { return m_confirmingQuit; }
    Q_INVOKABLE void answerQuit(bool quit);
    // The orderly end, also for SIGTERM and the end of the session: notes
    // the running backups for resumption, cancels the in-process job and
    // waits for the engine to be idle, at most the quit deadline. Emits
    // readyToQuit when the engine is idle (or was never started here);
    // otherwise ends the process at once through the end-process action.
    Q_INVOKABLE void terminate();

signals:
    void loadedChanged();
    void observationFailedChanged();
    void engineBusyChanged();
    void engineUploadingChanged();
    void engineBackingUpChanged();
    void errorMessageChanged();
    void startFailedChanged();
    void noticeChanged();
    void sharedWithAgentChanged();
    void agentRunningChanged();
    void agentStatusChanged();
    void scheduledWaitingChanged();
    void onboardingDoneChanged();
    void diskFullChanged();
    void accountsChanged();
    void destinationsChanged();
    void dashboardChanged();
    void sinkDownSinceChanged();
    void indexChanged();
    void libraryChanged();
    void appearanceChanged();
    void languageChanged();
    // An account's actions model was made or dropped.
    void actionsChanged();
    // An edit model made here saved the account's settings.
    void accountEdited(qint64 accountId);
    void pendingRestoresChanged();
    void pendingImportsChanged();
    void verifyingChanged();
    void onlyOnPowerChanged();
    void avoidExpensiveNetworksChanged();
    void staleAfterDaysChanged();
    void confirmingQuitChanged();
    void quitConfirmationNeeded();
    void readyToQuit();
    // The start-up ran to its end (started true) or gave up (false).
    void startFinished(bool started);

public:
    struct Core;

private:
    template <typename T>
    bool assign(T &member, T value, void (AppModel::*changed)());
    void setAgentRunning(bool running);
    void setAgentStatus(LoginItemStatus status);
    // What a reading of the engine says of its backups beyond the index (a
    // stop on a full disk, the backup under way), whether a status read or
    // a snapshot brought it; true when that changed.
    bool takeJobs(const BusyReading &reading);
    void applyFlags(const BusyReading &reading);
    void applyFolders(std::map<std::int64_t, bool> present, const std::set<std::int64_t> &copiesWaiting);
    // Backs up every account so that the copies waiting for a destination
    // that is back go up now; no error alert (the destination's row says
    // what is left waiting).
    void sendWaitingCopies();
    void showProblem(SetupProblem problem, std::int32_t rawCode, const std::string &detail);
    template <typename Change>
    void saveShared(Change change);
    // The start-up's failure, for the window's page; also an index file
    // gone while the window runs, which stops the window the same way.
    void showStartFailure(SetupProblem problem, const std::string &detail);

    void observe(std::shared_ptr<TolmIndex> index);
    // `jobs`: the engine's status read after the snapshot and `resuming`.
    void applySnapshot(const struct IndexSnapshot &snapshot, bool diskFull, std::map<std::int64_t, Instant> downSince,
                       std::set<std::int64_t> resuming, const BusyReading &jobs);
    // `indexGone`: the index file is no longer there.
    void observationFailedNow(const IndexReadError &error, bool onFullDisk, bool indexGone);
    void refreshBusy();
    void watchAgent();
    void resumeCutBackups();
    // After a start that failed on a full disk: starts again once the disk
    // reads as having room (and the start still waits for it).
    void startWhenThereIsRoom();
    void finishQuit(bool idle);
    void syncActions();
    // The index's accounts without the held-back and removed setup accounts.
    void publishAccounts();
    void endVerification();
    void setActiveImport(ImportModel *model);

    std::shared_ptr<Core> m_core;
    std::unique_ptr<class IndexObserver> m_observer;
    std::jthread m_agentLoop;

    bool m_started = false;
    bool m_starting = false;
    bool m_loaded = false;
    bool m_observationFailed = false;
    BusyFlags m_flags{};
    BusyReadings m_readings{};
    std::optional<QString> m_errorMessage{};
    QString m_errorTitle{};
    std::optional<std::pair<SetupProblem, QString>> m_startFailure{};
    // A start that failed on the full disk waits for room to go on.
    bool m_waitingForRoom = false;
    std::optional<QString> m_notice{};
    bool m_sharedWithAgent = true;
    bool m_agentRunning = false;
    LoginItemStatus m_agentStatus = LoginItemStatus::notRegistered;
    bool m_agentInstalled = false;
    std::optional<RunBlocker> m_scheduledWaiting{};
    std::optional<bool> m_computerOnline{};
    bool m_onboardingDone = false;
    bool m_diskFull = false;
    std::optional<EngineStatus::BackupJobScope> m_fullDiskStop{};
    std::optional<EngineStatus::RunningBackup> m_runningBackup{};
    // The serial of the newest reading of the engine's jobs applied.
    std::uint64_t m_jobsRead = 0;
    // Accounts whose cut-short backup is noted to go on, nothing holding it.
    std::set<std::int64_t> m_resuming{};
    std::vector<AccountOverview> m_accounts{};
    // The index's accounts as last read, before the setup's own is held back.
    std::vector<AccountOverview> m_indexAccounts{};
    DashboardSnapshot m_indexDashboard{};
    std::optional<std::int64_t> m_setupAccount{};
    std::set<std::int64_t> m_removedSetupAccounts{};
    std::vector<SinkSummary> m_destinations{};
    DashboardSnapshot m_dashboard{};
    std::map<std::int64_t, Instant> m_sinkDownSince{};
    std::map<std::int64_t, bool> m_folderPresent{};
    std::map<std::int64_t, Instant> m_folderMissingSince{};
    // Folder destinations back after their uploads failed.
    WaitingCopies m_waitingCopies{};
    std::shared_ptr<TolmIndex> m_index{};
    std::vector<DestinationEntry> m_library{};
    std::map<std::int64_t, AccountActionsModel *> m_actions{};
    RestoreLedger m_restoreLedger;
    ImportLedger m_importLedger;
    ImportModel *m_activeImport = nullptr;
    std::unique_ptr<JobFollower> m_verifyFollower;
    std::shared_ptr<QPromise<void>> m_verifyDone;
    QString m_verifyLabel;
    AppearanceChoice m_appearance{};
    LanguageChoice m_language = LanguageChoice::system();
    std::set<std::int64_t> m_pendingRestores{};
    std::set<std::int64_t> m_pendingImports{};
    std::optional<std::int64_t> m_verifying{};
    bool m_onlyOnPower = false;
    bool m_avoidExpensiveNetworks = false;
    int m_staleAfterDays = 3;
    bool m_confirmingQuit = false;
    bool m_quitting = false;
    bool m_busyRefreshing = false;
    bool m_busyRefreshAgain = false;
};

} // namespace tolm
