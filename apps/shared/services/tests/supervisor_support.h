// Building blocks for the job supervisor tests: an engine whose answers a
// test writes as a function (it may block, to hold a command in flight),
// access grants that count what is opened and given back, status replies,
// and the finished backups handed on.
#pragma once

#include "services/job_supervisor.h"

#include "log_capture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tolm::test {

using namespace std::chrono_literals;

// Records each request before answering it, so a test can see a command that is still in flight.
// The supervisor may call from another thread than the test's, hence the lock round the list.
class ScriptedEngine final : public EngineTransport {
public:
    using Answer = std::function<EngineResponse(const EngineRequest &)>;

    explicit ScriptedEngine(Answer answer) : m_answer(std::move(answer)) {}

    EngineResponse perform(const EngineRequest &request) override
    {
        {
            // The lock covers only the recording. If it were held during the answer, a blocking
            // answer would also block requests() and count(), which the test needs in order to see
            // that the command has arrived. Answers can therefore run at the same time and must
            // guard what they share themselves.
            std::lock_guard lock(m_mutex);
            m_requests.push_back(request);
        }
        return m_answer(request);
    }

    // Returns a copy, because a reference could be read while perform() appends to the list.
    std::vector<EngineRequest> requests() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

    std::size_t count(EngineRequest::Command command) const
    {
        std::lock_guard lock(m_mutex);
        return static_cast<std::size_t>(std::count_if(m_requests.begin(), m_requests.end(),
                                                      [&](const auto &request) { return request.cmd == command; }));
    }

private:
    Answer m_answer;
    mutable std::mutex m_mutex;
    std::vector<EngineRequest> m_requests;
};

// Zero gives a success without a body. Any other code gives a refusal with a fixed message, so
// tests should tell failures apart by the code.
inline EngineResponse reply(std::int32_t code)
{
    if (code == 0)
        return EngineResponse::ok(std::nullopt);
    return EngineResponse{code, "refused", std::nullopt, std::nullopt};
}

// The status travels as JSON text, so a test goes through the same parsing as a real reply.
inline EngineResponse statusReply(const nlohmann::json &status)
{
    return EngineResponse::ok(SecretText(status.dump()));
}

// A status with only what the watch reads.
inline EngineResponse statusReply(bool busy, nlohmann::json jobs = nlohmann::json::array())
{
    return statusReply(nlohmann::json{{"busy", busy}, {"jobs", std::move(jobs)}});
}

// The result is left out when accounts is null, as for a job that has not finished. An empty array
// is not null and gives a result with no accounts in it.
inline nlohmann::json backupJob(std::int64_t id, const std::string &state, nlohmann::json accounts)
{
    nlohmann::json job = {{"job_id", id}, {"kind", "backup"}, {"account_id", 0}, {"state", state},
                          {"started_at", "2026-12-17T10:00:00Z"}};
    if (!accounts.is_null())
        job["result"] = {{"accounts", std::move(accounts)}};
    return job;
}

inline nlohmann::json accountResult(std::int64_t accountId, const std::string &status)
{
    return {{"account_id", accountId}, {"run_id", 1}, {"status", status}, {"new_messages", 0}};
}

// Wraps grants and counts their calls.
struct CountingGrants {
    // Guards the counters and lists below. The closures from wrap() write them, so a test reading
    // a field directly while the supervisor runs has to take this lock itself; closes() and
    // opens() do so.
    std::mutex mutex;
    int destinationOpens = 0;
    int importOpens = 0;
    std::vector<QByteArray> grantsOpened;
    std::vector<FolderGrants::Use> grantUses;
    std::vector<JobSupervisor::Paths> closed;

    // Each closure keeps its own copy of the inner grants but only a pointer to this object, which
    // must outlive the supervisor that uses them.
    JobSupervisor::AccessGrants wrap(JobSupervisor::AccessGrants inner)
    {
        JobSupervisor::AccessGrants counted;
        counted.openDestinations = [this, inner] {
            // The lock stays held during the inner call, here and in the other three closures. An
            // inner function must not call closes() or opens(), as the mutex is not recursive, and
            // one that blocks holds up the other closures too.
            std::lock_guard lock(mutex);
            ++destinationOpens;
            return inner.openDestinations();
        };
        counted.openImportItems = [this, inner](const std::vector<std::string> &paths) {
            std::lock_guard lock(mutex);
            ++importOpens;
            return inner.openImportItems(paths);
        };
        counted.openGrant = [this, inner](const QByteArray &grant, FolderGrants::Use use) {
            std::lock_guard lock(mutex);
            grantsOpened.push_back(grant);
            grantUses.push_back(use);
            return inner.openGrant(grant, use);
        };
        counted.close = [this, inner](const JobSupervisor::Paths &opened) {
            std::lock_guard lock(mutex);
            closed.push_back(opened);
            inner.close(opened);
        };
        return counted;
    }

    // Grants that open one destination folder, the given import items and
    // any request grant as its own text.
    static JobSupervisor::AccessGrants fixed(std::filesystem::path folder,
                                             JobSupervisor::Paths importItems = {})
    {
        // Closing does nothing here, because nothing is really opened. An empty grant yields no
        // path, which lets a test play a grant that cannot be opened.
        JobSupervisor::AccessGrants grants;
        grants.openDestinations = [folder] { return JobSupervisor::Paths{folder}; };
        grants.openImportItems = [importItems](const std::vector<std::string> &) { return importItems; };
        grants.openGrant = [](const QByteArray &grant, FolderGrants::Use) -> std::optional<std::filesystem::path> {
            if (grant.isEmpty())
                return std::nullopt;
            return std::filesystem::path(grant.toStdString());
        };
        grants.close = [](const JobSupervisor::Paths &) {};
        return grants;
    }

    // Counts the calls, not the paths: closing three paths in one call adds one.
    int closes()
    {
        std::lock_guard lock(mutex);
        return static_cast<int>(closed.size());
    }
    // Counts openings of the destinations only; import items and request grants are recorded
    // apart.
    int opens()
    {
        std::lock_guard lock(mutex);
        return destinationOpens;
    }
};

// Records what the finished-backups step is given.
struct FinishedBackupsLog {
    std::mutex mutex;
    std::vector<std::pair<std::vector<EngineStatus::Job>, bool>> calls;

    // The returned step points back to this log, so the log must outlive the supervisor it is
    // given to.
    JobSupervisor::FinishedBackups step()
    {
        return [this](const std::vector<EngineStatus::Job> &jobs, bool diskFull) {
            std::lock_guard lock(mutex);
            calls.emplace_back(jobs, diskFull);
        };
    }

    std::size_t size()
    {
        std::lock_guard lock(mutex);
        return calls.size();
    }
};

// Waits up to `limit` for `condition`, checking every 5 ms.
inline bool eventually(const std::function<bool()> &condition, std::chrono::milliseconds limit = 10s)
{
    // The steady clock keeps the limit right when the system time is changed during the wait.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the deadline, so it is tried at least once, even with a limit
    // of zero, and once more after the last sleep. It runs on the calling thread and has to do its
    // own locking.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

} // namespace tolm::test
