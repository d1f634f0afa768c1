// The restore model over a scripted engine: the plan's checks, the dry run,
// the restore with its progress and ledger entry, the ways a restore ends
// (stopped, aborted, job gone, status unreadable), continuing a restore the
// engine still runs, and the accounts a restore may go into.
#include "restore/restore_model.h"

#include "bridge/json_io.h"
#include "command_transport.h"
#include "index/dashboard.h"
#include "restore_settings.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <numeric>
#include <mutex>

namespace tolm {
namespace {

using namespace std::chrono_literals;
using Command = EngineRequest::Command;
using Kind = RestoreModel::PhaseKind;
using test::statusJob;
using test::statusReply;

// The account the plans restore from. The replies of started() carry the same number as a literal
// 4, so the two must change together.
constexpr std::int64_t kAccount = 4;

// Encodes a report as the result of a scripted job, so that a test can compare the model's report
// with the value it put in.
std::string reportJson(const RestoreReport &report)
{
    return encodeRecord(report)->reveal();
}

// One folder with id 1 and the target "Back", matching plan(). The planned count is what a later
// restore shows as its total.
RestoreReport report(std::int64_t planned, std::int64_t appended, std::int64_t failed = 0, bool aborted = false)
{
    return RestoreReport{.toFolder = "Back",
                         .folders = {{.folderId = 1, .planned = planned, .appended = appended, .failed = failed}},
                         .aborted = aborted};
}

// The answer to a restore request. The job id in it is the one the following status replies must
// list, or the model takes the job for gone.
EngineResponse started(std::int64_t job, bool dryRun)
{
    return EngineResponse::ok(SecretText(R"({"job_id":)" + std::to_string(job) + R"(,"account_id":4,"to_folder":"Back","dry_run":)" +
                                         (dryRun ? "true" : "false") + "}"));
}

// Puts a finished backup of the same account, numbered one lower, before the restore. For job 32
// that is job 31, so a model that took the first job or went by the account alone would read the
// wrong state.
EngineResponse restoreJob(std::int64_t job, const std::string &state, const std::string &result = "null",
                          const std::string &error = "null")
{
    return statusReply({statusJob(job - 1, "backup", kAccount, "done"), statusJob(job, "restore", kAccount, state, result, error)});
}

// The plain valid plan that tests start from: one folder as scope and a target folder, with no
// account to restore into.
RestorePlan plan()
{
    return RestorePlan{.accountID = kAccount, .scope = RestorePlan::Scope::folders({1}), .toFolder = "Back"};
}

// Holds what a model depends on. The settings stand before the ledger because the ledger is built
// from them, and the fixture must outlive its models because the progress callback keeps a pointer
// to it.
struct Fixture {
    std::shared_ptr<test::CommandTransport> transport = std::make_shared<test::CommandTransport>();
    test::TempSettings settings;
    RestoreLedger ledger{settings.settings};
    // Guards progressRow, which the callback in deps() reads while a test may set it.
    std::mutex progressMutex;
    std::optional<ProgressSummary> progressRow;

    // Polls and retries without pause to keep the tests quick. The three read tries are the number
    // that the test of an unreadable status scripts as failures.
    RestoreModel::Dependencies deps()
    {
        return RestoreModel::Dependencies{
            .engine = test::engineOf(transport),
            .progress = [this](std::int64_t account) -> std::optional<ProgressSummary> {
                // Progress must be asked for under the account being restored from, whichever
                // account the letters go into.
                EXPECT_EQ(account, kAccount);
                std::lock_guard lock(progressMutex);
                return progressRow;
            },
            .timing = {.pollInterval = 0ms, .readTries = 3, .retryPause = 0ms},
            .ledger = ledger,
        };
    }

