// The agent's decisions with fakes for the services: when it restarts into
// a newer build, what each tick starts, and what the command handler answers
// itself.
#include "command_handler.h"
#include "restarter.h"
#include "scheduler_tick.h"

#include "bridge/json_io.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <mutex>
#include <thread>

namespace tolm {
namespace {

using namespace std::chrono_literals;
using AgentBuild::RestartDecision;
using Command = EngineRequest::Command;

// Checks the restarter, the scheduler tick and the command handler against fake services, without
// an engine. FakeParts supplies the AgentParts functions these classes call; a test sets its
// fields, runs a decision and compares the answer and the call counts. The classes under test keep
// references to the fake, so a field changed between two calls takes effect at the next one. The
// restarter tests also run the real watch thread, with intervals short enough to run out or long
// enough never to fire. This helper builds the engine status they start from, numbering the jobs
// from 1.
EngineStatus statusWith(bool busy, std::vector<std::string> jobStates = {})
{
    EngineStatus status;
    status.busy = busy;
    std::int64_t id = 0;
    for (auto &state : jobStates) {
        EngineStatus::Job job;
        job.jobId = ++id;
        job.kind = "backup";
        job.state = std::move(state);
        status.jobs.push_back(std::move(job));
    }
    return status;
}

// Parts whose answers a test sets and whose calls it counts.
struct FakeParts {
    // Atomic because the restarter's watch thread may read it while the test changes it; the plain
    // fields below are to be set only while no other thread reads them.
    std::atomic<bool> watching = false;
    std::optional<RunBlocker> blocker;
    bool resumePending = false;
    bool resumeStarts = false;
    // By default the fake is idle, unblocked and has due accounts, so a plain tick starts due
    // work.
    bool dueStarts = true;
    // nullopt makes parts.status return an error, which stands for an engine whose status cannot
    // be read.
    std::optional<EngineStatus> status = statusWith(false);
    std::atomic<int> runDueCalls = 0, resumeCalls = 0, healthCalls = 0, performCalls = 0;
    std::vector<HealthContext> healthContexts;
    AgentParts parts;

