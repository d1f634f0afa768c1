// The import model over a scripted engine: what may start and what is sent,
// progress, how an ended job is settled (ledger entry and grants), a lost
// status read, continuing an import the engine still runs, and stopping.
#include "import/import_model.h"

#include "restore/tests/command_transport.h"
#include "restore/tests/restore_settings.h"

#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <mutex>

namespace tolm {
namespace {

using namespace std::chrono_literals;
using Command = EngineRequest::Command;
using Kind = ImportModel::PhaseKind;
using test::statusJob;
using test::statusReply;

// started() writes this id out as the literal 42 in its reply, so the two must change together.
constexpr std::int64_t kAccount = 42;

// The result text of an ended job. Each unreadable file is added with complete false and an error,
// while the totals stay at two messages: resultJson(false, 1) describes two files, one read and
// one not.
std::string resultJson(bool cancelled = false, int unreadable = 0)
{
    nlohmann::json files = nlohmann::json::array();
    files.push_back({{"folder", "Old"}, {"already_imported", false}, {"complete", true}, {"messages", 2},
                     {"imported", 2}, {"duplicates", 0}, {"unparseable", 0}});
    for (int i = 0; i < unreadable; ++i)
        files.push_back({{"folder", "Bad"}, {"already_imported", false}, {"complete", false}, {"messages", 0},
                         {"imported", 0}, {"duplicates", 0}, {"unparseable", 0}, {"error", "unreadable"}});
    const nlohmann::json report = {{"status", "ok"}, {"files", files}, {"messages", 2}, {"imported", 2},
                                   {"duplicates", 0}, {"updated", 0}, {"undated", 0}, {"unparseable", 0},
                                   {"unparseable_by_reason", nlohmann::json::object()},
                                   {"unparseable_list", nlohmann::json::array()}, {"bytes_read", 100},
                                   {"cancelled", cancelled}};
    return nlohmann::json{{"account_id", kAccount}, {"report", report}, {"sinks", nlohmann::json::array()}}.dump();
}

// The engine's reply to an import request. The default total of 100 equals the size in the
// fixture's discovery, so a test that needs to tell the two apart passes another number.
EngineResponse started(std::int64_t job, std::int64_t totalBytes = 100)
{
    return EngineResponse::ok(SecretText(R"({"job_id":)" + std::to_string(job) + R"(,"account_id":42,"created":true,)"
                                         R"("files":1,"total_bytes":)" + std::to_string(totalBytes) + "}"));
}

// A status reply holding one import job for kAccount. result and error are JSON text, so the
// default "null" means absent and an error has to be passed as a whole object.
EngineResponse importJob(std::int64_t job, const std::string &state, const std::string &result = "null",
                         const std::string &error = "null")
{
    return statusReply({statusJob(job, "import", kAccount, state, result, error)});
}

// The callbacks from deps() capture the fixture, so it must be declared before the model in a test
// and is then destroyed after it.
struct Fixture {
    std::shared_ptr<test::CommandTransport> transport = std::make_shared<test::CommandTransport>();
    test::TempSettings settings;
    ImportLedger ledger{settings.settings};
    // Guards progressRow, which the progress callback reads on the pool. The two grant lists need
    // no lock, as those callbacks run on the GUI thread.
    std::mutex mutex;
    std::optional<ProgressSummary> progressRow;
    std::vector<std::vector<std::string>> grantsAsked, grantsForgotten;

    ImportModel::Dependencies deps()
    {
        // Zero pauses keep the tests quick. With three read tries, a single failed status read
        // stays below the limit that ends the following.
        return ImportModel::Dependencies{
            .engine = test::engineOf(transport),
            .progress = [this](std::int64_t) {
                std::lock_guard lock(mutex);
                // The copy is made before the lock is released.
                return progressRow;
            },
            .grants = [this](const std::vector<std::string> &paths) {
                grantsAsked.push_back(paths);
                // Differs from the grant given at picking, so a request shows which of the two it
                // carries.
                return std::vector<QByteArray>{QByteArray("/later")};
            },
            .forgetGrants = [this](const std::vector<std::string> &paths) { grantsForgotten.push_back(paths); },
            .ledger = ledger,
            .timing = {.pollInterval = 0ms, .readTries = 3, .retryPause = 0ms},
            .destinations = [] { return std::vector<std::int64_t>{9, 3}; },
        };
    }