    // By default the plan belongs to a server account that is not Gmail. Setting offline makes it
    // an imported archive, for which the destinations matter.
    std::unique_ptr<RestoreModel> model(RestorePlan p = plan(), bool isGmail = false, bool offline = false,
                                        std::vector<RestoreDestinationAccount> destinations = {})
    {
        return std::make_unique<RestoreModel>(std::move(p), isGmail, offline, std::move(destinations), deps());
    }
};

// Runs the event loop while it waits, which lets the model receive the engine's answers. Gives
// false when the model is still busy after ten seconds, so callers assert on it.
bool settles(const RestoreModel &model)
{
    return QTest::qWaitFor([&] { return !model.busy(); }, 10000);
}

TEST(RestoreModel, AnImportedArchiveGoesIntoItsOnlyPossibleAccount)
{
    const RestoreDestinationAccount a{1, "A", "a@x", false}, b{2, "B", "b@x", true};
    struct Case {
        const char *name;
        bool offline;
        std::vector<RestoreDestinationAccount> destinations;
        std::optional<std::int64_t> into;
    };
    // A target is filled in for an archive with exactly one choice. With two, the choice stays
    // open, and a server account gets none even though one is offered.
    const Case cases[] = {
        {"offline, one account", true, {b}, 2},
        {"offline, two accounts", true, {a, b}, std::nullopt},
        {"offline, none", true, {}, std::nullopt},
        {"server account", false, {b}, std::nullopt},
    };
    for (const auto &c : cases) {
        Fixture f;
        auto model = f.model(plan(), false, c.offline, c.destinations);
        EXPECT_EQ(model->plan().intoAccountID, c.into) << c.name;
        EXPECT_EQ(model->phaseKind(), Kind::editing) << c.name;
    }
}

TEST(RestoreModel, APendingRestoreReplacesThePlanAndStartsInterrupted)
{
    Fixture f;
    RestorePlan pending = plan();
    pending.toFolder = "Earlier";
    // Saved before the model is made, because the constructor is where the pending entry replaces
    // the plan passed in.
    f.ledger.save(pending);
    auto model = f.model();
    EXPECT_EQ(model->plan(), pending);
    EXPECT_EQ(model->phase(), RestoreModel::Phase::interrupted());
    // A changed plan goes back to editing.
    QSignalSpy planSignals(model.get(), &RestoreModel::planChanged);
    // Setting the plan the model already has must be without effect. A signal here would tell
    // listeners of a change that did not happen.
    model->setPlan(pending);
    EXPECT_EQ(planSignals.count(), 0) << "an equal plan notifies nobody";
    // This plan differs in its folder, "Back" instead of "Earlier", which is enough to leave the
    // interrupted phase.
    model->setPlan(plan());
    EXPECT_EQ(model->phaseKind(), Kind::editing);
}

TEST(RestoreModel, CanCheckNeedsAFolderAUsableScopeAndATargetForAnArchive)
{
    // Makes the ids 1 to count, or an empty list for 0.
    auto ids = [](std::size_t count) {
        std::vector<std::int64_t> list(count);
        std::iota(list.begin(), list.end(), 1);
        return list;
    };
    struct Case {
        const char *name;
        RestorePlan plan;
        bool offline;
        bool canCheck;
    };
    RestorePlan blank = plan();
    blank.toFolder = "  ";
    RestorePlan into = plan();
    into.intoAccountID = 9;
    // The message counts stand on both sides of the limits: 1 and 10,000 pass, 0 and 10,001 do
    // not. A scope without folders is usable, unlike an empty list of messages, and a name of two
    // spaces counts as blank.
    const Case cases[] = {
        {"folders", plan(), false, true},
        {"no folders at all", RestorePlan{.accountID = kAccount, .toFolder = "Back"}, false, true},
        {"blank folder name", blank, false, false},
        {"0 messages", RestorePlan{.accountID = 4, .scope = RestorePlan::Scope::messages({}), .toFolder = "B"}, false, false},
        {"1 message", RestorePlan{.accountID = 4, .scope = RestorePlan::Scope::messages(ids(1)), .toFolder = "B"}, false, true},
        {"10,000 messages", RestorePlan{.accountID = 4, .scope = RestorePlan::Scope::messages(ids(10'000)), .toFolder = "B"},
         false, true},
        {"10,001 messages", RestorePlan{.accountID = 4, .scope = RestorePlan::Scope::messages(ids(10'001)), .toFolder = "B"},
         false, false},
        {"archive without a target", plan(), true, false},
        {"archive with a target", into, true, true},
    };
    for (const auto &c : cases) {
        Fixture f;
        // The model is a temporary that ends with this statement, before its fixture does.
        EXPECT_EQ(f.model(c.plan, false, c.offline)->canCheck(), c.canCheck) << c.name;
    }
}

TEST(RestoreModel, ADryRunReportsWhatTheRestoreWouldAdd)
{
    // Five letters are planned in both rounds. With 0 to append there is nothing to restore, with
    // 2 there is, so the planned count alone must not allow a restore.
    for (const std::int64_t appended : {0, 2}) {
        Fixture f;
        f.transport->answer(Command::restore, started(31, true));
        // A running reply first makes the model poll a second time before it sees the report.
        f.transport->answer(Command::status, restoreJob(31, "running"));
        f.transport->answer(Command::status, restoreJob(31, "done", reportJson(report(5, appended))));
        auto model = f.model();
        model->check();
        // The phase changes inside check() itself, before the event loop has delivered an answer.
        EXPECT_EQ(model->phaseKind(), Kind::checking);
        ASSERT_TRUE(settles(*model));
        EXPECT_EQ(model->phase(), RestoreModel::Phase::checked(report(5, appended)));
        EXPECT_EQ(model->canRestore(), appended > 0);
        EXPECT_FALSE(model->problem().has_value());
        EXPECT_TRUE(f.ledger.accounts().empty()) << "a dry run never touches the ledger";
        const auto sent = nlohmann::json::parse(f.transport->requests(Command::restore).at(0).json->reveal());
        EXPECT_EQ(sent.at("dry_run"), true);
    }
}

TEST(RestoreModel, ADryRunThatFailsGoesBackToEditingWithTheJobsError)
{
    Fixture f;
    f.transport->answer(Command::restore, started(31, true));
    // The job was started and failed later, so the error comes from the job's own entry in the
    // status and must reach problem() with its code, message and reason.
    f.transport->answer(Command::status,
                        restoreJob(31, "failed", "null", R"({"code":6,"message":"no route","reason":"offline"})"));
    auto model = f.model();
    model->check();
    ASSERT_TRUE(settles(*model));
    EXPECT_EQ(model->phaseKind(), Kind::editing);
    EXPECT_EQ(model->problem(), TolmError(6, "no route", "offline"));
}

TEST(RestoreModel, ARefusedStartKeepsTheEnginesError)
{
    Fixture f;
    // Two refusals are scripted, one for the check and one for the restore below, since each start
    // takes one reply from the queue.
    f.transport->answer(Command::restore, EngineResponse::failure(TolmError(3, "a job runs", std::nullopt)));
    f.transport->answer(Command::restore, EngineResponse::failure(TolmError(3, "a job runs", std::nullopt)));
    auto model = f.model();
    model->check();
    ASSERT_TRUE(settles(*model));
    EXPECT_EQ(model->phaseKind(), Kind::editing);
    EXPECT_EQ(model->problem(), TolmError(3, "a job runs", std::nullopt));

    model->restore(true);
    ASSERT_TRUE(settles(*model));
    // The refused check went back to editing, but a refused restore counts as interrupted, since
    // its ledger entry lets it be continued.
    EXPECT_EQ(model->phase(), RestoreModel::Phase::interrupted());
    EXPECT_EQ(model->problem(), TolmError(3, "a job runs", std::nullopt));
    EXPECT_EQ(f.ledger.pending(kAccount), plan()) << "the entry was written before the start";
}

TEST(RestoreModel, ARestoreFromTheCheckShowsProgressAgainstThePlannedTotal)
{
    struct Case {
        std::optional<std::int64_t> rowTotal;
        std::optional<std::int64_t> shownTotal;
    };
    // The check planned 80 letters. The larger of that and the row's total is shown: 50 gives 80,
    // 120 gives 120, and a row without a total gives 80.
    for (const auto &c : {Case{50, 80}, Case{120, 120}, Case{std::nullopt, 80}}) {
        Fixture f;
        f.transport->answer(Command::restore, started(31, true));
        f.transport->answer(Command::status, restoreJob(31, "done", reportJson(report(80, 80))));
        f.transport->answer(Command::restore, started(32, false));
        // Without this running reply the job would be done at the first poll, and no progress with
        // 12 letters would need to be shown.
        f.transport->answer(Command::status, restoreJob(32, "running"));
        f.transport->answer(Command::status, restoreJob(32, "done", reportJson(report(80, 80))));
        auto model = f.model();
        model->check();
        ASSERT_TRUE(settles(*model));
        ASSERT_EQ(model->phaseKind(), Kind::checked);
        {
            std::lock_guard lock(f.progressMutex);
            // Set after the check has settled, so the row can only belong to the restore that
            // follows.
            f.progressRow = ProgressSummary{"restore", 12, c.rowTotal, "now"};
        }
        std::vector<RestoreModel::Phase> phases;
        // Records the phase at every signal, because the running phases are gone by the time the
        // model settles.
        QObject::connect(model.get(), &RestoreModel::phaseChanged, [&] { phases.push_back(model->phase()); });
        model->restore(false);
        ASSERT_TRUE(settles(*model));
        // A lower bound, not an exact count: the start, the progress and the end must be there,
        // and more signals are allowed.
        ASSERT_GE(phases.size(), 3u);
        EXPECT_EQ(phases[0], RestoreModel::Phase::running(0, 80));
        EXPECT_EQ(phases[1], RestoreModel::Phase::running(12, c.shownTotal));
        EXPECT_EQ(model->phase(), RestoreModel::Phase::finished(report(80, 80)));
        EXPECT_EQ(f.ledger.pending(kAccount), std::nullopt) << "a finished restore leaves no entry";
    }
}

TEST(RestoreModel, ARestoreFromEditingHasNoTotal)
{
    Fixture f;
    f.transport->answer(Command::restore, started(32, false));
    f.transport->answer(Command::status, restoreJob(32, "done", reportJson(report(3, 3))));
    auto model = f.model();
    model->restore(false);
    // No check came before, so there is no planned count to use as a total.
    EXPECT_EQ(model->phase(), RestoreModel::Phase::running(0, std::nullopt));
    // Read while the restore is still under way: the entry has to exist before the end is known,
    // or a relaunch would find nothing to continue.
    EXPECT_EQ(f.ledger.pending(kAccount), plan());
    ASSERT_TRUE(settles(*model));
    EXPECT_EQ(model->phaseKind(), Kind::finished);
    const auto sent = nlohmann::json::parse(f.transport->requests(Command::restore).at(0).json->reveal());
    EXPECT_EQ(sent.at("dry_run"), false);
}

TEST(RestoreModel, ARestoreIntoGmailThatMayDuplicateWaitsForConfirmation)
{
    Fixture f;
    f.transport->answer(Command::restore, started(32, false));
    f.transport->answer(Command::status, restoreJob(32, "done", reportJson(report(3, 3))));
    RestorePlan p = plan();
    // Letters still on the server may then be added a second time, which on a Gmail account is
    // what makes the model ask.
    p.includeStillOnServer = true;
    auto model = f.model(p, true);
    EXPECT_TRUE(model->needsConfirmation());
    // The argument says whether the person has confirmed. With false the model stays in editing
    // and sends nothing, so the scripted start is left for the confirmed call.
    model->restore(false);
    EXPECT_EQ(model->phaseKind(), Kind::editing);
    EXPECT_TRUE(f.transport->requests().empty());
    model->restore(true);
    ASSERT_TRUE(settles(*model));
    EXPECT_EQ(model->phaseKind(), Kind::finished);

    // An archive asks when the account it goes into is a Gmail account.
    Fixture g;
    // The one Gmail account offered becomes the target by itself. The plan leaves
    // includeStillOnServer alone, so here the target is what calls for confirmation.
    auto archive = g.model(plan(), false, true, {{7, "G", "g@gmail.com", true}});
    EXPECT_TRUE(archive->destinationIsGmail());
    EXPECT_TRUE(archive->needsConfirmation());
}

TEST(RestoreModel, AnAbortedRestoreKeepsItsEntryAndForgetRemovesIt)
{
    Fixture f;
    f.transport->answer(Command::restore, started(32, false));
    // The job's state is "done" although its report says aborted after 2 of 5 letters. The model
    // has to go by the report and not call this finished.
    f.transport->answer(Command::status, restoreJob(32, "done", reportJson(report(5, 2, 0, true))));
    auto model = f.model();
    model->restore(true);
    ASSERT_TRUE(settles(*model));
    EXPECT_EQ(model->phase(), RestoreModel::Phase::interrupted(report(5, 2, 0, true)));
    EXPECT_EQ(f.ledger.pending(kAccount), plan());
    model->forget();
    EXPECT_EQ(model->phaseKind(), Kind::editing);
    EXPECT_EQ(f.ledger.pending(kAccount), std::nullopt);
}

// Forget while a restore runs, and while one is still being started: what
// the engine answers afterwards no longer reaches the model.
TEST(RestoreModel, ForgetLetsGoOfTheRunningRestoreAndOfAStartOnItsWay)
{
    // In the second round forget() follows restore() with no event loop between them, so the
    // answer to the start cannot have been handled yet.
    for (const bool following : {true, false}) {
        SCOPED_TRACE(following ? "following the job" : "start on its way");
        Fixture f;
        f.transport->answer(Command::restore, started(32, false));
        // The transport repeats this reply for as long as no newer one is queued, which keeps the
        // job running until the test ends it.
        f.transport->answer(Command::status, restoreJob(32, "running"));
        auto model = f.model();
        model->restore(true);
        if (following) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !f.transport->requests(Command::status).empty(); }, 5000));
        }
        model->forget();
        EXPECT_EQ(model->phaseKind(), Kind::editing);
        EXPECT_EQ(f.ledger.pending(kAccount), std::nullopt);
        const std::size_t polls = f.transport->requests(Command::status).size();

        // The restore ends in the engine: a model still following it would
        // show it finished.
        f.transport->answer(Command::status, restoreJob(32, "done", reportJson(report(3, 3))));
        QTest::qWait(200);
        EXPECT_EQ(model->phaseKind(), Kind::editing);
        // A read sent before forget() may still arrive and be counted, hence the one extra.
        EXPECT_LE(f.transport->requests(Command::status).size(), polls + 1) << "at most the read in flight";
        EXPECT_EQ(f.ledger.pending(kAccount), std::nullopt);
    }
}

TEST(RestoreModel, AJobTheStatusNoLongerListsInterruptsWithoutAReport)
{
    Fixture f;
    f.transport->answer(Command::restore, started(32, false));
    f.transport->answer(Command::status, restoreJob(32, "running"));
    // The job was seen running and is then missing from an empty list. Its outcome is unknown, so
    // the model reports a problem and keeps the entry.
    f.transport->answer(Command::status, statusReply({}));
    auto model = f.model();
    model->restore(true);
    ASSERT_TRUE(settles(*model));
    EXPECT_EQ(model->phase(), RestoreModel::Phase::interrupted());
    EXPECT_EQ(model->problem(), TolmError(12, "the job ended without a report", std::nullopt));
    EXPECT_EQ(f.ledger.pending(kAccount), plan());
}

// One lost status read (the agent restarting, a refused socket) is read
// again instead of ending the restore.
TEST(RestoreModel, OneFailedStatusReadDoesNotEndTheRestore)
{
    Fixture f;
    f.transport->answer(Command::restore, started(32, false));
    f.transport->answer(Command::status, restoreJob(32, "running"));
    // One failure stays below the three tries of deps(), and the next read brings the finished
    // job.
    f.transport->answer(Command::status, test::failedRead());
    f.transport->answer(Command::status, restoreJob(32, "done", reportJson(report(3, 3))));
    auto model = f.model();
    model->restore(true);
    ASSERT_TRUE(settles(*model));
    EXPECT_EQ(model->phase(), RestoreModel::Phase::finished(report(3, 3)));
    EXPECT_FALSE(model->problem().has_value());
    EXPECT_EQ(f.ledger.pending(kAccount), std::nullopt);
}

TEST(RestoreModel, AStatusThatStaysUnreadableInterruptsAndKeepsTheEntry)
{
    Fixture f;
    f.transport->answer(Command::restore, started(32, false));
    // Three failures in a row use up the tries. The start had succeeded, so the restore may still
    // run in the engine, which is why the entry is kept.
    for (int i = 0; i < 3; ++i)
        f.transport->answer(Command::status, test::failedRead());
    auto model = f.model();
    model->restore(true);
    ASSERT_TRUE(settles(*model));
    EXPECT_EQ(model->phase(), RestoreModel::Phase::interrupted());
    ASSERT_TRUE(model->problem().has_value());
    EXPECT_EQ(model->problem()->rawCode(), 12);
    EXPECT_EQ(f.ledger.pending(kAccount), plan());
}

// Continuing after a lost sight, or after a relaunch, while the engine still
// runs the restore follows that job: a second restore would be refused as
// busy.
TEST(RestoreModel, ResumeFollowsARestoreTheEngineStillRuns)
{
    Fixture f;
    f.ledger.save(plan());
    // Job 70 is a running restore too, but of account 9. The model must choose by account and
    // follow 77.
    f.transport->answer(Command::status, statusReply({statusJob(70, "restore", 9, "running"),
                                                      statusJob(77, "restore", kAccount, "running")}));
    // The reply above answers the search for a running restore. This one and the next answer the
    // polls of the job found.
    f.transport->answer(Command::status, restoreJob(77, "running"));
    f.transport->answer(Command::status, restoreJob(77, "done", reportJson(report(4, 4))));
    auto model = f.model();
    ASSERT_EQ(model->phaseKind(), Kind::interrupted);
    model->resume();
    ASSERT_TRUE(settles(*model));
    EXPECT_EQ(model->phase(), RestoreModel::Phase::finished(report(4, 4)));
    EXPECT_TRUE(f.transport->requests(Command::restore).empty()) << "no second restore was asked for";
    EXPECT_EQ(f.ledger.pending(kAccount), std::nullopt);
}

TEST(RestoreModel, ResumeStartsTheRestoreAgainWhenNoneRuns)
{
    Fixture f;
    f.ledger.save(plan());
    // A restore of this account is listed, but it is done. It must not be followed, and a new one
    // is started as job 78.
    f.transport->answer(Command::status, statusReply({statusJob(70, "restore", kAccount, "done")}));
    f.transport->answer(Command::restore, started(78, false));
    f.transport->answer(Command::status, restoreJob(78, "done", reportJson(report(4, 4))));
    auto model = f.model();
    model->resume();
    ASSERT_TRUE(settles(*model));
    EXPECT_EQ(model->phaseKind(), Kind::finished);
    ASSERT_EQ(f.transport->requests(Command::restore).size(), 1u);
    // The request must be the one the saved plan makes for a real run, so continuing repeats the
    // same restore and not a dry run.
    EXPECT_EQ(f.transport->requests(Command::restore)[0].json->reveal(), encodeRecord(plan().request(false))->reveal());
}

TEST(RestoreModel, StoppingEndsTheRestoreWithoutAProblem)
{
    Fixture f;
    f.transport->answer(Command::restore, started(32, false));
    f.transport->answer(Command::status, restoreJob(32, "running"));
    auto model = f.model();
    model->restore(true);
    // Waits until the job is being polled, so that the stop meets a restore that is known to run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.transport->requests(Command::status).empty(); }, 5000));
    model->cancel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.transport->requests(Command::cancel).empty(); }, 5000));
    // The stop names the account, 4, and not the job, 32.
    EXPECT_EQ(f.transport->requests(Command::cancel)[0].id, kAccount);
    EXPECT_EQ(model->phaseKind(), Kind::running) << "the phase follows the job";
    // Queued after the stop was seen. Until then the running reply repeats, which is what lets the
    // check above find the phase unchanged. The error in this reply only says that the job was
    // cancelled, so the model must not show it as a problem.
    f.transport->answer(Command::status,
                        restoreJob(32, "cancelled", "null", R"({"code":12,"message":"cancelled","reason":null})"));
    ASSERT_TRUE(settles(*model));
    EXPECT_EQ(model->phase(), RestoreModel::Phase::interrupted());
    EXPECT_FALSE(model->problem().has_value());
}

// Stop pressed right after Restore, before the engine answered the start:
// the stop goes to the engine once the job runs, not before it exists.
TEST(RestoreModel, AStopAskedForWhileTheRestoreStartsReachesTheJob)
{
    Fixture f;
    f.transport->answer(Command::restore, started(32, false));
    f.transport->answer(Command::status, restoreJob(32, "running"));
    auto model = f.model();
    model->restore(true);
    // Called before the event loop runs again, so the model does not know the job's id yet and has
    // to remember the stop.
    model->cancel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.transport->requests(Command::cancel).empty(); }, 5000));
    // One copy of the whole list in the order of sending. Both searches below must use it, since
    // their positions are compared.
    const auto requests = f.transport->requests();
    const auto isCommand = [](Command command) {
        return [command](const EngineRequest &request) { return request.cmd == command; };
    };
    const auto restoreAt = std::ranges::find_if(requests, isCommand(Command::restore));
    const auto cancelAt = std::ranges::find_if(requests, isCommand(Command::cancel));
    ASSERT_NE(restoreAt, requests.end());
    EXPECT_LT(std::distance(requests.begin(), restoreAt), std::distance(requests.begin(), cancelAt))
        << "the stop is sent once the restore was started";
    EXPECT_EQ(cancelAt->id, kAccount);
    f.transport->answer(Command::status,
                        restoreJob(32, "cancelled", "null", R"({"code":12,"message":"cancelled","reason":null})"));
    ASSERT_TRUE(settles(*model));
    EXPECT_EQ(model->phase(), RestoreModel::Phase::interrupted());
    EXPECT_FALSE(model->problem().has_value());
}

