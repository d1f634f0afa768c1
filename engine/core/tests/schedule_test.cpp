// Schedule checks, display forms and the reading of stored columns.
#include "core/schedule/schedule.h"
#include "param_name.h"

#include <gtest/gtest.h>

namespace tolm::schedule {
namespace {

// One schedule with the text it displays as and the message validate() must give. Display is
// checked for invalid schedules too, since the messages for a bad time or day end with that text.
struct Case {
  Schedule schedule;
  const char* display;
  const char* error;  // empty when valid
};

class ScheduleCases : public ::testing::TestWithParam<Case> {};

TEST_P(ScheduleCases, DisplayAndValidation) {
  const auto& c = GetParam();
  EXPECT_EQ(c.schedule.display(), c.display);
  auto valid = c.schedule.validate();
  // Only the first character is looked at, so error must point at a string and not be null.
  if (*c.error == '\0') {
    EXPECT_TRUE(valid) << valid.error().text;
  } else {
    // Stops here if the schedule passed, because the next line needs a failed result to read.
    ASSERT_FALSE(valid);
    EXPECT_EQ(valid.error().message(), c.error);
  }
}

// Both ends are allowed: the table accepts 60 and 10080 and refuses 59 and 10081.
constexpr const char* kInterval = "the interval must be between 60 and 10080 minutes";

// Whole hours show as h and other intervals as minutes, so 120 gives 2h and 90 gives 90m. Times
// are minutes after midnight: 450 is 7 * 60 + 30, shown as 07:30. Weekday 3 is wed and 7 is sun,
// while 0 and 8 show as a question mark.
INSTANTIATE_TEST_SUITE_P(
    Schedule, ScheduleCases,
    ::testing::Values(Case{{Manual{}}, "manual", ""}, Case{{Interval{60}}, "1h", ""},
                      Case{{Interval{10080}}, "168h", ""}, Case{{Interval{59}}, "59m", kInterval},
                      Case{{Interval{10081}}, "10081m", kInterval}, Case{{Interval{90}}, "90m", ""},
                      Case{{Daily{450}}, "daily@07:30", ""},
                      Case{{Daily{1440}}, "daily@24:00",
                           "invalid schedule (time 0\u20131439 minutes, weekday 1\u20137, day 1\u201331): daily@24:00"},
                      Case{{Weekly{3, 540}}, "weekly@wed-09:00", ""},
                      Case{{Weekly{8, 540}}, "weekly@?-09:00",
                           "invalid schedule (time 0\u20131439 minutes, weekday 1\u20137, day 1\u201331): weekly@?-09:00"},
                      Case{{Monthly{31, 5}}, "monthly@31-00:05", ""},
                      Case{{Monthly{0, 5}}, "monthly@0-00:05",
                           "invalid schedule (time 0\u20131439 minutes, weekday 1\u20137, day 1\u201331): monthly@0-00:05"},
                      Case{{Interval{120}}, "2h", ""}, Case{{Weekly{3, 75}}, "weekly@wed-01:15", ""},
                      Case{{Monthly{5, 0}}, "monthly@5-00:00", ""}, Case{{Weekly{7, 0}}, "weekly@sun-00:00", ""},
                      Case{{Weekly{0, 60}}, "weekly@?-01:00",
                           "invalid schedule (time 0\u20131439 minutes, weekday 1\u20137, day 1\u201331): weekly@?-01:00"}),
    [](const auto& info) { return ::tolm::test::param_name(info.param.display, info.index); });

// A missing time reads as 180 and a missing weekday as 1. Columns the kind does not use are
// ignored, so the manual row drops its 360 and all three fives.
TEST(Schedule, FromColumnsNeverFails) {
  EXPECT_EQ(Schedule::from_columns("weekly", 360, std::nullopt, std::nullopt, std::nullopt), (Schedule{Weekly{1, 180}}));
  EXPECT_EQ(Schedule::from_columns("monthly", 360, 60, std::nullopt, 9), (Schedule{Monthly{9, 60}}));
  EXPECT_EQ(Schedule::from_columns("daily", 360, std::nullopt, 4, 4), (Schedule{Daily{180}}));
  EXPECT_EQ(Schedule::from_columns("manual", 360, 5, 5, 5), (Schedule{Manual{}}));
  EXPECT_EQ(Schedule::from_columns("hourly", 120, 5, 5, 5), (Schedule{Interval{120}}));
  EXPECT_EQ(Schedule::from_columns("interval", 240, std::nullopt, std::nullopt, std::nullopt),
            (Schedule{Interval{240}}));
}

}  // namespace
}  // namespace tolm::schedule
