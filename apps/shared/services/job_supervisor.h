// JobSupervisor: stands between a process's own engine and whoever sends it
// commands (the agent's command server and scheduler, or the desktop
// program for its in-process engine). Around each command it opens the
// destination folders and import sources the engine needs, keeps them open
// while a started job runs, watches the engine until it is idle again,
// gives the access back and hands the finished backups to the notification
// step. It also starts the accounts that are due and runs the stale-backup
// health check over the index. It is an EngineTransport, so callers treat it
// like any other road to the engine.
//
// A backup that the engine stopped because the disk with its data is full
// is continued by the supervisor itself once the disk has room again: it
// reads the disk every roomCheckInterval and, once it reads as not full,
// starts that backup again (the new run closes the one the full disk left
// open). When that backup stops on a full disk again while the disk reads
// as having room (a quota), it waits for a full reading first, so that no
// loop of starts follows. Scheduled starts wait meanwhile. A backup the
// engine refuses to start for a full disk is one it keeps in its history as
// failed there: the supervisor reads it at once and treats it the same way.
// The wait outlives the program: its accounts are noted to be resumed at
// the next start (BackupResume), where a disk still full stops the backup
// again and the wait begins anew.
//
// Threads: every member may be called from any thread, several at once
// (perform blocks for the engine call, as the transport's contract says).
// The state sits behind one mutex that is never held across an engine call.
// The watch runs on one thread of the supervisor's own, started with it and
// joined by the destructor; it polls the engine's status every pollInterval
// while a job runs and never otherwise. Finished backups are evaluated on
// that thread, one evaluation at a time; health checks also run one at a
// time.
#pragma once

#include "bridge/engine_status.h"
#include "bridge/engine_transport.h"
#include "index/dashboard.h"
#include "services/folder_grants.h"
#include "services/health_channel.h"

#include <QByteArray>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QSettings;

namespace tolm {

class TolmSettings;

class JobSupervisor final : public EngineTransport {
public:
    using Paths = std::vector<std::filesystem::path>;

    // How access to folders is opened and given back (folder_grants.h,
    // import_grants.h); replaceable so that tests can watch it.
    struct AccessGrants {
        // Every stored destination grant of the supervisor's kind.
        std::function<Paths()> openDestinations;
        // The application's stored import items of these keys.
        std::function<Paths(const std::vector<std::string> &paths)> openImportItems;
        // One grant that came with a request (plain, volumes may be mounted):
        // a destination folder to write to, or an import source to read.
        std::function<std::optional<std::filesystem::path>(const QByteArray &grant, FolderGrants::Use use)>
            openGrant;
        std::function<void(const Paths &opened)> close;

        // The real grants: with `scopedBookmarks`, the application's own
        // settings from `openDefaults` (Tolm.conf when not given), otherwise
        // `shared` (TolmSettings::shared() when null).
        static AccessGrants live(bool scopedBookmarks, const TolmSettings *shared = nullptr,
                                 std::function<std::unique_ptr<QSettings>()> openDefaults = {});
    };

    // Receives the finished backup jobs of one evaluation that carry a
    // result, in the engine's order, and whether the data volume is full
    // (read only when one of them lists a failed account whose failure the
    // disk may have caused). Called only when
    // the evaluation selected at least one finished backup, possibly with an
    // empty list (none carried a result); it owns the notification state
    // and posts the notices. Runs on the watch thread; must not throw.
    using FinishedBackups = std::function<void(const std::vector<EngineStatus::Job> &finishedBackups, bool diskFull)>;

    using AccountsReader = std::function<std::optional<std::vector<AccountRecord>>()>;

    struct Labels {
        std::map<std::int64_t, std::string> accounts;
        std::map<std::int64_t, std::string> sinks;
        bool operator==(const Labels &) const = default;
    };

    struct Options {
        // True in the desktop program (grants from its own settings), false
        // in the agent (the shared grants and those sent with a request).
        bool scopedBookmarks = false;
        // The engine of this process (LocalEngine when null); every command
        // and every status poll goes to it.
        std::shared_ptr<EngineTransport> engine{};
        // AccessGrants::live(scopedBookmarks) when not given.
        std::optional<AccessGrants> grants{};
        // The notification policy and the notifier (BackupNotices) when not given.
        FinishedBackups finishedBackups{};
        // DiskSpace::tolmDataIsFull when not given; also what tells that a
        // backup stopped on a full disk may go on.
        std::function<bool()> diskIsFull{};
        // JobSupervisor::accounts when not given.
        AccountsReader accounts{};
        // The accounts of a backup that waits for room are noted to be
        // resumed (`waiting` true), so that a program that quits or stops
        // meanwhile goes on with them at its next start; they are taken off
        // again (false) once the backup goes on here. BackupResume::live()
        // when not given.
        std::function<void(const std::vector<std::int64_t> &accounts, bool waiting)> roomWaitNoted{};
        std::chrono::milliseconds pollInterval{2000};
        // How often the disk is read while a backup waits for room.
        std::chrono::milliseconds roomCheckInterval{5000};
    };

    explicit JobSupervisor(bool scopedBookmarks);
    explicit JobSupervisor(Options options);
    // Stops the watch (an unfinished one gives its access back unevaluated)
    // and joins its thread. No perform may be in flight.
    ~JobSupervisor() override;
    JobSupervisor(const JobSupervisor &) = delete;
    JobSupervisor &operator=(const JobSupervisor &) = delete;

    // Runs one command against the engine with the access it needs around
    // it; the engine's reply comes back unchanged.
    EngineResponse perform(const EngineRequest &request) override;

    // A job started through the supervisor is still running.
    bool isWatching() const;
    // The account scope (an id, 0 for all) of a backup that stopped on a
    // full disk and waits for room to go on; nothing otherwise.
    std::optional<std::int64_t> waitingForRoom() const;
    // Starts the accounts that are due (run_now with id -1) unless a job is
    // being watched or a backup waits for room; true when a job was started.
    bool runDue();
    // Gives back all access held for jobs.
    void endAccess();
    // What is held open for jobs now: destination folders, then import items.
    Paths openAccess() const;

    // Hands the finished backups of a job list (newest last) that were not
    // looked at before to the FinishedBackups step. A backup that stopped
    // on a full disk (or that the full disk kept from starting) carries no
    // result: it is handed on as a failure of the accounts it was to back
    // up (the job's, or for a job of all accounts those whose run the full
    // disk left open or closed as failed, or let it open none), and the
    // newest such stop waits for room.
    void evaluate(const std::vector<EngineStatus::Job> &jobs);
    // The highest job id looked at so far.
    std::int64_t lastSeenJob() const;

    // Runs the stale-backup check over the accounts of the index and hands
    // its incidents to every channel in order (with staleAfterDays below 1:
    // no incidents and no labels, channels still called). An index that
    // cannot be read calls no channel.
    void checkHealth(const HealthContext &context, std::optional<Instant> awakeSince, Instant now,
                     const std::vector<std::shared_ptr<HealthChannel>> &channels);

    // Read from the index of the data directory, each through a connection
    // of its own: the labels for notification texts (empty maps for what
    // cannot be read), and the account records (nothing when the index
    // cannot be read).
    static Labels labels();
    static Labels labels(const std::filesystem::path &indexPath);
    static std::optional<std::vector<AccountRecord>> accounts();
    static std::optional<std::vector<AccountRecord>> accounts(const std::filesystem::path &indexPath);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace tolm
