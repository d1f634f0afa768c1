// The backup deletion model over a scripted engine: the typed-name rule,
// the steps before the deletion, the job's outcomes, a held-back deletion
// retried only here, and what happens when the model loses sight of the
// job (a status read that fails now and then, an engine that forgot it).
#include "accounts/delete_backup_model.h"

#include "deletion_script.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>

namespace tolm {
namespace {

using namespace test;
using Phase = DeleteBackupModel::Phase;
using Command = EngineRequest::Command;

// Any phase other than running ends the wait, failures included, so callers check the phase
// themselves. It also returns at once if nothing runs, which is why it is called only after a step
// that has already put the model in running. False means 5 seconds went by.
bool settles(const DeleteBackupModel &model)
{
    return QTest::qWaitFor([&] { return model.phase() != Phase::running; }, 5000);
}

// The model is always for account(), which goes out as account_id 7 in the requests checked below.
// Tests choose only the engine script, the destinations holding files, and the progress reader.
std::unique_ptr<DeleteBackupModel> makeModel(const ScriptedEngine &engine, std::vector<DestinationUsage> holding = {},
                                             JobFollower::ProgressReader progress = {})
{
    return std::make_unique<DeleteBackupModel>(account(), std::move(holding),
                                               DeleteBackupModel::Dependencies{engine.engine, std::move(progress), kQuick});
}

// Confirmed and at the final check.
void toFinalCheck(DeleteBackupModel &model, bool fromDestinations)
{
    // The option has to be set before moving on: touching it at the final check sends the model
    // back to confirming.
    model.setFromDestinations(fromDestinations);
    model.setTypedName(" Work\n");
    model.continueToFinalCheck();
    // A failed ASSERT in a helper leaves only the helper; the calling test goes on and fails at
    // its own checks.
    ASSERT_EQ(model.phase(), Phase::finalCheck);
}

// The engine's answer to a start. Its job id 41 is the one the scripted status replies must carry
// for the model to recognise its job.
EngineResponse started(bool fromDestinations)
{
    return reply(R"({"kind":"delete_backup","job_id":41,"account_id":7,"from_destinations":)" +
                 std::string(fromDestinations ? "true" : "false") + "}");
}

// Typed text and label are both trimmed, and the label must then match letter for letter, whereas
// the user name may differ in case. A part of either is not enough. Blank input matches nothing,
// even where the label is empty too; otherwise an unnamed account would be confirmed without
// typing.
TEST(DeleteBackupModel, TypedNameConfirmsTheExactLabelOrTheUserNameInAnyCase)
{
    const struct {
        const char *typed;
        const char *label;
        const char *username;
        bool matches;
    } cases[] = {
        {" Work \n", "Work", "ann@example.org", true},
        {"work", "Work", "ann@example.org", false},
        {"ANN@EXAMPLE.ORG", "Work", "ann@example.org", true},
        {"ann@example", "Work", "ann@example.org", false},
        {"Wor", "Work", "ann@example.org", false},
        {"", "", "", false},
        {" \t\n", "", "", false},
        {"Work", " Work ", "x", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DeleteBackupModel::matches(c.typed, c.label, c.username), c.matches)
            << '"' << c.typed << "\" for " << c.label << " / " << c.username;
}

// Known caps decide first: versioning other than "disabled", or an object lock, means old versions
// stay. Without caps the kind decides, and only a local folder is taken to keep none. One such
// destination is enough for the whole answer, as the last row shows.
TEST(DeleteBackupModel, DestinationsKeepVersionsByTheirCapsOrTheirKind)
{
    const DestinationCaps disabled{.versioning = "disabled"};
    const DestinationCaps suspended{.versioning = "suspended"};
    // Versioning is disabled here so that the lock alone can make the answer true.
    const DestinationCaps locked{.versioning = "disabled", .objectLock = SinkAdded::ObjectLock{}};
    const auto usage = [](std::string kind, std::optional<DestinationCaps> caps) {
        return DestinationUsage{.sinkID = 1, .label = "D", .kind = std::move(kind), .caps = std::move(caps)};
    };
    const struct {
        const char *name;
        std::vector<DestinationUsage> holding;
        bool keeps;
    } cases[] = {
        {"nothing held", {}, false},
        {"a bucket without caps", {usage("s3", std::nullopt)}, true},
        {"a folder without caps", {usage("local", std::nullopt)}, false},
        {"versioning disabled", {usage("s3", disabled)}, false},
        {"versioning suspended", {usage("s3", suspended)}, true},
        {"an object lock", {usage("s3", locked)}, true},
        {"a folder, then an unknown kind without caps", {usage("local", std::nullopt), usage("sftp", std::nullopt)}, true},
    };
    for (const auto &c : cases) {
        ScriptedEngine engine;
        EXPECT_EQ(makeModel(engine, c.holding)->destinationsKeepVersions(), c.keeps) << c.name;
    }
}

TEST(DeleteBackupModel, TheFinalCheckComesBeforeTheDeletionAndAnyOptionChangeLeavesIt)
{
    ScriptedEngine engine;
    auto model = makeModel(engine);
    QSignalSpy canContinue(model.get(), &DeleteBackupModel::canContinueChanged);
    // Both calls come too early and must do nothing: no name has been typed and the final check
    // has not been reached.
    model->deleteBackup();
    model->continueToFinalCheck();
    EXPECT_EQ(model->phase(), Phase::confirming) << "no name typed";
    model->setTypedName("work");
    EXPECT_FALSE(model->canContinue());
    model->setTypedName("Work");
    EXPECT_TRUE(model->canContinue());
    // "work" left the answer at false, so the signal came only once, when "Work" turned it to
    // true.
    EXPECT_EQ(canContinue.count(), 1);

    model->deleteBackup();
    EXPECT_EQ(model->phase(), Phase::confirming) << "deleting needs the final check";
    model->setFromDestinations(true);
    EXPECT_EQ(model->phase(), Phase::confirming);

    model->continueToFinalCheck();
    ASSERT_EQ(model->phase(), Phase::finalCheck);
    // Even setting the value it already has leaves the final check, so the user has to confirm
    // again after any touch of the option.
    model->setFromDestinations(true);  // the same value
    EXPECT_EQ(model->phase(), Phase::confirming);
    model->continueToFinalCheck();
    model->backToConfirming();
    EXPECT_EQ(model->phase(), Phase::confirming);
    // Walking back and forth between the two steps has sent the engine nothing, not even a status
    // request.
    EXPECT_TRUE(engine.transport->requests().empty());
}

TEST(DeleteBackupModel, FollowsTheJobWithItsDeleteProgressToTheOutcome)
{
    const struct {
        const char *name;
        std::string result;
        Phase end;
    } cases[] = {
        {"complete", deletionReport(true, true, {sinkOutcome(2, "ok", 4, 0)}), Phase::finished},
        {"held back", deletionReport(false, true, {sinkOutcome(2, "refused", 0, 4, R"("object lock")")}),
         Phase::heldBack},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedEngine engine;
        // Answers are used in order: the start, two reads with the job running, then one with it
        // done. The last also lists a finished deletion with id 40 and a finished restore with id
        // 41, so the model has to match both id and kind to find the right report.
        engine.answer({started(true), statusWith({jobJson(41, "delete_backup", "running")}),
                       statusWith({jobJson(41, "delete_backup", "running")}),
                       statusWith({jobJson(40, "delete_backup", "done"), jobJson(41, "restore", "done"),
                                   jobJson(41, "delete_backup", "done", c.result)})});
        // Atomic, so the count holds even if the reader is called from a thread other than the
        // test's.
        std::atomic<int> reads = 0;
        auto model = makeModel(engine, {}, [&reads](std::int64_t account) -> std::optional<ProgressSummary> {
            // Progress is looked up by account, not by the job id 41.
            EXPECT_EQ(account, 7);
            switch (reads++) {
            case 0: return ProgressSummary{.phase = "delete", .done = 2, .total = 9};
            case 1: return ProgressSummary{.phase = "upload", .done = 99, .total = 100};
            default: return std::nullopt;
            }
        });
        std::vector<std::pair<std::int64_t, std::optional<std::int64_t>>> counters;
        // phaseChanged is also what announces new counters while the phase stays at running, so
        // this records each step of the progress and not just the start.
        QObject::connect(model.get(), &DeleteBackupModel::phaseChanged, [&] {
            if (model->phase() == Phase::running)
                counters.emplace_back(model->done(), model->total());
        });
        toFinalCheck(*model, true);
        model->deleteBackup();
        // The model is running as soon as deleteBackup() returns, before any reply. That is what
        // makes the second call below harmless.
        EXPECT_TRUE(model->busy());
        EXPECT_EQ(model->done(), 0);
        // Before the first progress row the total is unknown, which is not the same as 0.
        EXPECT_EQ(model->total(), std::nullopt);
        model->deleteBackup();  // a second tap while running
        ASSERT_TRUE(settles(*model));

        EXPECT_EQ(model->phase(), c.end);
        ASSERT_TRUE(model->report());
        // A deletion held back still brings a report, but one marked incomplete; this flag
        // separates heldBack from finished.
        EXPECT_EQ(model->report()->complete, c.end == Phase::finished);
        const auto requests = engine.sent(Command::accountDeleteBackup);
        ASSERT_EQ(requests.size(), 1u) << "one deletion per model";
        EXPECT_EQ(requests[0].json->reveal(), R"({"account_id":7,"from_destinations":true})");
        // Two reads found the job running and the third found it done, after which the model stops
        // asking.
        EXPECT_EQ(engine.sent(Command::status).size(), 3u);
        // From 0 of unknown, the "delete" row moved the counters; the upload row did not.
        EXPECT_EQ(counters,
                  (std::vector<std::pair<std::int64_t, std::optional<std::int64_t>>>{{0, std::nullopt}, {2, 9}}));
    }
}

TEST(DeleteBackupModel, AHeldBackDeletionIsRetriedOnlyHereWhenAsked)
{
    ScriptedEngine engine;
    // Two rounds of a start followed by one status. The first report has a destination that still
    // holds one file, the second covers this computer only.
    engine.answer({started(true),
                   statusWith({jobJson(41, "delete_backup", "done", deletionReport(false, true, {sinkOutcome(2, "partial", 3, 1)}))}),
                   started(false),
                   statusWith({jobJson(41, "delete_backup", "done", deletionReport(true, false))})});
    auto model = makeModel(engine);
    toFinalCheck(*model, true);
    model->deleteBackup();
    ASSERT_TRUE(settles(*model));
    ASSERT_EQ(model->phase(), Phase::heldBack);

    // Passing true drops the destinations from the request, as the second body shows with
    // from_destinations false. The retry starts straight from heldBack, without another typed name
    // or final check.
    model->retry(true);
    EXPECT_FALSE(model->fromDestinations());
    ASSERT_TRUE(settles(*model));
    EXPECT_EQ(model->phase(), Phase::finished);
    const auto requests = engine.sent(Command::accountDeleteBackup);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].json->reveal(), R"({"account_id":7,"from_destinations":false})");

