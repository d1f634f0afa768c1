// A transport for tests: it keeps every request it is given and answers each
// with the next reply of its script. A request beyond the script is a test
// failure (and answers code 12).
#pragma once

#include "bridge/engine_transport.h"

#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <vector>

namespace tolm::test {

class FakeTransport final : public EngineTransport {
public:
    FakeTransport() = default;
    explicit FakeTransport(std::vector<EngineResponse> script)
    {
        for (auto &reply : script)
            m_script.push_back(std::move(reply));
    }

    void answer(EngineResponse reply)
    {
        std::lock_guard lock(m_mutex);
        m_script.push_back(std::move(reply));
    }

    EngineResponse perform(const EngineRequest &request) override
    {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
        if (m_script.empty()) {
            ADD_FAILURE() << "unscripted request " << request.logDescription();
            return EngineResponse{12, "nothing scripted", std::nullopt, std::nullopt};
        }
        EngineResponse reply = std::move(m_script.front());
        m_script.pop_front();
        return reply;
    }

    std::vector<EngineRequest> requests() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

    // Replies scripted but not asked for yet.
    std::size_t unanswered() const
    {
        std::lock_guard lock(m_mutex);
        return m_script.size();
    }

private:
    mutable std::mutex m_mutex;
    std::deque<EngineResponse> m_script;
    std::vector<EngineRequest> m_requests;
};

} // namespace tolm::test
