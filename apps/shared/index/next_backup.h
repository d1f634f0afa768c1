// NextBackup: when the next automatic backup of an account is expected,
// with the back-off after failed runs (retried sooner than the schedule,
// delays growing threefold, never later than the scheduled time).
// FirstCopy: while an account's first complete copy is still being made,
// which day of it this is, what remains and, under a download limit, on
// which day it should be complete.
#pragma once

#include "bridge/backup_schedule.h"
#include "index/dashboard.h"
#include "services/calendar.h"
#include "services/calendar.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace tolm {

struct NextBackup {
    enum class Case {
        at,          // expected at `date`
        disabled,    // the account is not enabled
        manualOnly,  // scheduled backups do not run on this computer
        manual,      // a manual schedule, or an offline account
        now,         // due now
        newPassword, // the server refused the login: no retry until the password changes
    };

    Case kind = Case::now;
    std::optional<Instant> date;  // `at` only

    static NextBackup at(Instant date) { return {Case::at, date}; }
    static NextBackup of(Case kind) { return {kind, std::nullopt}; }

    // Well past any real date: a schedule for which no slot can be found.
    static Instant distantFuture();

    // The account's next backup; `scheduled` says whether scheduled backups
    // run on this computer. Account-level errors of kind connect,
    // interrupted or quota, and the upload-failure streak, count as failures.
    // An account whose login the server refused is not tried again by the
    // schedule (a server may lock it after a few refusals): `newPassword`.
    static NextBackup compute(const AccountRecord &record, bool scheduled, Instant now, const Calendar &calendar);
    static NextBackup compute(const BackupSchedule &schedule, std::optional<Instant> lastStarted, int failures,
                              bool quota, Instant now, const Calendar &calendar);
    // Seconds to wait before retrying after `failures` failures: 300 × 3^(f−1)
    // (at most ten steps), at least an hour after a quota refusal, never
    // more than `interval`.
    static double retryDelay(int failures, double interval, bool quota);
    // The server refused the account's login at its last try (an
    // account-level connect error of a refused login, or a reconnection
    // whose login was refused).
    static bool loginRefused(const AccountRecord &record);
    // The engine's words for a password the server refused: the detail of
    // a connect error, and the reason of a failed backup.
    static bool isRefusedLogin(std::string_view detailOrReason);

    bool operator==(const NextBackup &) const = default;
};

struct FirstCopy {
    enum class Limit { gmail, server };

    static constexpr std::int64_t gmailDailyDownloadBytes = 2'500'000'000;
    static constexpr int maxEstimatedDays = 30;

    int day = 1;                        // day of the first copy "now" falls on (the first run's day is 1)
    std::optional<int> estimatedDays;   // the day it should be complete, under a download limit
    std::optional<Limit> limitedBy;
    std::optional<int> remaining;       // messages still to download

    // Absent for offline accounts, once a complete copy exists, and before
    // the first run.
    static std::optional<FirstCopy> compute(const AccountRecord &record, Instant now, const Calendar &calendar);
    static std::optional<int> estimateDays(int day, int remainingMessages, int storedMessages,
                                           std::int64_t storedBytes, int downloadedMessages,
                                           std::int64_t downloadedBytes, double elapsed,
                                           std::optional<std::int64_t> dailyLimit, bool limitHitToday);

    bool operator==(const FirstCopy &) const = default;
};

} // namespace tolm
