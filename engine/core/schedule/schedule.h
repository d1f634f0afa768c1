// When an account is backed up: manually, every N minutes, or at a time of
// day (daily, on a weekday, on a day of the month). Times are minutes after
// local midnight (the machine's wall clock); every instant compared is UTC.
// The index stores it in five `accounts` columns.
//
// A plain value; any thread. The calendar arithmetic of its slots is in
// slot.h, which needs the time zone library.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tolm::schedule {

struct Manual {
  friend bool operator==(const Manual&, const Manual&) = default;
};
struct Interval {
  std::uint32_t minutes = 360;
  friend bool operator==(const Interval&, const Interval&) = default;
};
struct Daily {
  std::uint16_t time = 0;
  friend bool operator==(const Daily&, const Daily&) = default;
};
struct Weekly {
  std::uint8_t weekday = 1;  // 1 = Monday … 7 = Sunday
  std::uint16_t time = 0;
  friend bool operator==(const Weekly&, const Weekly&) = default;
};
struct Monthly {
  std::uint8_t day = 1;  // 1-31
  std::uint16_t time = 0;
  friend bool operator==(const Monthly&, const Monthly&) = default;
};

inline constexpr std::uint32_t kMinIntervalMinutes = 60;
inline constexpr std::uint32_t kMaxIntervalMinutes = 10080;

// A schedule that fails its range check; the text is shown as it is.
struct ScheduleError {
  std::string text;
  const std::string& message() const noexcept { return text; }
  friend bool operator==(const ScheduleError&, const ScheduleError&) = default;
};

struct Schedule {
  std::variant<Manual, Interval, Daily, Weekly, Monthly> value = Interval{};

  // Built from the `accounts` columns; never fails: an unknown kind word is
  // an interval, a missing weekday or day is 1, a missing time is 180.
  static Schedule from_columns(std::string_view kind, std::uint32_t minutes, std::optional<std::uint16_t> time,
                               std::optional<std::uint8_t> weekday, std::optional<std::uint8_t> monthday);

  // Intervals of 60-10080 minutes; times below 1440, weekdays 1-7, days 1-31.
  std::expected<void, ScheduleError> validate() const;

  // "manual", "6h" / "90m", "daily@07:30", "weekly@mon-07:30", "monthly@15-07:30".
  std::string display() const;

  // The `schedule_kind` word.
  std::string_view kind_word() const;

  friend bool operator==(const Schedule&, const Schedule&) = default;
};

}  // namespace tolm::schedule
