// Backups cut short: which ones run, noting them in the shared list (also
// beside another program changing it), and resuming them one at a time.
#include "services/backup_resume.h"

#include "services/tolm_settings.h"

#include "log_capture.h"
#include "run_program.h"
#include "supervisor_support.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace tolm {
namespace {

using namespace test;
using Command = EngineRequest::Command;
using Ids = std::vector<std::int64_t>;

// Drives BackupResume over a settings file in a temporary folder, an account list set by the test
// and scripted engine replies. Ids of backups cut short enter the shared list through
// noteRunning(), noteAbandoned() or note(), and resume() takes them out as it asks the engine to
// run them. Accounts come through a callback, so a test can count the reads, make them fail or let
// another program act in the middle. The last two tests run a second program on the same file,
// because the list is shared between processes.
AccountOverview account(std::int64_t id, bool enabled, std::optional<std::string> lastStatus = std::nullopt,
                        std::int64_t runId = 0)
{
    AccountOverview overview;
    overview.id = id;
    overview.enabled = enabled;
    if (lastStatus) {
        RunSummary run;
        run.id = runId;
        run.status = *lastStatus;
        overview.lastBackup = run;
    }
    return overview;
}

EngineStatus::Job job(std::string kind, std::string state)
{
    EngineStatus::Job job;
    job.kind = std::move(kind);
    job.state = std::move(state);
    return job;
}

class BackupResumeTest : public testing::Test {
protected:
    // Builds a new BackupResume on each call, so whatever one call leaves for the next has to be
    // in the settings file. The callback holds this, and reads accounts at the time it is called,
    // not when resume() is called.
    BackupResume resume()
    {
        return BackupResume(settings, [this]() -> std::optional<std::vector<AccountOverview>> {
            ++accountReads;
            return accounts;
        });
    }

