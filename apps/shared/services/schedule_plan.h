// SchedulePlan: the editable form of an account's backup schedule, as the
// setup wizard and the account form show it. Every field of every frequency
// is held at once, so switching the frequency back and forth keeps what the
// user typed; intervals are offered in whole hours. It also carries the two
// switches that hold scheduled backups back (on battery, on a metered
// network), which live in the shared settings rather than in the schedule.
#pragma once

#include "bridge/backup_schedule.h"
#include "services/calendar.h"

#include <array>
#include <optional>
#include <vector>

namespace tolm {

class TolmSettings;

struct SchedulePlan {
    // The choice in the frequency menu.
    struct Frequency {
        enum class Kind { Manual, Hours, Daily, Weekly, Monthly };
        Kind kind = Kind::Manual;
        int hours = 0;  // every so many hours; only for Kind::Hours

        static Frequency manual() { return {Kind::Manual, 0}; }
        static Frequency everyHours(int count) { return {Kind::Hours, count}; }
        static Frequency daily() { return {Kind::Daily, 0}; }
        static Frequency weekly() { return {Kind::Weekly, 0}; }
        static Frequency monthly() { return {Kind::Monthly, 0}; }

        bool operator==(const Frequency &) const = default;
    };

    static constexpr std::array<int, 4> hourOptions{1, 3, 6, 12};
    static constexpr int defaultHours = 6;

    Frequency frequency = Frequency::everyHours(defaultHours);
    int time = BackupSchedule::defaultTime;  // minutes after midnight (daily, weekly, monthly)
    int weekday = 1;                         // 1 = Monday ... 7 = Sunday (weekly)
    int day = 1;                             // day of the month (monthly)
    bool onlyOnPower = false;
    bool avoidExpensiveNetworks = false;

    // The plan of a stored schedule (none for a new account, which starts at
    // every six hours), with the two switches read from `settings`. An
    // interval becomes whole hours, rounded half away from zero and at
    // least 1.
    static SchedulePlan fromSchedule(const std::optional<BackupSchedule> &schedule,
                                     const TolmSettings &settings);
    // The same with the two switches as given.
    static SchedulePlan fromSchedule(const std::optional<BackupSchedule> &schedule, bool onlyOnPower,
                                     bool avoidExpensiveNetworks);

    // The schedule the plan stands for; an hourly plan is its hours × 60
    // minutes.
    BackupSchedule schedule() const;

    // The frequency menu: manual, the hour options (plus the plan's own hour
    // count when it is not among them, in ascending order), daily, weekly,
    // monthly.
    std::vector<Frequency> frequencies() const;

    // Whether the form shows the time field: daily, weekly and monthly.
    bool hasTime() const;

    // The plan's time of day on the local day of `now`, for a time picker;
    // `now` itself when the time is not a time of day (outside 0-1439).
    Instant timeDate(const Calendar &calendar, Instant now) const;
    // Takes the hour and minute of a time picker's date.
    void setTime(Instant chosen, const Calendar &calendar);

    // Writes the two switches (only they) into `settings`; the schedule goes
    // to the engine with the account.
    void save(TolmSettings &settings) const;

    bool operator==(const SchedulePlan &) const = default;
};

} // namespace tolm
