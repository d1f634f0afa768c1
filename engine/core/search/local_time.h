// Turning the dates and ages of a search into index time stamps: the start of
// a local day, a calendar age counted back from now, and the index's text
// form of an instant. The time zone is passed in (the machine's zone in the
// product, a fixed zone in tests).
//
// Pure functions; any thread (the time zone database is read-only once loaded).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "core/search/query.h"

namespace date {
class time_zone;
}

namespace tolm::search {

// The instant in UTC as "YYYY-MM-DDTHH:MM:SSZ"; an instant before year 1
// gives "0000-01-01T00:00:00Z". The index stores dates in this form, so text
// order is time order.
std::string stamp(std::chrono::sys_seconds instant);

// The start of `day` in `zone`: the first of local 00:00, 00:15, ... 02:00
// that exists (a clock change can skip midnight), the earlier instant when
// that local time happens twice. Nothing when none of them exists.
std::optional<std::chrono::sys_seconds> start_of_local_day(std::chrono::year_month_day day,
                                                           const date::time_zone& zone);

// The current local date-time moved back by `count` units on the calendar (a
// week is 7 days, a year 12 months; a day past the end of a shorter month is
// clamped to its last day), back in UTC as a time stamp. Nothing when that
// instant cannot be computed.
std::optional<std::string> ago(std::chrono::system_clock::time_point now, std::uint32_t count,
                               AgeUnit unit, const date::time_zone& zone);

}  // namespace tolm::search
