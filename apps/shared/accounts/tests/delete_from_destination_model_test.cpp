// The model that deletes one account's files from one destination, over a
// scripted engine: the typed name, the versions rule, outcomes judged
// complete or not, errors, and losing sight of the job.
#include "accounts/delete_from_destination_model.h"

#include "deletion_script.h"
#include "services/tests/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tolm {
namespace {

using namespace test;
using Phase = DeleteFromDestinationModel::Phase;
using Command = EngineRequest::Command;

// Each test queues the engine's replies in order, builds a model over them, types a name, calls
// deleteFiles and runs the event loop until the phase leaves running. A deletion is a job: the
// first reply starts it and the following ones are the status replies the model polls for, so a
// script has to list them in the order the model asks. The scripted engine also keeps the requests
// it received, which shows what was sent and how often.
const std::string kKind = "delete_from_destination";

// True only means that the phase is no longer running, which also holds for a model that never
// started, so callers check the phase afterwards. False means five seconds passed.
bool settles(const DeleteFromDestinationModel &model)
{
    return QTest::qWaitFor([&] { return model.phase() != Phase::running; }, 5000);
}

DestinationUsage bucket(std::optional<DestinationCaps> caps = std::nullopt, std::string kind = "s3")
{
    return DestinationUsage{.sinkID = 2, .label = "Bucket", .kind = std::move(kind), .files = 4, .bytes = 4000,
                            .caps = std::move(caps)};
}

std::unique_ptr<DeleteFromDestinationModel> makeModel(const ScriptedEngine &engine, DestinationUsage usage = bucket())
{
    return std::make_unique<DeleteFromDestinationModel>(account(), std::move(usage), engine.engine, kQuick);
}

// The ids agree with account(), bucket() and the job in ended(): account 7, sink 2, job 41.
EngineResponse started() { return reply(R"({"kind":"delete_from_destination","job_id":41,"account_id":7,"sink_id":2})"); }

EngineResponse ended(const std::string &outcome) { return statusWith({jobJson(41, kKind, "done", outcome)}); }

TEST(DeleteFromDestinationModel, NothingIsSentUntilTheNameMatches)
{
    ScriptedEngine engine;
    auto model = makeModel(engine);
    model->setTypedName("Someone else");
    EXPECT_FALSE(model->canDelete());
    // Called although canDelete() is false, to show that deleteFiles itself holds back and does
    // not rely on its caller.
    model->deleteFiles();
    EXPECT_EQ(model->phase(), Phase::confirming);
    // Lets the event loop run, so that a request sent asynchronously would have reached the
    // transport before the check.
    QTest::qWait(20);
    EXPECT_TRUE(engine.transport->requests().empty());
}

TEST(DeleteFromDestinationModel, KeepsVersionsByTheCapsOrTheKind)
{
    ScriptedEngine engine;
    // Without caps the kind decides: s3 counts as keeping versions, local does not. With caps the
    // kind no longer matters, so the last two checks pair each kind with the opposite answer.
    EXPECT_TRUE(makeModel(engine, bucket())->keepsVersions());
    EXPECT_FALSE(makeModel(engine, bucket(std::nullopt, "local"))->keepsVersions());
    EXPECT_FALSE(makeModel(engine, bucket(DestinationCaps{.versioning = "disabled"}))->keepsVersions());
    EXPECT_TRUE(makeModel(engine, bucket(DestinationCaps{.versioning = "enabled"}, "local"))->keepsVersions());
}

TEST(DeleteFromDestinationModel, EveryOutcomeFinishesButOnlyAnOkOneWithNothingLeftIsComplete)
{
    // Complete needs both status ok and left 0. The second row has ok with 3 deleted and 1 left,
    // so it is incomplete and logged; the last three also leave files, but their status already
    // tells so and no log line is expected.
    const struct {
        const char *name;
        std::string outcome;
        bool complete;
        bool notesLeftFiles;
    } cases[] = {
        {"all gone", sinkOutcome(2, "ok", 4, 0), true, false},
        {"ok but files left", sinkOutcome(2, "ok", 3, 1), false, true},
        {"partial", sinkOutcome(2, "partial", 2, 2, R"("timeout")"), false, false},
        {"refused", sinkOutcome(2, "refused", 0, 4, R"("object lock")"), false, false},
        {"failed", sinkOutcome(2, "failed", 0, 4, R"("unreachable")"), false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each row, so a line logged for one outcome cannot count for the next.
        test::LogCapture log;
        ScriptedEngine engine;
        // The running reply in the middle makes the model poll a second time before it sees the
        // end.
        engine.answer({started(), statusWith({jobJson(41, kKind, "running")}), ended(c.outcome)});
        auto model = makeModel(engine);
        // Differs from the username in case and by a trailing space; both are ignored in the
        // comparison.
        model->setTypedName("ANN@example.org ");
        model->deleteFiles();
        // Holds before the event loop has run, so the phase changes within deleteFiles itself.
        EXPECT_TRUE(model->busy());
        EXPECT_FALSE(model->complete());
        model->deleteFiles();  // a second tap while running
        ASSERT_TRUE(settles(*model));
        EXPECT_EQ(model->phase(), Phase::finished);
        ASSERT_TRUE(model->outcome());
        EXPECT_EQ(model->outcome()->sinkId, 2);
        EXPECT_EQ(model->complete(), c.complete);
        // Files left behind by an ok deletion are noted in the log, and
        // only those.
        const bool noted = std::ranges::any_of(log.lines("tolm.app"), [](const std::string &line) {
            return line.find("still holds") != std::string::npos;
        });
        EXPECT_EQ(noted, !c.complete && c.notesLeftFiles);
        const auto requests = engine.sent(Command::accountSinkDelete);
        // One request for two calls of deleteFiles: the second was dropped.
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].json->reveal(), R"({"account_id":7,"sink_id":2})");
    }
}