    // Has to stand before settings, whose initialiser uses the path. Members are destroyed in
    // reverse order, so the folder also outlasts the settings object.
    TempDir root{"tolm-resume"};
    TolmSettings settings{root / "shared.conf"};
    std::optional<std::vector<AccountOverview>> accounts = std::vector<AccountOverview>{};
    int accountReads = 0;
};

TEST_F(BackupResumeTest, RunningBackupsAreTheAccountsWhoseLastBackupRuns)
{
    accounts = {account(1, true, "running"), account(2, true, "ok"), account(3, true)};
    EXPECT_EQ(resume().running({job("restore", "done"), job("backup", "running")}), Ids{1});
    // Account 1 still says "running" here, but the only backup job is done. Both are needed: a
    // running backup job and an account whose last run is open.
    EXPECT_TRUE(resume().running({job("import", "running"), job("backup", "done")}).empty());
    accounts.reset();
    EXPECT_TRUE(resume().running({job("backup", "running")}).empty()) << "unreadable accounts count as none";

    accounts = {account(1, true, "running")};
    EngineStatus status;
    status.jobs = {job("verify", "running")};
    // A running verify job is not a backup, and a missing status counts as no jobs; neither adds
    // to the list.
    EXPECT_TRUE(resume().noteRunning(status).empty());
    EXPECT_TRUE(resume().noteRunning(std::nullopt).empty());
    status.jobs.push_back(job("backup", "running"));
    EXPECT_EQ(resume().noteRunning(status), Ids{1});
    EXPECT_EQ(settings.resumeBackups(), Ids{1});
}

// Before and after this process's engine started: only a run that was
// open before and that the start closed (the same run, now failed) was
// left by a program that died.
TEST_F(BackupResumeTest, AbandonedBackupsAreTheOpenRunsTheEngineStartClosed)
{
    const struct {
        const char *name;
        std::vector<AccountOverview> before;
        std::vector<AccountOverview> after;
        Ids abandoned;
    } cases[] = {
        {"closed at the start", {account(2, true, "running", 20), account(1, true, "running", 10)},
         {account(1, true, "failed", 10), account(2, true, "failed", 20)}, {1, 2}},
        {"still open: another program runs it", {account(1, true, "running", 10)},
         {account(1, true, "running", 10)}, {}},
        {"ended well meanwhile", {account(1, true, "running", 10)}, {account(1, true, "ok", 10)}, {}},
        {"a newer run since", {account(1, true, "running", 10)}, {account(1, true, "failed", 11)}, {}},
        {"failed before already", {account(1, true, "failed", 10)}, {account(1, true, "failed", 10)}, {}},
        {"no backup yet", {account(1, true)}, {account(1, true)}, {}},
        {"the account is gone", {account(1, true, "running", 10)}, {}, {}},
    };
    // The lists are compared in order. In the first case the accounts come as 2, 1 before and as
    // 1, 2 after, and 1, 2 is expected. Run ids matter as well: run 10 open before and run 11
    // failed after are different runs, so nothing was abandoned.
    for (const auto &c : cases)
        EXPECT_EQ(BackupResume::abandoned(c.before, c.after), c.abandoned) << c.name;
}

TEST_F(BackupResumeTest, NotingAbandonedBackupsReadsTheAccountsOnlyWhenARunWasOpen)
{
    // This is the state after the engine start, which the callback returns; the state before it is
    // passed to noteAbandoned().
    accounts = {account(1, true, "failed", 10), account(2, true, "ok", 20)};
    EXPECT_TRUE(resume().noteAbandoned(std::nullopt).empty());
    EXPECT_TRUE(resume().noteAbandoned(std::vector<AccountOverview>{account(2, true, "ok", 20)}).empty());
    // Neither a missing list nor one without an open run can yield an abandoned backup, so the
    // accounts are not read again.
    EXPECT_EQ(accountReads, 0);
    EXPECT_FALSE(resume().pending());

    LogCapture log;
    EXPECT_EQ(resume().noteAbandoned(std::vector<AccountOverview>{account(1, true, "running", 10)}), Ids{1});
    EXPECT_EQ(accountReads, 1);
    EXPECT_EQ(settings.resumeBackups(), Ids{1});
    EXPECT_EQ(log.lines("tolm.jobs"), std::vector<std::string>{"backups cut short: 1"});
}

TEST_F(BackupResumeTest, NotingAddsNewIdsAndLogsAllGiven)
{
    settings.setResumeBackups({5});
    LogCapture log;
    resume().note({4, 5});
    // 5 was noted already and keeps its place without a second entry, and 4 goes to the end. The
    // log line instead shows the ids as they were passed.
    EXPECT_EQ(settings.resumeBackups(), (Ids{5, 4}));
    EXPECT_EQ(log.lines("tolm.jobs"), std::vector<std::string>{"backups cut short: 4,5"});
    EXPECT_TRUE(resume().pending());

    resume().note({});
    EXPECT_EQ(log.lines("tolm.jobs").size(), 1u) << "an empty list is not logged";
}

TEST_F(BackupResumeTest, ResumeStartsOneEnabledBackupAndSettlesWhatItPassed)
{
    // Code 7 with the full disk's reason.
    constexpr std::int32_t fullDisk = -7;
    const struct {
        const char *name;
        std::vector<std::int32_t> codes;  // answers for 8, then 9
        Ids requested;
        Ids left;
        bool started;
        std::vector<std::string> logged;
    } cases[] = {
        {"8 starts", {0}, {8}, {9}, true, {"backup resumed: account 8"}},
        {"8 busy", {3}, {8}, {8, 9}, false, {}},
        // It waits for room now, and stays noted until it goes on.
        {"8 refused on a full disk", {fullDisk}, {8}, {8, 9}, false, {}},
        {"8 refused, 9 starts", {5, 0}, {8, 9}, {}, true,
         {"backup not resumed: account 8: code 5", "backup resumed: account 9"}},
        {"both refused", {5, 6}, {8, 9}, {}, false,
         {"backup not resumed: account 8: code 5", "backup not resumed: account 9: code 6"}},
    };
    for (const auto &c : cases) {
        // The cases share one settings file, so the list is set anew for each. Account 7 is
        // disabled: it leaves the list in every case without a request, even when 8 is busy and
        // stays.
        settings.setResumeBackups({7, 8, 9});
        accounts = {account(7, false), account(8, true), account(9, true)};
        std::size_t next = 0;
        ScriptedEngine engine([&](const EngineRequest &) {
            // at() throws when more requests come than the case has codes, instead of reading past
            // the end.
            const std::int32_t code = c.codes.at(next++);
            // The table's -7 becomes code 7 with the reason "disk_full". That ends the pass with 8
            // and 9 still noted, as the busy code 3 does, while codes 5 and 6 drop the id and move
            // on to the next account.
            if (code == fullDisk)
                return EngineResponse{7, "index: database error: disk I/O error", "disk_full", std::nullopt};
            return reply(code);
        });
        LogCapture log;
        EXPECT_EQ(resume().resume(engine), c.started) << c.name;
        Ids requested;
        for (const auto &request : engine.requests()) {
            EXPECT_EQ(request, EngineRequest(Command::runNow, request.id)) << c.name << ": nothing but the id";
            requested.push_back(request.id.value_or(0));
        }
        EXPECT_EQ(requested, c.requested) << c.name;
        EXPECT_EQ(settings.resumeBackups(), c.left) << c.name;
        // Once the last id is gone the key itself is removed; an empty list is not stored.
        EXPECT_EQ(settings.values().contains(QStringLiteral("resumeBackups")), !c.left.empty()) << c.name;
        EXPECT_EQ(log.lines("tolm.jobs"), c.logged) << c.name;
    }
}

TEST_F(BackupResumeTest, NothingIsSentWithoutNotedIdsOrReadableAccounts)
{
    ScriptedEngine engine([](const EngineRequest &) { return reply(0); });
    EXPECT_FALSE(resume().resume(engine));
    EXPECT_EQ(accountReads, 0) << "an empty list reads no accounts";
    EXPECT_FALSE(resume().pending());

    settings.setResumeBackups({4});
    // With unreadable accounts nothing shows whether 4 still exists or is enabled, so it stays
    // noted for a later try.
    accounts.reset();
    EXPECT_FALSE(resume().resume(engine));
    EXPECT_EQ(settings.resumeBackups(), Ids{4});

    // The account was deleted since: dropped without a request.
    accounts = std::vector<AccountOverview>{account(5, true)};
    EXPECT_FALSE(resume().resume(engine));
    EXPECT_TRUE(settings.resumeBackups().empty());
    // Covers all three resume() calls above, since they share this engine.
    EXPECT_TRUE(engine.requests().empty());
}

// The other program notes an id while this one resumes (between its first
// read of the list and its final write): that id stays.
TEST_F(BackupResumeTest, IdsNotedByAnotherProgramDuringAResumeStay)
{
    // Account 7 is absent from the list the callback returns and 8 gets started, so both leave;
    // only the id added meanwhile may remain.
    settings.setResumeBackups({7, 8});
    const auto peer = [&](const std::vector<std::string> &arguments) {
        std::vector<std::string> argv{TOLM_SETTINGS_PEER};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return run_program(argv);
    };
    // The callback is the point between the two accesses: accounts are read only after the list
    // was found not empty, and before it is written back. The peer's last two arguments are the
    // first id and how many to add, so "42", "1" adds just 42. Writing back the list as first read
    // would lose it.
    BackupResume resuming(settings, [&]() -> std::optional<std::vector<AccountOverview>> {
        EXPECT_EQ(peer({"append", settings.file().string(), "42", "1"}).status, 0);
        return std::vector<AccountOverview>{account(8, true)};
    });
    ScriptedEngine engine([](const EngineRequest &) { return reply(0); });
    EXPECT_TRUE(resuming.resume(engine));
    EXPECT_EQ(settings.resumeBackups(), Ids{42});
}

// Two programs note backups at once, each change one read-modify-write of
// the list: none is lost.
TEST_F(BackupResumeTest, NotingBesideAnotherProgramLosesNothing)
{
    constexpr int count = 150;
    const pid_t child = ::fork();
    if (child == 0) {
        std::vector<std::string> argv{TOLM_SETTINGS_PEER, "append", settings.file().string(), "1000",
                                      std::to_string(count)};
        ::_exit(run_program(argv).status);
    }
    // One id per call makes 150 separate changes, which gives the two programs many chances to
    // overlap.
    for (std::int64_t id = 1; id <= count; ++id)
        resume().note({id});
    int status = 0;
    // The child has to be finished before the list is read, or its last ids could still be on
    // their way.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    auto ids = settings.resumeBackups();
    // How the two programs' ids interleave depends on timing, so only the sorted content is
    // compared: 1 to 150 and 1000 to 1149. The ranges do not overlap, so a lost or doubled id
    // shows.
    std::sort(ids.begin(), ids.end());
    Ids expected;
    for (std::int64_t id = 1; id <= count; ++id)
        expected.push_back(id);
    for (std::int64_t id = 1000; id < 1000 + count; ++id)
        expected.push_back(id);
    EXPECT_EQ(ids, expected);
}

} // namespace
} // namespace tolm
