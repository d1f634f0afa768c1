// The slots of daily, weekly and monthly schedules: wall-clock times of the
// machine's zone turned into UTC instants, across clock changes.
//
// Pure functions; any thread (the time zone database is read-only once loaded).
#pragma once

#include <chrono>
#include <optional>

#include "core/schedule/schedule.h"

namespace date {
class time_zone;
}

namespace tolm::schedule {

// The first slot of a daily, weekly or monthly schedule strictly later than
// `after`, with the wall-clock time read in `zone`; nothing for manual and
// interval, or when none of the 65 local days from the day before `after`
// has one. A slot in the hour that clocks skip moves to the first minute
// that exists after it; a slot in the hour that repeats is the earlier of
// its two instants.
std::optional<std::chrono::sys_seconds> next_slot_after(const Schedule& schedule, const date::time_zone& zone,
                                                        std::chrono::sys_seconds after);

// 28 to 31: the days of the date's month (28 when the following month's
// first day cannot be represented).
unsigned days_in_month(std::chrono::year_month_day date);

}  // namespace tolm::schedule
