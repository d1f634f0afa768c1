// The route between the agent and the engine of this process, and the
// in-process transport.
#include "bridge/engine_transport.h"
#include "bridge/tolm_core.h"

#include "engine_start.h"
#include "fake_transport.h"

#include <gtest/gtest.h>

#include <memory>
#include <unordered_set>

namespace tolm {
namespace {

using Command = EngineRequest::Command;

// The four rows are the whole truth table. A busy local engine wins even when the agent answers,
// and an agent that does not answer leaves the local engine as the choice.
TEST(EngineRoute, TheAgentOnlyWhenThisEngineIsIdleAndTheAgentAnswers)
{
    struct Case {
        bool localBusy;
        bool agentAnswers;
        EngineRoute route;
    };
    const Case cases[] = {
        {true, true, EngineRoute::local},
        {true, false, EngineRoute::local},
        {false, true, EngineRoute::agent},
        {false, false, EngineRoute::local},
    };
    for (const auto &c : cases)
        EXPECT_EQ(EngineRoute::choose(c.localBusy, c.agentAnswers), c.route) << c.localBusy << c.agentAnswers;

    // Three insertions with one repeat must leave two entries, which needs the hash and the
    // equality of EngineRoute to agree.
    const std::unordered_set<EngineRoute> routes = {EngineRoute::agent, EngineRoute::local, EngineRoute::agent};
    EXPECT_EQ(routes.size(), 2u);
}

// The shape of the engine status that localBusy reads.
struct Job {
    std::string state;
};
// This type exists only in this test, so localBusy has to accept any status type that offers busy,
// jobs and a state in each job.
struct Status {
    bool busy = false;
    std::vector<Job> jobs;
};

TEST(EngineRoute, LocalBusyWhenFlaggedOrAJobIsExactlyRunning)
{
    struct Case {
        const char *name;
        std::optional<Status> status;
        bool busy;
    };
    // Either sign is enough: the flag, or one running job anywhere in the list. The state is
    // compared exactly, so "Running" and "running " do not count, and no status at all means not
    // busy.
    const Case cases[] = {
        {"no status", std::nullopt, false},
        {"idle, no jobs", Status{false, {}}, false},
        {"idle, a job done", Status{false, {{"done"}}}, false},
        {"idle flag, a job running", Status{false, {{"running"}}}, true},
        {"busy flag, no jobs", Status{true, {}}, true},
        {"a running job after finished ones", Status{false, {{"failed"}, {"cancelled"}, {"running"}}}, true},
        {"state in another case", Status{false, {{"Running"}}}, false},
        {"state with a space", Status{false, {{"running "}}}, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(EngineRoute::localBusy(c.status), c.busy) << c.name;
}

TEST(LocalEngine, BeforeTheEngineStartsStatusAnswersAndJobsNeedIt)
{
    // Must come first: the macro leaves the test when the engine already runs, as the replies
    // expected below hold only before tolm_init.
    TOLM_REQUIRE_ENGINE_NOT_STARTED();
    const std::shared_ptr<EngineTransport> transport = std::make_shared<LocalEngine>();

    // Status is answered with code 0 even now; the engine's state is told by initialized inside
    // the json.
    const EngineResponse status = transport->perform(EngineRequest(Command::status));
    ASSERT_EQ(status.code, 0);
    ASSERT_TRUE(status.json.has_value());
    EXPECT_FALSE(nlohmann::json::parse(status.json->reveal()).at("initialized").get<bool>());

    const EngineResponse run = transport->perform(EngineRequest(Command::runNow, 7));
    EXPECT_EQ(run.code, 2);
    // A missing message is replaced by "error 2" and so fails as well: the reply has to carry a
    // message of its own.
    EXPECT_NE(run.message.value_or("error 2"), "error 2");
}

TEST(LocalEngine, AnswersLikeTheDispatch)
{
    LocalEngine local;
    // The transport must add nothing of its own: its reply equals the one from calling the core
    // directly.
    EXPECT_EQ(local.perform(EngineRequest(Command::restart)), TolmCore::performNow(EngineRequest(Command::restart)));
}

TEST(FakeTransport, AnswersFromItsScriptOnThePoolAndKeepsTheRequests)
{
    // The script holds one reply per request, handed out in order.
    auto fake = std::make_shared<test::FakeTransport>(
        std::vector<EngineResponse>{EngineResponse::ok(std::nullopt), EngineResponse{4, "gone", std::nullopt, std::nullopt}});
    const std::shared_ptr<EngineTransport> transport = fake;
    // The lambda holds its own shared pointer, keeping the transport alive for the work on the
    // pool. The first result is taken before the second request goes out, which fixes the order of
    // replies and recorded requests.
    auto first = TolmCore::offThread([transport] { return transport->perform(EngineRequest(Command::cancel, 3)); });
    EXPECT_TRUE(first.result().isOK());
    auto second = TolmCore::offThread([transport] { return transport->perform(EngineRequest(Command::sinkRemove, 8)); });
    EXPECT_EQ(second.result().code, 4);
    ASSERT_EQ(fake->requests().size(), 2u);
    EXPECT_EQ(fake->requests()[0], EngineRequest(Command::cancel, 3));
    EXPECT_EQ(fake->requests()[1], EngineRequest(Command::sinkRemove, 8));
    EXPECT_EQ(fake->unanswered(), 0u);
}

} // namespace
} // namespace tolm