    // One discovered file of 100 bytes whose folder "old" becomes the offered account name.
    // Passing `into` makes the model import into that existing account instead.
    std::unique_ptr<ImportModel> model(std::optional<ImportModel::Into> into = std::nullopt)
    {
        const ImportDiscovery discovery{.files = {{.path = "/m/old.mbox", .folder = "old", .size = 100}},
                                        .totalBytes = 100};
        return std::make_unique<ImportModel>(discovery, std::vector<std::string>{"/m/old.mbox"},
                                             std::vector<QByteArray>{QByteArray("/m/old.mbox")}, into, deps());
    }
};

// Turns the event loop until the model has left the running phase. Call it after start() or
// resume(); on a model that was not started it returns at once.
bool settles(const ImportModel &model)
{
    return QTest::qWaitFor([&] { return !model.busy(); }, 10000);
}

// The index counts import requests alone, so status reads in between do not shift it. at() throws
// when there was no such request, instead of reading past the end.
nlohmann::json sentImport(const test::CommandTransport &transport, std::size_t index = 0)
{
    return nlohmann::json::parse(transport.requests(Command::importMbox).at(index).json->reveal());
}

TEST(ImportModel, ANewAccountNeedsANameAndADestinationChoice)
{
    Fixture f;
    auto model = f.model();
    EXPECT_EQ(model->accountName(), "old");
    // The fixture hands out 9 and 3, which a new model takes as its starting choice and returns
    // sorted.
    EXPECT_EQ(model->destinationIDs(), (std::vector<std::int64_t>{3, 9})) << "the destinations in use, ascending";
    EXPECT_TRUE(model->canStart());
    // Blanks alone trim to nothing, as does the empty name. The tab stands between two words,
    // where trimming does not reach it, and the last character of the third name is a control
    // character, so both are refused.
    for (const char *name : {"   ", "Old\tmail", "Old\u0007", ""}) {
        model->setAccountName(name);
        EXPECT_FALSE(model->canStart()) << name;
    }
    model->setAccountName("  Old mail ");
    EXPECT_EQ(model->cleanName(), "Old mail");
    model->setDestinations({});
    EXPECT_FALSE(model->canStart()) << "no destination and not only on this computer";
    model->setOnlyOnThisComputer(true);
    EXPECT_TRUE(model->canStart());
    // The destinations are an empty list here, not absent: that is how "only on this computer" is
    // sent. The name goes out trimmed.
    EXPECT_EQ(model->request(), ImportRequest::make(std::nullopt, "Old mail", {"/m/old.mbox"}, ImportFormat::automatic,
                                                    std::vector<std::int64_t>{}));

    // Into an existing account only the paths count.
    Fixture g;
    auto into = g.model(ImportModel::Into{kAccount, "Archive"});
    into->setAccountName(" ");
    into->setDestinations({});
    EXPECT_TRUE(into->canStart());
    // Name and destinations are absent from the request, so the blank name and the empty choice
    // set above neither block the start nor reach the engine.
    EXPECT_EQ(into->request(), ImportRequest::make(kAccount, std::nullopt, {"/m/old.mbox"}, ImportFormat::automatic,
                                                   std::nullopt));
}

TEST(ImportModel, AnImportThatReadsEveryFileFinishesAndForgetsItsEntry)
{
    Fixture f;
    // The reply's total of 150 differs on purpose from the discovered 100 and from the row's 120
    // below, so that each phase shows where its total came from.
    f.transport->answer(Command::importMbox, started(5, 150));
    f.transport->answer(Command::status, importJob(5, "running"));
    f.transport->answer(Command::status, importJob(5, "done", resultJson()));
    {
        std::lock_guard lock(f.mutex);
        f.progressRow = ProgressSummary{"import", 60, 120, "now"};
    }
    auto model = f.model();
    std::vector<ImportModel::Phase> phases;
    // Connected before start(), so the first running phase is recorded too. The phase is copied at
    // each signal, since the model keeps just the current one.
    QObject::connect(model.get(), &ImportModel::phaseChanged, [&] { phases.push_back(model->phase()); });
    model->start();
    ASSERT_TRUE(settles(*model));
    // At least the start, one progress step and the end; fatal because the first two are indexed
    // next.
    ASSERT_GE(phases.size(), 3u);
    // Before the engine has answered, the total is the discovered size. The answer raises it to
    // 150 without a phase of its own, so the next one already has the row's 60 done, with the
    // larger of 120 and 150 as its total.
    EXPECT_EQ(phases[0], ImportModel::Phase::running(0, 100));
    EXPECT_EQ(phases[1], ImportModel::Phase::running(60, 150)) << "the row's smaller total does not shrink it";
    EXPECT_EQ(model->phaseKind(), Kind::finished);
    EXPECT_EQ(model->accountID(), kAccount);
    // The new account is labelled with the name it was created under.
    EXPECT_EQ(model->accountLabel(), "old");
    EXPECT_FALSE(model->canRetry());
    EXPECT_EQ(f.ledger.pending(kAccount), std::nullopt);
    EXPECT_EQ(f.grantsForgotten, (std::vector<std::vector<std::string>>{{"/m/old.mbox"}}));
    EXPECT_TRUE(f.grantsAsked.empty()) << "the first start uses the grants made at picking";
    EXPECT_EQ(f.transport->requests(Command::importMbox).at(0).grants,
              std::optional(std::vector<QByteArray>{QByteArray("/m/old.mbox")}));
}

TEST(ImportModel, UnreadableFilesKeepTheEntryAndResumeSendsTheSamePaths)
{
    Fixture f;
    f.transport->answer(Command::importMbox, started(5));
    // The job is done and not cancelled, so the phase is finished even though one file could not
    // be read. What differs from a full import is that retry is offered and that the entry and the
    // grants stay.
    f.transport->answer(Command::status, importJob(5, "done", resultJson(false, 1)));
    auto model = f.model();
    model->start();
    ASSERT_TRUE(settles(*model));
    EXPECT_EQ(model->phaseKind(), Kind::finished);
    EXPECT_TRUE(model->canRetry());
    EXPECT_EQ(f.ledger.pending(kAccount), (PendingImport{kAccount, {"/m/old.mbox"}, ImportFormat::automatic, 100}));
    EXPECT_TRUE(f.grantsForgotten.empty());

    // resume() first looks in the status for an import into the account that still runs. Job 5 is
    // there but done, so it is not followed and a new request goes out, answered as job 6.
    f.transport->answer(Command::status, statusReply({statusJob(5, "import", kAccount, "done", resultJson(false, 1))}));
    f.transport->answer(Command::importMbox, started(6));
    f.transport->answer(Command::status, importJob(6, "done", resultJson()));
    model->resume();
    ASSERT_TRUE(settles(*model));
    EXPECT_EQ(model->phaseKind(), Kind::finished);
    const auto again = sentImport(*f.transport, 1);
    // The account exists by now, so its id is sent and neither a name nor destinations are.
    EXPECT_EQ(again, (nlohmann::json{{"account_id", kAccount}, {"paths", {"/m/old.mbox"}}, {"format", "auto"}}));
    // Asked for once, by the resume: the first start used the grants made at picking.
    EXPECT_EQ(f.grantsAsked, (std::vector<std::vector<std::string>>{{"/m/old.mbox"}}));
}

TEST(ImportModel, AFailedStartGoesBackToChoosingWithTheError)
{
    Fixture f;
    // The request itself is refused, so there is no job to follow and no account id to keep; the
    // user can change the choice and start again.
    f.transport->answer(Command::importMbox, EngineResponse::failure(TolmError(3, "busy", std::nullopt)));
    auto model = f.model();
    model->start();
    ASSERT_TRUE(settles(*model));
    EXPECT_EQ(model->phaseKind(), Kind::choosing);
    EXPECT_EQ(model->problem(), TolmError(3, "busy", std::nullopt));
    EXPECT_TRUE(f.ledger.accounts().empty()) << "the ledger is written only after the reply";
}

// One lost status read is read again instead of ending the import.
TEST(ImportModel, OneFailedStatusReadDoesNotEndTheImport)
{
    Fixture f;
    f.transport->answer(Command::importMbox, started(5));
    f.transport->answer(Command::status, importJob(5, "running"));
    // One failure between two good reads. The three tries are not used up, so the next answer is
    // taken as usual and no problem remains.
    f.transport->answer(Command::status, test::failedRead());
    f.transport->answer(Command::status, importJob(5, "done", resultJson()));
    auto model = f.model();
    model->start();
    ASSERT_TRUE(settles(*model));
    EXPECT_EQ(model->phaseKind(), Kind::finished);
    EXPECT_FALSE(model->problem().has_value());
}

TEST(ImportModel, AJobGoneFromTheStatusInterruptsAndKeepsTheEntry)
{
    Fixture f;
    f.transport->answer(Command::importMbox, started(5));
    // The status can be read but no longer lists job 5, which differs from a failed read: it is
    // not tried again as a lost one but ends the import.
    f.transport->answer(Command::status, statusReply({}));
    auto model = f.model();
    model->start();
    ASSERT_TRUE(settles(*model));
    EXPECT_EQ(model->phase(), ImportModel::Phase::interrupted());
    // The status gave no error to pass on, so this one comes from the model's side. The phase has
    // no result for the same reason.
    EXPECT_EQ(model->problem(), TolmError(12, "the job ended without a report", std::nullopt));
    EXPECT_TRUE(model->canRetry());
    EXPECT_TRUE(f.ledger.pending(kAccount).has_value());
}

// A ledger entry continued after a relaunch while the engine still runs the
// import: the running job is followed, no second import is asked for.
TEST(ImportModel, ResumeFollowsAnImportTheEngineStillRuns)
{
    Fixture f;
    // A format other than the default, so the check below shows that it was restored from the
    // entry.
    const PendingImport pending{kAccount, {"/m/old.mbox"}, ImportFormat::takeout, 100};
    f.ledger.save(pending);
    // This answer meets the lookup made by resume(), which finds job 8 running for the account and
    // goes on to follow it.
    f.transport->answer(Command::status, importJob(8, "running"));
    f.transport->answer(Command::status, importJob(8, "done", resultJson()));
    ImportModel model(pending, "Archive", f.deps());
    EXPECT_EQ(model.phase(), ImportModel::Phase::interrupted());
    EXPECT_EQ(model.format(), ImportFormat::takeout);
    model.resume();
    ASSERT_TRUE(settles(model));
    EXPECT_EQ(model.phaseKind(), Kind::finished);
    EXPECT_TRUE(f.transport->requests(Command::importMbox).empty());
    // A followed import is settled like one started here: with every file read, the entry saved
    // above is removed.
    EXPECT_EQ(f.ledger.pending(kAccount), std::nullopt);
}

TEST(ImportModel, StoppingEndsTheImportWithoutAProblem)
{
    Fixture f;
    f.transport->answer(Command::importMbox, started(5));
    f.transport->answer(Command::status, importJob(5, "running"));
    auto model = f.model();
    model->start();
    // A status read shows that the reply to the start has arrived and job 5 is being followed, so
    // cancel() acts on a running import and not on a request still on its way.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.transport->requests(Command::status).empty(); }, 5000));
    model->cancel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.transport->requests(Command::cancel).empty(); }, 5000));
    // The engine is told the account, 42, not the job, 5.
    EXPECT_EQ(f.transport->requests(Command::cancel)[0].id, kAccount);
    // The end is scripted after the cancel request was seen, so the job cannot end before it. Its
    // error is expected not to appear as a problem, because the user asked for the stop.
    f.transport->answer(Command::status, importJob(5, "cancelled", "null", R"({"code":12,"message":"stopped"})"));
    ASSERT_TRUE(settles(*model));
    EXPECT_EQ(model->phase(), ImportModel::Phase::interrupted());
    EXPECT_FALSE(model->problem().has_value());
}

