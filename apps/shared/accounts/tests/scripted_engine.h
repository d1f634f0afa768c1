// A scripted engine for the account models: replies in order (the fake
// transport of the bridge tests), status records made from a few jobs, and
// the commands a model sent, read back.
#pragma once

#include "bridge/engine_client.h"
#include "bridge/tests/fake_transport.h"
#include "jobs/engine_factory.h"

#include <QTest>

#include <memory>
#include <string>
#include <vector>

namespace tolm::test {

// Builds the JSON an engine would send and scripts a conversation for a test. Objects from
// jobRecord go into the list of statusReply; such replies, or those of okReply and refusal, are
// queued through answer before the model under test asks for them. Clients from engine and from
// factory() share one FakeTransport, so commands, sent and body can read back afterwards what was
// requested.
inline std::string jobRecord(std::int64_t id, const std::string &kind, std::int64_t account, const std::string &state)
{
    return R"({"job_id":)" + std::to_string(id) + R"(,"kind":")" + kind + R"(","account_id":)" +
           std::to_string(account) + R"(,"state":")" + state +
           R"(","started_at":"2026-12-17T10:00:00Z","finished_at":null,"result":null,"error":null})";
}

inline EngineResponse statusReply(bool busy, const std::vector<std::string> &jobs = {})
{
    std::string list;
    // The comma goes in only once the list has text: jobs A and B give A,B, and no jobs leave an
    // empty array.
    for (const auto &j : jobs)
        list += (list.empty() ? "" : ",") + j;
    return EngineResponse::ok(SecretText(std::string(R"({"initialized":true,"version":"0.1.0","sqlite_version":"3",)") +
                                         R"("data_dir":null,"index_path":null,"keychain":null,"busy":)" +
                                         (busy ? "true" : "false") + R"(,"jobs":[)" + list +
                                         R"(],"last_error":null})"));
}

inline EngineResponse okReply(const std::string &json = "null") { return EngineResponse::ok(SecretText(json)); }

inline EngineResponse refusal(std::int32_t code, const std::string &message,
                              std::optional<std::string> reason = std::nullopt)
{
    return EngineResponse::failure(TolmError(code, message, std::move(reason)));
}

struct ScriptedEngine {
    // Must stay declared before engine, whose initialiser copies this pointer: members are
    // initialised in declaration order.
    std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
    int clientsMade = 0;
    // A factory that holds the transport itself (outlives this object).
    EngineFactory engine = [t = transport]() -> Result<EngineClient> { return EngineClient(t); };

    EngineFactory factory()
    {
        // Captures this to count the clients, so the factory must not outlive this object; clients
        // made through engine leave clientsMade unchanged.
        return [this]() -> Result<EngineClient> {
            ++clientsMade;
            return EngineClient(transport);
        };
    }

    void answer(std::initializer_list<EngineResponse> replies)
    {
        for (const auto &reply : replies)
            transport->answer(reply);
    }

    std::vector<EngineRequest::Command> commands() const
    {
        std::vector<EngineRequest::Command> list;
        for (const auto &request : transport->requests())
            list.push_back(request.cmd);
        return list;
    }

    std::vector<EngineRequest> sent(EngineRequest::Command command) const
    {
        std::vector<EngineRequest> out;
        for (const auto &request : transport->requests())
            if (request.cmd == command)
                out.push_back(request);
        return out;
    }

    // The JSON body of the n-th request ("" when it has none).
    std::string body(std::size_t n) const
    {
        const auto requests = transport->requests();
        // An index past the end and a request without a body both give the empty string; the size
        // of commands() tells them apart.
        if (n >= requests.size() || !requests[n].json)
            return {};
        return requests[n].json->reveal();
    }
};

// A factory that finds no engine.
inline EngineFactory noEngine(int *asked = nullptr)
{
    // The counter is held by raw pointer and must live as long as the factory; null turns counting
    // off.
    return [asked]() -> Result<EngineClient> {
        if (asked)
            ++*asked;
        return std::unexpected(BridgeError(TolmError(2, "the engine is not running", std::nullopt)));
    };
}

} // namespace tolm::test
