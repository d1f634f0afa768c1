// Slots of daily, weekly and monthly schedules against the system's real
// time zone rules: days when clocks jump forward or go back in Madrid and
// New York, short months, and the month-length helper.
#include "core/schedule/slot.h"

#include <date/tz.h>

#include <gtest/gtest.h>

#include "core/index/timestamp.h"

namespace tolm::schedule {
namespace {

using namespace std::chrono;

sys_seconds utc(int y, unsigned m, unsigned d, int hh = 0, int mm = 0) {
  return sys_days{year{y} / month{m} / day{d}} + hours{hh} + minutes{mm};
}

std::string text(std::optional<sys_seconds> instant) {
  return instant ? index::format_time(*instant) : "none";
}

struct SlotCase {
  const char* name;
  const char* zone;
  Schedule schedule;
  sys_seconds after;
  const char* slot;  // UTC, or "none"
};

class NextSlot : public ::testing::TestWithParam<SlotCase> {};

TEST_P(NextSlot, IsTheFirstExistingWallClockTimeAfter) {
  const SlotCase& c = GetParam();
  EXPECT_EQ(text(next_slot_after(c.schedule, *date::locate_zone(c.zone), c.after)), c.slot);
}

INSTANTIATE_TEST_SUITE_P(
    Zones, NextSlot,
    ::testing::Values(
        // New York jumps from 02:00 EST to 03:00 EDT on 10 March 2024: 02:30
        // does not exist that day, the slot is 03:00 EDT.
        SlotCase{"NewYorkSkippedHour", "America/New_York", {Daily{150}}, utc(2024, 3, 10, 5), "2024-03-10T07:00:00Z"},
        SlotCase{"NewYorkDayBeforeJump", "America/New_York", {Daily{150}}, utc(2024, 3, 9, 5), "2024-03-09T07:30:00Z"},
        SlotCase{"NewYorkDayAfterJump", "America/New_York", {Daily{150}}, utc(2024, 3, 10, 8), "2024-03-11T06:30:00Z"},
        // On 3 November 2024 New York goes back from 02:00 EDT to 01:00 EST:
        // 01:30 happens at 05:30Z and again at 06:30Z; the earlier one is the slot.
        SlotCase{"NewYorkRepeatedHour", "America/New_York", {Daily{90}}, utc(2024, 11, 3, 4), "2024-11-03T05:30:00Z"},
        // After the first 01:30 the repeated one is not a second slot.
        SlotCase{"NewYorkRepeatedHourOnce", "America/New_York", {Daily{90}}, utc(2024, 11, 3, 5, 30),
                 "2024-11-04T06:30:00Z"},
        // Madrid jumps from 02:00 CET to 03:00 CEST on 31 March 2024.
        SlotCase{"MadridSkippedHour", "Europe/Madrid", {Daily{150}}, utc(2024, 3, 30, 23), "2024-03-31T01:00:00Z"},
        SlotCase{"MadridSkippedHourWeekly", "Europe/Madrid", {Weekly{7, 135}}, utc(2024, 3, 27, 12),
                 "2024-03-31T01:00:00Z"},
        // A slot at 03:00 that day is untouched: 03:00 CEST exists.
        SlotCase{"MadridRightAfterJump", "Europe/Madrid", {Daily{180}}, utc(2024, 3, 30, 23), "2024-03-31T01:00:00Z"},
        // Madrid goes back from 03:00 CEST to 02:00 CET on 27 October 2024:
        // 02:30 happens at 00:30Z and 01:30Z.
        SlotCase{"MadridRepeatedHour", "Europe/Madrid", {Daily{150}}, utc(2024, 10, 26, 23), "2024-10-27T00:30:00Z"},
        SlotCase{"MadridRepeatedHourOnce", "Europe/Madrid", {Daily{150}}, utc(2024, 10, 27, 0, 30),
                 "2024-10-28T01:30:00Z"},
        SlotCase{"MadridSummer", "Europe/Madrid", {Daily{180}}, utc(2024, 7, 1, 12), "2024-07-02T01:00:00Z"},
        // The slot of the day of `after` when it is still ahead; strictly later.
        SlotCase{"SameDayAhead", "UTC", {Daily{600}}, utc(2024, 5, 1, 9, 59), "2024-05-01T10:00:00Z"},
        SlotCase{"SameInstantIsNotLater", "UTC", {Daily{600}}, utc(2024, 5, 1, 10), "2024-05-02T10:00:00Z"},
        // Local date differs from the UTC date: late evening in New York.
        SlotCase{"LocalDateWestOfUtc", "America/New_York", {Daily{1380}}, utc(2024, 5, 2, 2), "2024-05-02T03:00:00Z"},
        SlotCase{"WeeklySunday", "UTC", {Weekly{7, 0}}, utc(2024, 5, 1), "2024-05-05T00:00:00Z"},
        SlotCase{"WeeklyMonday", "UTC", {Weekly{1, 60}}, utc(2024, 5, 6, 1), "2024-05-13T01:00:00Z"},
        SlotCase{"MonthlyLeapFebruary", "UTC", {Monthly{31, 0}}, utc(2024, 2, 1), "2024-02-29T00:00:00Z"},
        SlotCase{"MonthlyFebruary", "UTC", {Monthly{31, 0}}, utc(2023, 2, 1), "2023-02-28T00:00:00Z"},
        SlotCase{"MonthlyApril", "UTC", {Monthly{31, 0}}, utc(2024, 3, 31, 1), "2024-04-30T00:00:00Z"},
        SlotCase{"MonthlyThirtyFirst", "UTC", {Monthly{31, 0}}, utc(2024, 2, 29, 1), "2024-03-31T00:00:00Z"},
        SlotCase{"MonthlyDayFive", "Europe/Madrid", {Monthly{5, 0}}, utc(2024, 1, 10), "2024-02-04T23:00:00Z"},
        SlotCase{"Manual", "UTC", {Manual{}}, utc(2024, 5, 1), "none"},
        SlotCase{"Interval", "UTC", {Interval{60}}, utc(2024, 5, 1), "none"}),
    [](const ::testing::TestParamInfo<SlotCase>& info) { return std::string(info.param.name); });

TEST(NextSlot, MonthlyOnTheThirtyFirstFollowsShortMonths) {
  const Schedule monthly{Monthly{31, 0}};
  const auto& zone = *date::locate_zone("UTC");
  std::vector<std::string> slots;
  auto after = utc(2024, 1, 1);
  for (int i = 0; i < 4; ++i) {
    auto slot = next_slot_after(monthly, zone, after);
    ASSERT_TRUE(slot);
    slots.push_back(index::format_time(*slot));
    after = *slot;
  }
  EXPECT_EQ(slots, (std::vector<std::string>{"2024-01-31T00:00:00Z", "2024-02-29T00:00:00Z", "2024-03-31T00:00:00Z",
                                             "2024-04-30T00:00:00Z"}));
}

TEST(DaysInMonth, CountsTheMonthOfTheDate) {
  EXPECT_EQ(days_in_month(year{2024} / February / 10), 29u);
  EXPECT_EQ(days_in_month(year{2023} / February / 1), 28u);
  EXPECT_EQ(days_in_month(year{2100} / February / 1), 28u);
  EXPECT_EQ(days_in_month(year{2000} / February / 1), 29u);
  EXPECT_EQ(days_in_month(year{2024} / April / 30), 30u);
  EXPECT_EQ(days_in_month(year{2024} / December / 31), 31u);
  // The following month's first day is out of range.
  EXPECT_EQ(days_in_month(year{32767} / December / 1), 28u);
}

}  // namespace
}  // namespace tolm::schedule
