// The in-process dispatch of one command to one export: the refusals made
// before any export is called, and the engine's own answers carried
// unchanged, against the real engine.
#include "bridge/tolm_core.h"

#include "engine_start.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace tolm {
namespace {

using Command = EngineRequest::Command;

// Builds the exact response a refusal must equal. The last two fields are empty, so comparing
// whole responses also fails when a refusal carries a reason or a record besides its code and
// message.
EngineResponse refused(std::int32_t code, std::string message)
{
    return EngineResponse{code, std::move(message), std::nullopt, std::nullopt};
}

// Refusals need no engine. They are checked before tolm_init, where any
// export that did get called would answer code 2 and leave a last error.
TEST(Dispatch, RefusesIncompleteAndAgentCommandsWithoutCallingTheEngine)
{
    // The check at the end reads engine state that belongs to the whole process, so this test has
    // to run before any fixture test has started the engine.
    TOLM_REQUIRE_ENGINE_NOT_STARTED();
    // Code 1 marks a command that lacks what it needs, code 10 one that belongs to the agent. Some
    // rows carry the wrong part on purpose: sink_add has a path and a bookmark but no record,
    // account_remove has an id inside its record but none beside it, and notifications is refused
    // although both id and record are there.
    const std::pair<EngineRequest, EngineResponse> cases[] = {
        {EngineRequest(Command::accountAdd), refused(1, "account_add needs json")},
        {EngineRequest(Command::accountUpdate, 3), refused(1, "account_update needs json")},
        {EngineRequest(Command::accountReauth), refused(1, "account_reauth needs json")},
        {EngineRequest(Command::oauthBegin), refused(1, "oauth_begin needs json")},
        {EngineRequest(Command::sinkAdd, std::nullopt, std::nullopt, "/tmp", QByteArray("b")),
         refused(1, "sink_add needs json")},
        {EngineRequest(Command::sinkUpdate), refused(1, "sink_update needs json")},
        {EngineRequest(Command::restore), refused(1, "restore needs json")},
        {EngineRequest(Command::accountDeleteBackup), refused(1, "account_delete_backup needs json")},
        {EngineRequest(Command::accountSinkDelete), refused(1, "account_sink_delete needs json")},
        {EngineRequest(Command::importMbox), refused(1, "import needs json")},
        {EngineRequest(Command::verify), refused(1, "verify needs json")},
        {EngineRequest(Command::keyConfirmRecovery), refused(1, "key_confirm_recovery needs json")},
        {EngineRequest(Command::accountRemove), refused(1, "account_remove needs an id")},
        {EngineRequest(Command::accountRemove, std::nullopt, SecretText(R"({"account_id":3})")),
         refused(1, "account_remove needs an id")},
        {EngineRequest(Command::sinkRemove), refused(1, "sink_remove needs an id")},
        {EngineRequest(Command::ping), refused(10, "ping is handled by the agent")},
        {EngineRequest(Command::notifications, 1, SecretText("{}")),
         refused(10, "notifications is handled by the agent")},
        {EngineRequest(Command::restart), refused(10, "restart is handled by the agent")},
    };
    for (const auto &[request, expected] : cases)
        EXPECT_EQ(TolmCore::performNow(request), expected) << request.logDescription();

    // Equal replies alone would not show that the engine was left out. A null last_error does,
    // because an export called at this point would have recorded its failure there.
    const auto status = test::engineStatus();
    EXPECT_TRUE(status.at("last_error").is_null()) << status.dump();
}

TEST(Dispatch, BeforeTheEngineStartsOnlyStatusAnswers)
{
    TOLM_REQUIRE_ENGINE_NOT_STARTED();
    // Status is the one command here that must succeed without tolm_init, since callers learn from
    // it whether the engine was started.
    const EngineResponse status = TolmCore::performNow(EngineRequest(Command::status));
    ASSERT_EQ(status.code, 0);
    ASSERT_TRUE(status.json.has_value());
    const auto record = nlohmann::json::parse(status.json->reveal());
    EXPECT_FALSE(record.at("initialized").get<bool>());

    // A record call carries the envelope, a status call the last error.
    for (const auto command : {Command::keyStatus, Command::keyCreate, Command::runNow, Command::cancel}) {
        const EngineResponse reply = TolmCore::performNow(EngineRequest(command));
        EXPECT_EQ(reply.code, 2) << EngineRequest::wireName(command);
        // The fallback equals the bare text, so this one comparison fails both for a missing
        // message and for a message that only repeats the code.
        EXPECT_NE(reply.message.value_or("error 2"), "error 2") << EngineRequest::wireName(command);
        EXPECT_FALSE(reply.json.has_value());
    }
}

class DispatchEngine : public testing::Test {
protected:
    // A fatal failure inside startEngine() only leaves that function. The wrapper turns it into a
    // failure of SetUp, and then GoogleTest skips the test body instead of running it without an
    // engine.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(test::startEngine()); }
};

TEST_F(DispatchEngine, CancelWithoutAJobCarriesTheEnginesMessage)
{
    // A missing id and the id 0 must mean the same thing to cancel, so both forms expect the same
    // answer.
    for (const auto &request : {EngineRequest(Command::cancel), EngineRequest(Command::cancel, 0)}) {
        const EngineResponse reply = TolmCore::performNow(request);
        EXPECT_EQ(reply.code, 4);
        EXPECT_EQ(reply.message, "no job is running");
        EXPECT_FALSE(reply.json.has_value());
    }
}

TEST_F(DispatchEngine, RunNowWithoutAnIdBacksUpEveryAccount)
{
    const EngineResponse started = TolmCore::performNow(EngineRequest(Command::runNow));
    ASSERT_EQ(started.code, 0) << started.message.value_or("");
    EXPECT_FALSE(started.json.has_value());
    const auto status = test::engineStatus();
    // This has to be an ASSERT: back() on an empty array is undefined, so the test must end here
    // when no job was listed.
    ASSERT_FALSE(status.at("jobs").empty()) << status.dump();
    const auto &job = status.at("jobs").back();
    EXPECT_EQ(job.at("kind"), "backup") << status.dump();
    // No id was sent, and the job shows account 0, the value that stands for all accounts.
    EXPECT_EQ(job.at("account_id"), 0) << status.dump();

    // Let the job end before the process does (it has no accounts to read).
    for (int poll = 0; poll < 200 && test::engineStatus().at("busy").get<bool>(); ++poll)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

TEST_F(DispatchEngine, RecordsReachTheEngineWhichJudgesThem)
{
    // An empty object is enough to pass the bridge's own check, which asks only that a record is
    // present.
    const EngineResponse import =
        TolmCore::performNow(EngineRequest(Command::importMbox, std::nullopt, SecretText("{}")));
    EXPECT_EQ(import.code, 1);
    // The bridge's refusal has code 1 too, so the code cannot tell who answered. Its text, "import
    // needs json", does not contain "paths"; the engine's complaint about the missing key does.
    EXPECT_NE(import.message.value_or("").find("paths"), std::string::npos) << import.message.value_or("");
    EXPECT_FALSE(import.json.has_value());

    const EngineResponse update =
        TolmCore::performNow(EngineRequest(Command::accountUpdate, std::nullopt, SecretText("{\"nonsense\":1}")));
    EXPECT_EQ(update.code, 1);
    EXPECT_NE(update.message.value_or("error 1"), "error 1");
}

TEST_F(DispatchEngine, RemovalsSendTheIdAndIgnoreAnyRecord)
{
    // The record is not even JSON. Code 4, not found, shows that the engine looked up id 999 and
    // that nothing tried to parse the text, which would have ended in another error.
    for (const auto command : {Command::accountRemove, Command::sinkRemove}) {
        const EngineResponse reply =
            TolmCore::performNow(EngineRequest(command, 999, SecretText("this is not looked at")));
        EXPECT_EQ(reply.code, 4) << EngineRequest::wireName(command);
        EXPECT_NE(reply.message.value_or("error 4"), "error 4");
    }
}

TEST_F(DispatchEngine, RecordRepliesComeBackAsTheirText)
{
    const EngineResponse keys = TolmCore::performNow(EngineRequest(Command::keyStatus));
    ASSERT_EQ(keys.code, 0) << keys.message.value_or("");
    ASSERT_TRUE(keys.json.has_value());
    // The reply is parsed only here in the test; the dispatch hands over the engine's text as it
    // came.
    EXPECT_TRUE(nlohmann::json::parse(keys.json->reveal()).contains("ready")) << keys.json->reveal();
}

TEST_F(DispatchEngine, PerformRunsTheDispatchOnThePool)
{
    // Both calls are started before either result is read, and result() waits for its own call.
    // One is refused by the bridge and one is answered by the engine, so both ways through the
    // dispatch are seen from the pool.
    auto ping = TolmCore::perform(EngineRequest(Command::ping));
    auto cancel = TolmCore::perform(EngineRequest(Command::cancel));
    EXPECT_EQ(ping.result(), refused(10, "ping is handled by the agent"));
    EXPECT_EQ(cancel.result().code, 4);
}

} // namespace
} // namespace tolm
