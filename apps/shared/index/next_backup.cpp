// The next-backup forecast with its back-off, and the first-copy estimate.
#include "index/next_backup.h"

#include "index/account_issues.h"
#include "index/account_state.h"

#include <algorithm>
#include <cmath>

namespace tolm {

namespace {

using std::chrono::seconds;

double secondsBetween(Instant from, Instant to)
{
    return static_cast<double>((to - from).count());
}

Instant plusSeconds(Instant from, double value)
{
    // Whole seconds only: a fraction is dropped, so 900.7 adds 900.
    return from + seconds{static_cast<std::int64_t>(std::floor(value))};
}

// Errors tied to a folder do not count, so one bad folder never brings the account's next backup
// forward.
bool countsAsFailure(const ErrorRecord &error)
{
    return !error.folderID
        && (error.kind == AccountIssue::Kind::connect || error.kind == AccountIssue::Kind::interrupted
            || error.kind == AccountIssue::Kind::quota);
}

} // namespace

Instant NextBackup::distantFuture()
{
    // 1 January 4001, 00:00 UTC.
    using namespace std::chrono;
    return Instant{sys_days{std::chrono::year{4001} / 1 / 1}};
}

// The order of the checks decides which reason is shown: a disabled account reports `disabled`
// even if its schedule is manual, and a refused login is reported only where scheduled backups
// would otherwise run.
NextBackup NextBackup::compute(const AccountRecord &record, bool scheduled, Instant now, const Calendar &calendar)
{
    if (!record.enabled)
        return of(Case::disabled);
    if (record.schedule.isManual() || record.isOffline())
        return of(Case::manual);
    if (!scheduled)
        return of(Case::manualOnly);
    if (loginRefused(record))
        return of(Case::newPassword);

    int failures = 0;
    bool quota = false;
    for (const ErrorRecord &error : record.errors) {
        if (!countsAsFailure(error))
            continue;
        // The longest streak counts, not the sum: errors with 2 and 3 attempts and an upload
        // streak of 1 give 3 failures.
        failures = std::max(failures, error.attempts);
        quota = quota || error.kind == AccountIssue::Kind::quota;
    }
    failures = std::max(failures, record.uploadFailures);

    const std::optional<Instant> lastStarted = record.lastRun ? record.lastRun->started() : std::nullopt;
    return compute(record.schedule, lastStarted, failures, quota, now, calendar);
}

// Works from the start of the last run, not its end. An account that has never started a run is
// due at once, whatever its failures.
NextBackup NextBackup::compute(const BackupSchedule &schedule, std::optional<Instant> lastStarted, int failures,
                               bool quota, Instant now, const Calendar &calendar)
{
    if (schedule.isManual())
        return of(Case::manual);
    if (!lastStarted)
        return of(Case::now);
    // A start time in the future (a clock that went back) counts from now.
    const Instant from = std::min(now, *lastStarted);

    Instant due;
    // A fixed interval is added to the start; any other schedule is asked for its next slot after
    // it. If it finds none, the far date keeps `due` comparable without a special case below.
    if (const auto *interval = std::get_if<BackupSchedule::Interval>(&schedule.value()))
        due = from + seconds{std::int64_t{interval->minutes} * 60};
    else
        due = schedule.nextSlot(from, calendar).value_or(distantFuture());

    if (failures > 0) {
        // The delay is capped at the time from start to due, so a retry can only bring the backup
        // forward. With a 60-minute interval and 2 failures the delay is 900 seconds: the backup
        // is due 15 minutes after the last start instead of 60.
        const Instant retry = plusSeconds(from, retryDelay(failures, secondsBetween(from, due), quota));
        if (due >= retry)
            due = retry;
    }
    // A time already past, such as a slot missed while the computer was off, is reported as `now`
    // and not as an old date.
    if (due <= now)
        return of(Case::now);
    return at(due);
}

double NextBackup::retryDelay(int failures, double interval, bool quota)
{
    // One failure gives exponent 0 and 300 seconds, two give 900, three 2700. The clamp treats
    // zero failures like one and stops the growth at the eleventh.
    const int exponent = std::clamp(failures - 1, 0, 10);
    double delay = 300.0 * std::pow(3.0, exponent);
    if (quota)
        delay = std::max(delay, 3600.0);
    // The interval cap comes after the quota minimum and wins over it: with a 30-minute interval a
    // quota refusal waits 1800 seconds, not 3600.
    return std::min(delay, interval);
}

// A connect error is judged by its detail code, an interrupted one by the exact sentence below.
// Both are plain text comparisons, so a change of the stored wording would let the schedule try
// the refused login again.
bool NextBackup::loginRefused(const AccountRecord &record)
{
    return std::ranges::any_of(record.errors, [](const ErrorRecord &error) {
        if (error.folderID)
            return false;
        if (error.kind == AccountIssue::Kind::connect)
            return isRefusedLogin(error.detail);
        return error.kind == AccountIssue::Kind::interrupted && error.detail == "login rejected on reconnection";
    });
}

bool NextBackup::isRefusedLogin(std::string_view detailOrReason)
{
    return detailOrReason == "login_rejected" || detailOrReason == "gmail_app_password";
}

std::optional<FirstCopy> FirstCopy::compute(const AccountRecord &record, Instant now, const Calendar &calendar)
{
    if (record.isOffline() || record.hasCompleteCopy || !record.firstRunStarted)
        return std::nullopt;

    FirstCopy copy;
    // Calendar days are counted, not spans of 24 hours: a first run late on 3 March makes 5 March
    // day 3. The lower bound covers a clock set back to before the first run.
    copy.day = std::max(1, Calendar::daysBetween(calendar.dayOf(*record.firstRunStarted), calendar.dayOf(now)) + 1);

    const auto quotaError = std::ranges::find_if(record.errors, [](const ErrorRecord &error) {
        return error.kind == AccountIssue::Kind::quota && !error.folderID;
    });
    // Only an account-level quota error marks the copy as limited. Without one no completion day
    // is estimated, though the day and the remainder are still given.
    if (quotaError != record.errors.end())
        copy.limitedBy = record.provider == "gmail" ? Limit::gmail : Limit::server;

    copy.remaining = record.pendingDownload;
    const AccountState state = AccountState::from(record);
    if (state.is(AccountState::Case::running)) {
        // What the last run left is out of date once this one saves: without
        // a total of its own the remainder is unknown.
        copy.remaining = std::nullopt;
        if (record.progress && record.progress->total) {
            // `done` may exceed the total, so the difference stops at 0. It is capped before the
            // cast because the field is an int.
            const std::int64_t left = std::max<std::int64_t>(0, *record.progress->total - record.progress->done);
            copy.remaining = static_cast<int>(std::min<std::int64_t>(left, INT32_MAX));
        }
    }

    if (copy.limitedBy && copy.remaining) {
        // `quotaError` can be dereferenced here because `limitedBy` is set only when the search
        // found an error.
        const bool limitHitToday = quotaError->lastAt && calendar.sameDay(*quotaError->lastAt, now);
        const std::optional<std::int64_t> dailyLimit =
            *copy.limitedBy == Limit::gmail ? std::optional<std::int64_t>{gmailDailyDownloadBytes} : std::nullopt;
        copy.estimatedDays = estimateDays(copy.day, *copy.remaining, record.messages, record.bytes,
                                          record.messagesDownloaded, record.bytesDownloaded,
                                          secondsBetween(*record.firstRunStarted, now), dailyLimit, limitHitToday);
    }
    return copy;
}

std::optional<int> FirstCopy::estimateDays(int day, int remainingMessages, int storedMessages,
                                           std::int64_t storedBytes, int downloadedMessages,
                                           std::int64_t downloadedBytes, double elapsed,
                                           std::optional<std::int64_t> dailyLimit, bool limitHitToday)
{
    if (remainingMessages <= 0 || downloadedBytes <= 0)
        return std::nullopt;

    // The average size comes from downloaded messages when there are any, and otherwise from the
    // stored ones. With neither there is no basis for an estimate.
    double bytesPerMessage = 0;
    if (downloadedMessages > 0)
        bytesPerMessage = static_cast<double>(downloadedBytes) / downloadedMessages;
    else if (storedMessages > 0 && storedBytes > 0)
        bytesPerMessage = static_cast<double>(storedBytes) / storedMessages;
    else
        return std::nullopt;

    // Less than an hour of history counts as an hour.
    double bytesPerDay = static_cast<double>(downloadedBytes) / (std::max(elapsed, 3600.0) / 86400.0);
    // The measured rate is used unless the daily limit is lower, so a fast first hour cannot
    // promise more per day than the limit allows.
    if (dailyLimit && static_cast<double>(*dailyLimit) < bytesPerDay)
        bytesPerDay = static_cast<double>(*dailyLimit);
    if (bytesPerDay <= 0)
        return std::nullopt;

    // With 10,000 messages of 100,000 bytes left and 250,000,000 bytes a day, this gives 4 days.
    // The bound is checked while the value is still a double, so a huge result never reaches the
    // cast to int.
    const double days = std::ceil(bytesPerMessage * remainingMessages / bytesPerDay);
    if (days > maxEstimatedDays)
        return std::nullopt;
    // When today's allowance is used up, the count starts tomorrow.
    const int whole = static_cast<int>(days);
    // Today counts as the first of the remaining days unless its allowance is spent: from day 3
    // with 4 days to go, the copy completes on day 6, or on day 7 if the limit was hit today.
    return std::max(day, day + whole - (limitHitToday ? 0 : 1));
}

} // namespace tolm
