// BackupSchedule: when an account is backed up automatically, as the engine
// takes it inside account requests: {"kind": ...} followed by the fields of
// its case. Times are minutes after midnight, weekdays 1 = Monday to
// 7 = Sunday, days 1 to 31. The numbers are not range-checked here; the
// engine judges them when it stores the account.
#pragma once

#include "services/calendar.h"

#include <optional>
#include <string>
#include <variant>

namespace tolm {

class JsonOut;
class JsonIn;

class BackupSchedule {
public:
    struct Interval {
        int minutes = 0;
        bool operator==(const Interval &) const = default;
    };
    struct Daily {
        int time = 0;
        bool operator==(const Daily &) const = default;
    };
    struct Weekly {
        int weekday = 0;
        int time = 0;
        bool operator==(const Weekly &) const = default;
    };
    struct Monthly {
        int day = 0;
        int time = 0;
        bool operator==(const Monthly &) const = default;
    };
    struct Manual {
        bool operator==(const Manual &) const = default;
    };
    using Case = std::variant<Interval, Daily, Weekly, Monthly, Manual>;

    BackupSchedule(Interval value) : m_value(value) {}
    BackupSchedule(Daily value) : m_value(value) {}
    BackupSchedule(Weekly value) : m_value(value) {}
    BackupSchedule(Monthly value) : m_value(value) {}
    BackupSchedule(Manual value) : m_value(value) {}

    static BackupSchedule interval(int minutes) { return Interval{minutes}; }
    static BackupSchedule daily(int time) { return Daily{time}; }
    static BackupSchedule weekly(int weekday, int time) { return Weekly{weekday, time}; }
    static BackupSchedule monthly(int day, int time) { return Monthly{day, time}; }
    static BackupSchedule manual() { return Manual{}; }

    // Every six hours; daily, weekly and monthly backups default to 03:00.
    static BackupSchedule defaultSchedule() { return interval(360); }
    static constexpr int defaultTime = 180;

    // From the schedule columns of an account row: a missing kind, or any
    // kind other than "manual", "daily", "weekly" and "monthly", is an
    // interval of `minutes`; a missing time is 180, a missing weekday or
    // day 1.
    static BackupSchedule fromColumns(const std::optional<std::string> &kind, int minutes,
                                      std::optional<int> time, std::optional<int> weekday,
                                      std::optional<int> day);

    const Case &value() const { return m_value; }
    bool isManual() const { return std::holds_alternative<Manual>(m_value); }

    // The first daily, weekly or monthly slot strictly after `after`, looked
    // for from the day before `after` to 64 days after it; absent for
    // interval and manual schedules and when no day qualifies (a weekday
    // outside 1-7, a day below 1). A day past the month's end falls on its
    // last day.
    std::optional<Instant> nextSlot(Instant after, const Calendar &calendar) const;

    // Whether automatic backups can lie far apart or never happen: weekly,
    // monthly and manual schedules.
    bool warnsOfGaps() const;

    // Weekday numbering: the platform's 1 = Sunday ... 7 = Saturday to the
    // schedule's 1 = Monday ... 7 = Sunday, and back.
    static int isoWeekday(int platformWeekday) { return (platformWeekday + 5) % 7 + 1; }
    static int calendarWeekday(int scheduleWeekday) { return scheduleWeekday % 7 + 1; }

    // Writes "kind" and then the case's own keys, nothing else.
    void write(JsonOut &out) const;
    // Reads "kind" (required); a missing or null value of the case takes its
    // default (minutes 360, time 180, weekday 1, day 1) and keys the case does
    // not use are ignored. An unknown kind fails.
    static BackupSchedule read(const JsonIn &in);

    bool operator==(const BackupSchedule &) const = default;

private:
    Case m_value;
};

} // namespace tolm
