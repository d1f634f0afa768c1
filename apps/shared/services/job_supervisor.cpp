// The job supervisor: access around engine commands, the watch of started
// jobs, the evaluation of finished backups and the health check.
#include "services/job_supervisor.h"

#include "notifications/backup_notices.h"

#include "bridge/json_io.h"
#include "index/tolm_index.h"
#include "services/backup_resume.h"
#include "services/calendar.h"
#include "services/disk_space.h"
#include "services/folder_grants.h"
#include "services/import_grants.h"
#include "services/log_categories.h"
#include "services/tolm_paths.h"
#include "services/tolm_settings.h"

#include <QSettings>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <set>
#include <thread>

namespace tolm {

namespace {

using Command = EngineRequest::Command;

// Whether the engine answered "nothing is due".
constexpr std::int32_t nothingDue = 4;
// What a transport that broke its promise not to throw is reported as.
constexpr std::int32_t internalCode = 12;

// The commands that start a job the engine runs on after answering.
bool startsJob(Command command)
{
    switch (command) {
    case Command::runNow:
    case Command::restore:
    case Command::accountDeleteBackup:
    case Command::accountSinkDelete:
    case Command::importMbox:
    case Command::verify:
        return true;
    default:
        return false;
    }
}

// What the watch needs of a status reply: whether the engine is busy and its
// job history. Only "busy" must read; a job that does not read as a whole
// keeps its id, kind and state when those read and is left out otherwise,
// and a history that is not a list reads as empty.
struct WatchStatus {
    bool busy = true;
    std::vector<EngineStatus::Job> jobs;
};

std::optional<EngineStatus::Job> readJob(const nlohmann::json &element, const std::string &path)
{
    try {
        return JsonIn::convert<EngineStatus::Job>(element, path);
    } catch (const detail::DecodeFailure &) {
    }
    try {
        const JsonIn in(element, path);
        EngineStatus::Job job;
        job.jobId = in.req<std::int64_t>("job_id");
        job.kind = in.req<std::string>("kind");
        job.state = in.req<std::string>("state");
        job.resultUnreadable = in.has("result");
        return job;
    } catch (const detail::DecodeFailure &) {
        return std::nullopt;
    }
}

std::optional<WatchStatus> readWatchStatus(const EngineResponse &response)
{
    auto text = response.get();
    if (!text)
        return std::nullopt;
    auto parsed = parseReply(text->view());
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    std::optional<WatchStatus> status;
    const auto busy = parsed->find("busy");
    if (busy != parsed->end() && busy->is_boolean()) {
        status = WatchStatus{busy->get<bool>(), {}};
        const auto jobs = parsed->find("jobs");
        if (jobs != parsed->end() && jobs->is_array()) {
            for (std::size_t i = 0; i < jobs->size(); ++i) {
                if (auto job = readJob((*jobs)[i], "jobs[" + std::to_string(i) + "]"))
                    status->jobs.push_back(std::move(*job));
            }
        }
    }
    wipeStrings(*parsed);
    return status;
}

// A backup stopped on a full disk, as the failure of the accounts it was
// backing up: the job's own, or (for a job of all accounts) those whose run
// the full disk left open, which no process runs while the engine is idle,
// those whose run of this job closed as failed, and those it could open no
// run for (their newest run is older than the job, or they have none).
EngineStatus::Job asFailedAccounts(const EngineStatus::Job &job,
                                   const std::optional<std::vector<AccountRecord>> &records)
{
    const auto since = job.startedSecond();
    auto failedInTheJob = [&](const AccountRecord &record) {
        if (!since || record.isOffline() || record.lifecycle() != AccountLifecycle::active)
            return false;
        if (!record.lastRun)
            return true;
        const auto started = record.lastRun->started();
        return started && (*started < *since || record.lastRun->status == "failed");
    };
    EngineStatus::Job failed = job;
    std::vector<EngineStatus::Job::Result::Account> accounts;
    auto add = [&](std::int64_t id) {
        EngineStatus::Job::Result::Account account;
        account.accountId = id;
        account.status = "failed";
        accounts.push_back(std::move(account));
    };
    if (job.accountId != 0) {
        add(job.accountId);
    } else if (records) {
        for (const AccountRecord &record : *records)
            if ((record.lastRun && record.lastRun->status == "running") || failedInTheJob(record))
                add(record.id);
    }
    failed.result = EngineStatus::Job::Result{std::move(accounts), std::nullopt};
    return failed;
}

// A backup the engine would not start because the disk with its data is
// full; its history holds it as a failed backup job.
bool refusedOnFullDisk(const EngineRequest &request, const EngineResponse &response)
{
    return request.cmd == Command::runNow && !response.isOK() && response.reason
        && *response.reason == TolmError::diskFullReason;
}

// The accounts a backup stopped on a full disk leaves waiting for room: its
// own account, or for a backup of all of them those it lists as failed.
std::vector<std::int64_t> waitingAccounts(const EngineStatus::Job &stopped,
                                          const std::vector<EngineStatus::Job> &withResult)
{
    if (stopped.accountId != 0)
        return {stopped.accountId};
    std::vector<std::int64_t> ids;
    for (const EngineStatus::Job &job : withResult) {
        if (job.jobId != stopped.jobId || !job.result || !job.result->accounts)
            continue;
        for (const auto &account : *job.result->accounts)
            if (account.status == "failed")
                ids.push_back(account.accountId);
    }
    return ids;
}

// The user is told about finished backups through the notification policy.
void notifyFinishedBackups(const std::vector<EngineStatus::Job> &finished, bool diskFull)
{
    BackupNotices::deliver(finished, diskFull, TolmSettings::shared());
}

std::optional<std::filesystem::path> dataIndexPath()
{
    const auto directory = TolmPaths::dataDirectory();
    if (!directory)
        return std::nullopt;
    return TolmPaths::indexURL(directory->path);
}

} // namespace

JobSupervisor::AccessGrants JobSupervisor::AccessGrants::live(bool scopedBookmarks, const TolmSettings *shared,
                                                               std::function<std::unique_ptr<QSettings>()> openDefaults)
{
    if (!openDefaults)
        openDefaults = [] { return TolmSettings::openStandard(); };
    auto settings = [shared]() -> const TolmSettings & { return shared ? *shared : TolmSettings::shared(); };
    AccessGrants grants;
    grants.openDestinations = [=] {
        const auto defaults = openDefaults();
        return FolderGrants::start(scopedBookmarks, *defaults, settings());
    };
    grants.openImportItems = [=](const std::vector<std::string> &paths) {
        const auto defaults = openDefaults();
        return ImportGrants::start(paths, *defaults);
    };
    grants.openGrant = [](const QByteArray &grant, FolderGrants::Use use) {
        return FolderGrants::resolve(grant, false, true, use);
    };
    grants.close = [](const Paths &opened) { FolderGrants::stop(opened); };
    return grants;
}

struct JobSupervisor::State {
    Options options;
    AccessGrants grants;

