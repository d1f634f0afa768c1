// Local days and wall-clock times in one time zone, with daylight-saving gaps
// and overlaps resolved by hand (Qt 6.4 offers no resolution policy).
#include "services/calendar.h"

#include <QDateTime>
#include <QTimeZone>

#include <algorithm>
#include <vector>

namespace tolm {

namespace {

using std::chrono::days;
using std::chrono::seconds;
using std::chrono::sys_days;
using std::chrono::year_month_day;

constexpr seconds kDay{86400};

QTimeZone zoneFor(const std::string &id)
{
    if (id.empty())
        return QTimeZone::systemTimeZone();
    QTimeZone zone(QByteArray::fromStdString(id));
    return zone.isValid() ? zone : QTimeZone(QTimeZone::utc());
}

seconds offsetAt(const QTimeZone &zone, Instant instant)
{
    const auto utc = QDateTime::fromSecsSinceEpoch(instant.time_since_epoch().count(), QTimeZone::utc());
    return seconds{zone.offsetFromUtc(utc)};
}

sys_days toDays(const LocalDay &day)
{
    return sys_days{std::chrono::year{day.year} / std::chrono::month{static_cast<unsigned>(day.month)}
                    / std::chrono::day{static_cast<unsigned>(day.day)}};
}

LocalDay fromDays(sys_days value)
{
    const year_month_day ymd{value};
    return {static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
            static_cast<int>(static_cast<unsigned>(ymd.day()))};
}

} // namespace

Calendar Calendar::system()
{
    return Calendar(std::string{});
}

Calendar::Calendar(std::string zoneId) : m_zoneId(std::move(zoneId)) {}

LocalDay Calendar::dayOf(Instant instant) const
{
    const auto local = instant + offsetAt(zoneFor(m_zoneId), instant);
    return fromDays(std::chrono::floor<days>(local));
}

LocalDay Calendar::addDays(const LocalDay &day, int count)
{
    return fromDays(toDays(day) + days{count});
}

int Calendar::isoWeekday(const LocalDay &day)
{
    return static_cast<int>(std::chrono::weekday{toDays(day)}.iso_encoding());
}

int Calendar::daysInMonth(const LocalDay &day)
{
    const std::chrono::year_month_day_last last{std::chrono::year{day.year},
                                                std::chrono::month_day_last{std::chrono::month{static_cast<unsigned>(day.month)}}};
    return static_cast<int>(static_cast<unsigned>(last.day()));
}

int Calendar::daysBetween(const LocalDay &from, const LocalDay &to)
{
    return static_cast<int>((toDays(to) - toDays(from)).count());
}

int Calendar::minuteOfDay(Instant instant) const
{
    const auto local = instant + offsetAt(zoneFor(m_zoneId), instant);
    const auto sinceMidnight = local - std::chrono::floor<days>(local);
    return static_cast<int>(std::chrono::duration_cast<std::chrono::minutes>(sinceMidnight).count());
}

Instant Calendar::at(const LocalDay &day, int hour, int minute) const
{
    const QTimeZone zone = zoneFor(m_zoneId);
    // The wall-clock time counted as if it were UTC; the real instant lies
    // within a day of it whatever the zone.
    const Instant wall = Instant{toDays(day)} + std::chrono::hours{hour} + std::chrono::minutes{minute};
    const seconds before = offsetAt(zone, wall - kDay);
    const seconds after = offsetAt(zone, wall + kDay);

    std::vector<Instant> matches;
    for (const seconds offset : {before, offsetAt(zone, wall), after}) {
        const Instant candidate = wall - offset;
        if (offsetAt(zone, candidate) == offset)
            matches.push_back(candidate);
    }
    if (!matches.empty())
        return *std::min_element(matches.begin(), matches.end());  // a repeated time: the first

    // The time falls in a gap: take the first moment whose local time is at
    // or past it, which is the moment the clocks jumped.
    Instant low = wall - std::max(before, after);
    Instant high = wall - std::min(before, after);
    while (low < high) {
        const Instant middle = low + (high - low) / 2;
        if (middle + offsetAt(zone, middle) >= wall)
            high = middle;
        else
            low = middle + seconds{1};
    }
    return low;
}

} // namespace tolm
