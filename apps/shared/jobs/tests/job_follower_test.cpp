// The job follower over a scripted transport (reads that fail, a job that
// vanishes, progress rows, stopping) and against the real engine of this
// process, following a real import job to its end.
#include "jobs/job_follower.h"

#include "bridge/engine_client.h"
#include "bridge/tests/engine_start.h"
#include "bridge/tests/fake_transport.h"
#include "bridge/tests/records_test_support.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tolm {
namespace {

using test::FakeTransport;
using State = JobFollower::State;
using namespace std::chrono_literals;

// Drives a JobFollower through scripted status replies and checks the state it settles in, the
// reads it took and the signals it sent. Small builders make the status JSON, and a Fixture queues
// the replies on a fake transport that the follower reaches through its engine factory. The
// scripted tests queue replies before the read that needs them, call follow() and then run the Qt
// event loop until the state leaves following. The pauses here are zero so that retries cost no
// time, and the failure tests count against the budget of five tries. The last test follows an
// import in a real engine instead.
constexpr JobFollower::Timing kQuick{.pollInterval = 0ms, .readTries = 5, .retryPause = 0ms};

// `result` is spliced in unquoted, so it must itself be valid JSON: the default gives a JSON null,
// not a string. `kind` and `state` are quoted but not escaped. The account is always 7, which the
// progress test relies on.
std::string job(std::int64_t id, const std::string &kind, const std::string &state, const std::string &result = "null")
{
    return R"({"job_id":)" + std::to_string(id) + R"(,"kind":")" + kind + R"(","account_id":7,"state":")" + state +
           R"(","started_at":"2026-12-17T10:00:00Z","finished_at":null,"result":)" + result + R"(,"error":null})";
}

EngineResponse status(const std::vector<std::string> &jobs, bool initialized = true)
{
    std::string list;
    // The comma goes in only once something is in the list, so no jobs give "jobs":[] and two give
    // a single comma between them.
    for (const auto &j : jobs)
        list += (list.empty() ? "" : ",") + j;
    return EngineResponse::ok(SecretText(R"({"initialized":)" + std::string(initialized ? "true" : "false") +
                                         R"(,"version":"0.1.0","sqlite_version":"3","data_dir":null,)"
                                         R"("index_path":null,"keychain":null,"busy":false,"jobs":[)" +
                                         list + R"(],"last_error":null})"));
}

EngineResponse running() { return status({job(41, "delete_backup", "running")}); }
// Job 40 stands first, so a follower that took the first entry instead of looking for id 41 would
// fail the check on lastJob().
EngineResponse done() { return status({job(40, "backup", "done"), job(41, "delete_backup", "done")}); }
EngineResponse refusedRead() { return EngineResponse::failure(TolmError(12, "no answer from the agent", std::nullopt)); }

struct Fixture {
    std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
    // Copies the shared pointer, so every client made here reads from the one script and the test
    // can still queue replies and count requests. It reads `transport`, which must therefore stay
    // declared above it.
    EngineFactory engine = [t = transport]() -> Result<EngineClient> { return EngineClient(t); };
};

// Waits until the follower stops polling (any state but following).
bool settles(const JobFollower &follower)
{
    // Runs the event loop while it waits and returns false after five seconds. It returns at once
    // when the state is not following, so it is of use only after follow() or checkAgain() has set
    // that state.
    return QTest::qWaitFor([&] { return follower.state() != State::following; }, 5000);
}

TEST(JobFollower, FollowsTheJobUntilItIsNoLongerRunning)
{
    Fixture f;
    for (auto reply : {running(), running(), done()})
        f.transport->answer(reply);
    JobFollower follower(f.engine, kQuick);
    QSignalSpy ended(&follower, &JobFollower::jobEnded);
    follower.follow(41, "delete_backup");
    // Holds even with an interval of 0 ms: follow() itself must send nothing, and the event loop
    // has not run yet.
    EXPECT_TRUE(f.transport->requests().empty()) << "the first read comes one interval after the start";

    ASSERT_TRUE(settles(follower));
    EXPECT_EQ(follower.state(), State::ended);
    ASSERT_EQ(ended.count(), 1);
    ASSERT_TRUE(follower.lastJob());
    EXPECT_EQ(follower.lastJob()->jobId, 41);
    EXPECT_EQ(follower.lastJob()->state, "done");
    // One read per scripted reply; polling must stop with the reply that shows the job done.
    EXPECT_EQ(f.transport->requests().size(), 3u);
    for (const auto &request : f.transport->requests())
        EXPECT_EQ(request.cmd, EngineRequest::Command::status);
}