    mutable std::mutex mutex;
    std::condition_variable wake;
    Paths access;        // destination folders held for the running job
    Paths importAccess;  // import items held for the running job
    bool watching = false;
    // Job commands sent to the engine whose answer has not come back: a
    // refusal must not end access that one of them may still need.
    int pendingStarts = 0;
    bool watchRequested = false;
    bool stopping = false;
    std::int64_t lastSeenJob = 0;
    // A backup stopped on a full disk, waiting for room: its account scope
    // and whether the disk has read as full since (or may be taken as full).
    struct RoomWait {
        std::int64_t scope = 0;
        bool seenFull = false;
        // The accounts noted to be resumed while it waits.
        std::vector<std::int64_t> noted;
    };
    std::optional<RoomWait> roomWait;
    // The last backup was started again here after a stop on a full disk.
    bool resumedAfterStop = false;
    // The accounts noted for the wait that just ended, until its backup goes on.
    std::vector<std::int64_t> resumingNoted;

    std::mutex evaluation;
    std::mutex health;
    std::thread watcher;

    // With `mutex` held.
    void endAccessLocked()
    {
        Paths opened = std::move(access);
        opened.insert(opened.end(), importAccess.begin(), importAccess.end());
        access.clear();
        importAccess.clear();
        if (!opened.empty())
            grants.close(opened);
    }