TEST(ImportModel, AReportMarkedCancelledIsInterruptedWithItsResult)
{
    Fixture f;
    f.transport->answer(Command::importMbox, started(5));
    // The job's state is "done" and just the report says cancelled, so the state alone does not
    // decide between finished and interrupted.
    f.transport->answer(Command::status, importJob(5, "done", resultJson(true)));
    auto model = f.model();
    model->start();
    ASSERT_TRUE(settles(*model));
    EXPECT_EQ(model->phaseKind(), Kind::interrupted);
    // Unlike a stop that leaves no report, the partial result stays available to be shown, and the
    // entry is kept so that the import can be continued.
    ASSERT_TRUE(model->phase().result.has_value());
    EXPECT_TRUE(model->phase().result->report.cancelled);
    EXPECT_TRUE(f.ledger.pending(kAccount).has_value());
}

TEST(ImportModel, DiscardingAndForgettingDropTheGrants)
{
    Fixture f;
    auto model = f.model();
    // Nothing was started, so the grants made at picking are all there is to drop; no ledger entry
    // exists yet.
    model->discardChoice();
    EXPECT_EQ(f.grantsForgotten.size(), 1u);
    f.ledger.save(PendingImport{kAccount, {"/m/old.mbox"}, ImportFormat::automatic, 1});
    // Built from the entry as read back from the ledger, the way a relaunch does it. The
    // dereference needs the save above.
    ImportModel pending(*f.ledger.pending(kAccount), "Archive", f.deps());
    pending.discardChoice();
    EXPECT_EQ(f.grantsForgotten.size(), 1u) << "a continued import has no choice to discard";
    // Drops the grants as a second call and removes the entry, so the import is no longer offered
    // for continuing.
    pending.forget();
    EXPECT_EQ(f.grantsForgotten.size(), 2u);
    EXPECT_EQ(f.ledger.pending(kAccount), std::nullopt);
}

} // namespace
} // namespace tolm
