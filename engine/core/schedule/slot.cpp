// Slots of daily, weekly and monthly schedules on the system time zone
// database through Howard Hinnant's date/tz.
#include "core/schedule/slot.h"

#include <date/date.h>
#include <date/tz.h>

#include <algorithm>
#include <exception>
#include <variant>

namespace tolm::schedule {

namespace {

template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <typename... F>
Overload(F...) -> Overload<F...>;

// The local days looked at for a slot: the day of `after`, 63 more (so a
// monthly slot is always among them), and the day before, whose slot can
// still lie after `after` once a skipped hour has moved it forward.
constexpr int kFirstDay = -1;
constexpr int kLastDay = 63;
// A skipped hour moves a slot to the first minute that exists after it; a
// whole day of tries is more than any clock change needs.
constexpr int kMinuteTries = 1441;

// Whether the local day holds a slot of the schedule.
bool is_candidate_day(const Schedule& schedule, date::local_days day) {
  const date::year_month_day ymd{day};
  return std::visit(Overload{
                        [](const Manual&) { return false; },
                        [](const Interval&) { return false; },
                        [](const Daily&) { return true; },
                        [&](const Weekly& s) { return date::weekday{day}.iso_encoding() == s.weekday; },
                        [&](const Monthly& s) {
                          const std::chrono::year_month_day plain{
                              std::chrono::year{static_cast<int>(ymd.year())},
                              std::chrono::month{static_cast<unsigned>(ymd.month())},
                              std::chrono::day{static_cast<unsigned>(ymd.day())}};
                          const unsigned target = std::min<unsigned>(s.day, days_in_month(plain));
                          return static_cast<unsigned>(ymd.day()) == target;
                        },
                    },
                    schedule.value);
}

std::optional<std::uint16_t> slot_time(const Schedule& schedule) {
  return std::visit(Overload{
                        [](const Manual&) -> std::optional<std::uint16_t> { return std::nullopt; },
                        [](const Interval&) -> std::optional<std::uint16_t> { return std::nullopt; },
                        [](const Daily& s) -> std::optional<std::uint16_t> { return s.time; },
                        [](const Weekly& s) -> std::optional<std::uint16_t> { return s.time; },
                        [](const Monthly& s) -> std::optional<std::uint16_t> { return s.time; },
                    },
                    schedule.value);
}

// The earliest instant that the zone maps back to exactly this wall-clock
// time, or nothing when the time does not exist there (a skipped hour).
std::optional<std::chrono::sys_seconds> instant_of(date::local_seconds wall, const date::time_zone& zone) {
  const date::local_info info = zone.get_info(wall);
  std::optional<std::chrono::sys_seconds> best;
  auto consider = [&](const date::sys_info& offset) {
    const std::chrono::sys_seconds instant{wall.time_since_epoch() - offset.offset};
    if (zone.to_local(instant) != wall) return;
    if (!best || instant < *best) best = instant;
  };
  switch (info.result) {
    case date::local_info::unique:
      consider(info.first);
      break;
    case date::local_info::ambiguous:
      consider(info.first);
      consider(info.second);
      break;
    case date::local_info::nonexistent:
      break;
  }
  return best;
}

// The slot of one candidate day as a UTC instant.
std::chrono::sys_seconds slot_of_day(date::local_days day, std::uint16_t time, const date::time_zone& zone) {
  const date::local_seconds wall =
      date::local_seconds{day} + std::chrono::hours{(time / 60) % 24} + std::chrono::minutes{time % 60};
  for (int step = 0; step < kMinuteTries; ++step) {
    if (auto instant = instant_of(wall + std::chrono::minutes{step}, zone)) return *instant;
  }
  // No minute of a whole day exists: the zone's rules make no sense here,
  // so the wall-clock time is taken as UTC.
  return std::chrono::sys_seconds{wall.time_since_epoch()};
}

}  // namespace

unsigned days_in_month(std::chrono::year_month_day date) {
  using namespace std::chrono;
  if (!date.year().ok() || !date.month().ok()) return 28;
  const year_month_day following = date.month() == December ? (date.year() + years{1}) / January / 1
                                                              : date.year() / (date.month() + months{1}) / 1;
  if (!following.ok()) return 28;
  const year_month_day last{sys_days{following} - days{1}};
  if (!last.ok()) return 28;
  return static_cast<unsigned>(last.day());
}

std::optional<std::chrono::sys_seconds> next_slot_after(const Schedule& schedule, const date::time_zone& zone,
                                                        std::chrono::sys_seconds after) {
  const auto time = slot_time(schedule);
  if (!time) return std::nullopt;
  try {
    const date::local_seconds local_after = zone.to_local(after);
    const date::local_days today = date::floor<date::days>(local_after);
    for (int offset = kFirstDay; offset <= kLastDay; ++offset) {
      const date::local_days day = today + date::days{offset};
      if (!is_candidate_day(schedule, day)) continue;
      const auto slot = slot_of_day(day, *time, zone);
      if (slot > after) return slot;
    }
  } catch (const std::exception&) {
    // The zone's rules could not be read for these dates: no slot.
  }
  return std::nullopt;
}

}  // namespace tolm::schedule