    // The watch is over (idle, stopped or broken): the access goes back
    // unless another job start is still on its way, and watching ends. A job
    // that started while this watch ran may have started after its last
    // read: it keeps the access and the watch, which runs once more.
    void finishWatch()
    {
        std::lock_guard lock(mutex);
        if (watchRequested && !stopping)
            return;
        if (pendingStarts == 0)
            endAccessLocked();
        watching = false;
    }

    // Polls until the engine is idle; the job history then, or nothing when
    // the supervisor stops first.
    std::optional<std::vector<EngineStatus::Job>> pollUntilIdle()
    {
        for (;;) {
            {
                std::unique_lock lock(mutex);
                if (wake.wait_for(lock, options.pollInterval, [this] { return stopping; }))
                    return std::nullopt;
            }
            const auto status = readWatchStatus(options.engine->perform(EngineRequest(Command::status)));
            if (!status) {
                qCDebug(jobsLog, "status poll unreadable, polling again");
                continue;
            }
            if (!status->busy)
                return status->jobs;
        }
    }

    void watchOnce(JobSupervisor &owner)
    {
        std::optional<std::vector<EngineStatus::Job>> jobs;
        try {
            jobs = pollUntilIdle();
        } catch (const std::exception &error) {
            qCWarning(jobsLog, "watch ended early: %s", error.what());
        } catch (...) {
            qCWarning(jobsLog, "watch ended early");
        }
        finishWatch();
        if (!jobs)
            return;
        try {
            owner.evaluate(*jobs);
        } catch (const std::exception &error) {
            qCWarning(jobsLog, "finished jobs not evaluated: %s", error.what());
        } catch (...) {
            qCWarning(jobsLog, "finished jobs not evaluated");
        }
    }

    // One look at the disk for the backup waiting for room, with `mutex`
    // held; gives the scope to start again when the disk has room now.
    std::optional<std::int64_t> checkRoomLocked(std::unique_lock<std::mutex> &lock)
    {
        lock.unlock();
        const bool full = options.diskIsFull();
        lock.lock();
        if (!roomWait)
            return std::nullopt;
        if (full) {
            roomWait->seenFull = true;
            return std::nullopt;
        }
        const std::int64_t scope = roomWait->scope;
        const bool seenFull = roomWait->seenFull;
        resumingNoted = std::move(roomWait->noted);
        roomWait.reset();
        if (!seenFull) {
            // Started again once already, and the engine found no room
            // again though the disk reads as having some (a quota, a disk
            // that another program empties and fills): the schedule tries
            // again, not a loop of starts.
            qCInfo(jobsLog, "backup stopped on a full disk, which reads as not full: left to the schedule");
            return std::nullopt;
        }
        return scope;
    }

    void resumeAfterRoom(JobSupervisor &owner, std::int64_t scope)
    {
        qCInfo(jobsLog, "room on the disk again: continuing the backup of %lld", static_cast<long long>(scope));
        const EngineResponse response = owner.perform(EngineRequest(Command::runNow, scope));
        std::unique_lock lock(mutex);
        if (response.isOK()) {
            resumedAfterStop = true;
            // Going on now: a quit from here on notes it as running.
            const std::vector<std::int64_t> noted = std::exchange(resumingNoted, {});
            lock.unlock();
            options.roomWaitNoted(noted, false);
            return;
        }
        if (TolmError::codeFromRaw(response.code) == TolmError::Code::busy && !roomWait) {
            // Another job holds the data: try again at the next look.
            roomWait = RoomWait{scope, true, std::exchange(resumingNoted, {})};
            return;
        }
        qCInfo(jobsLog, "backup not continued after the full disk: code %d", response.code);
    }

