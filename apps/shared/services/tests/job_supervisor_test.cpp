// The job supervisor over an engine whose answers each test writes: the
// access rules per command, job starts that overlap, the watch of a started
// job (also through status replies that do not read as a whole), the
// scheduled start, the evaluation of finished backups and the health check.
#include "services/job_supervisor.h"

#include "services/folder_grants.h"
#include "services/import_grants.h"
#include "bridge/json_io.h"
#include "index/index_date.h"
#include "services/json_settings_format.h"
#include "services/tolm_settings.h"

#include "supervisor_support.h"
#include "temp_dir.h"

#include <QSettings>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <future>
#include <latch>

namespace tolm {
namespace {

using namespace test;
using Command = EngineRequest::Command;
using Json = nlohmann::json;

const std::filesystem::path kFolder = "/media/backup";

struct Harness {
    std::shared_ptr<ScriptedEngine> engine;
    CountingGrants grants;
    FinishedBackupsLog finished;
    int diskReads = 0;
    bool diskFull = false;
    std::unique_ptr<JobSupervisor> supervisor;

    explicit Harness(ScriptedEngine::Answer answer, bool scopedBookmarks = false,
                     JobSupervisor::AccessGrants inner = CountingGrants::fixed(kFolder))
        : engine(std::make_shared<ScriptedEngine>(std::move(answer)))
    {
        JobSupervisor::Options options;
        options.scopedBookmarks = scopedBookmarks;
        options.engine = engine;
        options.grants = grants.wrap(std::move(inner));
        options.finishedBackups = finished.step();
        options.diskIsFull = [this] {
            ++diskReads;
            return diskFull;
        };
        options.accounts = [] { return std::optional<std::vector<AccountRecord>>(); };
        options.pollInterval = 5ms;
        supervisor = std::make_unique<JobSupervisor>(std::move(options));
    }
};

// Every job command answers 0 and the engine stays busy: what each command
// opens, gives back and whether a watch starts.
TEST(JobSupervisor, AccessRulesPerCommandWord)
{
    const struct {
        Command command;
        int destinationOpens;
        int closes;
        bool watches;
    } cases[] = {
        {Command::runNow, 1, 0, true},
        {Command::restore, 1, 0, true},
        {Command::accountDeleteBackup, 1, 0, true},
        {Command::accountSinkDelete, 1, 0, true},
        {Command::verify, 1, 0, true},
        {Command::importMbox, 1, 0, true},
        {Command::sinkUpdate, 1, 1, false},
        {Command::sinkAdd, 0, 0, false},
        {Command::ping, 0, 0, false},
        {Command::status, 0, 0, false},
        {Command::cancel, 0, 0, false},
        {Command::accountAdd, 0, 0, false},
        {Command::accountUpdate, 0, 0, false},
        {Command::accountRemove, 0, 0, false},
        {Command::accountReauth, 0, 0, false},
        {Command::oauthBegin, 0, 0, false},
        {Command::sinkRemove, 0, 0, false},
        {Command::keyStatus, 0, 0, false},
        {Command::keyCreate, 0, 0, false},
        {Command::keyConfirmRecovery, 0, 0, false},
        {Command::notifications, 0, 0, false},
        {Command::restart, 0, 0, false},
    };
    for (const auto &c : cases) {
        const std::string name(EngineRequest::wireName(c.command));
        Harness h([](const EngineRequest &request) {
            return request.cmd == Command::status ? statusReply(true) : reply(0);
        });
        const EngineResponse response = h.supervisor->perform(EngineRequest(c.command, 7));
        EXPECT_EQ(response, c.command == Command::status ? statusReply(true) : reply(0)) << name;
        EXPECT_EQ(h.engine->requests().front(), EngineRequest(c.command, 7)) << name << ": passed on unchanged";
        EXPECT_EQ(h.grants.opens(), c.destinationOpens) << name;
        EXPECT_EQ(h.grants.closes(), c.closes) << name;
        EXPECT_EQ(h.supervisor->isWatching(), c.watches) << name;
        EXPECT_EQ(h.supervisor->openAccess(), c.watches ? JobSupervisor::Paths{kFolder} : JobSupervisor::Paths{})
            << name;
    }
}

TEST(JobSupervisor, WatchEndsWhenTheEngineIsIdleAndHandsOnTheFinishedBackupOnce)
{
    std::atomic<int> busyPolls = 3;
    Harness h([&](const EngineRequest &request) {
        if (request.cmd != Command::status)
            return reply(0);
        if (busyPolls-- > 0)
            return statusReply(true, Json::array({backupJob(1, "running", nullptr)}));
        return statusReply(false, Json::array({backupJob(1, "done", Json::array({accountResult(4, "ok")}))}));
    });
    ASSERT_EQ(h.supervisor->perform(EngineRequest(Command::runNow, 4)), reply(0));
    EXPECT_TRUE(h.supervisor->isWatching());
    ASSERT_TRUE(eventually([&] { return !h.supervisor->isWatching(); }));
    ASSERT_TRUE(eventually([&] { return h.finished.size() == 1; }));
    EXPECT_EQ(h.engine->count(Command::status), 4u) << "polled until idle, then no more";
    EXPECT_TRUE(h.supervisor->openAccess().empty());
    ASSERT_EQ(h.grants.closed.size(), 1u);
    EXPECT_EQ(h.grants.closed[0], JobSupervisor::Paths{kFolder});
    ASSERT_EQ(h.finished.calls[0].first.size(), 1u);
    EXPECT_EQ(h.finished.calls[0].first[0].jobId, 1);
    EXPECT_FALSE(h.finished.calls[0].second);
    EXPECT_EQ(h.diskReads, 1) << "the disk is read for a finished backup, whatever its outcome";
    EXPECT_EQ(h.supervisor->lastSeenJob(), 1);

    // The same history at the next watch brings nothing new.
    h.supervisor->evaluate({h.finished.calls[0].first[0]});
    EXPECT_EQ(h.finished.size(), 1u);
}

// Two job commands in flight at once: the refusal of one comes back while
// the other's start is still pending and nothing is watched yet. The folder
// access the other job needs must stay open.
TEST(JobSupervisor, RefusalWhileAnotherStartIsPendingKeepsTheAccess)
{
    std::latch firstArrived(1);
    std::promise<void> releaseFirst;
    std::shared_future<void> released = releaseFirst.get_future().share();
    std::atomic<bool> idle = false;
    Harness h([&](const EngineRequest &request) {
        if (request.cmd == Command::status)
            return statusReply(!idle);
        if (request.id == 1) {
            firstArrived.count_down();
            released.wait();
            return reply(0);
        }
        return reply(3);
    });

    auto first = std::async(std::launch::async, [&] { return h.supervisor->perform(EngineRequest(Command::runNow, 1)); });
    firstArrived.wait();
    EXPECT_EQ(h.supervisor->perform(EngineRequest(Command::runNow, 2)).code, 3);
    EXPECT_FALSE(h.supervisor->isWatching());
    EXPECT_EQ(h.grants.closes(), 0) << "the pending job's access was ended by the other's refusal";
    EXPECT_EQ(h.supervisor->openAccess(), JobSupervisor::Paths{kFolder});
    EXPECT_EQ(h.grants.opens(), 1) << "the second command found the access open";

    releaseFirst.set_value();
    EXPECT_EQ(first.get(), reply(0));
    EXPECT_TRUE(h.supervisor->isWatching());
    EXPECT_EQ(h.supervisor->openAccess(), JobSupervisor::Paths{kFolder});
    idle = true;
    ASSERT_TRUE(eventually([&] { return !h.supervisor->isWatching(); }));
    EXPECT_EQ(h.grants.closes(), 1);
    EXPECT_TRUE(h.supervisor->openAccess().empty());
}

// Both overlapping starts refused: the last refusal ends the access.
TEST(JobSupervisor, OverlappingRefusalsEndTheAccessWithTheLastOne)
{
    std::latch firstArrived(1);
    std::promise<void> releaseFirst;
    std::shared_future<void> released = releaseFirst.get_future().share();
    Harness h([&](const EngineRequest &request) {
        if (request.id == 1) {
            firstArrived.count_down();
            released.wait();
        }
        return reply(3);
    });
    auto first = std::async(std::launch::async, [&] { return h.supervisor->perform(EngineRequest(Command::verify, 1)); });
    firstArrived.wait();
    EXPECT_EQ(h.supervisor->perform(EngineRequest(Command::runNow, 2)).code, 3);
    EXPECT_EQ(h.grants.closes(), 0);
    releaseFirst.set_value();
    EXPECT_EQ(first.get().code, 3);
    EXPECT_EQ(h.grants.closes(), 1);
    EXPECT_TRUE(h.supervisor->openAccess().empty());
    EXPECT_FALSE(h.supervisor->isWatching());
}

// The engine turns idle while the next job's start is still on its way: the
// watch ends, but the access stays for that job, which is then watched.
TEST(JobSupervisor, WatchEndingWhileAStartIsPendingLeavesTheAccessForIt)
{
    std::latch secondArrived(1);
    std::promise<void> releaseSecond;
    std::shared_future<void> released = releaseSecond.get_future().share();
    std::atomic<bool> idle = false;
    Harness h([&](const EngineRequest &request) {
        if (request.cmd == Command::status)
            return statusReply(!idle);
        if (request.id == 2) {
            secondArrived.count_down();
            released.wait();
        }
        return reply(0);
    });
    ASSERT_EQ(h.supervisor->perform(EngineRequest(Command::runNow, 1)), reply(0));
    auto second = std::async(std::launch::async, [&] { return h.supervisor->perform(EngineRequest(Command::restore, 2)); });
    secondArrived.wait();
    idle = true;
    ASSERT_TRUE(eventually([&] { return !h.supervisor->isWatching(); }));
    EXPECT_EQ(h.grants.closes(), 0);
    EXPECT_EQ(h.supervisor->openAccess(), JobSupervisor::Paths{kFolder});

    idle = false;
    releaseSecond.set_value();
    EXPECT_EQ(second.get(), reply(0));
    EXPECT_TRUE(h.supervisor->isWatching());
    EXPECT_EQ(h.supervisor->openAccess(), JobSupervisor::Paths{kFolder});
    EXPECT_EQ(h.grants.opens(), 1);
    idle = true;
    ASSERT_TRUE(eventually([&] { return !h.supervisor->isWatching(); }));
    EXPECT_EQ(h.grants.closes(), 1);
}

// The watch reads the engine idle after the first job, and a second job
// starts before that watch has ended: the second job keeps its access, is
// watched in turn and its finished backup is handed on.
TEST(JobSupervisor, AJobStartedAsTheWatchReadsTheEngineIdleIsWatchedToo)
{
    std::latch idleReadArrived(1);
    std::promise<void> answerIdleRead;
    std::shared_future<void> answered = answerIdleRead.get_future().share();
    enum Stage { firstRuns, secondRuns, secondDone };
    std::atomic<Stage> stage = firstRuns;
    const Json firstDone = backupJob(1, "done", Json::array({accountResult(4, "ok")}));
    Harness h([&](const EngineRequest &request) {
        if (request.cmd != Command::status)
            return reply(0);
        switch (stage.load()) {
        case firstRuns:
            // The read that finds the first job over, answered only once the
            // second job has started.
            idleReadArrived.count_down();
            answered.wait();
            return statusReply(false, Json::array({firstDone}));
        case secondRuns: return statusReply(true, Json::array({firstDone, backupJob(2, "running", nullptr)}));
        case secondDone: break;
        }
        return statusReply(false, Json::array({firstDone, backupJob(2, "done", Json::array({accountResult(5, "ok")}))}));
    });
    ASSERT_EQ(h.supervisor->perform(EngineRequest(Command::runNow, 4)), reply(0));
    idleReadArrived.wait();
    stage = secondRuns;
    ASSERT_EQ(h.supervisor->perform(EngineRequest(Command::runNow, 5)), reply(0));
    answerIdleRead.set_value();

    ASSERT_TRUE(eventually([&] { return h.finished.size() == 1; }));
    EXPECT_EQ(h.finished.calls[0].first.at(0).jobId, 1);
    EXPECT_TRUE(h.supervisor->isWatching()) << "the second job runs unwatched";
    EXPECT_EQ(h.supervisor->openAccess(), JobSupervisor::Paths{kFolder});
    EXPECT_EQ(h.grants.closes(), 0) << "the second job's access was given back while it runs";

    stage = secondDone;
    ASSERT_TRUE(eventually([&] { return h.finished.size() == 2; })) << "no notice of the second backup";
    ASSERT_EQ(h.finished.calls[1].first.size(), 1u);
    EXPECT_EQ(h.finished.calls[1].first[0].jobId, 2);
    ASSERT_TRUE(eventually([&] { return !h.supervisor->isWatching(); }));
    EXPECT_EQ(h.grants.closes(), 1);
    EXPECT_TRUE(h.supervisor->openAccess().empty());
}

TEST(JobSupervisor, RefusalWhileIdleEndsTheAccessAtOnce)
{
    Harness h([](const EngineRequest &) { return reply(5); });
    EXPECT_EQ(h.supervisor->perform(EngineRequest(Command::restore, 3)).code, 5);
    EXPECT_EQ(h.grants.opens(), 1);
    EXPECT_EQ(h.grants.closes(), 1);
    EXPECT_TRUE(h.supervisor->openAccess().empty());
    EXPECT_FALSE(h.supervisor->isWatching());
}

TEST(JobSupervisor, RefusalWhileAJobIsWatchedKeepsItsAccess)
{
    std::atomic<bool> idle = false;
    Harness h([&](const EngineRequest &request) {
        if (request.cmd == Command::status)
            return statusReply(!idle);
        return reply(request.id == 1 ? 0 : 3);
    });
    ASSERT_EQ(h.supervisor->perform(EngineRequest(Command::runNow, 1)), reply(0));
    EXPECT_EQ(h.supervisor->perform(EngineRequest(Command::runNow, 2)).code, 3);
    EXPECT_TRUE(h.supervisor->isWatching());
    EXPECT_EQ(h.grants.opens(), 1);
    EXPECT_EQ(h.grants.closes(), 0);
    EXPECT_EQ(h.supervisor->openAccess(), JobSupervisor::Paths{kFolder});
    idle = true;
    ASSERT_TRUE(eventually([&] { return !h.supervisor->isWatching(); }));
    EXPECT_EQ(h.grants.closes(), 1);
}

TEST(JobSupervisor, SinkUpdateWhileAJobHoldsTheAccessOpensAndEndsNothing)
{
    std::atomic<bool> idle = false;
    Harness h([&](const EngineRequest &request) {
        return request.cmd == Command::status ? statusReply(!idle) : reply(0);
    });
    ASSERT_EQ(h.supervisor->perform(EngineRequest(Command::runNow, 1)), reply(0));
    EXPECT_EQ(h.supervisor->perform(EngineRequest(Command::sinkUpdate, 2)), reply(0));
    EXPECT_EQ(h.grants.opens(), 1) << "only the job's own opening";
    EXPECT_EQ(h.grants.closes(), 0);
    EXPECT_EQ(h.supervisor->openAccess(), JobSupervisor::Paths{kFolder});
    EXPECT_TRUE(h.supervisor->isWatching());
    idle = true;
    ASSERT_TRUE(eventually([&] { return !h.supervisor->isWatching(); }));
}

TEST(JobSupervisor, SinkAddOpensTheSentGrantOnlyInTheAgent)
{
    EngineRequest request(Command::sinkAdd, std::nullopt, std::nullopt, "/media/new", QByteArray("/media/new"));
    {
        Harness agent([](const EngineRequest &) { return reply(0); }, false);
        EXPECT_EQ(agent.supervisor->perform(request), reply(0));
        EXPECT_EQ(agent.grants.grantsOpened, std::vector<QByteArray>{QByteArray("/media/new")});
        EXPECT_EQ(agent.grants.grantUses, std::vector<FolderGrants::Use>{FolderGrants::Use::writing})
            << "a destination is written to";
        ASSERT_EQ(agent.grants.closed.size(), 1u);
        EXPECT_EQ(agent.grants.closed[0], JobSupervisor::Paths{"/media/new"});
    }
    {
        Harness desktop([](const EngineRequest &) { return reply(0); }, true);
        EXPECT_EQ(desktop.supervisor->perform(request), reply(0));
        EXPECT_TRUE(desktop.grants.grantsOpened.empty());
        EXPECT_EQ(desktop.grants.closes(), 0);
    }
}

TEST(JobSupervisor, ImportOpensItsSourcesBesideTheDestinations)
{
    const auto answer = [](const EngineRequest &request) {
        return request.cmd == Command::status ? statusReply(true) : reply(0);
    };
    // The agent opens the grants sent with the request, keeping those that open.
    {
        Harness agent(answer, false);
        EngineRequest request(Command::importMbox, std::nullopt, SecretText(R"({"paths":["/home/u/a.mbox"]})"),
                              std::nullopt, std::nullopt,
                              std::vector<QByteArray>{QByteArray("/home/u/a.mbox"), QByteArray()});
        EXPECT_EQ(agent.supervisor->perform(request), reply(0));
        EXPECT_EQ(agent.supervisor->openAccess(), (JobSupervisor::Paths{kFolder, "/home/u/a.mbox"}));
        EXPECT_EQ(agent.grants.grantUses, std::vector<FolderGrants::Use>(2, FolderGrants::Use::reading))
            << "import sources are only read";
        EXPECT_EQ(agent.grants.importOpens, 0);
    }
    // The desktop program opens its own stored items named by the request's paths.
    {
        std::vector<std::string> asked;
        auto inner = CountingGrants::fixed(kFolder, {"/home/u/b.mbox"});
        inner.openImportItems = [&](const std::vector<std::string> &paths) {
            asked = paths;
            return JobSupervisor::Paths{"/home/u/b.mbox"};
        };
        Harness desktop(answer, true, inner);
        EngineRequest request(Command::importMbox, std::nullopt,
                              SecretText(R"({"paths":["/home/u/b.mbox"],"account_name":"Old"})"), std::nullopt,
                              std::nullopt, std::vector<QByteArray>{QByteArray("/ignored")});
        EXPECT_EQ(desktop.supervisor->perform(request), reply(0));
        EXPECT_EQ(asked, std::vector<std::string>{"/home/u/b.mbox"});
        EXPECT_TRUE(desktop.grants.grantsOpened.empty());
        EXPECT_EQ(desktop.supervisor->openAccess(), (JobSupervisor::Paths{kFolder, "/home/u/b.mbox"}));
    }
}

// The watch needs "busy" and the jobs: replies that fail, do not parse, or
// carry jobs that do not read as a whole are polled past, and the watch
// still ends at the first readable idle status.
TEST(JobSupervisor, WatchOutlivesStatusRepliesThatDoNotReadAsAWhole)
{
    const Json badResult = {{"job_id", 5}, {"kind", "backup"}, {"account_id", 1}, {"state", "done"},
                            {"started_at", "2026-12-17T10:00:00Z"}, {"result", {{"accounts", "not a list"}}}};
    const Json fieldsMissing = {{"job_id", 6}, {"kind", "backup"}, {"state", "failed"},
                                {"result", {{"accounts", Json::array({accountResult(2, "failed")})}}}};
    const Json good = backupJob(7, "done", Json::array({accountResult(3, "ok")}));
    std::vector<EngineResponse> polls = {
        reply(2),
        EngineResponse::ok(SecretText("not json")),
        statusReply(Json{{"jobs", Json::array()}}),  // no "busy"
        statusReply(true, Json::array({badResult, fieldsMissing, "not a job"})),
        statusReply(Json{{"busy", false}, {"jobs", Json::array({badResult, fieldsMissing, "not a job", good})},
                         {"initialized", "neither"}}),
    };
    std::mutex mutex;
    std::size_t next = 0;
    Harness h([&](const EngineRequest &request) {
        if (request.cmd != Command::status)
            return reply(0);
        std::lock_guard lock(mutex);
        return polls.at(std::min(next++, polls.size() - 1));
    });
    ASSERT_EQ(h.supervisor->perform(EngineRequest(Command::runNow, 3)), reply(0));
    ASSERT_TRUE(eventually([&] { return !h.supervisor->isWatching(); })) << "the watch never ended";
    EXPECT_EQ(h.engine->count(Command::status), polls.size());
    ASSERT_TRUE(eventually([&] { return h.finished.size() == 1; }));
    // Jobs 5 and 6 have no readable result; only 7 goes on.
    ASSERT_EQ(h.finished.calls[0].first.size(), 1u);
    EXPECT_EQ(h.finished.calls[0].first[0].jobId, 7);
    EXPECT_EQ(h.supervisor->lastSeenJob(), 7);
    EXPECT_TRUE(h.supervisor->openAccess().empty());
}

// Nothing may leave the supervisor watching for good: a transport that
// throws ends the watch and gives the access back, and a finished-backups
// step that throws does not take the watch thread with it.
TEST(JobSupervisor, ExceptionsEndTheWatchAndTheNextJobIsWatchedAgain)
{
    std::atomic<int> statusCalls = 0;
    Harness h([&](const EngineRequest &request) -> EngineResponse {
        if (request.cmd != Command::status)
            return reply(0);
        if (statusCalls++ == 0)
            throw std::runtime_error("transport broke");
        return statusReply(false, Json::array({backupJob(statusCalls, "done", Json::array())}));
    });
    ASSERT_EQ(h.supervisor->perform(EngineRequest(Command::runNow, 1)), reply(0));
    ASSERT_TRUE(eventually([&] { return !h.supervisor->isWatching(); }));
    EXPECT_TRUE(h.supervisor->openAccess().empty());
    EXPECT_EQ(h.finished.size(), 0u) << "a broken watch evaluates nothing";

    ASSERT_EQ(h.supervisor->perform(EngineRequest(Command::runNow, 1)), reply(0));
    ASSERT_TRUE(eventually([&] { return h.finished.size() == 1; })) << "the watch thread is gone";
    EXPECT_FALSE(h.supervisor->isWatching());
}

TEST(JobSupervisor, AFailingFinishedBackupsStepLeavesTheWatchThreadAlive)
{
    std::atomic<int> jobId = 0;
    auto engine = std::make_shared<ScriptedEngine>([&](const EngineRequest &request) {
        return request.cmd == Command::status ? statusReply(false, Json::array({backupJob(++jobId, "done", Json::array())}))
                                              : reply(0);
    });
    std::atomic<int> steps = 0;
    JobSupervisor::Options options;
    options.engine = engine;
    options.grants = CountingGrants::fixed(kFolder);
    options.pollInterval = 5ms;
    options.finishedBackups = [&](const auto &, bool) {
        if (steps++ == 0)
            throw std::runtime_error("notifier broke");
    };
    JobSupervisor supervisor(std::move(options));
    ASSERT_EQ(supervisor.perform(EngineRequest(Command::runNow, 1)), reply(0));
    ASSERT_TRUE(eventually([&] { return steps == 1 && !supervisor.isWatching(); }));
    ASSERT_EQ(supervisor.perform(EngineRequest(Command::verify, 1)), reply(0));
    ASSERT_TRUE(eventually([&] { return steps == 2; })) << "the watch thread is gone";
    EXPECT_TRUE(eventually([&] { return !supervisor.isWatching(); }));
}

TEST(JobSupervisor, RunDueWhileWatchingSendsNothing)
{
    Harness h([](const EngineRequest &request) {
        return request.cmd == Command::status ? statusReply(true) : reply(0);
    });
    ASSERT_EQ(h.supervisor->perform(EngineRequest(Command::restore, 1)), reply(0));
    const std::size_t before = h.engine->requests().size() - h.engine->count(Command::status);
    EXPECT_FALSE(h.supervisor->runDue());
    EXPECT_EQ(h.engine->requests().size() - h.engine->count(Command::status), before);
    EXPECT_EQ(h.engine->count(Command::runNow), 0u);
}

TEST(JobSupervisor, RunDueStartsTheDueAccountsAndLogsOnlyUnexpectedCodes)
{
    const struct {
        std::int32_t code;
        bool started;
        std::vector<std::string> logged;
    } cases[] = {
        {0, true, {}},
        {4, false, {}},
        {3, false, {"scheduled run not started: code 3"}},
        {6, false, {"scheduled run not started: code 6"}},
    };
    for (const auto &c : cases) {
        Harness h([&](const EngineRequest &request) {
            return request.cmd == Command::status ? statusReply(false) : reply(c.code);
        });
        LogCapture log;
        EXPECT_EQ(h.supervisor->runDue(), c.started) << c.code;
        ASSERT_GE(h.engine->requests().size(), 1u);
        EXPECT_EQ(h.engine->requests().front(), EngineRequest(Command::runNow, -1)) << c.code;
        if (c.started) {
            ASSERT_TRUE(eventually([&] { return !h.supervisor->isWatching(); }));
        }
        std::vector<std::string> lines;
        for (const auto &line : log.lines("tolm.jobs")) {
            if (line.starts_with("scheduled"))
                lines.push_back(line);
        }
        EXPECT_EQ(lines, c.logged) << c.code;
        if (c.code == 4) {
            EXPECT_TRUE(log.lines("tolm.jobs").empty()) << "nothing due is not worth a line";
        }
    }
}

TEST(JobSupervisor, EvaluationSelectsFinishedBackupsNotSeenBefore)
{
    Harness h([](const EngineRequest &) { return reply(0); });
    const auto jobs = [](const Json &list) {
        std::vector<EngineStatus::Job> read;
        for (const auto &job : list)
            read.push_back(JsonIn::convert<EngineStatus::Job>(job, ""));
        return read;
    };
    Json restoreOnly = Json::array();
    for (int id : {1, 2}) {
        restoreOnly.push_back({{"job_id", id}, {"kind", "restore"}, {"account_id", 1}, {"state", "done"},
                               {"started_at", "2026-12-17T10:00:00Z"}});
    }
    h.supervisor->evaluate(jobs(restoreOnly));
    EXPECT_EQ(h.supervisor->lastSeenJob(), 2);
    EXPECT_EQ(h.finished.size(), 0u);
    EXPECT_EQ(h.diskReads, 0);

    // Two finished backups, only the second with a failed account; one
    // still running; one seen before.
    h.diskFull = true;
    const Json list = Json::array({backupJob(2, "done", Json::array({accountResult(1, "failed")})),
                                   backupJob(3, "done", Json::array({accountResult(1, "ok")})),
                                   backupJob(4, "failed", Json::array({accountResult(2, "failed")})),
                                   backupJob(5, "running", nullptr)});
    h.supervisor->evaluate(jobs(list));
    ASSERT_EQ(h.finished.size(), 1u);
    EXPECT_EQ(h.diskReads, 1) << "the disk is read once for both jobs";
    const auto &[handed, diskFull] = h.finished.calls[0];
    ASSERT_EQ(handed.size(), 2u);
    EXPECT_EQ(handed[0].jobId, 3);
    EXPECT_EQ(handed[1].jobId, 4);
    EXPECT_TRUE(diskFull);
    EXPECT_EQ(h.supervisor->lastSeenJob(), 5) << "the running job counts as seen too";

    // A finished backup without a result: the step still runs, with nothing.
    h.supervisor->evaluate(jobs(Json::array({backupJob(6, "cancelled", nullptr)})));
    ASSERT_EQ(h.finished.size(), 2u);
    EXPECT_TRUE(h.finished.calls[1].first.empty());
    EXPECT_FALSE(h.finished.calls[1].second);
    EXPECT_EQ(h.diskReads, 1);

    h.supervisor->evaluate({});
    EXPECT_EQ(h.supervisor->lastSeenJob(), 6);
    EXPECT_EQ(h.finished.size(), 2u);
}

struct RecordingChannel final : HealthChannel {
    std::vector<std::pair<std::vector<HealthIncident>, Labels>> deliveries;
    std::string name() const override { return "recording"; }
    void deliver(const std::vector<HealthIncident> &incidents, const Labels &labels, Instant) override
    {
        deliveries.emplace_back(incidents, labels);
    }
};

AccountRecord staleAccount(std::int64_t id, std::string label)
{
    AccountRecord record;
    record.id = id;
    record.label = std::move(label);
    record.provider = "imap";
    record.authKind = "password";
    record.enabled = true;
    record.schedule = BackupSchedule::daily(180);
    record.createdAt = rfc3339("2025-01-01T00:00:00Z");
    record.lastGoodBackup = rfc3339("2025-06-01T00:00:00Z");
    return record;
}

TEST(JobSupervisor, HealthCheckHandsEveryChannelTheIncidentsAndLabels)
{
    const Instant now = std::chrono::sys_days{std::chrono::year{2025} / 6 / 10} + std::chrono::hours{12};
    std::optional<std::vector<AccountRecord>> records;
    JobSupervisor::Options options;
    options.engine = std::make_shared<ScriptedEngine>([](const EngineRequest &) { return reply(0); });
    options.grants = CountingGrants::fixed(kFolder);
    options.accounts = [&] { return records; };
    JobSupervisor supervisor(std::move(options));
    auto first = std::make_shared<RecordingChannel>();
    auto second = std::make_shared<RecordingChannel>();
    const std::vector<std::shared_ptr<HealthChannel>> channels{first, second};

    // Checks off: each channel once, with nothing, and the index unread.
    supervisor.checkHealth(HealthContext{0, false, std::nullopt}, std::nullopt, now, channels);
    ASSERT_EQ(first->deliveries.size(), 1u);
    ASSERT_EQ(second->deliveries.size(), 1u);
    EXPECT_TRUE(first->deliveries[0].first.empty());
    EXPECT_TRUE(first->deliveries[0].second.empty());

    // An index that cannot be read: no channel is called.
    supervisor.checkHealth(HealthContext{3, false, std::nullopt}, std::nullopt, now, channels);
    EXPECT_EQ(first->deliveries.size(), 1u);

    records = std::vector<AccountRecord>{staleAccount(1, "Work"), staleAccount(1, "Work again"),
                                         staleAccount(2, "Home")};
    records->back().lastGoodBackup = rfc3339("2025-06-10T06:00:00Z");
    supervisor.checkHealth(HealthContext{3, false, std::nullopt}, now - std::chrono::hours{3}, now, channels);
    ASSERT_EQ(second->deliveries.size(), 2u);
    const auto &[incidents, labels] = second->deliveries[1];
    ASSERT_EQ(incidents.size(), 2u) << "account 1 twice, account 2 is fresh";
    EXPECT_EQ(incidents[0].accountID, 1);
    EXPECT_EQ(incidents[0].days, 9);
    EXPECT_TRUE(incidents[0].announce);
    EXPECT_EQ(labels, (HealthChannel::Labels{{1, "Work"}, {2, "Home"}})) << "the first label of an id stays";
    EXPECT_EQ(first->deliveries[1], second->deliveries[1]);
}

TEST(JobSupervisor, StoppingWhileWatchingGivesTheAccessBack)
{
    CountingGrants grants;
    {
        JobSupervisor::Options options;
        options.engine = std::make_shared<ScriptedEngine>([](const EngineRequest &request) {
            return request.cmd == Command::status ? statusReply(true) : reply(0);
        });
        options.grants = grants.wrap(CountingGrants::fixed(kFolder));
        options.pollInterval = 10s;
        JobSupervisor supervisor(std::move(options));
        ASSERT_EQ(supervisor.perform(EngineRequest(Command::runNow, 1)), reply(0));
        EXPECT_TRUE(supervisor.isWatching());
    }
    ASSERT_EQ(grants.closes(), 1) << "the destructor did not wait out the 10 s poll, or kept the access";
    EXPECT_EQ(grants.closed[0], JobSupervisor::Paths{kFolder});
}

// The accounts the supervisor noted to be resumed at a next start (true)
// or took off again (false), call by call.
struct RoomNotes {
    using Call = std::pair<std::vector<std::int64_t>, bool>;
    std::mutex mutex;
    std::vector<Call> calls;

