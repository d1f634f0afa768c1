// The one formatter of the program's dates, times and byte amounts, in the
// current default locale (QLocale(), the interface language's): a date
// relative to now ("2 hours ago", "yesterday"), an abbreviated date with a
// short time, a long date with a short time, a day and month, a short time
// alone (of an instant or of a wall-clock time of day), and a byte amount in
// decimal units with zero spelled out. Counts go through grouped()
// (services/grouped_number.h). Formatters are built once per locale and
// kept; any thread may call these.
#pragma once

#include "services/calendar.h"

#include <QDate>
#include <QString>

#include <cstdint>
#include <functional>

class QObject;
class QTimer;

namespace tolm::DateWords {

// `date` relative to `now`, named where the language has a word for it
// ("yesterday", "now"), numeric otherwise ("3 weeks ago", "in 5 minutes").
QString relative(Instant date, Instant now);
// The "now" that the windows word dates against, read at `clock`: the whole
// minute it falls in. Every view reads the same instant all through a
// minute, so two places of one window never word one date differently
// ("now" in one, "1 minute ago" in the other) for having looked at the
// clock a few seconds apart; followMinutes() redraws them all together.
Instant shownNow(std::chrono::system_clock::time_point clock);
// How long until the minute turns after `clock` (a little past it, so that
// shownNow() then reads the new minute).
std::chrono::milliseconds untilNextMinute(std::chrono::system_clock::time_point clock);
// Makes `clock` call `redraw` (with `context`) just after each turn of the
// minute, once started with startAtNextMinute(): every view of dates redraws
// at the same moment.
void followMinutes(QTimer &clock, QObject *context, std::function<void()> redraw);
void startAtNextMinute(QTimer &clock);
// Abbreviated date and short time in the system time zone ("Dec 17, 2026, 6:30 PM").
QString dateTime(Instant date);
// Short time alone in the system time zone ("6:30 PM", "18:30").
QString time(Instant date);
// The long date and the short time ("December 17, 2026 at 6:30 PM",
// "17 de diciembre de 2026, 18:30").
QString longDateTime(Instant date);
// A day as its number and abbreviated month in the language's order, with
// the year when it is not the year of `today` ("Dec 17", "17 dic",
// "Dec 17, 2025").
QString dayAndMonth(const QDate &day, const QDate &today);
// A day in digits in the language's order, the year written whole
// ("12/19/2025", "19/12/2025"): as the date fields show a day to edit.
QString numericDay(const QDate &day);
// The day a person typed in numericDay()'s form; an invalid date when the
// text is not one (a two-digit year falls in the century around today).
QDate typedDay(const QString &text);
// A wall-clock time of day (minutes after midnight) in the same short style,
// whatever the time zone: hours and minutes, never seconds ("3:00 AM").
QString timeOfDay(int minutes);
// Decimal units: whole kilobytes, one fraction digit from the megabyte on
// ("16 KB", "12.3 MB", "512 bytes"); zero is a word ("Zero KB"). Every
// size the program shows goes through this one.
QString bytes(std::int64_t count);

} // namespace tolm::DateWords