    void run(JobSupervisor &owner)
    {
        std::unique_lock lock(mutex);
        for (;;) {
            if (roomWait && !watchRequested) {
                wake.wait_for(lock, options.roomCheckInterval, [this] { return stopping || watchRequested; });
                if (stopping)
                    return;
                if (!watchRequested && !watching) {
                    if (const auto scope = checkRoomLocked(lock)) {
                        lock.unlock();
                        resumeAfterRoom(owner, *scope);
                        lock.lock();
                    }
                }
                continue;
            }
            wake.wait(lock, [this] { return stopping || watchRequested || roomWait.has_value(); });
            if (stopping)
                return;
            if (!watchRequested)
                continue;
            watchRequested = false;
            lock.unlock();
            watchOnce(owner);
            lock.lock();
        }
    }

    EngineResponse callEngine(const EngineRequest &request)
    {
        try {
            return options.engine->perform(request);
        } catch (const std::exception &error) {
            return EngineResponse{internalCode, std::string("engine call failed: ") + error.what(), std::nullopt,
                                  std::nullopt};
        } catch (...) {
            return EngineResponse{internalCode, "engine call failed", std::nullopt, std::nullopt};
        }
    }

    EngineResponse performJob(const EngineRequest &request)
    {
        {
            std::lock_guard lock(mutex);
            ++pendingStarts;
            if (access.empty())
                access = grants.openDestinations();
            if (request.cmd == Command::importMbox)
                openImportSources(request);
        }
        EngineResponse response = callEngine(request);
        std::lock_guard lock(mutex);
        --pendingStarts;
        if (refusedOnFullDisk(request, response)) {
            // The engine's history tells of the backup the full disk kept
            // from starting: the watch hands it on as a stop on a full disk
            // (the notice, the wait for room) at once, the engine being idle.
            if (!watching && pendingStarts == 0)
                endAccessLocked();
            watchRequested = true;
            wake.notify_all();
        } else if (!response.isOK()) {
            // A job still watched, or one whose start is still on its way,
            // keeps the access.
            if (!watching && pendingStarts == 0)
                endAccessLocked();
        } else {
            // While a watch runs it is asked for once more: it may already
            // have read the engine idle, before this job started.
            watching = true;
            watchRequested = true;
            wake.notify_all();
        }
        return response;
    }

    // With `mutex` held.
    void openImportSources(const EngineRequest &request)
    {
        Paths opened;
        if (options.scopedBookmarks) {
            const auto json = request.json ? std::optional<std::string_view>(request.json->view()) : std::nullopt;
            opened = grants.openImportItems(ImportGrants::paths(json));
        } else if (request.grants) {
            for (const QByteArray &grant : *request.grants) {
                if (auto item = grants.openGrant(grant, FolderGrants::Use::reading))
                    opened.push_back(std::move(*item));
            }
        }
        importAccess.insert(importAccess.end(), opened.begin(), opened.end());
    }

    EngineResponse performSinkUpdate(const EngineRequest &request)
    {
        std::optional<Paths> temporary;
        {
            std::lock_guard lock(mutex);
            if (access.empty())
                temporary = grants.openDestinations();
        }
        EngineResponse response = callEngine(request);
        if (temporary)
            grants.close(*temporary);
        return response;
    }

