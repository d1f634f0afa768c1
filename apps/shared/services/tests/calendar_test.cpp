// Local days and wall-clock times in a time zone, across daylight-saving
// changes (also those that fall at midnight).
#include "services/calendar.h"

#include <gtest/gtest.h>

#include <chrono>

namespace tolm {
namespace {

// Checks Calendar's conversions between instants and local days or clock times, with expected
// instants written in UTC through this helper. The zones and dates are picked around clock
// changes, where a local time may not exist or may come twice and a day is not 24 hours long.
// Plain date arithmetic is checked too, which needs no zone.
Instant utc(int year, int month, int day, int hour = 0, int minute = 0)
{
    using namespace std::chrono;
    // The parameter hides std::chrono::year, so the type has to be written out in full.
    return Instant{sys_days{std::chrono::year{year} / month / day}} + hours{hour} + minutes{minute};
}

TEST(Calendar, WallClockTimesResolveGapsForwardAndRepeatsToTheFirst)
{
    const struct {
        const char *zone;
        LocalDay day;
        int hour, minute;
        Instant expected;
    } cases[] = {
        {"America/New_York", {2025, 3, 9}, 1, 59, utc(2025, 3, 9, 6, 59)},
        {"America/New_York", {2025, 3, 9}, 2, 0, utc(2025, 3, 9, 7, 0)},   // skipped: the jump
        {"America/New_York", {2025, 3, 9}, 2, 30, utc(2025, 3, 9, 7, 0)},  // skipped: the jump
        {"America/New_York", {2025, 3, 9}, 3, 0, utc(2025, 3, 9, 7, 0)},
        {"America/New_York", {2025, 11, 2}, 1, 30, utc(2025, 11, 2, 5, 30)},  // repeated: first
        {"America/New_York", {2025, 11, 2}, 2, 0, utc(2025, 11, 2, 7, 0)},
        {"Europe/Madrid", {2025, 3, 30}, 2, 30, utc(2025, 3, 30, 1, 0)},
        {"Europe/Madrid", {2025, 10, 26}, 2, 30, utc(2025, 10, 26, 0, 30)},
        // Midnight itself skipped: the day starts at 01:00.
        {"America/Sao_Paulo", {2018, 11, 4}, 0, 0, utc(2018, 11, 4, 3, 0)},
        {"America/Sao_Paulo", {2018, 11, 4}, 0, 30, utc(2018, 11, 4, 3, 0)},
        {"UTC", {2024, 2, 29}, 23, 59, utc(2024, 2, 29, 23, 59)},
    };
    // In Madrid 02:30 on 30 March falls in the gap and becomes the jump itself, 01:00 UTC. On 26
    // October 02:30 comes twice; the first is still at UTC+2, which gives 00:30 UTC.
    for (const auto &c : cases)
        EXPECT_EQ(Calendar(c.zone).at(c.day, c.hour, c.minute), c.expected)
            << c.zone << " " << c.day.year << "-" << c.day.month << "-" << c.day.day << " " << c.hour << ":" << c.minute;
    EXPECT_EQ(Calendar("America/Sao_Paulo").startOf({2018, 11, 4}), utc(2018, 11, 4, 3, 0));
}

TEST(Calendar, DaysFollowTheLocalClock)
{
    const Calendar newYork("America/New_York");
    // New York is at UTC-5 until the change later that morning, so 04:59 UTC is still 23:59 on the
    // 8th.
    EXPECT_EQ(newYork.dayOf(utc(2025, 3, 9, 4, 59)), (LocalDay{2025, 3, 8}));
    EXPECT_EQ(newYork.dayOf(utc(2025, 3, 9, 5, 0)), (LocalDay{2025, 3, 9}));
    EXPECT_EQ(newYork.dayOf(utc(2025, 11, 3, 4, 59)), (LocalDay{2025, 11, 2}));  // 23:59 EST
    // This day has 25 hours, from 04:00 UTC to just before 05:00 UTC on the next, so instants over
    // 24 hours apart can share it.
    EXPECT_TRUE(newYork.sameDay(utc(2025, 11, 2, 4, 0), utc(2025, 11, 3, 4, 59)));
    EXPECT_FALSE(newYork.sameDay(utc(2025, 11, 2, 3, 59), utc(2025, 11, 2, 4, 0)));

    EXPECT_EQ(Calendar::addDays({2024, 2, 28}, 1), (LocalDay{2024, 2, 29}));
    EXPECT_EQ(Calendar::addDays({2025, 1, 1}, -1), (LocalDay{2024, 12, 31}));
    // Counts calendar days, not spans of 24 hours: the 9th is an hour short in some zones and
    // still counts as one. The result is negative when the second day is earlier.
    EXPECT_EQ(Calendar::daysBetween({2025, 3, 8}, {2025, 3, 10}), 2);
    EXPECT_EQ(Calendar::daysBetween({2025, 3, 10}, {2025, 3, 8}), -2);
    EXPECT_EQ(Calendar::isoWeekday({2025, 6, 1}), 7);  // a Sunday
    EXPECT_EQ(Calendar::isoWeekday({2025, 6, 2}), 1);
    EXPECT_EQ(Calendar::daysInMonth({2025, 2, 10}), 28);
    EXPECT_EQ(Calendar::daysInMonth({2024, 2, 10}), 29);
    EXPECT_EQ(Calendar::daysInMonth({2025, 4, 1}), 30);
}

TEST(Calendar, AnUnknownZoneIsUtc)
{
    EXPECT_EQ(Calendar("Nowhere/Special").at({2025, 6, 1}, 3, 0), utc(2025, 6, 1, 3, 0));
}

TEST(Calendar, MinuteOfDayIsTheLocalWallClock)
{
    const Calendar newYork("America/New_York");
    EXPECT_EQ(newYork.minuteOfDay(utc(2025, 3, 9, 6, 59)), 1 * 60 + 59);  // EST
    EXPECT_EQ(newYork.minuteOfDay(utc(2025, 3, 9, 7, 0)), 3 * 60);       // EDT from here
    EXPECT_EQ(newYork.minuteOfDay(utc(2025, 11, 2, 5, 30)), 1 * 60 + 30); // the first 01:30
    EXPECT_EQ(newYork.minuteOfDay(utc(2025, 11, 2, 6, 30)), 1 * 60 + 30); // the repeated one
    // Seconds are dropped, not rounded up: 23 * 60 + 59 = 1439 is the last minute of a day.
    EXPECT_EQ(Calendar("UTC").minuteOfDay(utc(2025, 1, 1, 23, 59) + std::chrono::seconds{59}), 1439);
}

} // namespace
} // namespace tolm
