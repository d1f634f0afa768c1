// Calendar: the Gregorian calendar in one time zone (the system's, or a
// named one), for the schedule and status rules that work in local days.
//
// Instants are whole seconds of UTC (`Instant`); local days are plain
// year/month/day values. Turning a local wall-clock time back into an instant
// resolves the two daylight-saving cases explicitly: a time that the day
// skips moves to the first existing moment after the gap, and a time that
// the day repeats takes its first occurrence.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace tolm {

using Instant = std::chrono::sys_seconds;

struct LocalDay {
    int year = 1970;
    int month = 1;
    int day = 1;
    bool operator==(const LocalDay &) const = default;
};

class Calendar {
public:
    // The system's time zone as it is when the calendar is made (TZ included).
    static Calendar system();
    // An IANA zone such as "Europe/Madrid"; an unknown id gives UTC.
    explicit Calendar(std::string zoneId);

    const std::string &zoneId() const { return m_zoneId; }

    // The local day that contains `instant`.
    LocalDay dayOf(Instant instant) const;
    // `day` plus `days` days (negative goes back).
    static LocalDay addDays(const LocalDay &day, int days);
    // 1 = Monday ... 7 = Sunday.
    static int isoWeekday(const LocalDay &day);
    static int daysInMonth(const LocalDay &day);
    // Whole days from `from` to `to` (negative when `to` is earlier).
    static int daysBetween(const LocalDay &from, const LocalDay &to);

    // The instant of `hour`:`minute`:00 local time on `day`, resolving
    // skipped and repeated times as described above.
    Instant at(const LocalDay &day, int hour, int minute) const;
    // The first moment of `day` (also resolved, for zones whose changes fall
    // at midnight).
    Instant startOf(const LocalDay &day) const { return at(day, 0, 0); }

    bool sameDay(Instant a, Instant b) const { return dayOf(a) == dayOf(b); }

    // The local wall-clock time of `instant` as minutes after midnight
    // (hour × 60 + minute; seconds dropped).
    int minuteOfDay(Instant instant) const;

private:
    std::string m_zoneId;  // empty: the system zone
};

} // namespace tolm
