// Reading the engine's status reply, job by job.
#include "bridge/engine_status.h"

#include "index/index_date.h"

#include "bridge/json_io.h"

#include <QLoggingCategory>

#include <mutex>
#include <set>

// Turns the engine's status reply into typed records and answers two questions about the job
// history. EngineStatus::read takes the top fields and the job list; Job::read then picks the
// result record by the job's kind. A result that does not decode is caught in readResult and
// becomes a flag, while a bad field of the job itself is not caught here. The set of job ids
// already logged is the only state kept between calls, and a mutex guards it. fullDiskStop and
// runningBackup work on the list they are given.
Q_LOGGING_CATEGORY(lcEngineStatus, "tolm.bridge.status")

namespace tolm {

namespace {

// Each unreadable job result is reported once per process, not at every poll.
void reportUnreadableResult(std::int64_t jobId, const std::string &kind, const std::string &why)
{
    // The set is keyed by job id alone and is never emptied, so it grows by one entry for each
    // unreadable job.
    static std::mutex mutex;
    static std::set<std::int64_t> reported;
    {
        // The lock covers just the set. The message is written after it is released, so slow
        // logging does not hold up other threads reading a status.
        std::lock_guard lock(mutex);
        if (!reported.insert(jobId).second)
            return;
    }
    qCWarning(lcEngineStatus, "result of job %lld (%s) is unreadable: %s", static_cast<long long>(jobId), kind.c_str(),
              why.c_str());
}

template <typename T>
bool readResult(const JsonIn &in, std::optional<T> &field)
{
    // A job without a result counts as readable: the field stays empty and the job is not marked.
    if (!in.has("result"))
        return true;
    try {
        // The assignment happens after decoding has succeeded, so a failure half way leaves the
        // field empty instead of partly filled.
        field = in.req<T>("result");
        return true;
    } catch (const detail::DecodeFailure &failure) {
        // Job::read has already read both fields from this same object, so reading them again
        // inside the handler does not raise a second failure.
        reportUnreadableResult(in.req<std::int64_t>("job_id"), in.req<std::string>("kind"), failure.what);
        return false;
    }
}

} // namespace

EngineStatus::Job::Failure EngineStatus::Job::Failure::read(const JsonIn &in)
{
    return {in.req<std::int32_t>("code"), in.req<std::string>("message"), in.opt<std::string>("reason")};
}

EngineStatus::Job::Result::Account EngineStatus::Job::Result::Account::read(const JsonIn &in)
{
    return {in.req<std::int64_t>("account_id"), in.opt<std::int64_t>("run_id"), in.req<std::string>("status"),
            in.req<std::int64_t>("new_messages"), in.opt<Failure>("error")};
}

EngineStatus::Job::Result::SinkAccount EngineStatus::Job::Result::SinkAccount::read(const JsonIn &in)
{
    // Filled by position, so the order must match the struct. The five counts at the end share one
    // type, and swapping two would compile and show wrong numbers.
    return {in.req<std::int64_t>("account_id"), in.opt<std::int64_t>("run_id"), in.req<std::string>("status"),
            in.req<std::int64_t>("files_total"), in.req<std::int64_t>("uploaded"), in.req<std::int64_t>("unchanged"),
            in.req<std::int64_t>("failed"), in.req<std::int64_t>("bytes_up")};
}

EngineStatus::Job::Result::Sink EngineStatus::Job::Result::Sink::read(const JsonIn &in)
{
    return {in.req<std::int64_t>("sink_id"), in.req<std::string>("status"), in.opt<std::vector<SinkAccount>>("accounts")};
}

EngineStatus::Job::Result EngineStatus::Job::Result::read(const JsonIn &in)
{
    return {in.opt<std::vector<Account>>("accounts"), in.opt<std::vector<Sink>>("sinks")};
}

EngineStatus::Job EngineStatus::Job::read(const JsonIn &in)
{
    Job job;
    // The job's own fields are read outside readResult, so a missing or mistyped one makes
    // Job::read fail instead of setting resultUnreadable.
    job.jobId = in.req<std::int64_t>("job_id");
    job.kind = in.req<std::string>("kind");
    job.accountId = in.req<std::int64_t>("account_id");
    job.state = in.req<std::string>("state");
    job.phase = in.opt<std::string>("phase");
    job.startedAt = in.req<std::string>("started_at");
    job.finishedAt = in.opt<std::string>("finished_at");
    job.error = in.opt<Failure>("error");

    // Kinds are compared exactly; any other kind's result is not looked at.
    bool readable = true;
    // The type of the field passed in decides which record readResult decodes, so a new kind needs
    // its own field and its own branch.
    if (job.kind == "backup")
        readable = readResult(in, job.result);
    else if (job.kind == "restore")
        readable = readResult(in, job.restore);
    else if (job.kind == "delete_backup")
        readable = readResult(in, job.deletion);
    else if (job.kind == "import")
        readable = readResult(in, job.imported);
    else if (job.kind == "verify")
        readable = readResult(in, job.verified);
    else if (job.kind == deleteFromDestination)
        readable = readResult(in, job.sinkDeletion);
    // An unknown kind enters no branch and leaves the flag false, even when it carries a result.
    job.resultUnreadable = !readable;
    return job;
}

EngineStatus::LastError EngineStatus::LastError::read(const JsonIn &in)
{
    return {in.req<std::string>("function"), in.req<std::int32_t>("code"), in.req<std::string>("message"),
            in.opt<std::string>("reason")};
}

EngineStatus EngineStatus::read(const JsonIn &in)
{
    EngineStatus status;
    status.initialized = in.req<bool>("initialized");
    status.version = in.req<std::string>("version");
    status.sqliteVersion = in.req<std::string>("sqlite_version");
    status.dataDir = in.opt<std::string>("data_dir");
    status.indexPath = in.opt<std::string>("index_path");
    status.keychain = in.opt<std::string>("keychain");
    status.busy = in.req<bool>("busy");
    status.jobs = in.req<std::vector<Job>>("jobs");
    status.lastError = in.opt<LastError>("last_error");
    return status;
}

std::optional<std::chrono::sys_seconds> EngineStatus::Job::startedSecond() const
{
    // "2026-12-17T10:00:00.123+00:00": the whole seconds, read in UTC.
    std::string text = startedAt;
    // The fraction is cut out, not rounded. In "2026-12-17T10:00:00.123+00:00" the dot is at 19
    // and the zone at 23, so four characters go and "2026-12-17T10:00:00+00:00" remains. Searching
    // from the dot keeps the hyphens of the date from being taken for the zone.
    if (const auto dot = text.find('.'); dot != std::string::npos) {
        const auto zone = text.find_first_of("+-Z", dot);
        text.erase(dot, zone == std::string::npos ? std::string::npos : zone - dot);
    }
    return rfc3339(text);
}

std::optional<EngineStatus::BackupJobScope> EngineStatus::fullDiskStop(const std::vector<Job> &jobs)
{
    // Newest means the highest job id, whatever the order of the list. Other kinds are passed
    // over, so a later restore does not hide a full-disk stop.
    const Job *newest = nullptr;
    for (const Job &job : jobs) {
        if (job.kind == "backup" && (!newest || job.jobId > newest->jobId))
            newest = &job;
    }
    // A newer backup replaces an older stop: if job 5 stopped on a full disk and job 8 is running,
    // job 8 is the newest and the answer is nothing.
    if (!newest || !newest->stoppedOnFullDisk())
        return std::nullopt;
    return BackupJobScope{newest->accountId, newest->startedSecond()};
}

std::optional<EngineStatus::RunningBackup> EngineStatus::runningBackup(const std::vector<Job> &jobs)
{
    // Takes the first running backup in list order; job ids are not compared here.
    for (const Job &job : jobs) {
        if (job.kind != "backup" || !job.isRunning())
            continue;
        return RunningBackup{job.accountId, job.startedSecond()};
    }
    return std::nullopt;
}

} // namespace tolm