// Continue then Stop before the model learnt that no restore runs: nothing
// is started.
TEST(RestoreModel, AStopBeforeAContinueStartsAnythingStartsNothing)
{
    Fixture f;
    f.ledger.save(plan());
    // The reply shows no running restore, so continuing would start one. No restore is scripted,
    // and a request for it would fail the test in the transport as well.
    f.transport->answer(Command::status, statusReply({statusJob(70, "restore", kAccount, "done")}));
    auto model = f.model();
    model->resume();
    // Follows resume() directly, before the status answer can be handled.
    model->cancel();
    ASSERT_TRUE(settles(*model));
    EXPECT_EQ(model->phase(), RestoreModel::Phase::interrupted());
    EXPECT_FALSE(model->problem().has_value());
    EXPECT_TRUE(f.transport->requests(Command::restore).empty()) << "no restore was asked for";
    EXPECT_NE(f.ledger.pending(kAccount), std::nullopt) << "the restore can still be continued";
}

TEST(RestoreModel, RetryingAfterLabelFailuresRunsTheWholePlanAgain)
{
    Fixture f;
    RestoreReport labelsOnly = report(3, 3);
    // No letter failed, only a label in one destination. That alone must be enough to offer a
    // retry.
    labelsOnly.labels = {{.destination = "Back/Sent", .failed = 1}};
    f.transport->answer(Command::restore, started(32, false));
    f.transport->answer(Command::status, restoreJob(32, "done", reportJson(labelsOnly)));
    f.transport->answer(Command::restore, started(33, false));
    // The second run plans the same 3 letters and appends none, and still ends as finished.
    f.transport->answer(Command::status, restoreJob(33, "done", reportJson(report(3, 0))));
    auto model = f.model();
    model->retryFailed();
    EXPECT_TRUE(f.transport->requests().empty()) << "nothing to retry while editing";
    model->restore(true);
    ASSERT_TRUE(settles(*model));
    EXPECT_TRUE(model->canRetryFailed());
    model->retryFailed();
    ASSERT_TRUE(settles(*model));
    EXPECT_EQ(model->phase(), RestoreModel::Phase::finished(report(3, 0)));
    const auto restores = f.transport->requests(Command::restore);
    ASSERT_EQ(restores.size(), 2u);
    // Equal requests show that the retry sends the whole plan and does not narrow it to what
    // failed.
    EXPECT_EQ(restores[0].json->reveal(), restores[1].json->reveal());
}

