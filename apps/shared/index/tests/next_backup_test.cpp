// The next-backup forecast with its back-off, and the first-copy estimate.
#include "index/next_backup.h"

#include "status_test_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tolm {
namespace {

using namespace testing;
using Case = NextBackup::Case;

// The tests that expect plain UTC results share this calendar, so a slot or a calendar day falls
// where the utc() literals put it. The tests that need another zone build their own.
const Calendar kUtc("UTC");

// Interval of 360 minutes, last started 1 June 2025 10:00 UTC.
AccountRecord intervalAccount(std::vector<ErrorRecord> errors = {})
{
    // Each call builds a fresh record with the errors passed in, so a row can change its copy
    // without reaching the others. The lambdas below still have to switch the schedule, provider
    // or run themselves.
    AccountRecord record = serverAccount();
    // 360 minutes is six hours, and the forecast counts them from the start of the run, 10:00, and
    // not from its end at 10:02. That is why 16:00 is the due time in the rows without failures
    // and the cap in the row with five.
    record.schedule = BackupSchedule::interval(360);
    record.lastRun = run("ok", "2025-06-01T10:00:00Z", "2025-06-01T10:02:00Z");
    record.errors = std::move(errors);
    return record;
}

// The rows also fix which rule wins when several apply. A paused account reads disabled even with
// a manual schedule, a manual schedule reads manual even without the agent, and a missing agent
// reads manualOnly even after a refused password. Only past these does the refused login, the
// schedule or the back-off decide.
TEST(NextBackup, AccountRulesAndBackOff)
{
    // One minute after the last start, so none of the retry times is already past and a delay
    // shows as a time instead of turning into Case::now.
    const Instant at1001 = utc(2025, 6, 1, 10, 1);
    // The record comes in by value and goes out changed, which lets a table row state just its
    // difference from the common account. The generic change parameter accepts each row's own
    // lambda.
    const auto with = [](AccountRecord record, auto change) {
        change(record);
        return record;
    };
    // Retry times count from the 10:00 start: one failure waits 300 s (10:05), two 900 s (10:15),
    // four 8,100 s (12:15). Five would wait 24,300 s, or 6 h 45 min, so the six-hour schedule wins
    // with 16:00. With several errors the highest attempt count is used and not the sum: 1 and 2
    // give 10:15, the delay for two. Errors that name a folder leave the schedule alone.
    const struct {
        const char *name;
        AccountRecord record;
        // False stands for a schedule that nothing carries out, which gives manualOnly for an
        // account that would otherwise have a forecast.
        bool scheduled;
        Instant now;
        // Three rows are less plain. A start later than now is replaced by now, so 10:01 plus six
        // hours is 16:01. Minute 180 of the day is 03:00, already past on 1 June, so the daily
        // slot is on 2 June. Weekday 8 yields no slot: without failures the answer is
        // distantFuture, and with two failures the 900 s delay stands alone, with no slot to cap
        // it.
        NextBackup expected;
    } cases[] = {
        {"paused", with(intervalAccount(), [](auto &r) { r.enabled = false; }), true, at1001, NextBackup::of(Case::disabled)},
        {"paused manual", with(intervalAccount(), [](auto &r) { r.enabled = false; r.schedule = BackupSchedule::manual(); }),
         true, at1001, NextBackup::of(Case::disabled)},
        {"manual schedule without agent", with(intervalAccount(), [](auto &r) { r.schedule = BackupSchedule::manual(); }),
         false, at1001, NextBackup::of(Case::manual)},
        {"offline account", with(intervalAccount(), [](auto &r) { r.provider = "mbox"; }), true, at1001,
         NextBackup::of(Case::manual)},
        {"agent off", intervalAccount(), false, at1001, NextBackup::of(Case::manualOnly)},
        {"no failures", intervalAccount(), true, at1001, NextBackup::at(utc(2025, 6, 1, 16, 0))},
        {"at the due time", intervalAccount(), true, utc(2025, 6, 1, 16, 0), NextBackup::of(Case::now)},
        {"after the due time", intervalAccount(), true, utc(2025, 6, 1, 17, 0), NextBackup::of(Case::now)},
        {"one connect failure", intervalAccount({error("connect", "timeout", 1)}), true, at1001,
         NextBackup::at(utc(2025, 6, 1, 10, 5))},
        {"four failures", intervalAccount({error("interrupted", "x", 4)}), true, at1001,
         NextBackup::at(utc(2025, 6, 1, 12, 15))},
        {"five failures capped by the schedule", intervalAccount({error("connect", "timeout", 5)}), true, at1001,
         NextBackup::at(utc(2025, 6, 1, 16, 0))},
        {"the highest attempts count", intervalAccount({error("connect", "timeout", 1), error("interrupted", "x", 2)}),
         true, at1001, NextBackup::at(utc(2025, 6, 1, 10, 15))},
        {"quota waits at least an hour", intervalAccount({error("quota", "", 1)}), true, at1001,
         NextBackup::at(utc(2025, 6, 1, 11, 0))},
        {"folder errors are not failures", intervalAccount({error("connect", "timeout", 3, 12), error("quota", "", 1, 12)}),
         true, at1001, NextBackup::at(utc(2025, 6, 1, 16, 0))},
        {"other kinds are not failures", intervalAccount({error("fetch", "", 4), error("mass_vanish", "", 4)}), true,
         at1001, NextBackup::at(utc(2025, 6, 1, 16, 0))},
        {"upload failures count", with(intervalAccount(), [](auto &r) { r.uploadFailures = 2; }), true, at1001,
         NextBackup::at(utc(2025, 6, 1, 10, 15))},
        {"no last run", with(intervalAccount(), [](auto &r) { r.lastRun.reset(); }), true, at1001, NextBackup::of(Case::now)},
        {"unparsable start", with(intervalAccount(), [](auto &r) { r.lastRun->startedAt = "yesterday"; }), true, at1001,
         NextBackup::of(Case::now)},
        {"a start in the future counts from now",
         with(intervalAccount(), [](auto &r) { r.lastRun->startedAt = "2025-06-02T00:00:00Z"; }), true, at1001,
         NextBackup::at(utc(2025, 6, 1, 16, 1))},
        {"daily slot", with(intervalAccount(), [](auto &r) { r.schedule = BackupSchedule::daily(180); }), true, at1001,
         NextBackup::at(utc(2025, 6, 2, 3, 0))},
        {"no slot, no failures", with(intervalAccount(), [](auto &r) { r.schedule = BackupSchedule::weekly(8, 0); }), true,
         at1001, NextBackup::at(NextBackup::distantFuture())},
        {"no slot, with failures",
         with(intervalAccount({error("connect", "timeout", 2)}), [](auto &r) { r.schedule = BackupSchedule::weekly(8, 0); }),
         true, at1001, NextBackup::at(utc(2025, 6, 1, 10, 15))},
        // A refused login is not tried again by the schedule, however long
        // ago: a server may lock the account after a few refusals.
        {"refused password", intervalAccount({error("connect", "login_rejected", 1)}), true, at1001,
         NextBackup::of(Case::newPassword)},
        {"refused password, a week later", intervalAccount({error("connect", "login_rejected", 2)}), true,
         utc(2025, 6, 8, 10, 0), NextBackup::of(Case::newPassword)},
        {"refused app password", intervalAccount({error("connect", "gmail_app_password", 1)}), true, at1001,
         NextBackup::of(Case::newPassword)},
        {"login refused on reconnection", intervalAccount({error("interrupted", "login rejected on reconnection", 1)}),
         true, at1001, NextBackup::of(Case::newPassword)},
        {"refused in one folder only", intervalAccount({error("connect", "login_rejected", 1, 12)}), true, at1001,
         NextBackup::at(utc(2025, 6, 1, 16, 0))},
        {"refused password, agent off", intervalAccount({error("connect", "login_rejected", 1)}), false, at1001,
         NextBackup::of(Case::manualOnly)},
    };
    // The rows share one expectation, so the streamed name is what tells a failing row from the
    // others.
    for (const auto &c : cases)
        EXPECT_EQ(NextBackup::compute(c.record, c.scheduled, c.now, kUtc), c.expected) << c.name;
}

// The delay is 300 s times 3 to the power of failures minus one, raised to 3,600 s for a quota
// error and then cut to the interval.
TEST(NextBackup, RetryDelayGrowsThreefoldWithAnHourFloorForQuotaAndTheIntervalAsCap)
{
    // An interval this long keeps the cap out of the table, so the rows show growth and floor
    // alone.
    const double huge = 1e12;
    // The exponent stops at 10, which gives 300 × 59,049 = 17,714,700 s. Eleven failures reach it
    // and forty stay there, so a long row of failures cannot make the delay run away.
    const double top = 300.0 * std::pow(3.0, 10);
    // Zero and negative counts are treated like one failure. The quota floor shows up to three
    // failures, where 2,700 s becomes 3,600 s; from four on, 8,100 s is already above it and both
    // columns agree.
    const struct {
        int failures;
        double plain;
        double quota;
    } cases[] = {
        {0, 300, 3600}, {1, 300, 3600}, {2, 900, 3600}, {3, 2700, 3600}, {4, 8100, 8100},
        {5, 24300, 24300}, {6, 72900, 72900}, {11, top, top}, {40, top, top}, {-3, 300, 3600},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(NextBackup::retryDelay(c.failures, huge, false), c.plain) << c.failures;
        EXPECT_EQ(NextBackup::retryDelay(c.failures, huge, true), c.quota) << c.failures;
    }
    // Four failures would wait 8,100 s, but the next scheduled run is due after 6,000 s and a
    // retry never waits longer than that.
    EXPECT_EQ(NextBackup::retryDelay(4, 6000, false), 6000);
    // The cap comes after the floor: the quota wait of 3,600 s is cut to an interval of 1,800 s.
    // Applied the other way round, the two steps would give 3,600.
    EXPECT_EQ(NextBackup::retryDelay(1, 1800, true), 1800);
}

// A Gmail account two days into its first copy: 1,000 messages in
// 50,000,000 bytes downloaded, 2,000 to go.
AccountRecord firstCopyAccount()
{
    AccountRecord record = serverAccount();
    record.provider = "gmail";
    record.authKind = "app_password";
    // A complete copy ends the forecast altogether, so this has to stay false for the rows that
    // expect a value.
    record.hasCompleteCopy = false;
    record.lastRun = run("partial", "2025-06-03T08:00:00Z", "2025-06-03T09:00:00Z");
    record.firstRunStarted = utc(2025, 6, 1, 12, 0);
    // Stored and downloaded figures are equal here, so the average size is 50,000 bytes whichever
    // pair is used. The 2,000 pending messages then come to 100,000,000 bytes.
    record.messages = 1000;
    record.bytes = 50'000'000;
    record.messagesDownloaded = 1000;
    record.bytesDownloaded = 50'000'000;
    record.pendingDownload = 2000;
    return record;
}

// 50,000,000 bytes in two days is 25,000,000 a day, so the remaining 100,000,000 need four days.
// Counted from day 3 inclusive they end on day 6, and on day 7 when today's allowance is already
// used up and the first of the four is tomorrow.
TEST(FirstCopy, EstimateFollowsTheDownloadRateAndTheLimit)
{
    const Instant now = utc(2025, 6, 3, 12, 0);  // day 3, 172,800 s after the first run
    const auto with = [](AccountRecord record, auto change) {
        change(record);
        return record;
    };
    // The expected values are the day, the estimated last day, the limit and the remaining
    // messages. An estimate needs both a quota error of the account itself and a known remainder;
    // the limit is still named when the remainder is missing. During a run the remainder is total
    // minus done, 500 − 300 = 200, and 600 of 500 gives 0 instead of a negative count.
    const struct {
        const char *name;
        AccountRecord record;
        // Empty means there is no first copy to report on: the copy is complete, the account is
        // offline, or no first run is recorded. That differs from a FirstCopy whose estimate is
        // empty.
        std::optional<FirstCopy> expected;
    } cases[] = {
        {"quota, limit not hit today", with(firstCopyAccount(), [](auto &r) { r.errors = {error("quota", "", 1, std::nullopt, utc(2025, 6, 2, 20, 0))}; }),
         FirstCopy{3, 6, FirstCopy::Limit::gmail, 2000}},
        {"quota, limit hit today", with(firstCopyAccount(), [](auto &r) { r.errors = {error("quota", "", 1, std::nullopt, utc(2025, 6, 3, 1, 0))}; }),
         FirstCopy{3, 7, FirstCopy::Limit::gmail, 2000}},
        {"another server's quota", with(firstCopyAccount(), [](auto &r) { r.provider = "imap"; r.errors = {error("quota")}; }),
         FirstCopy{3, 6, FirstCopy::Limit::server, 2000}},
        {"a folder's quota error is not the limit", with(firstCopyAccount(), [](auto &r) { r.errors = {error("quota", "", 1, 4)}; }),
         FirstCopy{3, std::nullopt, std::nullopt, 2000}},
        {"no quota error", firstCopyAccount(), FirstCopy{3, std::nullopt, std::nullopt, 2000}},
        {"quota without a pending count",
         with(firstCopyAccount(), [](auto &r) { r.errors = {error("quota")}; r.pendingDownload.reset(); }),
         FirstCopy{3, std::nullopt, FirstCopy::Limit::gmail, std::nullopt}},
        {"running: remaining from the progress row",
         with(firstCopyAccount(), [](auto &r) { r.lastRun = run("running"); r.progress = ProgressSummary{"fetch", 300, 500, ""}; }),
         FirstCopy{3, std::nullopt, std::nullopt, 200}},
        {"running past its total", with(firstCopyAccount(), [](auto &r) { r.lastRun = run("running"); r.progress = ProgressSummary{"fetch", 600, 500, ""}; }),
         FirstCopy{3, std::nullopt, std::nullopt, 0}},
        // The last run's remainder no longer holds once this one saves: added
        // to the growing saved count it would read above the server's.
        {"running without a total knows no remainder",
         with(firstCopyAccount(), [](auto &r) { r.lastRun = run("running"); r.progress = ProgressSummary{"fetch", 600, std::nullopt, ""}; }),
         FirstCopy{3, std::nullopt, std::nullopt, std::nullopt}},
        {"running before its first progress row",
         with(firstCopyAccount(), [](auto &r) { r.lastRun = run("running"); }),
         FirstCopy{3, std::nullopt, std::nullopt, std::nullopt}},
        {"complete copy", with(firstCopyAccount(), [](auto &r) { r.hasCompleteCopy = true; }), std::nullopt},
        {"offline account", with(firstCopyAccount(), [](auto &r) { r.provider = "mbox"; }), std::nullopt},
        {"no first run", with(firstCopyAccount(), [](auto &r) { r.firstRunStarted.reset(); }), std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FirstCopy::compute(c.record, now, kUtc), c.expected) << c.name;
}

TEST(FirstCopy, DayCountsCalendarDaysOfTheLocalCalendar)
{
    // Only the first run's start changes between the checks; the rest of the record stays that of
    // an unfinished first copy, without which compute would return nothing to read a day from.
    AccountRecord record = firstCopyAccount();
    const Calendar madrid("Europe/Madrid");
    // 23:50 and 00:10 the next day in Madrid (summer time, UTC+2).
    record.firstRunStarted = utc(2025, 6, 1, 21, 50);
    // Twenty minutes have passed, but midnight in Madrid lies between the two instants, so the
    // count is 2. Dividing the elapsed time by 24 hours would give day 1.
    EXPECT_EQ(FirstCopy::compute(record, utc(2025, 6, 1, 22, 10), madrid)->day, 2);
    // The same instants are one day in UTC.
    EXPECT_EQ(FirstCopy::compute(record, utc(2025, 6, 1, 22, 10), kUtc)->day, 1);
    // A first run "later" than now (a clock that went back) is still day 1.
    EXPECT_EQ(FirstCopy::compute(record, utc(2025, 5, 30, 0, 0), kUtc)->day, 1);
    // Across the spring change (a 23-hour day) the days still count one each.
    record.firstRunStarted = utc(2025, 3, 29, 12, 0);
    // The local dates are 29, 30 and 31 March, hence day 3. From midnight on the 29th to midnight
    // on the 31st is only 47 hours, so counting whole 24-hour blocks between the midnights would
    // lose a day.
    EXPECT_EQ(FirstCopy::compute(record, utc(2025, 3, 31, 12, 0), madrid)->day, 3);
}

TEST(FirstCopy, EstimateDaysTable)
{
    // An empty limit leaves the measured rate uncapped.
    const std::optional<std::int64_t> none;
    const std::optional<std::int64_t> gmail = FirstCopy::gmailDailyDownloadBytes;
    // Part days round up, and the first day of work is the current one. 30,000 messages of 1,000
    // bytes at 1,000,000 bytes a day take 30 days and end on day 30; one message more needs a 31st
    // day, and beyond 30 no estimate is given.
    const struct {
        const char *name;
        // The average message size can come from the stored messages or from the downloaded ones.
        // With 100 stored in 100,000 bytes it is 1,000 bytes although no downloaded message is
        // counted; with both counts at zero there is no size and so no estimate.
        int day, remaining, storedMessages;
        std::int64_t storedBytes;
        int downloadedMessages;
        std::int64_t downloadedBytes;
        // Seconds since the first run, which turn the downloaded bytes into a daily rate. Anything
        // under an hour is taken as 3,600 s, so that a burst in the first minute is not projected
        // over a whole day.
        double elapsed;
        std::optional<std::int64_t> limit;
        bool hitToday;
        std::optional<int> expected;
    } cases[] = {
        {"four days from day 3", 3, 2000, 1000, 50'000'000, 1000, 50'000'000, 172800, gmail, false, 6},
        {"hit today starts tomorrow", 3, 2000, 1000, 50'000'000, 1000, 50'000'000, 172800, gmail, true, 7},
        {"exactly 30 days", 1, 30000, 0, 0, 1000, 1'000'000, 86400, none, false, 30},
        {"31 days is too far", 1, 30001, 0, 0, 1000, 1'000'000, 86400, none, false, std::nullopt},
        {"nothing remaining", 2, 0, 10, 10, 10, 10, 86400, none, false, std::nullopt},
        {"nothing downloaded", 2, 10, 10, 10, 10, 0, 86400, none, false, std::nullopt},
        {"size from the stored messages", 1, 100, 100, 100'000, 0, 1'000'000, 86400, none, false, 1},
        {"no size to go by", 1, 100, 0, 0, 0, 1'000'000, 86400, none, false, std::nullopt},
        // 10 GB in a day, capped at 2.5 GB a day: 5 GB to go is 2 days.
        {"the Gmail limit caps the rate", 1, 1000, 0, 0, 2000, 10'000'000'000, 86400, gmail, false, 2},
        // A minute of history counts as an hour: 1 MB an hour is 24 MB a day.
        {"short history counts as an hour", 1, 48, 0, 0, 1, 1'000'000, 60, none, false, 2},
        {"never earlier than today", 5, 1, 0, 0, 1, 1'000'000, 86400, none, false, 5},
    };
    // The arguments go in the column order of the table; several neighbours share an integer type,
    // so a swapped pair would compile.
    for (const auto &c : cases)
        EXPECT_EQ(FirstCopy::estimateDays(c.day, c.remaining, c.storedMessages, c.storedBytes, c.downloadedMessages,
                                          c.downloadedBytes, c.elapsed, c.limit, c.hitToday),
                  c.expected)
            << c.name;
}

} // namespace
} // namespace tolm
