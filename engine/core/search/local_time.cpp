// Local-day and calendar arithmetic for the search language, on the system
// time zone database through Howard Hinnant's date/tz.
#include "core/search/local_time.h"

#include <date/date.h>
#include <date/tz.h>

#include <fmt/format.h>

#include <exception>

namespace tolm::search {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;

// Local midnight can fall in a clock change's gap: try every quarter hour up
// to two hours later, as clock changes move by at most two hours.
constexpr int kQuarterHourSteps = 8;

// The UTC instant of a local time, searching forward in quarter hours while
// the local time does not exist; the earlier instant when it is ambiguous.
std::optional<std::chrono::sys_seconds> first_existing_instant(date::local_seconds start,
                                                               const date::time_zone& zone) {
  try {
    for (int step = 0; step <= kQuarterHourSteps; ++step) {
      const date::local_seconds local = start + minutes(15 * step);
      const date::local_info info = zone.get_info(local);
      switch (info.result) {
        case date::local_info::unique:
          return std::chrono::sys_seconds{local.time_since_epoch() - info.first.offset};
        case date::local_info::ambiguous: {
          const auto first = std::chrono::sys_seconds{local.time_since_epoch() - info.first.offset};
          const auto second = std::chrono::sys_seconds{local.time_since_epoch() - info.second.offset};
          return std::min(first, second);
        }
        case date::local_info::nonexistent:
          break;
      }
    }
  } catch (const std::exception&) {
    // The zone's rules could not be read for this instant: treated as a date
    // that cannot be computed.
  }
  return std::nullopt;
}

date::year_month_day to_date_ymd(std::chrono::year_month_day day) {
  return date::year_month_day{date::year{static_cast<int>(day.year())},
                              date::month{static_cast<unsigned>(day.month())},
                              date::day{static_cast<unsigned>(day.day())}};
}

}  // namespace

std::string stamp(std::chrono::sys_seconds whole) {
  const auto day = std::chrono::floor<date::days>(whole);
  const date::year_month_day ymd{day};
  if (ymd.year() < date::year{1}) return "0000-01-01T00:00:00Z";
  const date::hh_mm_ss<seconds> time{whole - day};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                     time.hours().count(), time.minutes().count(), time.seconds().count());
}

std::optional<std::chrono::sys_seconds> start_of_local_day(std::chrono::year_month_day day,
                                                           const date::time_zone& zone) {
  if (!day.ok()) return std::nullopt;
  const date::local_days midnight{to_date_ymd(day)};
  return first_existing_instant(date::local_seconds{midnight}, zone);
}

std::optional<std::string> ago(std::chrono::system_clock::time_point now, std::uint32_t count,
                               AgeUnit unit, const date::time_zone& zone) {
  try {
    const auto now_seconds = std::chrono::floor<seconds>(now);
    const date::local_seconds local = zone.to_local(now_seconds);
    const date::local_days local_day = std::chrono::floor<date::days>(local);
    const seconds time_of_day = local - local_day;

    date::local_days target_day;
    const auto counted = static_cast<int>(count);
    switch (unit) {
      case AgeUnit::Days:
        target_day = local_day - date::days{counted};
        break;
      case AgeUnit::Weeks:
        target_day = local_day - date::days{7 * counted};
        break;
      case AgeUnit::Months:
      case AgeUnit::Years: {
        const int months = unit == AgeUnit::Years ? 12 * counted : counted;
        const date::year_month_day ymd{local_day};
        const date::year_month moved = date::year_month{ymd.year(), ymd.month()} - date::months{months};
        if (!moved.ok()) return std::nullopt;
        const date::day last = date::year_month_day_last{moved.year(), date::month_day_last{moved.month()}}.day();
        target_day = date::local_days{moved / std::min(ymd.day(), last)};
        break;
      }
    }
    const auto instant = first_existing_instant(target_day + time_of_day, zone);
    if (!instant) return std::nullopt;
    return stamp(*instant);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace tolm::search
