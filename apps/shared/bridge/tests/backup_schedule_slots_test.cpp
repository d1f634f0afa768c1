// A schedule from the account columns, its next daily, weekly or monthly
// slot (also across daylight-saving changes), and the weekday numbering.
#include "bridge/backup_schedule.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace tolm {
namespace {

// "2025-02-10T00:00:00Z" and the like, as an instant.
Instant utc(int year, int month, int day, int hour, int minute, int second = 0)
{
    using namespace std::chrono;
    // sys_days turns the date into midnight UTC and the rest is added as durations, so the
    // machine's own time zone plays no part.
    return Instant{sys_days{std::chrono::year{year} / month / day}} + hours{hour} + minutes{minute}
        + seconds{second};
}

// A wall-clock time in `calendar`, when it exists once and unambiguously.
Instant local(const Calendar &calendar, int year, int month, int day, int hour, int minute)
{
    return calendar.at(LocalDay{year, month, day}, hour, minute);
}

TEST(BackupScheduleColumns, KindChoosesTheCaseAndMissingValuesTakeTheirDefaults)
{
    // Rows are positional: time, weekday and day are all optional integers, so two swapped values
    // would still compile. A missing or unknown kind falls back to interval with the minutes
    // given. Otherwise a kind takes just the columns it uses: weekly with time 1290, weekday 5 and
    // day 9 becomes weekly(5, 1290), and the 9 is dropped. An absent time becomes 180, an absent
    // weekday or day becomes 1, while a time of 0 is a real value, midnight, and stays.
    const struct {
        std::optional<std::string> kind;
        int minutes;
        std::optional<int> time, weekday, day;
        BackupSchedule expected;
    } cases[] = {
        {"interval", 90, std::nullopt, std::nullopt, std::nullopt, BackupSchedule::interval(90)},
        {std::nullopt, 90, 60, 3, 4, BackupSchedule::interval(90)},
        {"Daily", 90, 60, std::nullopt, std::nullopt, BackupSchedule::interval(90)},  // case-sensitive
        {"hourly", 120, std::nullopt, std::nullopt, std::nullopt, BackupSchedule::interval(120)},
        {"manual", 90, 60, 3, 4, BackupSchedule::manual()},
        {"daily", 90, std::nullopt, std::nullopt, std::nullopt, BackupSchedule::daily(180)},
        {"daily", 90, 75, 3, 4, BackupSchedule::daily(75)},
        {"weekly", 90, std::nullopt, std::nullopt, std::nullopt, BackupSchedule::weekly(1, 180)},
        {"weekly", 90, 1290, 5, 9, BackupSchedule::weekly(5, 1290)},
        {"monthly", 90, std::nullopt, std::nullopt, std::nullopt, BackupSchedule::monthly(1, 180)},
        {"monthly", 90, 0, 2, 31, BackupSchedule::monthly(31, 0)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(BackupSchedule::fromColumns(c.kind, c.minutes, c.time, c.weekday, c.day), c.expected)
            << c.kind.value_or("(none)");
}

TEST(BackupScheduleSlots, NextSlotIsTheFirstMatchingTimeStrictlyAfterTheGivenMoment)
{
    const Calendar utcCalendar("UTC");
    // Times are minutes after midnight, so 1290 is 21:30. A month too short for the day asked for
    // uses its last day: day 31 at 120 gives 02:00 on 28 February 2025. A slot equal to `after`
    // does not count, so day 5 at 01:00, asked at exactly that moment, moves on to 5 February.
    const struct {
        const char *name;
        BackupSchedule schedule;
        Instant after;
        // Empty when the schedule has no clock slot, as with interval and manual, or when a value
        // is out of range: weekday 0 or 8, day 0, or time 1440, one past the last minute of a day.
        std::optional<Instant> expected;
    } cases[] = {
        {"monthly 31 in February", BackupSchedule::monthly(31, 120), utc(2025, 2, 10, 12, 0),
         utc(2025, 2, 28, 2, 0)},
        {"monthly 31 in April", BackupSchedule::monthly(31, 120), utc(2025, 4, 10, 12, 0),
         utc(2025, 4, 30, 2, 0)},
        {"monthly 31 in a leap February", BackupSchedule::monthly(31, 120), utc(2024, 2, 10, 0, 0),
         utc(2024, 2, 29, 2, 0)},
        {"monthly day already past", BackupSchedule::monthly(5, 60), utc(2025, 1, 5, 1, 0),
         utc(2025, 2, 5, 1, 0)},
        {"daily at its own time", BackupSchedule::daily(180), utc(2025, 6, 1, 3, 0), utc(2025, 6, 2, 3, 0)},
        {"daily a minute before", BackupSchedule::daily(180), utc(2025, 6, 1, 2, 59), utc(2025, 6, 1, 3, 0)},
        // 1 June 2025 is a Sunday.
        {"weekly Sunday midnight", BackupSchedule::weekly(7, 0), utc(2025, 6, 1, 0, 0), utc(2025, 6, 8, 0, 0)},
        {"weekly Monday", BackupSchedule::weekly(1, 1290), utc(2025, 6, 1, 12, 0), utc(2025, 6, 2, 21, 30)},
        {"weekly weekday 8", BackupSchedule::weekly(8, 0), utc(2025, 6, 1, 0, 0), std::nullopt},
        {"weekly weekday 0", BackupSchedule::weekly(0, 0), utc(2025, 6, 1, 0, 0), std::nullopt},
        {"monthly day 0", BackupSchedule::monthly(0, 0), utc(2025, 6, 1, 0, 0), std::nullopt},
        {"a time past the day", BackupSchedule::daily(1440), utc(2025, 6, 1, 0, 0), std::nullopt},
        {"interval", BackupSchedule::interval(60), utc(2025, 6, 1, 0, 0), std::nullopt},
        {"manual", BackupSchedule::manual(), utc(2025, 6, 1, 0, 0), std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.schedule.nextSlot(c.after, utcCalendar), c.expected) << c.name;
}

TEST(BackupScheduleSlots, SlotsFollowTheLocalClockOfTheCalendar)
{
    // Madrid is two hours ahead of UTC on these dates. In the weekly case 22:30 UTC is already
    // 00:30 on Tuesday 1 July there, so the slot at 01:00 local time is half an hour away: 23:00
    // UTC, still 30 June in UTC.
    const Calendar madrid("Europe/Madrid");
    // 03:00 in Madrid in summer is 01:00 UTC; asked at 00:30 UTC (02:30
    // local) the slot is the same day's.
    EXPECT_EQ(BackupSchedule::daily(180).nextSlot(utc(2025, 7, 1, 0, 30), madrid), utc(2025, 7, 1, 1, 0));
    // At 23:30 UTC on 30 June it is already 1 July in Madrid, so the weekly
    // Tuesday slot (1 July 2025 is a Tuesday) is that morning's.
    EXPECT_EQ(BackupSchedule::weekly(2, 60).nextSlot(utc(2025, 6, 30, 22, 30), madrid), utc(2025, 6, 30, 23, 0));
}

TEST(BackupScheduleSlots, ASkippedTimeMovesToTheEndOfTheGapAndARepeatedTimeTakesItsFirstOccurrence)
{
    const Calendar newYork("America/New_York");
    const Calendar madrid("Europe/Madrid");
    // In spring the 02:30 slot moves to 07:00 UTC; asking again from that very instant must go on
    // to 10 March, 02:30 EDT or 06:30 UTC, and not return the moved slot twice. In autumn, asking
    // from the first 01:30 passes over the second one an hour later and gives 3 November, 01:30
    // EST, which is 06:30 UTC.
    const struct {
        const char *name;
        const Calendar *calendar;
        BackupSchedule schedule;
        Instant after;
        Instant expected;
    } cases[] = {
        // 9 March 2025: 02:00 EST jumps to 03:00 EDT (07:00 UTC).
        {"New York 02:30 on the spring day", &newYork, BackupSchedule::daily(150), utc(2025, 3, 9, 5, 0),
         utc(2025, 3, 9, 7, 0)},
        {"New York 02:30 the day after", &newYork, BackupSchedule::daily(150), utc(2025, 3, 9, 7, 0),
         utc(2025, 3, 10, 6, 30)},
        // 2 November 2025: 01:00-02:00 EDT is repeated as EST; the first
        // 01:30 is 05:30 UTC, the second 06:30 UTC.
        {"New York 01:30 on the autumn day", &newYork, BackupSchedule::daily(90), utc(2025, 11, 2, 4, 0),
         utc(2025, 11, 2, 5, 30)},
        {"New York 01:30 once only", &newYork, BackupSchedule::daily(90), utc(2025, 11, 2, 5, 30),
         utc(2025, 11, 3, 6, 30)},
        // 30 March 2025: 02:00 CET jumps to 03:00 CEST (01:00 UTC).
        {"Madrid 02:30 on the spring day", &madrid, BackupSchedule::weekly(7, 150), utc(2025, 3, 29, 12, 0),
         utc(2025, 3, 30, 1, 0)},
        // 26 October 2025: 02:00-03:00 is repeated; the first 02:30 is
        // 00:30 UTC.
        {"Madrid 02:30 on the autumn day", &madrid, BackupSchedule::monthly(26, 150), utc(2025, 10, 1, 0, 0),
         utc(2025, 10, 26, 0, 30)},
        {"Madrid 03:00 after the repeat", &madrid, BackupSchedule::daily(180), utc(2025, 10, 25, 12, 0),
         utc(2025, 10, 26, 2, 0)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.schedule.nextSlot(c.after, *c.calendar), c.expected) << c.name;
}

TEST(BackupScheduleSlots, TheSystemCalendarFollowsTheTimeZoneOfTheProcess)
{
    // Each test runs in its own process, so changing TZ here touches nothing else.
    ::setenv("TZ", "America/New_York", 1);
    ::tzset();
    // Taken only after tzset has made the C library read the new TZ.
    const Calendar system = Calendar::system();
    EXPECT_EQ(BackupSchedule::daily(150).nextSlot(utc(2025, 3, 9, 5, 0), system), utc(2025, 3, 9, 7, 0));
    // New York is still on EST, five hours behind UTC, so 04:59 UTC is 23:59 on 8 March, the last
    // minute before the local date changes.
    EXPECT_EQ(system.dayOf(utc(2025, 3, 9, 4, 59)), (LocalDay{2025, 3, 8}));
    // 01:30 occurs twice on this day; the calendar picks the one in EDT, at 05:30 UTC, over the
    // one at 06:30 UTC.
    EXPECT_EQ(local(system, 2025, 11, 2, 1, 30), utc(2025, 11, 2, 5, 30));
}

TEST(BackupSchedule, WarnsOfGapsForWeeklyMonthlyAndManualOnly)
{
    // 10080 minutes are a full week, yet the interval does not warn and weekly does: the kind
    // decides, not the length of the pause.
    EXPECT_FALSE(BackupSchedule::interval(10080).warnsOfGaps());
    EXPECT_FALSE(BackupSchedule::daily(180).warnsOfGaps());
    EXPECT_TRUE(BackupSchedule::weekly(1, 180).warnsOfGaps());
    EXPECT_TRUE(BackupSchedule::monthly(1, 180).warnsOfGaps());
    EXPECT_TRUE(BackupSchedule::manual().warnsOfGaps());
}

TEST(BackupSchedule, WeekdayNumberingConvertsBothWays)
{
    // The calendar numbering runs from Sunday as 1 to Saturday as 7, the ISO one from Monday as 1
    // to Sunday as 7. Schedules hold the ISO number: weekly(7, 0) above falls on a Sunday.
    EXPECT_EQ(BackupSchedule::isoWeekday(1), 7);
    EXPECT_EQ(BackupSchedule::isoWeekday(2), 1);
    EXPECT_EQ(BackupSchedule::isoWeekday(7), 6);
    EXPECT_EQ(BackupSchedule::calendarWeekday(7), 1);
    EXPECT_EQ(BackupSchedule::calendarWeekday(1), 2);
    for (int weekday = 1; weekday <= 7; ++weekday)
        EXPECT_EQ(BackupSchedule::isoWeekday(BackupSchedule::calendarWeekday(weekday)), weekday);
}

TEST(BackupSchedule, DefaultIsEverySixHours)
{
    EXPECT_EQ(BackupSchedule::defaultSchedule(), BackupSchedule::interval(360));
    // 180 minutes after midnight is 03:00, the time fromColumns fills in when the column is empty.
    EXPECT_EQ(BackupSchedule::defaultTime, 180);
}

} // namespace
} // namespace tolm
