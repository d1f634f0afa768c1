// The whole status of an account: destinations, the inserted disk-full and
// stale-backup issues, attention, and the last copy's date.
#include "index/account_status.h"

#include "status_test_support.h"

#include <gtest/gtest.h>

namespace tolm {
namespace {

using namespace testing;
using Type = AccountIssue::Type;

const Calendar kUtc("UTC");
const Instant kNow = utc(2025, 6, 10, 12, 0);

AccountStatus statusOf(const AccountRecord &record, std::optional<std::vector<SinkRecord>> sinks = std::nullopt,
                       bool diskFull = false, std::optional<HealthContext> health = std::nullopt)
{
    return AccountStatus(record, true, kNow, kUtc, sinks, diskFull, health);
}

SinkRecord sink(std::int64_t id, bool enabled)
{
    SinkRecord record;
    record.id = id;
    record.enabled = enabled;
    return record;
}

std::vector<Type> typesOf(const std::vector<AccountIssue> &issues)
{
    std::vector<Type> types;
    for (const auto &issue : issues)
        types.push_back(issue.type);
    return types;
}

// A server that cannot be reached is blamed on the connection only when
// this computer is offline: NetworkManager's word first, then whether
// another account reaches its own server. Otherwise the issue names the
// server that does not answer.
TEST(AccountStatus, AServerThatDoesNotAnswerIsNamedWhileTheComputerIsOnline)
{
    const struct {
        std::optional<bool> online;
        bool anotherAnswers;
        bool serverIsTheProblem;
    } rules[] = {
        {true, false, true},   {true, true, true},
        {false, true, false},  {false, false, false},
        {std::nullopt, true, true}, {std::nullopt, false, false},
    };
    for (const auto &r : rules)
        EXPECT_EQ(AccountIssue::serverIsTheProblem(r.online, r.anotherAnswers), r.serverIsTheProblem)
            << (r.online ? (*r.online ? "online" : "offline") : "unknown") << " " << r.anotherAnswers;

    AccountRecord down = serverAccount(2);
    down.host = "imap.down.example";
    down.lastRun = run("failed");
    down.errors = {error("connect", "unreachable")};
    AccountRecord working = serverAccount(1);
    EXPECT_TRUE(AccountIssue::reachesItsServer(working));
    EXPECT_FALSE(AccountIssue::reachesItsServer(down));
    EXPECT_FALSE(AccountIssue::reachesItsServer(offlineAccount(3)));
    working.errors = {error("interrupted", "server unreachable")};
    EXPECT_FALSE(AccountIssue::reachesItsServer(working)) << "its server went away too";

    for (const bool named : {true, false}) {
        AccountStatus::Live live;
        live.serverIsTheProblem = named;
        const AccountStatus status(down, true, kNow, kUtc, std::nullopt, false, std::nullopt, live);
        ASSERT_EQ(typesOf(status.issues), std::vector<Type>{Type::offline});
        EXPECT_EQ(status.issues.front().server, named ? "imap.down.example" : "");
    }
}

TEST(AccountStatus, OnlyOnThisComputerNeedsTheDestinationList)
{
    AccountRecord record = serverAccount();
    EXPECT_FALSE(statusOf(record).onlyOnThisMac);
    EXPECT_TRUE(statusOf(record, std::vector<SinkRecord>{}).onlyOnThisMac);

    record.destinationIDs = {2, 3};
    EXPECT_FALSE(statusOf(record, std::vector{sink(3, true)}).onlyOnThisMac);
    EXPECT_TRUE(statusOf(record, std::vector{sink(2, false), sink(3, false)}).onlyOnThisMac);
    EXPECT_TRUE(statusOf(record, std::vector{sink(4, true)}).onlyOnThisMac);  // routed ones missing

    record.destinationIDs.clear();
    record.deleteStartedAt = utc(2025, 6, 9);
    EXPECT_FALSE(statusOf(record, std::vector<SinkRecord>{}).onlyOnThisMac);
}

// A disk read as full: the cause of a failed backup that has none of its
// own, and an issue beside every other backup that ended or never ran (the
// next one stops on it); never for a backup running now or an offline
// account. Beside, it follows the backup's own issues.
TEST(AccountStatus, AFullDiskIsTheCauseOfAFailureWithoutOneAndAnIssueBesideTheRest)
{
    const auto withLastRun = [](const char *status, std::string provider = "imap") {
        AccountRecord record = serverAccount();
        record.provider = std::move(provider);
        record.lastRun = run(status);
        record.retrying = 2;
        return record;
    };
    const AccountIssue retrying = AccountIssue::messagesRetrying(2);
    const AccountIssue cause = AccountIssue::diskFull(false);
    const AccountIssue beside = AccountIssue::diskFull(true);
    const struct {
        const char *name;
        AccountRecord record;
        std::vector<AccountIssue> expected;
    } cases[] = {
        {"ok", withLastRun("ok"), {retrying, beside}},
        {"running", withLastRun("running"), {retrying}},
        {"never backed up", [&] { auto r = withLastRun("ok"); r.lastRun.reset(); return r; }(), {retrying, beside}},
        {"partial", withLastRun("partial"), {retrying, beside}},
        {"failed", withLastRun("failed"), {cause, retrying}},
        {"offline account", withLastRun("failed", "mbox"), {retrying}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(statusOf(c.record, std::nullopt, true).issues, c.expected) << c.name;
    EXPECT_EQ(statusOf(withLastRun("failed")).issues, std::vector{retrying});
}

// A disk read as full names the cause of a failure only when the disk can
// have caused it: a failure whose cause is known (no connection, a refused
// sign-in, the server's refusal) keeps its cause first, whatever the disk
// reads, and the disk is told after it.
TEST(AccountStatus, AFullDiskReadingLeavesAFailureOfKnownCauseToItsCause)
{
    const struct {
        const char *kind;
        const char *detail;
        Type cause;
    } known[] = {
        {"connect", "unreachable", Type::offline},
        {"connect", "timeout", Type::offline},
        {"connect", "login_rejected", Type::wrongPassword},
        {"connect", "server_refused", Type::serverBusy},
        {"connect", "tls", Type::secureConnectionFailed},
        {"connect", "other", Type::cannotConnect},
        {"interrupted", "connection reset", Type::connectionLost},
        {"no_all_mail", "", Type::gmailAllMailHidden},
    };
    for (const auto &c : known) {
        AccountRecord record = serverAccount();
        record.lastRun = run("failed");
        record.errors = {error(c.kind, c.detail)};
        const AccountStatus status = statusOf(record, std::nullopt, true);
        EXPECT_EQ(status.issues, (std::vector{AccountIssue::of(c.cause), AccountIssue::diskFull(true)}))
            << c.kind << " " << c.detail;
        EXPECT_EQ(statusOf(record).issues, std::vector{AccountIssue::of(c.cause)}) << c.kind << " " << c.detail;
    }
    // A failure the disk can have caused (no error of its own) names the
    // full disk first.
    AccountRecord unexplained = serverAccount();
    unexplained.lastRun = run("failed");
    EXPECT_EQ(statusOf(unexplained, std::nullopt, true).issues, std::vector{AccountIssue::diskFull(false)});
    // So does the engine's record of a backup it stopped on the full disk,
    // also once there is room again: it goes on from there by itself.
    unexplained.errors = {error("disk_full", "no space left on the disk with the data")};
    EXPECT_EQ(statusOf(unexplained).issues, std::vector{AccountIssue::diskFull(false)});
    // A server that skipped folders and left messages for a retry, on a
    // disk under the room needed: its issues lead, the disk follows.
    AccountRecord refusedInPart = serverAccount();
    refusedInPart.lastRun = run("partial");
    refusedInPart.errors = {error("folder", "command failed", 1, 4)};
    refusedInPart.retrying = 3;
    EXPECT_EQ(typesOf(statusOf(refusedInPart, std::nullopt, true).issues),
              (std::vector{Type::foldersSkipped, Type::messagesRetrying, Type::diskFull}));
}

// What the programs know beyond the index: a backup the engine stopped on a
// full disk (its run left "running") reads as failed on a full disk, on any
// disk reading; a backup cut short that goes on now is not a failure.
TEST(AccountStatus, AStopOnAFullDiskAndAResumptionReadAsWhatTheyAre)
{
    const auto lastRun = [](const char *status) {
        AccountRecord record = serverAccount();
        record.lastRun = run(status);
        return record;
    };
    const auto with = [](AccountStatus::Live live, const AccountRecord &record, bool diskFull = false) {
        return AccountStatus(record, true, kNow, kUtc, std::nullopt, diskFull, std::nullopt, live);
    };
    const AccountStatus::Live stopped{.stoppedOnFullDisk = true};
    const AccountStatus::Live resuming{.resuming = true};

    const AccountStatus open = with(stopped, lastRun("running"));
    EXPECT_TRUE(open.state.is(AccountState::Case::failed)) << "shown as still backing up";
    EXPECT_EQ(typesOf(open.issues), std::vector{Type::diskFull});
    EXPECT_TRUE(open.needsAttention());
    EXPECT_EQ(typesOf(with(stopped, lastRun("failed")).issues), std::vector{Type::diskFull});
    EXPECT_TRUE(with({}, lastRun("running")).state.is(AccountState::Case::running));

    const AccountStatus goingOn = with(resuming, lastRun("failed"));
    EXPECT_TRUE(goingOn.state.is(AccountState::Case::running));
    EXPECT_EQ(goingOn.state.phase, AccountStatus::resumePhase);
    EXPECT_FALSE(goingOn.needsAttention());
    EXPECT_TRUE(with(resuming, lastRun("ok")).state.is(AccountState::Case::ok));
    // A resumption on a full disk would stop again: the full disk shows.
    EXPECT_TRUE(with({.stoppedOnFullDisk = true, .resuming = true}, lastRun("failed")).state.is(AccountState::Case::failed));
    AccountRecord imported = lastRun("failed");
    imported.provider = "mbox";
    EXPECT_FALSE(with(resuming, imported).state.is(AccountState::Case::running));

    // A backup job covers the account and has not opened its run yet (it
    // connects, or the account waits its turn): backing up, not resting on
    // its last run; once its run is open or done, that run tells.
    AccountRecord before = lastRun("ok");
    before.lastRun->startedAt = "2025-06-10T10:00:00Z";
    const AccountStatus::Live mine{.backupJobSince = utc(2025, 6, 10, 11, 0)};
    const AccountStatus connecting = with(mine, before);
    EXPECT_TRUE(connecting.state.is(AccountState::Case::running));
    EXPECT_EQ(connecting.state.phase, "connect");
    EXPECT_EQ(with({.backupJobSince = utc(2025, 6, 10, 11, 0), .backupJobOfAll = true}, before).state.phase,
              AccountStatus::queuedPhase);
    AccountRecord done = lastRun("ok");
    done.lastRun->startedAt = "2025-06-10T11:00:05Z";
    EXPECT_TRUE(with(mine, done).state.is(AccountState::Case::ok)) << "its run of this job is over";
    AccountRecord cutInTheSameSecond = lastRun("failed");
    cutInTheSameSecond.lastRun->startedAt = "2025-06-10T11:00:00Z";
    EXPECT_TRUE(with(mine, cutInTheSameSecond).state.is(AccountState::Case::running))
        << "a run cut short within the second the job began";
    AccountRecord never = serverAccount();
    EXPECT_TRUE(with(mine, never).state.is(AccountState::Case::running));
    AccountRecord paused = before;
    paused.enabled = false;
    EXPECT_TRUE(with(mine, paused).state.is(AccountState::Case::disabled));
}

// A backup the full disk kept from opening its run (the disk was full when
// it started) leaves no row: the account's newest run is older than the
// stopped job, and that older run is not what the account reads as.
TEST(AccountStatus, AFullDiskThatKeptABackupFromStartingReadsAsItsFailure)
{
    const Instant jobStart = utc(2025, 6, 10, 11, 0);
    const AccountStatus::Live stopped{.stoppedOnFullDisk = true, .fullDiskStopSince = jobStart};
    const auto account = [](std::optional<RunSummary> lastRun, std::vector<ErrorRecord> errors = {}) {
        AccountRecord record = serverAccount();
        record.lastRun = std::move(lastRun);
        record.errors = std::move(errors);
        return record;
    };
    AccountRecord paused = account(run("ok", "2025-06-10T10:00:00Z"));
    paused.enabled = false;
    AccountRecord imported = account(run("ok", "2025-06-10T10:00:00Z"));
    imported.provider = "mbox";
    const struct {
        const char *name;
        AccountRecord record;
        AccountState::Case state;
        std::vector<Type> issues;
    } cases[] = {
        {"up to date before the job", account(run("ok", "2025-06-10T10:00:00Z")), AccountState::Case::failed,
         {Type::diskFull}},
        {"failed before the job", account(run("failed", "2025-06-10T10:00:00Z")), AccountState::Case::failed,
         {Type::diskFull}},
        {"never backed up", account(std::nullopt), AccountState::Case::failed, {Type::diskFull}},
        {"its run left open", account(run("running", "2025-06-10T11:00:02Z")), AccountState::Case::failed,
         {Type::diskFull}},
        {"backed up by the job before the stop", account(run("ok", "2025-06-10T11:00:03Z")), AccountState::Case::ok,
         {}},
        {"no connection in the job before the stop",
         account(run("failed", "2025-06-10T11:00:01Z"), {error("connect", "unreachable")}), AccountState::Case::failed,
         {Type::offline}},
        {"paused", paused, AccountState::Case::disabled, {}},
        {"imported from files", imported, AccountState::Case::offline, {}},
    };
    for (const auto &c : cases) {
        const AccountStatus status(c.record, true, kNow, kUtc, std::nullopt, false, std::nullopt, stopped);
        EXPECT_TRUE(status.state.is(c.state)) << c.name << ": state " << static_cast<int>(status.state.kind);
        EXPECT_EQ(typesOf(status.issues), c.issues) << c.name;
    }
}

TEST(AccountStatus, NoRecentBackupEndsTheGroupOfAttentionIssues)
{
    AccountRecord record = serverAccount();
    record.schedule = BackupSchedule::daily(180);
    record.lastGoodBackup = kNow - std::chrono::days{5} - std::chrono::hours{1};
    record.lastRun = run("failed", "2025-06-10T11:00:00Z");
    record.errors = {error("connect", "server_refused"), error("connect", "login_rejected")};
    const HealthContext context{3, true, std::nullopt};

    const auto status = statusOf(record, std::nullopt, false, context);
    EXPECT_EQ(status.issues, (std::vector{AccountIssue::of(Type::wrongPassword),
                                          AccountIssue::noRecentBackup(5, StaleReason::needsPassword),
                                          AccountIssue::of(Type::serverBusy)}));

    // With only attention issues it goes last, with disk full still first.
    record.errors = {};
    record.retrying = 1;
    EXPECT_EQ(typesOf(statusOf(record, std::nullopt, true, context).issues),
              (std::vector{Type::diskFull, Type::noRecentBackup, Type::messagesRetrying}));
    record.retrying = 0;
    record.errors = {error("connect", "tls")};

    // Left out without the context, and while the account is busy.
    EXPECT_EQ(typesOf(statusOf(record).issues), std::vector{Type::secureConnectionFailed});
    record.lastRun = run("running", "2025-06-10T11:00:00Z");
    EXPECT_EQ(typesOf(statusOf(record, std::nullopt, false, context).issues), std::vector{Type::secureConnectionFailed});
    record.lastRun = run("ok", "2025-06-10T11:00:00Z");
    record.liveUploads = {upload("pending", 0, 1)};
    EXPECT_EQ(typesOf(statusOf(record, std::nullopt, false, context).issues), std::vector{Type::secureConnectionFailed});
}

TEST(AccountStatus, AttentionComesFromIssuesOrAFailedState)
{
    AccountRecord record = serverAccount();
    record.retrying = 3;
    record.errors = {error("connect", "throttled")};
    EXPECT_FALSE(statusOf(record).needsAttention());
    record.lastRun = run("failed");
    EXPECT_TRUE(statusOf(record).needsAttention());
    record.lastRun = run("ok");
    record.errors = {error("connect", "timeout")};
    EXPECT_TRUE(statusOf(record).needsAttention());
}

TEST(AccountStatus, FieldsComeFromTheRecordAndTheForecasts)
{
    AccountRecord record = serverAccount();
    record.lastCopy = run("stopped", "2025-06-09T10:00:00Z");
    record.lastRun = run("ok", "2025-06-10T10:00:00Z", "2025-06-10T10:30:00Z");
    const auto status = statusOf(record);
    EXPECT_EQ(status.lastCopy, utc(2025, 6, 9, 10, 0));  // no finish time: its start
    EXPECT_EQ(status.state, AccountState::of(AccountState::Case::ok));
    EXPECT_EQ(status.next, NextBackup::at(utc(2025, 6, 10, 16, 0)));
    EXPECT_EQ(status.firstCopy, std::nullopt);
    EXPECT_FALSE(status.offline);
    EXPECT_FALSE(status.isRunning());

    record.lastCopy->finishedAt = "2025-06-09T11:00:00Z";
    EXPECT_EQ(statusOf(record).lastCopy, utc(2025, 6, 9, 11, 0));
    record.lastCopy->finishedAt = "soon";
    EXPECT_EQ(statusOf(record).lastCopy, std::nullopt);

    // Scheduled backups not running here.
    EXPECT_EQ(AccountStatus(record, false, kNow, kUtc, std::nullopt, false, std::nullopt).next,
              NextBackup::of(NextBackup::Case::manualOnly));
}

TEST(IndexTimestamps, ParseTheEnginesFormAndRejectTheRest)
{
    EXPECT_EQ(rfc3339("2025-03-09T07:00:00Z"), utc(2025, 3, 9, 7, 0));
    EXPECT_EQ(rfc3339("2025-03-09T02:00:00-05:00"), utc(2025, 3, 9, 7, 0));
    EXPECT_EQ(rfc3339("2024-02-29T23:59:59+01:00"), utc(2024, 2, 29, 22, 59, 59));
    for (const char *bad : {"", "2025-03-09", "2025-03-09 07:00:00Z", "2025-03-09T07:00:00", "2025-02-30T00:00:00Z",
                            "2025-03-09T24:00:00Z", "2025-03-09T07:00:00Zjunk", "2025-03-09T07:00:00.5Z"})
        EXPECT_EQ(rfc3339(bad), std::nullopt) << bad;
    EXPECT_EQ(rfc3339(std::nullopt), std::nullopt);
}

} // namespace
} // namespace tolm
