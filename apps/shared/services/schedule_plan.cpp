// The schedule form's model: converting between stored schedules and the
// form's fields.
#include "services/schedule_plan.h"

#include "services/tolm_settings.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace tolm {

namespace {

// Converts between a stored backup schedule and the fields of the form that edits it.
// fromSchedule() fills a plan, the form changes its fields, and schedule() builds a stored
// schedule from the chosen frequency and the fields that frequency uses. The way there and back is
// not exact for intervals, which the plan holds in whole hours: 90 minutes become 2 hours and
// return as 120 minutes. The two switches take a separate path, in through fromSchedule() and out
// through save().
constexpr int minutesPerDay = 24 * 60;

// minutes / 60 to the nearest whole hour, halves away from zero, at least 1
// (so any interval of zero minutes or less is one hour).
int wholeHours(int minutes)
{
    if (minutes <= 0)
        return 1;
    // Adding 30 before the division rounds to the nearest hour: 89 gives 119 / 60 = 1, 90 gives
    // 120 / 60 = 2. The sum is 64 bits wide because a count near the int maximum would overflow;
    // the lower bound of 1 catches 1 to 29 minutes.
    return static_cast<int>(std::max<std::int64_t>((static_cast<std::int64_t>(minutes) + 30) / 60, 1));
}

// hours × 60, held within int (a count of hours typed elsewhere must not
// overflow into a negative interval).
int hoursToMinutes(int hours)
{
    // 40,000,000 hours are 2,400,000,000 minutes, more than a 32-bit int holds, so the product is
    // made in 64 bits and then clamped to 2,147,483,647.
    const std::int64_t minutes = static_cast<std::int64_t>(hours) * 60;
    return static_cast<int>(std::clamp<std::int64_t>(minutes, std::numeric_limits<int>::min(),
                                                     std::numeric_limits<int>::max()));
}

} // namespace

SchedulePlan SchedulePlan::fromSchedule(const std::optional<BackupSchedule> &schedule,
                                        const TolmSettings &settings)
{
    return fromSchedule(schedule, settings.onlyOnPower(), settings.avoidExpensiveNetworks());
}

SchedulePlan SchedulePlan::fromSchedule(const std::optional<BackupSchedule> &schedule, bool onlyOnPower,
                                        bool avoidExpensiveNetworks)
{
    SchedulePlan plan;
    plan.onlyOnPower = onlyOnPower;
    plan.avoidExpensiveNetworks = avoidExpensiveNetworks;
    // The switches are set before this return, so a new account gets them together with the
    // default frequency.
    if (!schedule)
        return plan;
    // Each branch sets only the fields its kind of schedule carries; the others keep their
    // defaults, so a weekly schedule leaves the day of the month at 1. The last branch takes every
    // remaining kind as manual.
    std::visit(
        [&](const auto &value) {
            using Case = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Case, BackupSchedule::Interval>) {
                plan.frequency = Frequency::everyHours(wholeHours(value.minutes));
            } else if constexpr (std::is_same_v<Case, BackupSchedule::Daily>) {
                plan.frequency = Frequency::daily();
                plan.time = value.time;
            } else if constexpr (std::is_same_v<Case, BackupSchedule::Weekly>) {
                plan.frequency = Frequency::weekly();
                plan.weekday = value.weekday;
                plan.time = value.time;
            } else if constexpr (std::is_same_v<Case, BackupSchedule::Monthly>) {
                plan.frequency = Frequency::monthly();
                plan.day = value.day;
                plan.time = value.time;
            } else {
                plan.frequency = Frequency::manual();
            }
        },
        schedule->value());
    return plan;
}

BackupSchedule SchedulePlan::schedule() const
{
    // Fields that the chosen frequency does not use are dropped here, though the plan itself still
    // holds them.
    switch (frequency.kind) {
    case Frequency::Kind::Manual:
        return BackupSchedule::manual();
    case Frequency::Kind::Hours:
        return BackupSchedule::interval(hoursToMinutes(frequency.hours));
    case Frequency::Kind::Daily:
        return BackupSchedule::daily(time);
    case Frequency::Kind::Weekly:
        return BackupSchedule::weekly(weekday, time);
    case Frequency::Kind::Monthly:
        return BackupSchedule::monthly(day, time);
    }
    // Reached only if the kind holds a number outside its enumerators; manual then starts no
    // backups by itself.
    return BackupSchedule::manual();
}

std::vector<SchedulePlan::Frequency> SchedulePlan::frequencies() const
{
    std::vector<int> hours(hourOptions.begin(), hourOptions.end());
    // A stored interval of 5 hours gives 1, 3, 5, 6, 12. Without the extra entry the menu would
    // have no item equal to the plan's own frequency.
    if (frequency.kind == Frequency::Kind::Hours
        && std::find(hours.begin(), hours.end(), frequency.hours) == hours.end()) {
        hours.push_back(frequency.hours);
        std::sort(hours.begin(), hours.end());
    }
    std::vector<Frequency> menu{Frequency::manual()};
    for (const int count : hours)
        menu.push_back(Frequency::everyHours(count));
    menu.push_back(Frequency::daily());
    menu.push_back(Frequency::weekly());
    menu.push_back(Frequency::monthly());
    return menu;
}

bool SchedulePlan::hasTime() const
{
    // These are the kinds for which schedule() passes the time on, so the two must change
    // together.
    return frequency.kind == Frequency::Kind::Daily || frequency.kind == Frequency::Kind::Weekly
        || frequency.kind == Frequency::Kind::Monthly;
}

Instant SchedulePlan::timeDate(const Calendar &calendar, Instant now) const
{
    if (time < 0 || time >= minutesPerDay)
        return now;
    // Minute 570 becomes 9 and 30, so 09:30; the check above keeps the hour within 0-23.
    return calendar.at(calendar.dayOf(now), time / 60, time % 60);
}

void SchedulePlan::setTime(Instant chosen, const Calendar &calendar)
{
    // Only the minute of the day is kept, so the date that timeDate() gave the picker has no
    // effect on the plan.
    time = calendar.minuteOfDay(chosen);
}

void SchedulePlan::save(TolmSettings &settings) const
{
    settings.setOnlyOnPower(onlyOnPower);
    settings.setAvoidExpensiveNetworks(avoidExpensiveNetworks);
}

} // namespace tolm
