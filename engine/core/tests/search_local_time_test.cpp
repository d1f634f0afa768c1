// Dates of the search language against the system's real time zone rules:
// local midnight, clock changes that skip or repeat it, and calendar ages.
#include "core/search/local_time.h"
#include "param_name.h"

#include <date/tz.h>

#include <gtest/gtest.h>

namespace tolm::search {
namespace {

using namespace std::chrono;

sys_seconds utc(int y, unsigned m, unsigned d, int hh = 0, int mm = 0, int ss = 0) {
  return sys_days{year{y} / month{m} / day{d}} + hours{hh} + minutes{mm} + seconds{ss};
}

std::optional<std::string> day_start(const char* zone, int y, unsigned m, unsigned d) {
  const auto start = start_of_local_day(year{y} / month{m} / day{d}, *date::locate_zone(zone));
  if (!start) return std::nullopt;
  return stamp(*start);
}

struct DayCase {
  const char* zone;
  int y;
  unsigned m;
  unsigned d;
  std::optional<std::string> start;
};

class StartOfLocalDay : public ::testing::TestWithParam<DayCase> {};

TEST_P(StartOfLocalDay, IsTheFirstLocalTimeOfTheDayThatExists) {
  const DayCase& c = GetParam();
  EXPECT_EQ(day_start(c.zone, c.y, c.m, c.d), c.start) << c.zone << " " << c.y << "-" << c.m << "-" << c.d;
}

INSTANTIATE_TEST_SUITE_P(
    Zones, StartOfLocalDay,
    ::testing::Values(
        DayCase{"UTC", 2024, 3, 1, "2024-03-01T00:00:00Z"},
        DayCase{"Europe/Madrid", 2024, 3, 1, "2024-02-29T23:00:00Z"},
        DayCase{"Europe/Madrid", 2024, 7, 1, "2024-06-30T22:00:00Z"},
        // Madrid's spring change is at 02:00, so its midnight still exists.
        DayCase{"Europe/Madrid", 2024, 3, 31, "2024-03-30T23:00:00Z"},
        // Brazil started summer time at midnight: 00:00-00:59 never happened
        // on 4 November 2018, the day began at 01:00 (UTC-2).
        DayCase{"America/Sao_Paulo", 2018, 11, 4, "2018-11-04T03:00:00Z"},
        DayCase{"America/Sao_Paulo", 2018, 11, 5, "2018-11-05T02:00:00Z"},
        // Cuba ended summer time at 01:00, back to 00:00: midnight came twice
        // on 3 November 2019; the earlier one (UTC-4) counts.
        DayCase{"America/Havana", 2019, 11, 3, "2019-11-03T04:00:00Z"},
        DayCase{"Asia/Tokyo", 2024, 1, 1, "2023-12-31T15:00:00Z"},
        // Samoa skipped 30 December 2011 entirely: no start of day exists.
        DayCase{"Pacific/Apia", 2011, 12, 30, std::nullopt},
        DayCase{"Pacific/Apia", 2011, 12, 31, "2011-12-30T10:00:00Z"}),
    [](const auto& info) {
      const auto& c = info.param;
      return ::tolm::test::param_name(
          std::string(c.zone) + " " + std::to_string(c.y) + " " + std::to_string(c.m) + " " + std::to_string(c.d),
          info.index);
    });

TEST(Stamp, WritesWholeSecondsInUtcWithZ) {
  EXPECT_EQ(stamp(utc(2024, 3, 1)), "2024-03-01T00:00:00Z");
  EXPECT_EQ(stamp(floor<seconds>(utc(2024, 3, 5, 7, 8, 9) + milliseconds{999})), "2024-03-05T07:08:09Z");
  EXPECT_EQ(stamp(utc(9999, 12, 31, 23, 59, 59)), "9999-12-31T23:59:59Z");
  EXPECT_EQ(stamp(utc(1, 1, 1)), "0001-01-01T00:00:00Z");
  EXPECT_EQ(stamp(utc(0, 12, 31, 23, 59, 59)), "0000-01-01T00:00:00Z");
  EXPECT_EQ(stamp(utc(-5000, 6, 1)), "0000-01-01T00:00:00Z");
}

struct AgoCase {
  const char* zone;
  sys_seconds now;
  std::uint32_t count;
  AgeUnit unit;
  std::optional<std::string> expected;
};

class Ago : public ::testing::TestWithParam<AgoCase> {};

TEST_P(Ago, CountsBackOnTheLocalCalendar) {
  const AgoCase& c = GetParam();
  EXPECT_EQ(ago(c.now, c.count, c.unit, *date::locate_zone(c.zone)), c.expected)
      << c.zone << " " << stamp(c.now) << " " << c.count;
}

INSTANTIATE_TEST_SUITE_P(
    Ages, Ago,
    ::testing::Values(
        AgoCase{"UTC", utc(2024, 6, 15, 12), 0, AgeUnit::Days, "2024-06-15T12:00:00Z"},
        AgoCase{"UTC", utc(2024, 6, 15, 12), 7, AgeUnit::Days, "2024-06-08T12:00:00Z"},
        AgoCase{"UTC", utc(2024, 6, 15, 12), 2, AgeUnit::Weeks, "2024-06-01T12:00:00Z"},
        // Month arithmetic clamps to the end of a shorter month.
        AgoCase{"UTC", utc(2024, 3, 31, 10), 1, AgeUnit::Months, "2024-02-29T10:00:00Z"},
        AgoCase{"UTC", utc(2024, 2, 29, 10), 1, AgeUnit::Years, "2023-02-28T10:00:00Z"},
        AgoCase{"UTC", utc(2024, 1, 15), 13, AgeUnit::Months, "2022-12-15T00:00:00Z"},
        // A week back across Madrid's spring change is 7 calendar days of
        // local time, not 7 x 24 hours: 12:00 local both times.
        AgoCase{"Europe/Madrid", utc(2024, 4, 1, 10), 7, AgeUnit::Days, "2024-03-25T11:00:00Z"},
        // One day back lands on 02:30 of the change day, which did not exist:
        // the next quarter hour that exists is 03:00 CEST.
        AgoCase{"Europe/Madrid", utc(2024, 4, 1, 0, 30), 1, AgeUnit::Days, "2024-03-31T01:00:00Z"},
        // Counting back lands in the repeated hour of the autumn change:
        // the earlier instant (still summer time) is taken.
        AgoCase{"Europe/Madrid", utc(2024, 10, 28, 1, 30), 1, AgeUnit::Days, "2024-10-27T00:30:00Z"},
        AgoCase{"UTC", utc(2024, 6, 15, 12), 9999, AgeUnit::Years, "0000-01-01T00:00:00Z"}),
    [](const auto& info) {
      const auto& c = info.param;
      return ::tolm::test::param_name(std::string(c.zone) + " " + std::to_string(c.count), info.index);
    });

}  // namespace
}  // namespace tolm::search