TEST(JobFollower, FailedReadsAreTriedAgainBeforeTheFollowerGivesUp)
{
    // The transport succeeds here but the body is no usable status ("busy" is a string), which
    // must count as a failed read just like a refusal.
    const EngineResponse undecodable = EngineResponse::ok(SecretText(R"({"busy":"no"})"));
    // The job list is empty, but an engine that is not initialized must be retried; taken as a
    // good status, this reply would end in missing.
    const EngineResponse neverStarted = status({}, false);
    const struct {
        const char *name;
        std::vector<EngineResponse> script;
        State end;
        std::size_t reads;
    } cases[] = {
        {"one refused read, then the end", {refusedRead(), done()}, State::ended, 2},
        {"four failures of every kind, then the end",
         {refusedRead(), undecodable, neverStarted, refusedRead(), done()}, State::ended, 5},
        // A read that succeeds starts the count again.
        {"four failures, a running read, four more, then the end",
         {refusedRead(), refusedRead(), refusedRead(), refusedRead(), running(), refusedRead(), refusedRead(),
          refusedRead(), refusedRead(), done()},
         State::ended, 10},
        {"five failures in a row", {refusedRead(), refusedRead(), undecodable, refusedRead(), refusedRead()},
         State::unseen, 5},
    };
    // The third case proves the reset: four failures, one good read, four failures and the end
    // make 10 reads. Were the count kept across the good read, the sixth read would be the fifth
    // failure and the follower would stop as unseen.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        for (const auto &reply : c.script)
            f.transport->answer(reply);
        JobFollower follower(f.engine, kQuick);
        QSignalSpy unseen(&follower, &JobFollower::jobUnseen);
        follower.follow(41, "delete_backup");
        ASSERT_TRUE(settles(follower));
        EXPECT_EQ(follower.state(), c.end);
        EXPECT_EQ(f.transport->requests().size(), c.reads);
        EXPECT_EQ(unseen.count(), c.end == State::unseen ? 1 : 0);
        // An error left over from a retry must be gone once a later read succeeds.
        EXPECT_EQ(follower.lastReadError().has_value(), c.end == State::unseen);
    }
}

TEST(JobFollower, AnUnseenJobIsReadAgainOnCheckAgain)
{
    Fixture f;
    // Exactly the budget of five, so the script is used up when the follower gives up and the
    // reply queued later is the next one read.
    for (int i = 0; i < 5; ++i)
        f.transport->answer(refusedRead());
    JobFollower follower(f.engine, kQuick);
    follower.follow(41, "delete_backup");
    ASSERT_TRUE(settles(follower));
    ASSERT_EQ(follower.state(), State::unseen);
    ASSERT_TRUE(follower.lastReadError() && follower.lastReadError()->engine());
    EXPECT_EQ(follower.lastReadError()->engine()->message(), "no answer from the agent");
    EXPECT_EQ(follower.failedReads(), 5);

    f.transport->answer(done());
    follower.checkAgain();
    // Checked before the event loop runs again, so the reset must happen inside checkAgain() and
    // not with the next reply.
    EXPECT_EQ(follower.failedReads(), 0) << "a fresh budget";
    ASSERT_TRUE(settles(follower));
    EXPECT_EQ(follower.state(), State::ended);
    EXPECT_FALSE(follower.lastReadError());
}

TEST(JobFollower, AFactoryThatFindsNoEngineIsAFailedRead)
{
    int asked = 0;
    // There is no transport at all: the count of five shows that the factory is asked anew for
    // each try and that its error uses up the same budget as a refused read.
    JobFollower follower([&asked]() -> Result<EngineClient> {
        ++asked;
        return std::unexpected(BridgeError(TolmError(2, "no engine", std::nullopt)));
    }, kQuick);
    follower.follow(41, "delete_backup");
    ASSERT_TRUE(settles(follower));
    EXPECT_EQ(follower.state(), State::unseen);
    EXPECT_EQ(asked, 5);
}