TEST(DeleteFromDestinationModel, RefusalsAndFailedJobsEndAsProblems)
{
    // Three ways to fail: the start is refused, so no job exists; the job starts but ends as
    // failed with an error; the job is done but its result is null, which must not pass for a
    // finished deletion.
    const struct {
        const char *name;
        std::vector<EngineResponse> script;
        SetupProblem::Case problem;
    } cases[] = {
        {"still routed there", {refused(1, "the account uses this destination", "account_on_destination")},
         SetupProblem::accountOnDestination},
        {"failed writing",
         {started(), statusWith({jobJson(41, kKind, "failed", "null", R"({"code":9,"message":"no","reason":null})")})},
         SetupProblem::destinationWriteTest},
        {"done without an outcome", {started(), statusWith({jobJson(41, kKind, "done")})}, SetupProblem::unknown},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedEngine engine;
        for (const auto &r : c.script)
            engine.transport->answer(r);
        auto model = makeModel(engine);
        model->setTypedName("Work");
        model->deleteFiles();
        ASSERT_TRUE(settles(*model));
        EXPECT_EQ(model->phase(), Phase::failed);
        EXPECT_EQ(model->problem(), c.problem);
        EXPECT_FALSE(model->complete());
    }
}

TEST(DeleteFromDestinationModel, AFailedStatusReadIsTriedAgainAndALostJobCanBeCheckedOrResumed)
{
    {
        ScriptedEngine engine;
        // One failed read is within the five tries of kQuick, so the model reads again and finds
        // the end.
        engine.answer({started(), readFailure(), ended(sinkOutcome(2, "ok", 4, 0))});
        auto model = makeModel(engine);
        model->setTypedName("Work");
        model->deleteFiles();
        ASSERT_TRUE(settles(*model));
        EXPECT_EQ(model->phase(), Phase::finished);
        EXPECT_TRUE(model->complete());
    }
    {
        ScriptedEngine engine;
        // Five failed reads in a row use up readTries. The job may still be going on in the
        // engine, hence unseen and not failed.
        engine.answer({started(), readFailure(), readFailure(), readFailure(), readFailure(), readFailure()});
        auto model = makeModel(engine);
        model->setTypedName("Work");
        model->deleteFiles();
        ASSERT_TRUE(settles(*model));
        ASSERT_EQ(model->phase(), Phase::unseen);
        // No started reply is queued here: checkAgain only goes back to reading the status of the
        // job already started.
        engine.answer({ended(sinkOutcome(2, "ok", 4, 0))});
        model->checkAgain();
        ASSERT_TRUE(settles(*model));
        EXPECT_EQ(model->phase(), Phase::finished);
    }
    {
        ScriptedEngine engine;
        // The status can be read but no longer lists job 41, which counts as interrupted, unlike a
        // status that cannot be read.
        engine.answer({started(), statusWith({})});
        auto model = makeModel(engine);
        model->setTypedName("Work");
        model->deleteFiles();
        ASSERT_TRUE(settles(*model));
        ASSERT_EQ(model->phase(), Phase::interrupted);
        // Resuming reads the status first, finds no job there and only then starts the deletion
        // again, which makes two delete requests in all.
        engine.answer({statusWith({}), started(), ended(sinkOutcome(2, "ok", 4, 0))});
        model->resume();
        ASSERT_TRUE(settles(*model));
        EXPECT_EQ(model->phase(), Phase::finished);
        EXPECT_EQ(engine.sent(Command::accountSinkDelete).size(), 2u);
    }
}

} // namespace
} // namespace tolm