    model->retry(false);  // nothing to retry once finished
    EXPECT_EQ(model->phase(), Phase::finished);
    EXPECT_EQ(engine.transport->unanswered(), 0u);
}

// The first two rows fail at the start, so there is no job to follow; the others fail once the
// status is read. A reason names the problem more exactly than the code does. A job that ends
// without error or report, even one marked done, is a failure too and gets a fixed text as its
// detail.
TEST(DeleteBackupModel, StartRefusalsAndFailedJobsEndAsProblems)
{
    const struct {
        const char *name;
        std::vector<EngineResponse> script;
        SetupProblem::Case problem;
        const char *detail;
    } cases[] = {
        {"another job runs", {refused(3, "busy")}, SetupProblem::busy, ""},
        {"refused by reason", {refused(1, "account is being deleted", "account_deleting")}, SetupProblem::accountDeleting, ""},
        {"the job failed writing",
         {started(false), statusWith({jobJson(41, "delete_backup", "failed", "null",
                                               R"({"code":9,"message":"bucket said no","reason":null})")})},
         SetupProblem::destinationWriteTest, "bucket said no"},
        {"cancelled without an error", {started(false), statusWith({jobJson(41, "delete_backup", "cancelled")})},
         SetupProblem::unknown, "the job ended without a report"},
        {"done without a report", {started(false), statusWith({jobJson(41, "delete_backup", "done")})},
         SetupProblem::unknown, "the job ended without a report"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedEngine engine;
        for (const auto &r : c.script)
            engine.transport->answer(r);
        auto model = makeModel(engine);
        toFinalCheck(*model, false);
        model->deleteBackup();
        ASSERT_TRUE(settles(*model));
        // No row may end as heldBack or finished: without a report there is no telling what was
        // deleted.
        EXPECT_EQ(model->phase(), Phase::failed);
        EXPECT_EQ(model->problem(), c.problem);
        EXPECT_EQ(model->problemDetail(), QString(c.detail));
    }
}

TEST(DeleteBackupModel, AFailedStatusReadIsTriedAgainBeforeTheModelLosesSightOfTheJob)
{
    const EngineResponse done = statusWith({jobJson(41, "delete_backup", "done", deletionReport(true, false))});
    // One failed read among running ones does not end the deletion.
    {
        ScriptedEngine engine;
        // The failed read sits between a running and a done reply, so the test passes only if the
        // model asks again after it.
        engine.answer({started(false), statusWith({jobJson(41, "delete_backup", "running")}), readFailure(), done});
        auto model = makeModel(engine);
        toFinalCheck(*model, false);
        model->deleteBackup();
        ASSERT_TRUE(settles(*model));
        EXPECT_EQ(model->phase(), Phase::finished);
    }
    // A run of failed reads: the job may go on; checking again finds its end.
    {
        ScriptedEngine engine;
        // Five failures in a row are where the model gives up. It ends as unseen and not as
        // failed, because the job itself has reported nothing.
        engine.answer({started(false), readFailure(), readFailure(), readFailure(), readFailure(), readFailure()});
        auto model = makeModel(engine);
        toFinalCheck(*model, false);
        model->deleteBackup();
        ASSERT_TRUE(settles(*model));
        EXPECT_EQ(model->phase(), Phase::unseen);
        EXPECT_EQ(engine.sent(Command::status).size(), 5u);

        engine.answer({statusWith({jobJson(41, "delete_backup", "running")}), done});
        // The model goes back to running at once and reads the status of the same job 41. It needs
        // only status replies, so the two queued above are enough.
        model->checkAgain();
        EXPECT_EQ(model->phase(), Phase::running);
        ASSERT_TRUE(settles(*model));
        EXPECT_EQ(model->phase(), Phase::finished);
        EXPECT_EQ(engine.sent(Command::accountDeleteBackup).size(), 1u) << "checking again starts nothing";
    }
}

TEST(DeleteBackupModel, AJobTheRestartedEngineForgotIsResumed)
{
    ScriptedEngine engine;
    // This status read succeeds but lists no jobs. That is a different case from unseen, where the
    // reads themselves fail: the engine answers and does not know job 41, so the phase becomes
    // interrupted.
    engine.answer({started(true), statusWith({})});
    auto model = makeModel(engine);
    toFinalCheck(*model, true);
    model->deleteBackup();
    ASSERT_TRUE(settles(*model));
    ASSERT_EQ(model->phase(), Phase::interrupted);

    // Resuming looks for a deletion of the account running again first.
    engine.answer({statusWith({jobJson(40, "backup", "running")}), started(true),
                   statusWith({jobJson(41, "delete_backup", "done", deletionReport(true, true))})});
    // The first status shows only job 40, a backup, which is no deletion to join. So a new one is
    // started, making two start requests in all.
    model->resume();
    ASSERT_TRUE(settles(*model));
    EXPECT_EQ(model->phase(), Phase::finished);
    EXPECT_EQ(engine.sent(Command::accountDeleteBackup).size(), 2u);

    // One that runs already is followed, not started twice.
    ScriptedEngine again;
    again.answer({started(true), statusWith({})});
    auto other = makeModel(again);
    toFinalCheck(*other, true);
    other->deleteBackup();
    ASSERT_TRUE(settles(*other));
    ASSERT_EQ(other->phase(), Phase::interrupted);
    // No start reply is queued this time: the status shows deletion 52 already running, and the
    // model has to take that up.
    again.answer({statusWith({jobJson(52, "delete_backup", "running")}),
                  statusWith({jobJson(52, "delete_backup", "done", deletionReport(true, true))})});
    other->resume();
    ASSERT_TRUE(settles(*other));
    EXPECT_EQ(other->phase(), Phase::finished);
    EXPECT_EQ(again.sent(Command::accountDeleteBackup).size(), 1u);
    // The model has moved from its own job 41 to the one it found; staying with the old id, it
    // would look for a job that the engine no longer lists.
    EXPECT_EQ(other->follower().jobId(), 52);
}

} // namespace
} // namespace tolm
