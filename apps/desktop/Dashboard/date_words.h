// The date, time and byte-count words of the status texts, in the current
// default locale (QLocale()): a date relative to now ("2 hours ago",
// "yesterday"), an abbreviated date with a short time, a short time alone
// (of an instant or of a wall-clock time of day), and a byte amount in decimal units with zero spelled out. Formatters are
// built once per locale and kept; any thread may call these.
#pragma once

#include "services/calendar.h"

#include <QString>

#include <cstdint>

namespace tolm::DateWords {

// `date` relative to `now`, named where the language has a word for it
// ("yesterday", "now"), numeric otherwise ("3 weeks ago", "in 5 minutes").
QString relative(Instant date, Instant now);
// Abbreviated date and short time in the system time zone ("Dec 17, 2026, 6:30 PM").
QString dateTime(Instant date);
// Short time alone in the system time zone ("6:30 PM").
QString time(Instant date);
// A wall-clock time of day (minutes after midnight) in the same short style,
// whatever the time zone: hours and minutes, never seconds ("3:00 AM").
QString timeOfDay(int minutes);
// Decimal units with one fraction digit from the kilobyte on ("12.3 MB",
// "512 bytes"); zero is a word ("Zero KB").
QString bytes(std::int64_t count);

} // namespace tolm::DateWords
