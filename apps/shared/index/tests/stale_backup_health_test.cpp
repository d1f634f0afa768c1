// Staleness thresholds, overdue days, reasons, the incidents of one check
// and the awake clock.
#include "index/stale_backup_health.h"

#include "status_test_support.h"

#include <gtest/gtest.h>

namespace tolm {
namespace {

using namespace testing;
namespace Health = AccountHealth;

// These tests run the staleness checks and the awake clock on fixed instants, so no result depends
// on when or where they run. Most build an account with staleCandidate, change one thing and pass
// it to Health::evaluate with a HealthContext, the time the computer has been awake since, kNow
// and kUtc, then read the incidents that come back. The AwakeTracker tests instead feed one
// tracker a series of instants. Their calls must stay in order, because every answer depends on
// the tick or check the tracker remembered before it.
const Calendar kUtc("UTC");
const Instant kNow = utc(2025, 6, 10, 12, 0);
constexpr std::int64_t kHour = 3600;
constexpr std::int64_t kDay = 86400;

// Without a lastGood the age counts from createdAt, 160 days before kNow, so such an account is
// already stale under every schedule used here. Tests that need another age must replace that
// date.
AccountRecord staleCandidate(BackupSchedule schedule, std::optional<Instant> lastGood, std::int64_t id = 1)
{
    AccountRecord record = serverAccount(id);
    record.schedule = schedule;
    record.lastGoodBackup = lastGood;
    record.createdAt = utc(2025, 1, 1);
    // The last run started just now, so that no backup counts as just due.
    record.lastRun = run("ok", "2025-06-10T11:59:00Z", "2025-06-10T11:59:30Z");
    return record;
}

Instant secondsBefore(Instant at, std::int64_t seconds)
{
    return at - std::chrono::seconds{seconds};
}

// The threshold is the larger of two values: the period plus 86,400 s, and the chosen days in
// seconds. Every 360 minutes gives 21,600 + 86,400 = 108,000, which beats one day but loses to
// three days, 259,200. Weekly gives 604,800 + 86,400 = 691,200, which only the 14 days exceed.
TEST(AccountHealth, ThresholdIsThePeriodPlusADayOrTheChosenDaysIfLonger)
{
    const struct {
        BackupSchedule schedule;
        int days;
        // Empty means that the account has no threshold and can't become stale: a manual schedule
        // has no period to be late for, and zero or negative days switch the check off.
        std::optional<std::int64_t> expected;
    } cases[] = {
        {BackupSchedule::interval(360), 1, 108'000},
        {BackupSchedule::interval(360), 3, 259'200},
        {BackupSchedule::interval(360), 14, 1'209'600},
        {BackupSchedule::daily(180), 1, 172'800},
        {BackupSchedule::daily(180), 3, 259'200},
        {BackupSchedule::weekly(1, 180), 1, 691'200},
        {BackupSchedule::weekly(1, 180), 3, 691'200},
        {BackupSchedule::weekly(1, 180), 14, 1'209'600},
        {BackupSchedule::monthly(1, 180), 1, 2'764'800},
        {BackupSchedule::monthly(1, 180), 14, 2'764'800},
        {BackupSchedule::interval(0), 1, 60 + kDay},  // an interval of at least a minute
        {BackupSchedule::manual(), 3, std::nullopt},
        {BackupSchedule::daily(180), 0, std::nullopt},
        {BackupSchedule::daily(180), -1, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Health::threshold(c.days, c.schedule), c.expected) << c.days;
    EXPECT_EQ(Health::period(BackupSchedule::manual()), std::nullopt);
    // A month counts as 31 days, its greatest length, so the wait between two monthly backups is
    // never by itself longer than the period.
    EXPECT_EQ(Health::period(BackupSchedule::monthly(31, 0)), 31 * kDay);
}

// The comparison is strict: an age equal to the threshold is still fine, and one second more makes
// the account stale.
TEST(AccountHealth, StaleOnlyStrictlyBeyondTheThreshold)
{
    const struct {
        const char *name;
        BackupSchedule schedule;
        int staleAfterDays;
        std::int64_t ago;
        // Whole days since the last good backup, rounded down, not days past the threshold: 31
        // hours give 1, and 10 days 5 hours give 10. Empty means not stale.
        std::optional<int> days;
    } cases[] = {
        {"interval, 30 h is the threshold itself", BackupSchedule::interval(360), 1, 30 * kHour, std::nullopt},
        {"interval, 31 h", BackupSchedule::interval(360), 1, 31 * kHour, 1},
        {"weekly, 7 days", BackupSchedule::weekly(1, 180), 3, 7 * kDay, std::nullopt},
        {"weekly, 8 days", BackupSchedule::weekly(1, 180), 3, 8 * kDay, std::nullopt},
        {"weekly, 8 days and a second", BackupSchedule::weekly(1, 180), 3, 8 * kDay + 1, 8},
        {"daily, 10 days", BackupSchedule::daily(180), 3, 10 * kDay + 5 * kHour, 10},
        {"checks off", BackupSchedule::daily(180), 0, 100 * kDay, std::nullopt},
    };
    for (const auto &c : cases) {
        const AccountRecord record = staleCandidate(c.schedule, secondsBefore(kNow, c.ago));
        EXPECT_EQ(Health::staleDays(record, c.staleAfterDays, kNow), c.days) << c.name;
        const HealthContext context{c.staleAfterDays, false, std::nullopt};
        // Awake since January, far more than the two hours needed, so that the announce flag
        // checked below can't be false for that reason.
        const auto incidents = Health::evaluate({record}, context, utc(2025, 1, 1), kNow, kUtc);
        if (c.days) {
            // ASSERT leaves the test here when the count is wrong, since reading incidents[0] of
            // an empty list would be undefined behaviour.
            ASSERT_EQ(incidents.size(), 1u) << c.name;
            EXPECT_EQ(incidents[0].days, *c.days) << c.name;
            EXPECT_TRUE(incidents[0].announce) << c.name;
        } else {
            EXPECT_TRUE(incidents.empty()) << c.name;
        }
    }
}

// With no good backup the creation date takes its place: 4 days is beyond the 3 chosen days, which
// outweigh the daily period plus a day.
TEST(AccountHealth, AnAccountWithoutAGoodBackupCountsFromItsCreation)
{
    AccountRecord record = staleCandidate(BackupSchedule::daily(180), std::nullopt, 7);
    record.createdAt = secondsBefore(kNow, 4 * kDay);
    const auto incidents = Health::evaluate({record}, HealthContext{3, false, std::nullopt}, utc(2025, 1, 1), kNow, kUtc);
    ASSERT_EQ(incidents.size(), 1u);
    EXPECT_EQ(incidents[0], (HealthIncident{HealthIncident::Kind::noRecentBackup, 7, *record.createdAt, 4, std::nullopt, true}));

    // With neither date there is nothing to count from, and the account gives no incident instead
    // of counting as endlessly old.
    record.createdAt.reset();
    EXPECT_TRUE(Health::evaluate({record}, HealthContext{3, false, std::nullopt}, utc(2025, 1, 1), kNow, kUtc).empty());
    EXPECT_EQ(Health::staleDays(record, 3, kNow), std::nullopt);
}

TEST(AccountHealth, AccountsThatAreNotWatchedNeverGiveIncidents)
{
    // Old enough to be stale under the daily schedule, so only the change made in each case can
    // keep the account silent. It also serves as the awake time below.
    const Instant longAgo = utc(2025, 1, 2);
    const auto with = [&](auto change) {
        AccountRecord record = staleCandidate(BackupSchedule::daily(180), longAgo);
        change(record);
        return record;
    };
    const struct {
        const char *name;
        AccountRecord record;
    } cases[] = {
        {"paused", with([](auto &r) { r.enabled = false; })},
        {"stopped", with([](auto &r) { r.stoppedAt = utc(2025, 2, 1); })},
        {"being deleted", with([](auto &r) { r.deleteStartedAt = utc(2025, 2, 1); })},
        {"offline", with([](auto &r) { r.provider = "mbox"; })},
        {"manual", with([](auto &r) { r.schedule = BackupSchedule::manual(); })},
    };
    for (const auto &c : cases) {
        EXPECT_FALSE(Health::watches(c.record)) << c.name;
        EXPECT_EQ(Health::staleDays(c.record, 3, kNow), std::nullopt) << c.name;
        // The list must be empty: an incident that is merely not announced would fail here.
        EXPECT_TRUE(Health::evaluate({c.record}, HealthContext{3, false, std::nullopt}, longAgo, kNow, kUtc).empty()) << c.name;
    }
    // The control case: the same record without a change is watched, so the results above come
    // from the changes and not from the helper.
    EXPECT_TRUE(Health::watches(staleCandidate(BackupSchedule::daily(180), longAgo)));
}

TEST(AccountHealth, NothingIsAnnouncedUntilTwoHoursAwake)
{
    const AccountRecord record = staleCandidate(BackupSchedule::daily(180), utc(2025, 6, 1));
    const HealthContext context{3, false, std::nullopt};
    const struct {
        const char *name;
        // Empty stands for a tracker without a tick, which must count as not awake long enough.
        // The limit itself, 7,200 s, is enough.
        std::optional<Instant> awakeSince;
        bool announce;
    } cases[] = {
        {"not yet ticked", std::nullopt, false},
        {"1 h 59 min", secondsBefore(kNow, 7140), false},
        {"2 h", secondsBefore(kNow, 7200), true},
    };
    for (const auto &c : cases) {
        const auto incidents = Health::evaluate({record}, context, c.awakeSince, kNow, kUtc);
        ASSERT_EQ(incidents.size(), 1u) << c.name;  // reported either way
        EXPECT_EQ(incidents[0].announce, c.announce) << c.name;
    }
}

TEST(AccountHealth, BusyOrJustDueAccountsAreNotAnnounced)
{
    const Instant awake = utc(2025, 1, 1);
    const HealthContext context{3, false, std::nullopt};
    // The account passed in must be stale, so that exactly one incident exists and only its
    // announce flag varies.
    const auto announceOf = [&](const AccountRecord &record) {
        const auto incidents = Health::evaluate({record}, context, awake, kNow, kUtc);
        EXPECT_EQ(incidents.size(), 1u);
        // EXPECT_EQ doesn't leave the lambda when it fails, so the empty list is tested again
        // before the first element is read.
        return !incidents.empty() && incidents[0].announce;
    };

    AccountRecord running = staleCandidate(BackupSchedule::daily(180), utc(2025, 6, 1));
    running.lastRun = run("running", "2025-06-10T11:59:00Z");
    EXPECT_FALSE(announceOf(running));

    AccountRecord uploading = staleCandidate(BackupSchedule::daily(180), utc(2025, 6, 1));
    // The last run has ended well, so the upload still going on is all that makes this account
    // busy.
    uploading.liveUploads = {upload("uploading", 5, 10)};
    EXPECT_FALSE(announceOf(uploading));

    // Interval of 6 hours: a last start 6 h 10 min ago was due 10 minutes
    // ago (just due); 6 h 20 min ago it was already due 15 minutes ago; 5 h
    // 50 min ago it is still to come.
    const struct {
        const char *name;
        std::int64_t startedAgo;
        bool announce;
    } cases[] = {
        {"due 10 minutes ago", 6 * kHour + 600, false},
        {"due 20 minutes ago", 6 * kHour + 1200, true},
        {"due in 10 minutes", 6 * kHour - 600, true},
    };
    for (const auto &c : cases) {
        AccountRecord record = staleCandidate(BackupSchedule::interval(360), utc(2025, 6, 1));
        const auto started = secondsBefore(kNow, c.startedAgo);
        // The due time counts from the start of the last run even if that run failed. The record
        // holds the start as text, hence the conversion.
        record.lastRun = run("failed", rfc3339Text(started));
        EXPECT_EQ(Health::justDue(record, kNow, kUtc), !c.announce) << c.name;
        EXPECT_EQ(announceOf(record), c.announce) << c.name;
    }
}

// The first case has all four causes at once and must give the sign-in; the second has a password
// issue and the agent off, and the password wins. A timeout names no cause, so the reason stays
// empty.
TEST(AccountHealth, ReasonPrefersSignInThenPasswordThenAgentThenBlocker)
{
    const auto account = [](std::vector<ErrorRecord> errors, std::string authKind = "password") {
        AccountRecord record = staleCandidate(BackupSchedule::daily(180), utc(2025, 6, 1));
        record.errors = std::move(errors);
        record.authKind = std::move(authKind);
        return record;
    };
    const struct {
        const char *name;
        AccountRecord record;
        HealthContext context;
        std::optional<StaleReason> expected;
    } cases[] = {
        {"sign-in and password issues",
         account({error("connect", "login_rejected"), error("connect", "oauth_expired")}), {3, true, RunBlocker::onBattery},
         StaleReason::needsSignIn},
        {"password issue with the agent off", account({error("connect", "login_rejected")}), {3, true, std::nullopt},
         StaleReason::needsPassword},
        {"Gmail app password", account({error("connect", "gmail_app_password")}), {3, false, std::nullopt},
         StaleReason::needsPassword},
        {"agent off", account({}), {3, true, RunBlocker::meteredNetwork}, StaleReason::backgroundOff},
        {"on battery", account({}), {3, false, RunBlocker::onBattery}, StaleReason::waitingForPower},
        {"metered", account({}), {3, false, RunBlocker::meteredNetwork}, StaleReason::meteredNetwork},
        {"nothing known", account({error("connect", "timeout")}), {3, false, std::nullopt}, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Health::reason(c.record, c.context), c.expected) << c.name;
}

// A restart sets awakeSince to the tick that revealed the gap, not to the tick before it, so time
// spent asleep is not counted as awake.
TEST(AwakeTracker, AGapLongerThanFiveMinutesOrAClockGoingBackRestartsTheAwakeTime)
{
    const Instant start = utc(2025, 6, 10, 8, 0);
    const auto at = [&](std::int64_t seconds) { return start + std::chrono::seconds{seconds}; };

    AwakeTracker tracker;
    tracker.tick(at(0));
    EXPECT_EQ(tracker.awakeSince, at(0));
    tracker.tick(at(60));
    tracker.tick(at(120));
    EXPECT_EQ(tracker.awakeSince, at(0));
    // 420 - 120 = 300 s is still within the limit. The next tick, 721 - 420 = 301 s later, is the
    // first one beyond it.
    tracker.tick(at(420));  // exactly 300 s
    EXPECT_EQ(tracker.awakeSince, at(0));
    tracker.tick(at(721));  // 301 s
    EXPECT_EQ(tracker.awakeSince, at(721));
    tracker.tick(at(700));  // earlier than the previous tick
    EXPECT_EQ(tracker.awakeSince, at(700));
    // The last tick must move back with the clock. If it stayed at 721, a following tick at 710
    // would look like another step back and restart the awake time again.
    EXPECT_EQ(tracker.lastTick, at(700));
}

TEST(AwakeTracker, ChecksRunAtMostEveryFifteenMinutes)
{
    const Instant start = utc(2025, 6, 10, 8, 0);
    const auto at = [&](std::int64_t seconds) { return start + std::chrono::seconds{seconds}; };

    AwakeTracker tracker;
    EXPECT_TRUE(tracker.shouldCheck(at(0)));
    EXPECT_FALSE(tracker.shouldCheck(at(899)));
    // A refused check must not move lastCheck. Otherwise a caller that asks every minute would
    // push the next check away forever, and 900 below would be refused.
    EXPECT_EQ(tracker.lastCheck, at(0));
    EXPECT_TRUE(tracker.shouldCheck(at(900)));
    // 100 is earlier than the last check at 900, so it runs at once. Waiting for 900 + 900 = 1800
    // would leave a long stretch without checks after the clock was set back.
    EXPECT_TRUE(tracker.shouldCheck(at(100)));  // the clock went back
    EXPECT_EQ(tracker.lastCheck, at(100));
}

} // namespace
} // namespace tolm