TEST(RestoreDestinationAccount, ChoicesAreServerAccountsInUse)
{
    auto account = [](std::int64_t id, std::string provider, bool enabled) {
        AccountRecord record;
        record.id = id;
        record.label = "L" + std::to_string(id);
        record.username = "u" + std::to_string(id);
        record.provider = std::move(provider);
        record.enabled = enabled;
        return record;
    };
    // Enabled and on a server, so the time of stopping is the one thing that rules this account
    // out. The next one differs by the start of its deletion instead.
    AccountRecord stopped = account(4, "imap", true);
    stopped.stoppedAt = rfc3339("2026-01-01T00:00:00Z");
    AccountRecord deleting = account(5, "imap", true);
    deleting.deleteStartedAt = rfc3339("2026-01-01T00:00:00Z");
    const std::vector<AccountRecord> accounts{account(1, "gmail", true), account(2, "imap", false),
                                              account(3, "mbox", true), stopped, deleting};
    // Account 2 stays although it is not enabled, while the mbox account 3 goes because letters
    // cannot be restored into an archive. The last field is true for the gmail provider.
    const std::vector<RestoreDestinationAccount> expected{{1, "L1", "u1", true}, {2, "L2", "u2", false}};
    EXPECT_EQ(RestoreDestinationAccount::choices(accounts), expected);
}

} // namespace
} // namespace tolm