    EngineResponse performSinkAdd(const EngineRequest &request)
    {
        std::optional<std::filesystem::path> folder;
        if (!options.scopedBookmarks && request.bookmark)
            folder = grants.openGrant(*request.bookmark, FolderGrants::Use::writing);
        EngineResponse response = callEngine(request);
        if (folder)
            grants.close({*folder});
        return response;
    }
};

JobSupervisor::JobSupervisor(bool scopedBookmarks) : JobSupervisor(Options{.scopedBookmarks = scopedBookmarks}) {}

JobSupervisor::JobSupervisor(Options options) : m_state(std::make_unique<State>())
{
    if (!options.engine)
        options.engine = std::make_shared<LocalEngine>();
    if (!options.finishedBackups)
        options.finishedBackups = notifyFinishedBackups;
    if (!options.diskIsFull)
        options.diskIsFull = [] { return DiskSpace::tolmDataIsFull(); };
    if (!options.accounts)
        options.accounts = [] { return JobSupervisor::accounts(); };
    if (!options.roomWaitNoted)
        options.roomWaitNoted = [](const std::vector<std::int64_t> &accounts, bool waiting) {
            const BackupResume resume = BackupResume::live();
            if (waiting)
                resume.note(accounts);
            else
                resume.forget(accounts);
        };
    m_state->grants = options.grants ? *options.grants : AccessGrants::live(options.scopedBookmarks);
    m_state->options = std::move(options);
    m_state->watcher = std::thread([this] { m_state->run(*this); });
}

JobSupervisor::~JobSupervisor()
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stopping = true;
    }
    m_state->wake.notify_all();
    m_state->watcher.join();
    std::lock_guard lock(m_state->mutex);
    m_state->endAccessLocked();
    m_state->watching = false;
}

EngineResponse JobSupervisor::perform(const EngineRequest &request)
{
    if (startsJob(request.cmd))
        return m_state->performJob(request);
    if (request.cmd == Command::sinkUpdate)
        return m_state->performSinkUpdate(request);
    if (request.cmd == Command::sinkAdd)
        return m_state->performSinkAdd(request);
    return m_state->callEngine(request);
}

bool JobSupervisor::isWatching() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->watching;
}

std::optional<std::int64_t> JobSupervisor::waitingForRoom() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->roomWait ? std::optional(m_state->roomWait->scope) : std::nullopt;
}

bool JobSupervisor::runDue()
{
    {
        // A backup waiting for room goes on by itself; a scheduled start
        // would only fail on the full disk again.
        std::lock_guard lock(m_state->mutex);
        if (m_state->watching || m_state->roomWait)
            return false;
    }
    const EngineResponse response = perform(EngineRequest(Command::runNow, -1));
    if (response.isOK())
        return true;
    if (response.code != nothingDue)
        qCInfo(jobsLog, "scheduled run not started: code %d", response.code);
    return false;
}

void JobSupervisor::endAccess()
{
    std::lock_guard lock(m_state->mutex);
    m_state->endAccessLocked();
}

JobSupervisor::Paths JobSupervisor::openAccess() const
{
    std::lock_guard lock(m_state->mutex);
    Paths opened = m_state->access;
    opened.insert(opened.end(), m_state->importAccess.begin(), m_state->importAccess.end());
    return opened;
}