    std::vector<Call> taken()
    {
        std::lock_guard lock(mutex);
        return calls;
    }
};

// A supervisor whose backups may stop on a full disk: the engine, fixed
// grants, the log of finished backups, the disk as `diskIsFull` reads it,
// where it notes the accounts waiting for room, and short intervals.
JobSupervisor::Options roomOptions(std::shared_ptr<ScriptedEngine> engine, FinishedBackupsLog &finished,
                                   std::function<bool()> diskIsFull, RoomNotes &notes)
{
    JobSupervisor::Options options;
    options.roomWaitNoted = [&notes](const std::vector<std::int64_t> &accounts, bool waiting) {
        std::lock_guard lock(notes.mutex);
        if (!accounts.empty())
            notes.calls.emplace_back(accounts, waiting);
    };
    options.engine = std::move(engine);
    options.grants = CountingGrants::fixed(kFolder);
    options.finishedBackups = finished.step();
    options.diskIsFull = std::move(diskIsFull);
    options.pollInterval = 5ms;
    options.roomCheckInterval = 5ms;
    return options;
}

// A backup the engine stopped on a full disk: no result, its account found
// by the run the full disk left open; the scheduler waits, and the backup
// starts again only once the disk has room again. Three courses: room
// comes back; another job holds the data at first (busy, tried again); the
// disk never reads as full (a quota): started again once at once, and when
// it stops again there, left to the schedule. While a backup waits, its
// accounts are noted to be resumed, so a quit meanwhile does not drop it;
// they come off once it goes on or another backup goes through.
TEST(JobSupervisor, BackupStoppedOnAFullDiskGoesOnByItselfOnceThereIsRoom)
{
    const struct {
        const char *name;
        bool fullAtFirst;
        int busyAnswers;
    } courses[] = {
        {"room comes back", true, 0},
        {"busy at first", true, 1},
        {"never read full", false, 0},
    };
    for (const auto &course : courses) {
        std::atomic<bool> full = course.fullAtFirst;
        std::atomic<int> reads = 0;
        std::atomic<int> busyLeft = course.busyAnswers;
        auto engine = std::make_shared<ScriptedEngine>([&](const EngineRequest &request) {
            if (request.cmd == Command::status)
                return statusReply(false);
            if (request.cmd == Command::runNow && request.id == 0 && busyLeft-- > 0)
                return reply(3);
            return reply(0);
        });
        FinishedBackupsLog finished;
        RoomNotes notes;
        JobSupervisor::Options options = roomOptions(
            engine, finished,
            [&] {
                ++reads;
                return full.load();
            },
            notes);
        AccountRecord open;
        open.id = 3;
        open.provider = "imap";
        open.lastRun = RunSummary{};
        open.lastRun->status = "running";
        open.enabled = true;
        open.lastRun->startedAt = "2026-12-17T10:00:03Z";
        AccountRecord done = open;
        done.id = 4;
        done.lastRun->status = "ok";
        done.lastRun->startedAt = "2026-12-17T10:00:01Z";
        // Not reached by the job: the full disk let it open no run.
        AccountRecord notReached = done;
        notReached.id = 5;
        notReached.lastRun->startedAt = "2026-12-16T22:00:00Z";
        AccountRecord paused = notReached;
        paused.id = 6;
        paused.enabled = false;
        // Its run of this job closed as failed before the disk stopped it.
        AccountRecord closedFailed = done;
        closedFailed.id = 7;
        closedFailed.lastRun->status = "failed";
        options.accounts = [=] {
            return std::optional(std::vector<AccountRecord>{open, done, notReached, paused, closedFailed});
        };
        JobSupervisor supervisor(std::move(options));

        Json stopped = backupJob(7, "failed", nullptr);
        stopped["error"] = {{"code", 7}, {"message", "local storage failure: no space"}, {"reason", "disk_full"}};
        supervisor.evaluate({JsonIn::convert<EngineStatus::Job>(stopped, "")});
        ASSERT_EQ(finished.size(), 1u) << course.name;
        const auto &[handed, diskFull] = finished.calls[0];
        ASSERT_EQ(handed.size(), 1u) << course.name;
        ASSERT_TRUE(handed[0].result && handed[0].result->accounts) << course.name;
        std::vector<std::int64_t> failedAccounts;
        for (const auto &account : *handed[0].result->accounts) {
            failedAccounts.push_back(account.accountId);
            EXPECT_EQ(account.status, "failed");
        }
        EXPECT_EQ(failedAccounts, (std::vector<std::int64_t>{3, 5, 7}))
            << "the account whose run was left open, the one the job opened none for, and the one whose run of the "
               "job failed";
        EXPECT_TRUE(diskFull) << course.name << ": the engine said so, whatever the disk reads";

        const std::vector<std::int64_t> waiting{3, 5, 7};
        if (course.fullAtFirst) {
            EXPECT_EQ(notes.taken(), (std::vector<RoomNotes::Call>{{waiting, true}})) << course.name;
            EXPECT_EQ(supervisor.waitingForRoom(), std::optional<std::int64_t>(0)) << course.name;
            EXPECT_FALSE(supervisor.runDue()) << course.name;
            ASSERT_TRUE(eventually([&] { return reads >= 4; })) << course.name;
            EXPECT_EQ(engine->count(Command::runNow), 0u) << course.name << ": started while the disk was full";
            full = false;
        }
        ASSERT_TRUE(eventually([&] { return engine->count(Command::runNow) == 1u + course.busyAnswers; }))
            << course.name;
        ASSERT_TRUE(eventually([&] { return !supervisor.waitingForRoom() && !supervisor.isWatching(); }))
            << course.name;
        for (const EngineRequest &request : engine->requests()) {
            if (request.cmd == Command::runNow) {
                EXPECT_EQ(request, EngineRequest(Command::runNow, 0)) << course.name;
            }
        }

        // The backup started again stops on the full disk again, while the
        // disk reads as having room: no second start.
        Json again = stopped;
        again["job_id"] = 8;
        supervisor.evaluate({JsonIn::convert<EngineStatus::Job>(again, "")});
        ASSERT_TRUE(eventually([&] { return !supervisor.waitingForRoom(); })) << course.name;
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(engine->count(Command::runNow), 1u + course.busyAnswers)
            << course.name << ": a loop of starts on a disk that never reads as full";
        // A finished backup that did not stop on the full disk ends any wait.
        supervisor.evaluate({JsonIn::convert<EngineStatus::Job>(
            backupJob(9, "done", Json::array({accountResult(3, "ok")})), "")});
        EXPECT_FALSE(supervisor.waitingForRoom()) << course.name;
        EXPECT_EQ(notes.taken(), (std::vector<RoomNotes::Call>{
                                     {waiting, true}, {waiting, false}, {waiting, true}, {waiting, false}}))
            << course.name << ": noted while waiting, off once going on, again for the second stop, off at the end";
    }
}

// The engine refuses to start a backup because the disk with its data is
// full (nothing could be opened): its history holds the refused backup, and
// the supervisor hands it on at once as a stop on a full disk (the notice
// of every account it could not back up) and waits for room; scheduled
// starts wait meanwhile, and once there is room the backup goes on.
TEST(JobSupervisor, ABackupRefusedOnAFullDiskIsToldAndGoesOnOnceThereIsRoom)
{
    std::atomic<bool> full = true;
    std::mutex mutex;
    Json history = Json::array();
    auto engine = std::make_shared<ScriptedEngine>([&](const EngineRequest &request) {
        std::lock_guard lock(mutex);
        if (request.cmd == Command::status)
            return statusReply(false, history);
        if (request.cmd == Command::runNow && full) {
            Json refused = backupJob(static_cast<std::int64_t>(history.size()) + 1, "failed", nullptr);
            refused["error"] = {{"code", 7}, {"message", "index: database error: disk I/O error"},
                                {"reason", "disk_full"}};
            history.push_back(refused);
            return EngineResponse{7, "index: database error: disk I/O error", "disk_full", std::nullopt};
        }
        return reply(0);
    });
    FinishedBackupsLog finished;
    RoomNotes notes;
    JobSupervisor::Options options = roomOptions(engine, finished, [&] { return full.load(); }, notes);
    AccountRecord upToDate;
    upToDate.id = 2;
    upToDate.provider = "imap";
    upToDate.enabled = true;
    upToDate.lastRun = RunSummary{};
    upToDate.lastRun->status = "ok";
    upToDate.lastRun->startedAt = "2026-12-17T09:00:00Z";
    options.accounts = [upToDate] { return std::optional(std::vector<AccountRecord>{upToDate}); };
    JobSupervisor supervisor(std::move(options));

    EXPECT_FALSE(supervisor.runDue());
    ASSERT_TRUE(eventually([&] { return finished.size() == 1u; })) << "the refused backup was not told";
    {
        const auto &[handed, diskFull] = finished.calls[0];
        ASSERT_EQ(handed.size(), 1u);
        ASSERT_TRUE(handed[0].result && handed[0].result->accounts);
        ASSERT_EQ(handed[0].result->accounts->size(), 1u);
        EXPECT_EQ(handed[0].result->accounts->at(0).accountId, 2);
        EXPECT_EQ(handed[0].result->accounts->at(0).status, "failed");
        EXPECT_TRUE(diskFull);
    }
    ASSERT_TRUE(eventually([&] { return supervisor.waitingForRoom().has_value(); }));
    EXPECT_FALSE(supervisor.runDue());
    EXPECT_EQ(engine->count(Command::runNow), 1u) << "a scheduled start while waiting for room";
    EXPECT_EQ(notes.taken(), (std::vector<RoomNotes::Call>{{{2}, true}})) << "the refused account is noted";

    full = false;
    ASSERT_TRUE(eventually([&] { return engine->count(Command::runNow) == 2u; })) << "not continued once there is room";
    // The second start is the stopped backup going on (a status read may
    // follow it at once).
    const std::vector<EngineRequest> requests = engine->requests();
    const auto continued = std::find_if(requests.rbegin(), requests.rend(),
                                        [](const EngineRequest &request) { return request.cmd == Command::runNow; });
    ASSERT_NE(continued, requests.rend());
    EXPECT_EQ(continued->id, std::optional<std::int64_t>(0));
    EXPECT_EQ(finished.size(), 1u);
}

// A finished backup, whatever its outcome or the cause of its failure (no
// connection, a refused sign-in, none given): the disk is read once, and the
// step is told what it reads. The policy tells a full disk as the cause or
// beside the failure's own; the supervisor does not choose.
TEST(JobSupervisor, TheDiskIsReadForEveryFinishedBackupAndTheStepToldWhatItReads)
{
    Harness h([](const EngineRequest &) { return reply(0); });
    h.diskFull = true;
    Json unreachable = accountResult(1, "failed");
    unreachable["error"] = {{"code", 6}, {"message", "cannot connect"}, {"reason", "unreachable"}};
    h.supervisor->evaluate({JsonIn::convert<EngineStatus::Job>(backupJob(1, "done", Json::array({unreachable})), "")});
    ASSERT_EQ(h.finished.size(), 1u);
    EXPECT_EQ(h.diskReads, 1);
    EXPECT_TRUE(h.finished.calls[0].second);

    h.diskFull = false;
    h.supervisor->evaluate(
        {JsonIn::convert<EngineStatus::Job>(backupJob(2, "done", Json::array({accountResult(1, "ok")})), "")});
    ASSERT_EQ(h.finished.size(), 2u);
    EXPECT_EQ(h.diskReads, 2);
    EXPECT_FALSE(h.finished.calls[1].second);
}

} // namespace
} // namespace tolm