    // The lambdas capture this, so a FakeParts must stay where it was built. sendWaitingCopies is
    // left unset, as none of the classes tested here calls it.
    FakeParts()
    {
        parts.perform = [this](const EngineRequest &request) {
            ++performCalls;
            EngineResponse reply;
            // A code other than 0 together with the command's wire name shows that a reply came
            // from perform and was not made by the handler.
            reply.code = 7;
            reply.message = std::string(EngineRequest::wireName(request.cmd));
            return reply;
        };
        parts.isWatching = [this] { return watching.load(); };
        parts.runDue = [this] {
            ++runDueCalls;
            return dueStarts;
        };
        parts.checkHealth = [this](const HealthContext &context, std::optional<Instant>, Instant) {
            ++healthCalls;
            healthContexts.push_back(context);
        };
        parts.blocker = [this] { return blocker; };
        parts.staleAfterDays = [] { return 5; };
        parts.resumePending = [this] { return resumePending; };
        parts.resumeNext = [this] {
            ++resumeCalls;
            return resumeStarts;
        };
        parts.noteRunning = [](const std::optional<EngineStatus> &) {};
        parts.status = [this]() -> Result<EngineStatus> {
            if (status)
                return *status;
            return std::unexpected(BridgeError(DecodeError{"status unreadable"}));
        };
        parts.cancelAndWait = [](int, std::chrono::milliseconds) { return TolmCore::StopOutcome::idle; };
        parts.notificationsAuthorized = [] { return true; };
    }
};

// One row of the decision table: both builds, whether a job is watched, the engine status and the
// decision expected from a single check.
struct RestartCase {
    const char *name;
    std::optional<std::string> running, onDisk;
    bool watching;
    std::optional<EngineStatus> status;
    RestartDecision expected;
};

// CTest shows a case by this, not by its bytes.
void PrintTo(const RestartCase &c, std::ostream *out)
{
    *out << c.name;
}

class RestartDecisions : public testing::TestWithParam<RestartCase> {};

// The stop callback is counted as well as the answer, since a decision to stop must schedule it
// exactly once and the other two decisions must not schedule it at all.
TEST_P(RestartDecisions, DecideFromBothBuildsAndTheEngine)
{
    const RestartCase &c = GetParam();
    FakeParts fake;
    fake.watching = c.watching;
    fake.status = c.status;
    int stops = 0;
    Restarter restarter(c.running, [&] { return c.onDisk; }, fake.parts, [&] { ++stops; });
    EXPECT_EQ(restarter.check(), c.expected);
    EXPECT_EQ(stops, c.expected == RestartDecision::stop ? 1 : 0);
}

// The rows change one condition at a time around a newer build on an idle engine. NewerJobRunning
// has busy false but the job states done and running, so the job list alone is enough to make the
// restart wait. The rows with equal builds show that a watched job or an unreadable status gives
// notNeeded, not waitForIdle, when there is nothing to restart for.
INSTANTIATE_TEST_SUITE_P(
    Agent, RestartDecisions,
    testing::Values(
        RestartCase{"NewerIdle", "0.1.2+1", "0.1.2+2", false, statusWith(false), RestartDecision::stop},
        // Builds are compared for equality only.
        RestartCase{"OlderIdle", "0.1.2+2", "0.1.2+1", false, statusWith(false), RestartDecision::stop},
        RestartCase{"SameIdle", "0.1.2+1", "0.1.2+1", false, statusWith(false), RestartDecision::notNeeded},
        RestartCase{"NothingOnDisk", "0.1.2+1", std::nullopt, false, statusWith(false), RestartDecision::notNeeded},
        RestartCase{"NoRunningBuild", std::nullopt, "0.1.2+2", false, statusWith(false), RestartDecision::notNeeded},
        RestartCase{"NewerWatched", "0.1.2+1", "0.1.2+2", true, statusWith(false), RestartDecision::waitForIdle},
        RestartCase{"SameWatched", "0.1.2+1", "0.1.2+1", true, statusWith(false), RestartDecision::notNeeded},
        RestartCase{"NewerBusy", "0.1.2+1", "0.1.2+2", false, statusWith(true), RestartDecision::waitForIdle},
        RestartCase{"NewerJobRunning", "0.1.2+1", "0.1.2+2", false, statusWith(false, {"done", "running"}),
                    RestartDecision::waitForIdle},
        // An unreadable status counts as busy: never a stop.
        RestartCase{"NewerStatusUnreadable", "0.1.2+1", "0.1.2+2", false, std::nullopt,
                    RestartDecision::waitForIdle},
        RestartCase{"SameStatusUnreadable", "0.1.2+1", "0.1.2+1", false, std::nullopt, RestartDecision::notNeeded}),
    [](const testing::TestParamInfo<RestartCase> &info) { return std::string(info.param.name); });

// The first check sees b1 against b2 on an idle engine and stops. The later calls would give
// notNeeded if they compared again, so their answer can only come from the remembered stop.
TEST(Restarter, OnceStoppingEveryCheckStopsAndTheStopIsScheduledOnce)
{
    FakeParts fake;
    std::optional<std::string> onDisk = "b2";
    int stops = 0;
    Restarter restarter("b1", [&] { return onDisk; }, fake.parts, [&] { ++stops; });
    EXPECT_EQ(restarter.check(), RestartDecision::stop);
    onDisk = "b1";            // whatever is on disk now
    fake.watching = true;     // and whatever runs
    EXPECT_EQ(restarter.check(), RestartDecision::stop);
    // watch returns as soon as its own check says stop, before it would start a thread;
    // isWatchRunning stays false for that reason.
    EXPECT_EQ(restarter.watch(), RestartDecision::stop);
    EXPECT_EQ(stops, 1);
    EXPECT_FALSE(restarter.isWatchRunning());
}

// Both builds are b1 throughout, so only the language can cause a restart here.
TEST(Restarter, ALanguageChosenSinceTheStartRestartsTheAgentOnceItIsIdle)
{
    FakeParts fake;
    QString chosen = QStringLiteral("en");
    int stops = 0;
    Restarter restarter("b1", [] { return std::optional<std::string>("b1"); }, fake.parts, [&] { ++stops; });
    restarter.followLanguage(QStringLiteral("en"), [&] { return chosen; });
    EXPECT_EQ(restarter.check(), RestartDecision::notNeeded);

    // Spanish chosen in the program: the running backup ends first.
    chosen = QStringLiteral("es");
    // The two ways of being busy are tried in turn: first the engine's own busy flag with no
    // watched job, then a watched job with an idle engine. Either one alone must hold the restart
    // back.
    fake.status = statusWith(true);
    EXPECT_EQ(restarter.check(), RestartDecision::waitForIdle);
    fake.watching = true;
    fake.status = statusWith(false);
    EXPECT_EQ(restarter.check(), RestartDecision::waitForIdle);
    EXPECT_EQ(stops, 0);
    // With neither left, the same language difference now leads to the stop.
    fake.watching = false;
    EXPECT_EQ(restarter.check(), RestartDecision::stop);
    EXPECT_EQ(stops, 1);
}

// Uses a real watch thread, so what it shares with the test is atomic or guarded by the local
// mutex.
TEST(Restarter, AWatchLooksAgainUntilANewerBuildAppearsOrItRunsOut)
{
    FakeParts fake;
    std::mutex mutex;
    std::optional<std::string> onDisk = "b1";
    std::atomic<int> stops = 0;
    std::atomic<int> reads = 0;
    auto read = [&] {
        ++reads;
        std::lock_guard lock(mutex);
        return onDisk;
    };
    // 20 checks 5 ms apart make a watch of roughly 100 ms. The restarter is declared after
    // everything its callbacks capture, so its destructor joins the thread while those variables
    // still exist.
    Restarter restarter("b1", read, fake.parts, [&] { ++stops; }, Restarter::Timing{5ms, 20});

    EXPECT_EQ(restarter.watch(), RestartDecision::notNeeded);
    EXPECT_TRUE(restarter.isWatchRunning());
    // A second "restart" while the watch runs starts no second one: it
    // only checks once itself.
    EXPECT_EQ(restarter.watch(), RestartDecision::notNeeded);
    // Polls for at most 400 times 5 ms, about 2 s, so a watch that never ended would fail the next
    // expectation instead of hanging the test.
    for (int i = 0; i < 400 && restarter.isWatchRunning(); ++i)
        std::this_thread::sleep_for(5ms);
    EXPECT_FALSE(restarter.isWatchRunning());
    // Each check reads the build once: one for each of the two watch calls and 20 from the single
    // watch thread. A second thread would have added more.
    EXPECT_EQ(reads.load(), 2 + 20);
    EXPECT_EQ(stops.load(), 0);

    // After running out, the next "restart" starts a new watch, which finds
    // the newer build the application copied into place meanwhile.
    EXPECT_EQ(restarter.watch(), RestartDecision::notNeeded);
    {
        // The new watch thread may be reading onDisk at this moment, so the change is made under
        // the lock that read takes.
        std::lock_guard lock(mutex);
        onDisk = "b2";
    }
    for (int i = 0; i < 400 && stops.load() == 0; ++i)
        std::this_thread::sleep_for(5ms);
    // The watch thread stops looking after its stop decision, so the count stays at 1, and the
    // check below repeats the answer without scheduling another.
    EXPECT_EQ(stops.load(), 1);
    EXPECT_EQ(restarter.check(), RestartDecision::stop);
}

// One tick object lives through the whole test, because the 15-minute spacing of health checks
// depends on what it remembers. Time is passed in as t0 plus an offset, so nothing has to wait.
TEST(SchedulerTick, StartsAtMostOneKindOfWorkAndChecksHealthEvery15Minutes)
{
    using Started = SchedulerTick::Started;
    // Instant counts whole seconds, so the clock is rounded down before the offsets are added.
    const Instant t0 = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    FakeParts fake;
    Restarter restarter("b1", [] { return std::optional<std::string>("b1"); }, fake.parts, [] {});
    SchedulerTick tick(fake.parts, restarter);

    // First tick: due accounts, and a health check.
    EXPECT_EQ(tick.run(t0), Started::due);
    // The first tick already checks health; the next check is due 900 s later, whatever the ticks
    // between them start.
    EXPECT_EQ(fake.runDueCalls, 1);
    EXPECT_EQ(fake.healthCalls, 1);
    EXPECT_EQ(fake.healthContexts.back().staleAfterDays, 5);
    EXPECT_FALSE(fake.healthContexts.back().backgroundOff);

    // Cut-short backups first: one resumed, due accounts wait.
    fake.resumePending = true;
    fake.resumeStarts = true;
    EXPECT_EQ(tick.run(t0 + 60s), Started::resumed);
    EXPECT_EQ(fake.runDueCalls, 1);
    // None could be resumed: due accounts are asked for.
    fake.resumeStarts = false;
    EXPECT_EQ(tick.run(t0 + 120s), Started::due);
    // The counts are cumulative: resuming was tried at 60 s and at 120 s, and runDue was called at
    // 0 s and at 120 s, only after the second try had started nothing.
    EXPECT_EQ(fake.resumeCalls, 2);
    EXPECT_EQ(fake.runDueCalls, 2);

    // A watched job: nothing is asked for.
    fake.watching = true;
    EXPECT_EQ(tick.run(t0 + 180s), Started::nothing);
    // resumePending is still true here, so an unchanged count shows that the watched job kept the
    // tick from trying to resume.
    EXPECT_EQ(fake.resumeCalls, 2);
    EXPECT_EQ(fake.runDueCalls, 2);
    fake.watching = false;

    // A blocker holds everything, and goes into the health check's context.
    fake.blocker = RunBlocker::onBattery;
    EXPECT_EQ(tick.run(t0 + 240s), Started::nothing);
    EXPECT_EQ(fake.runDueCalls, 2);
    EXPECT_EQ(fake.healthCalls, 1);  // not yet 900 s
    // The blocker still holds at 900 s, so no work starts, yet the health check runs and is told
    // why backups are waiting.
    EXPECT_EQ(tick.run(t0 + 900s), Started::nothing);
    EXPECT_EQ(fake.healthCalls, 2);
    EXPECT_EQ(fake.healthContexts.back().blocker, RunBlocker::onBattery);
}

// b1 against b2 with a watched job gives waitForIdle. The tick must treat that like a decided stop
// and start nothing, although the default fake has due accounts.
TEST(SchedulerTick, APendingRestartStartsNothingButHealthStillRuns)
{
    const Instant t0 = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    FakeParts fake;
    fake.watching = true;  // a job runs, a newer build waits on disk
    Restarter restarter("b1", [] { return std::optional<std::string>("b2"); }, fake.parts, [] {});
    SchedulerTick tick(fake.parts, restarter);
    EXPECT_EQ(tick.run(t0), SchedulerTick::Started::nothing);
    EXPECT_EQ(fake.runDueCalls, 0);
    EXPECT_EQ(fake.resumeCalls, 0);
    EXPECT_EQ(fake.healthCalls, 1);
}

// Replies made by the handler carry code 0 and JSON; replies passed through carry the fake's code
// 7 and the command name. The two kinds cannot be mistaken for each other.
TEST(AgentCommandHandler, AnswersItsOwnCommandsAndPassesTheRestOnUnchanged)
{
    FakeParts fake;
    // One check after 1 ms lets the watch that the restart command starts run out almost at once.
    Restarter restarter("b1", [] { return std::optional<std::string>("b1"); }, fake.parts, [] {},
                        Restarter::Timing{1ms, 1});
    const auto json = [](const EngineResponse &reply) { return nlohmann::json::parse(reply.json->reveal()); };

    AgentCommandHandler withBuild("b1", fake.parts, restarter);
    EngineResponse ping = withBuild.handle(EngineRequest(Command::ping));
    EXPECT_EQ(ping.code, 0);
    EXPECT_EQ(json(ping), (nlohmann::json{{"agent", true}, {"build", "b1"}}));
    AgentCommandHandler withoutBuild(std::nullopt, fake.parts, restarter);
    // Without a known running build the reply leaves out the build key altogether.
    EXPECT_EQ(json(withoutBuild.handle(EngineRequest(Command::ping))), (nlohmann::json{{"agent", true}}));

    // Both builds are equal, so the check answers notNeeded and the reply says that a watch is
    // looking.
    EXPECT_EQ(withBuild.handle(EngineRequest(Command::restart)).json->reveal(), R"({"restart":"watching"})");
    EXPECT_EQ(withBuild.handle(EngineRequest(Command::notifications)).json->reveal(), R"({"authorized":true})");
    // The handler refers to these parts and does not copy them, so the replaced function answers
    // the next request.
    fake.parts.notificationsAuthorized = [] { return false; };
    EXPECT_EQ(withBuild.handle(EngineRequest(Command::notifications)).json->reveal(), R"({"authorized":false})");
    // None of the ping, restart and notifications requests so far may have reached the supervisor.
    EXPECT_EQ(fake.performCalls, 0);

    for (Command command : {Command::status, Command::runNow, Command::cancel, Command::accountAdd, Command::importMbox,
                            Command::keyConfirmRecovery}) {
        const EngineResponse reply = withBuild.handle(EngineRequest(command, 3));
        EXPECT_EQ(reply.code, 7);
        EXPECT_EQ(reply.message, std::string(EngineRequest::wireName(command)));
    }
    // One call for each of the six commands in the loop, so none was answered by the handler or
    // sent twice.
    EXPECT_EQ(fake.performCalls, 6);
}

// The same request is answered twice, once while a job is watched and once after it has ended.
TEST(AgentCommandHandler, RestartAnswersNowWhenANewerBuildWaitsAndAfterJobWhileBusy)
{
    FakeParts fake;
    int stops = 0;
    fake.watching = true;
    // With an interval of one hour the watch thread makes no check of its own during the test, so
    // both answers come from the requests. The destructor's stop request wakes it, so the test
    // does not wait for the hour.
    Restarter restarter("b1", [] { return std::optional<std::string>("b2"); }, fake.parts, [&] { ++stops; },
                        Restarter::Timing{1h, 1});
    AgentCommandHandler handler("b1", fake.parts, restarter);
    EXPECT_EQ(handler.handle(EngineRequest(Command::restart)).json->reveal(), R"({"restart":"after_job"})");
    fake.watching = false;
    // The watch started by the first request is still waiting; the check made by this one finds
    // the engine idle and decides the stop itself.
    EXPECT_EQ(handler.handle(EngineRequest(Command::restart)).json->reveal(), R"({"restart":"now"})");
    EXPECT_EQ(stops, 1);
}

} // namespace
} // namespace tolm