TEST(JobFollower, AJobTheEngineNoLongerListsIsMissing)
{
    // In the second case id 41 is listed as running, so a match by id alone would go on polling;
    // the kind has to agree as well.
    const struct {
        const char *name;
        EngineResponse status;
    } cases[] = {
        {"an empty history (the engine was restarted)", status({})},
        {"the id under another kind", status({job(41, "restore", "running")})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.transport->answer(c.status);
        JobFollower follower(f.engine, kQuick);
        QSignalSpy missing(&follower, &JobFollower::jobMissing);
        follower.follow(41, "delete_backup");
        ASSERT_TRUE(settles(follower));
        EXPECT_EQ(follower.state(), State::missing);
        EXPECT_EQ(missing.count(), 1);
        EXPECT_EQ(f.transport->requests().size(), 1u) << "a status that was read is not read again";
    }
}

TEST(JobFollower, ReportsProgressRowsOfTheWatchedPhaseOnly)
{
    Fixture f;
    for (auto reply : {running(), running(), done()})
        f.transport->answer(reply);
    std::atomic<int> reads = 0;
    JobFollower follower(f.engine, kQuick);
    follower.setProgress([&reads](std::int64_t account) -> std::optional<ProgressSummary> {
        EXPECT_EQ(account, 7);
        // The first row is of phase "upload" and is dropped, the second is "delete" at 3 of 10 and
        // is reported, and the third call has no row. Three reads thus give one signal.
        switch (reads++) {
        case 0: return ProgressSummary{.phase = "upload", .done = 99, .total = 100};
        case 1: return ProgressSummary{.phase = "delete", .done = 3, .total = 10};
        default: return std::nullopt;
        }
    }, 7, "delete");
    std::vector<ProgressSummary> seen;
    QObject::connect(&follower, &JobFollower::progressRead, [&seen](const ProgressSummary &s) { seen.push_back(s); });
    follower.follow(41, "delete_backup");
    ASSERT_TRUE(settles(follower));
    EXPECT_EQ(reads, 3) << "one progress read before each status read";
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].done, 3);
    EXPECT_EQ(seen[0].total, 10);
}

// Holds every status read until the test lets it answer.
class GatedTransport final : public EngineTransport {
public:
    // Announces its arrival through `entered`, then blocks until `open` has a permit; each release
    // lets one read through. The answer is always a finished job, so one that is wrongly kept
    // would show as ended.
    EngineResponse perform(const EngineRequest &) override
    {
        entered.release();
        open.acquire();
        return done();
    }
    QSemaphore entered;
    QSemaphore open;
};

TEST(JobFollower, StoppingDropsTheReadInFlightAndLeavesTheJobAlone)
{
    auto gate = std::make_shared<GatedTransport>();
    JobFollower follower([gate]() -> Result<EngineClient> { return EngineClient(gate); }, kQuick);
    QSignalSpy ended(&follower, &JobFollower::jobEnded);
    follower.follow(41, "delete_backup");
    // Makes sure a read is really in flight before the stop. The event loop keeps running while
    // perform() blocks, so the read must be on another thread.
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate->entered.available() > 0; }, 5000));
    follower.stop();
    gate->open.release();
    // A fixed wait, since the thing to prove is that nothing happens: it gives the late answer
    // time to arrive and be dropped.
    QTest::qWait(100);
    EXPECT_EQ(follower.state(), State::stopped);
    EXPECT_EQ(ended.count(), 0) << "the answer of a read begun before the stop is dropped";

    // Following again reads anew and sees the end.
    gate->open.release();
    // The permit was released beforehand, so this read does not block; the earlier one was spent
    // on the dropped read.
    follower.checkAgain();
    ASSERT_TRUE(settles(follower));
    EXPECT_EQ(follower.state(), State::ended);
}

// --- The real engine -----------------------------------------------------------

TEST(JobFollowerEngine, FollowsARealImportToItsEnd)
{
    test::startEngine();
    test::TempDir root("tolm-follow");
    const auto mbox = root / "old.mbox";
    testing::writeFile(mbox, testing::smallMbox());
    // Shared by the client that starts the import and by both followers, so they look at the same
    // engine's jobs.
    const auto local = std::make_shared<LocalEngine>();
    const EngineClient client(local);
    const auto started = client.importMbox(ImportRequest{.accountName = "Old mail", .paths = {mbox.string()},
                                                         .upload = false, .sinkIds = std::vector<std::int64_t>{}},
                                           {});
    ASSERT_TRUE(started) << started.error().description();

    // Real pauses here, so that polling does not spin while the import works.
    JobFollower follower([local]() -> Result<EngineClient> { return EngineClient(local); },
                         {.pollInterval = 20ms, .readTries = 5, .retryPause = 20ms});
    follower.follow(started->jobId, "import");
    // Waits up to a minute, as a real import may outlast the five seconds of settles().
    ASSERT_TRUE(QTest::qWaitFor([&] { return follower.state() != State::following; }, 60000));
    ASSERT_EQ(follower.state(), State::ended);
    ASSERT_TRUE(follower.lastJob());
    EXPECT_EQ(follower.lastJob()->state, "done");
    ASSERT_TRUE(follower.lastJob()->imported) << "the import's report";

    // A job id this engine never ran is not in its history.
    JobFollower stranger([local]() -> Result<EngineClient> { return EngineClient(local); }, kQuick);
    stranger.follow(started->jobId + 1000, "import");
    ASSERT_TRUE(settles(stranger));
    EXPECT_EQ(stranger.state(), State::missing);
}

} // namespace
} // namespace tolm
