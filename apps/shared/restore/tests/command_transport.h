// A scripted engine for the model tests: each command has its own queue of
// replies, so that a stop request sent while polls run does not take a
// poll's answer. A status request beyond its script repeats the last status
// reply; any other unscripted request fails the test. Every request is kept.
// Also the status texts the scripts are made of.
#pragma once

#include "bridge/engine_client.h"
#include "bridge/engine_transport.h"
#include "jobs/engine_factory.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tolm::test {

class CommandTransport final : public EngineTransport {
public:
    using Command = EngineRequest::Command;

    void answer(Command command, EngineResponse reply)
    {
        std::lock_guard lock(m_mutex);
        m_scripts[command].push_back(std::move(reply));
    }

    EngineResponse perform(const EngineRequest &request) override
    {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
        auto &script = m_scripts[request.cmd];
        if (script.empty()) {
            if (request.cmd == Command::status && m_lastStatus)
                return *m_lastStatus;
            if (request.cmd == Command::cancel)
                return EngineResponse::ok(std::nullopt);
            ADD_FAILURE() << "unscripted request " << request.logDescription();
            return EngineResponse::failure(TolmError(12, "nothing scripted", std::nullopt));
        }
        EngineResponse reply = std::move(script.front());
        script.pop_front();
        if (request.cmd == Command::status)
            m_lastStatus = reply;
        return reply;
    }

    std::vector<EngineRequest> requests() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

    std::vector<EngineRequest> requests(Command command) const
    {
        std::vector<EngineRequest> matching;
        for (auto &request : requests())
            if (request.cmd == command)
                matching.push_back(request);
        return matching;
    }

private:
    mutable std::mutex m_mutex;
    std::map<Command, std::deque<EngineResponse>> m_scripts;
    std::optional<EngineResponse> m_lastStatus;
    std::vector<EngineRequest> m_requests;
};

inline EngineFactory engineOf(std::shared_ptr<CommandTransport> transport)
{
    return [transport]() -> Result<EngineClient> { return EngineClient(transport); };
}

// One job of a status reply.
inline std::string statusJob(std::int64_t id, const std::string &kind, std::int64_t account, const std::string &state,
                             const std::string &result = "null", const std::string &error = "null")
{
    return R"({"job_id":)" + std::to_string(id) + R"(,"kind":")" + kind + R"(","account_id":)" +
           std::to_string(account) + R"(,"state":")" + state +
           R"(","started_at":"2026-12-17T10:00:00Z","finished_at":null,"result":)" + result + R"(,"error":)" + error +
           "}";
}

inline EngineResponse statusReply(const std::vector<std::string> &jobs)
{
    std::string list;
    for (const auto &job : jobs)
        list += (list.empty() ? "" : ",") + job;
    return EngineResponse::ok(SecretText(R"({"initialized":true,"version":"0.1.0","sqlite_version":"3",)"
                                         R"("data_dir":null,"index_path":null,"keychain":null,"busy":false,"jobs":[)" +
                                         list + R"(],"last_error":null})"));
}

inline EngineResponse failedRead()
{
    return EngineResponse::failure(TolmError(12, "no answer from the agent", std::nullopt));
}

} // namespace tolm::test
