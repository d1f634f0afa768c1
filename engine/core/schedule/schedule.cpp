// Schedule checks and display forms.
#include "core/schedule/schedule.h"

#include <fmt/format.h>

#include <array>

namespace tolm::schedule {

namespace {

// Turns stored columns into a Schedule, checks its ranges and renders it as text. from_columns
// copies numbers in unchecked, so an out-of-range value stays in the variant until validate
// reports it. The timing errors quote display, which therefore has to cope with invalid values
// too.
constexpr std::uint16_t kDefaultTime = 180;

// Zero-pads both parts: 450 gives 07:30. Nothing wraps at midnight, so 1500 gives 25:00 and an
// error text shows the bad value.
std::string clock(std::uint16_t time) { return fmt::format("{:02}:{:02}", time / 60, time % 60); }

// The range test has to come before the lookup, since 0 and 8 would index outside the array.
std::string_view weekday_name(std::uint8_t weekday) {
  static constexpr std::array<std::string_view, 7> names = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
  if (weekday < 1 || weekday > 7) return "?";
  return names[weekday - 1];
}

// Merges the lambdas into one overload set for std::visit. There is no catch-all, so a new
// alternative without its own lambda fails to compile.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <typename... F>
Overload(F...) -> Overload<F...>;

}  // namespace

Schedule Schedule::from_columns(std::string_view kind, std::uint32_t minutes, std::optional<std::uint16_t> time,
                                std::optional<std::uint8_t> weekday, std::optional<std::uint8_t> monthday) {
  std::uint16_t at = time.value_or(kDefaultTime);
  if (kind == "manual") return {Manual{}};
  if (kind == "daily") return {Daily{at}};
  if (kind == "weekly") return {Weekly{weekday.value_or(1), at}};
  if (kind == "monthly") return {Monthly{monthday.value_or(1), at}};
  // "interval" has no test of its own and ends here as well.
  return {Interval{minutes}};
}

std::expected<void, ScheduleError> Schedule::validate() const {
  auto bad_timing = [&] {
    return std::unexpected(ScheduleError{
        fmt::format("invalid schedule (time 0\u20131439 minutes, weekday 1\u20137, day 1\u201331): {}", display())});
  };
  return std::visit(
      Overload{
          [](const Manual&) -> std::expected<void, ScheduleError> { return {}; },
          [](const Interval& s) -> std::expected<void, ScheduleError> {
            // Both bounds are allowed: 60 and 10080 pass, 59 and 10081 fail.
            if (s.minutes < kMinIntervalMinutes || s.minutes > kMaxIntervalMinutes) {
              return std::unexpected(ScheduleError{fmt::format("the interval must be between {} and {} minutes",
                                                               kMinIntervalMinutes, kMaxIntervalMinutes)});
            }
            return {};
          },
          [&](const Daily& s) -> std::expected<void, ScheduleError> {
            if (s.time >= 1440) return bad_timing();
            return {};
          },
          [&](const Weekly& s) -> std::expected<void, ScheduleError> {
            if (s.weekday < 1 || s.weekday > 7 || s.time >= 1440) return bad_timing();
            return {};
          },
          [&](const Monthly& s) -> std::expected<void, ScheduleError> {
            // Day 31 passes although some months are shorter; is_candidate_day in slot.cpp falls
            // back to the month's last day.
            if (s.day < 1 || s.day > 31 || s.time >= 1440) return bad_timing();
            return {};
          },
      },
      value);
}

std::string Schedule::display() const {
  return std::visit(Overload{
                        [](const Manual&) { return std::string("manual"); },
                        [](const Interval& s) {
                          // Only whole hours use "h": 360 gives 6h, 90 gives 90m.
                          return s.minutes % 60 == 0 ? fmt::format("{}h", s.minutes / 60)
                                                     : fmt::format("{}m", s.minutes);
                        },
                        [](const Daily& s) { return fmt::format("daily@{}", clock(s.time)); },
                        [](const Weekly& s) {
                          return fmt::format("weekly@{}-{}", weekday_name(s.weekday), clock(s.time));
                        },
                        [](const Monthly& s) { return fmt::format("monthly@{}-{}", s.day, clock(s.time)); },
                    },
                    value);
}

std::string_view Schedule::kind_word() const {
  // Indexed by the variant's position, so this order must follow the order of the alternatives in
  // Schedule::value.
  static constexpr std::array<std::string_view, 5> words = {"manual", "interval", "daily", "weekly", "monthly"};
  return words[value.index()];
}

}  // namespace tolm::schedule