void JobSupervisor::evaluate(const std::vector<EngineStatus::Job> &jobs)
{
    std::lock_guard evaluating(m_state->evaluation);
    std::vector<EngineStatus::Job> selected;
    {
        std::lock_guard lock(m_state->mutex);
        std::int64_t newest = 0;
        for (const auto &job : jobs) {
            newest = std::max(newest, job.jobId);
            if (job.jobId > m_state->lastSeenJob && job.kind == "backup" && job.state != "running")
                selected.push_back(job);
        }
        m_state->lastSeenJob = std::max(m_state->lastSeenJob, newest);
    }
    if (selected.empty())
        return;
    const bool stoppedOnFullDisk = std::ranges::any_of(selected, &EngineStatus::Job::stoppedOnFullDisk);
    std::vector<EngineStatus::Job> withResult;
    std::optional<std::vector<AccountRecord>> records;
    for (const EngineStatus::Job &job : selected) {
        if (job.result) {
            withResult.push_back(job);
        } else if (job.stoppedOnFullDisk()) {
            if (!records && job.accountId == 0)
                records = m_state->options.accounts();
            withResult.push_back(asFailedAccounts(job, records));
        }
    }
    // The disk is read once for the finished backups, whatever their
    // outcome: a full disk is told as the cause of a failure it can have
    // caused, and beside every other outcome (the next backup stops on it).
    // A backup the engine stopped on a full disk needs no reading to say so.
    const bool volumeFull = !stoppedOnFullDisk && !withResult.empty() && m_state->options.diskIsFull();
    m_state->options.finishedBackups(withResult, volumeFull || stoppedOnFullDisk);

    // The newest finished backup decides whether one waits for room.
    const EngineStatus::Job &newest = selected.back();
    if (newest.stoppedOnFullDisk()) {
        const std::vector<std::int64_t> waiting = waitingAccounts(newest, withResult);
        m_state->options.roomWaitNoted(waiting, true);
        std::lock_guard lock(m_state->mutex);
        if (!m_state->roomWait)
            qCInfo(jobsLog, "backup stopped on a full disk: waiting for room");
        // The engine's word stands for a full reading the first time: the
        // disk may have room again before this look.
        m_state->roomWait = State::RoomWait{newest.accountId, volumeFull || !m_state->resumedAfterStop, waiting};
        m_state->wake.notify_all();
    } else {
        // A backup went through: nothing waits for room any more.
        std::vector<std::int64_t> noted;
        {
            std::lock_guard lock(m_state->mutex);
            noted = std::exchange(m_state->resumingNoted, {});
            if (m_state->roomWait)
                noted.insert(noted.end(), m_state->roomWait->noted.begin(), m_state->roomWait->noted.end());
            m_state->roomWait.reset();
            m_state->resumedAfterStop = false;
        }
        m_state->options.roomWaitNoted(noted, false);
    }
}

std::int64_t JobSupervisor::lastSeenJob() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->lastSeenJob;
}

void JobSupervisor::checkHealth(const HealthContext &context, std::optional<Instant> awakeSince, Instant now,
                                const std::vector<std::shared_ptr<HealthChannel>> &channels)
{
    std::lock_guard checking(m_state->health);
    std::vector<HealthIncident> incidents;
    HealthChannel::Labels labels;
    if (context.staleAfterDays >= 1) {
        const auto records = m_state->options.accounts();
        if (!records)
            return;
        incidents = AccountHealth::evaluate(*records, context, awakeSince, now, Calendar::system());
        for (const auto &record : *records)
            labels.emplace(record.id, record.label);
        if (!incidents.empty()) {
            const auto announced = std::count_if(incidents.begin(), incidents.end(),
                                                 [](const HealthIncident &incident) { return incident.announce; });
            qCInfo(jobsLog, "health: %ld accounts without a recent backup, %ld to announce",
                   static_cast<long>(incidents.size()), static_cast<long>(announced));
        }
    }
    for (const auto &channel : channels) {
        if (channel)
            channel->deliver(incidents, labels, now);
    }
}

JobSupervisor::Labels JobSupervisor::labels()
{
    const auto path = dataIndexPath();
    return path ? labels(*path) : Labels{};
}

JobSupervisor::Labels JobSupervisor::labels(const std::filesystem::path &indexPath)
{
    Labels labels;
    const auto index = TolmIndex::open(indexPath.string());
    if (!index)
        return labels;
    if (const auto accounts = (*index)->overview()) {
        for (const auto &account : *accounts)
            labels.accounts.emplace(account.id, account.label);
    }
    if (const auto sinks = (*index)->sinks()) {
        for (const auto &sink : *sinks)
            labels.sinks.emplace(sink.id, sink.label);
    }
    return labels;
}

std::optional<std::vector<AccountRecord>> JobSupervisor::accounts()
{
    const auto path = dataIndexPath();
    return path ? accounts(*path) : std::nullopt;
}

std::optional<std::vector<AccountRecord>> JobSupervisor::accounts(const std::filesystem::path &indexPath)
{
    const auto index = TolmIndex::open(indexPath.string());
    if (!index)
        return std::nullopt;
    auto snapshot = (*index)->dashboard();
    if (!snapshot)
        return std::nullopt;
    return std::move(snapshot->accounts);
}

} // namespace tolm
