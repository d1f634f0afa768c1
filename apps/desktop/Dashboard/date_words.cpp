// Date and byte words over ICU (relative dates, date and time styles) and
// QLocale (numbers).
#include "date_words.h"

#include "services/interface_locale.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>
#include <QTimer>

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace tolm::DateWords {

namespace {

// Words instants, calendar days, times of day and byte counts for display, and reads a typed day
// back. Date functions take the locale's name from localeName(), fetch that locale's ICU
// formatters from a shared cache and format under formattersMutex; formatWith() does this for all
// but relative() and typedDay(), which lock for themselves. Instants go through formatters in the
// system's zone, while days and times of day are placed in GMT and formatted in GMT, so no zone
// can shift them. The minute functions drive a QTimer that re-arms itself once started, and
// bytes() uses QLocale alone.
class ByteWords {
    Q_DECLARE_TR_FUNCTIONS(ByteWords)
};

// One locale's set. A member is null where ICU could not build it, so each use has to test it
// first.
struct Formatters {
    std::unique_ptr<icu::RelativeDateTimeFormatter> relative;
    std::unique_ptr<icu::DateFormat> dateTime;
    std::unique_ptr<icu::DateFormat> time;
    // The short time style in GMT, for wall-clock times that belong to no
    // instant.
    std::unique_ptr<icu::DateFormat> timeOfDay;
    std::unique_ptr<icu::DateFormat> longDateTime;
    // Day and abbreviated month, without and with the year, in GMT: they
    // format calendar days, not instants.
    std::unique_ptr<icu::DateFormat> dayMonth;
    std::unique_ptr<icu::DateFormat> dayMonthYear;
    // Day, month and year in digits, in GMT: a day as a person types it.
    std::unique_ptr<icu::DateFormat> numericDay;
};

// The locale's own pattern for a skeleton ("MMMd": "MMM d" in English,
// "d MMM" in Spanish), as a formatter in GMT.
std::unique_ptr<icu::DateFormat> fromSkeleton(const icu::Locale &locale, const char *skeleton)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status))
        return nullptr;
    // Picks the locale's closest pattern, which decides the order and separators of the fields;
    // the skeleton only says which fields appear.
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(skeleton), status);
    if (U_FAILURE(status))
        return nullptr;
    auto format = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
    if (U_FAILURE(status))
        return nullptr;
    format->setTimeZone(*icu::TimeZone::getGMT());
    return format;
}

// Guards the cache and the use of its formatters, so it stays locked until the formatted or parsed
// result is out. It is not recursive: code that holds it must not call another function that locks
// it.
std::mutex formattersMutex;

// The ICU formatters of the current default locale, made on first use.
Formatters &formatters(const std::string &name)
{
    // Call with formattersMutex held. Entries are keyed by locale name and are not erased, so
    // returning to an earlier language finds its set again, and a returned reference stays valid
    // because inserting into a std::map does not move its nodes.
    static std::map<std::string, Formatters> cache;
    auto found = cache.find(name);
    if (found != cache.end())
        return found->second;
    const icu::Locale locale(name.c_str());
    Formatters made;
    UErrorCode status = U_ZERO_ERROR;
    made.relative = std::make_unique<icu::RelativeDateTimeFormatter>(locale, nullptr, UDAT_STYLE_LONG,
                                                                      UDISPCTX_CAPITALIZATION_NONE, status);
    // A formatter built with an error is unusable; null makes relative() fall back to the full
    // date.
    if (U_FAILURE(status))
        made.relative.reset();
    made.dateTime.reset(icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort, locale));
    made.time.reset(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale));
    made.timeOfDay.reset(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale));
    if (made.timeOfDay)
        made.timeOfDay->setTimeZone(*icu::TimeZone::getGMT());
    made.longDateTime.reset(icu::DateFormat::createDateTimeInstance(icu::DateFormat::kLong, icu::DateFormat::kShort, locale));
    made.dayMonth = fromSkeleton(locale, "MMMd");
    made.dayMonthYear = fromSkeleton(locale, "yMMMd");
    made.numericDay = fromSkeleton(locale, "yMd");
    // Strict parsing makes typedDay() refuse 2/30/2005 instead of rolling it on to March 2.
    if (made.numericDay)
        made.numericDay->setLenient(false);
    return cache.emplace(name, std::move(made)).first->second;
}

// The locale the words are in (the interface's dates locale, which keeps
// the user's region); the C locale (no language set at all) reads as
// American English, as the interface does, rather than ICU's root locale,
// whose plural rules know only "other" ("1 minutes ago").
std::string localeName()
{
    const QLocale locale = InterfaceLocale::dates();
    return locale.language() == QLocale::C ? std::string("en_US") : locale.name().toStdString();
}

QString fromIcu(const icu::UnicodeString &text)
{
    // Both sides hold UTF-16, so the units are copied as they are. The length is passed because
    // ICU's buffer need not end in a null.
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

// ICU counts milliseconds since 1970 as a double, an Instant whole seconds.
UDate udate(Instant instant) { return static_cast<UDate>(instant.time_since_epoch().count()) * 1000.0; }

} // namespace

QString relative(Instant date, Instant now)
{
    // Negative for the past. The size picks the unit and is rounded down, then the sign is put
    // back: 90 minutes ago is -5400, which falls in the hour range, floors from 1.5 to 1 and is
    // passed as -1, "1 hour ago". Months count as 30 days and years as 365, so 360 days ago is 12
    // months.
    const double seconds = static_cast<double>((date - now).count());
    const double span = std::abs(seconds);
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    double amount = 0;
    if (span < 60) {
        amount = 0;  // "now"
    } else if (span < 3600) {
        unit = UDAT_REL_UNIT_MINUTE;
        amount = std::floor(span / 60);
    } else if (span < 86400) {
        unit = UDAT_REL_UNIT_HOUR;
        amount = std::floor(span / 3600);
    } else if (span < 7 * 86400) {
        unit = UDAT_REL_UNIT_DAY;
        amount = std::floor(span / 86400);
    } else if (span < 30 * 86400) {
        unit = UDAT_REL_UNIT_WEEK;
        amount = std::floor(span / (7 * 86400));
    } else if (span < 365 * 86400) {
        unit = UDAT_REL_UNIT_MONTH;
        amount = std::floor(span / (30 * 86400));
    } else {
        unit = UDAT_REL_UNIT_YEAR;
        amount = std::floor(span / (365 * 86400));
    }
    // Zero stays unsigned, so less than a minute either way reads as "now".
    if (seconds < 0 && amount != 0)
        amount = -amount;
    std::unique_lock lock(formattersMutex);
    Formatters &f = formatters(localeName());
    if (!f.relative) {
        // dateTime() locks the same mutex, so keeping it here would deadlock.
        lock.unlock();
        return dateTime(date);
    }
    icu::UnicodeString out;
    UErrorCode status = U_ZERO_ERROR;
    f.relative->format(amount, unit, out, status);
    if (U_FAILURE(status))
        return {};
    return fromIcu(out);
}

Instant shownNow(std::chrono::system_clock::time_point clock)
{
    return std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::floor<std::chrono::minutes>(clock));
}

std::chrono::milliseconds untilNextMinute(std::chrono::system_clock::time_point clock)
{
    using namespace std::chrono;
    // At 10:15:59.990 the next minute is 10 ms away, giving 60 ms; exactly on a minute the wait is
    // 60,050 ms. The extra 50 ms also covers the fraction that duration_cast cuts off, so the
    // timer does not aim short of the turn.
    const auto next = floor<minutes>(clock) + minutes{1};
    return duration_cast<milliseconds>(next - clock) + milliseconds{50};
}

void followMinutes(QTimer &clock, QObject *context, std::function<void()> redraw)
{
    // Single shot because each wait is computed afresh from the system clock, which keeps delays
    // from adding up. Call this once per timer: a second call adds a second connection, and both
    // would redraw.
    clock.setSingleShot(true);
    clock.setTimerType(Qt::PreciseTimer);
    QObject::connect(&clock, &QTimer::timeout, context, [&clock, redraw = std::move(redraw)] {
        redraw();
        startAtNextMinute(clock);
    });
}

void startAtNextMinute(QTimer &clock)
{
    clock.start(untilNextMinute(std::chrono::system_clock::now()));
}

namespace {

// `date` through one of the current locale's date formatters.
QString formatWith(std::unique_ptr<icu::DateFormat> Formatters::*which, UDate date)
{
    // `which` names the member to use, so the locale is looked up and the formatter read under one
    // lock.
    std::lock_guard lock(formattersMutex);
    const std::unique_ptr<icu::DateFormat> &format = formatters(localeName()).*which;
    if (!format)
        return {};
    icu::UnicodeString out;
    format->format(date, out);
    return fromIcu(out);
}

} // namespace

QString dateTime(Instant date) { return formatWith(&Formatters::dateTime, udate(date)); }

QString time(Instant date) { return formatWith(&Formatters::time, udate(date)); }

QString longDateTime(Instant date) { return formatWith(&Formatters::longDateTime, udate(date)); }

QString dayAndMonth(const QDate &day, const QDate &today)
{
    if (!day.isValid())
        return {};
    // Noon of that day in GMT, the formatters' zone.
    const UDate noon = static_cast<UDate>(QDateTime(day, QTime(12, 0), Qt::UTC).toMSecsSinceEpoch());
    // The year is left out only when it equals that of `today`: on January 2, December 31 shows
    // its year.
    return formatWith(day.year() == today.year() ? &Formatters::dayMonth : &Formatters::dayMonthYear, noon);
}

QString numericDay(const QDate &day)
{
    if (!day.isValid())
        return {};
    // Noon in GMT, as in dayAndMonth(), because the formatter works in GMT.
    const UDate noon = static_cast<UDate>(QDateTime(day, QTime(12, 0), Qt::UTC).toMSecsSinceEpoch());
    return formatWith(&Formatters::numericDay, noon);
}

QDate typedDay(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    std::lock_guard lock(formattersMutex);
    const std::unique_ptr<icu::DateFormat> &format = formatters(localeName()).numericDay;
    if (!format)
        return {};
    const icu::UnicodeString typed(reinterpret_cast<const UChar *>(trimmed.utf16()), static_cast<int32_t>(trimmed.size()));
    icu::ParsePosition position(0);
    const UDate read = format->parse(typed, position);
    // The whole text, or nothing: "3/2/2005x" is not a day.
    if (position.getErrorIndex() >= 0 || position.getIndex() != typed.length())
        return {};
    // The text was read in GMT, so taking the date in UTC gives back the day typed, whatever the
    // system's zone.
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(read), Qt::UTC).date();
}

QString timeOfDay(int minutes)
{
    constexpr int minutesPerDay = 24 * 60;
    // Brings any count into 0 to 1439, negative ones too, since % keeps the sign in C++: -30
    // becomes 1410, which is 23:30, and 1500 becomes 60, which is 1:00. The result is then a time
    // on January 1, 1970 in GMT.
    const int wrapped = (minutes % minutesPerDay + minutesPerDay) % minutesPerDay;
    return formatWith(&Formatters::timeOfDay, static_cast<UDate>(wrapped) * 60'000.0);
}

QString bytes(std::int64_t count)
{
    if (count == 0)
        return ByteWords::tr("Zero KB");
    const QLocale locale;
    const double value = static_cast<double>(count);
    const double magnitude = std::abs(value);
    // Below 1000 the count fits an int, which tr() needs for its plural form.
    if (magnitude < 1000)
        return count == 1 || count == -1 ? ByteWords::tr("%Ln byte", nullptr, static_cast<int>(count))
                                         : ByteWords::tr("%Ln bytes", nullptr, static_cast<int>(count));
    static const char *const units[] = {QT_TRANSLATE_NOOP("ByteWords", "KB"), QT_TRANSLATE_NOOP("ByteWords", "MB"),
                                        QT_TRANSLATE_NOOP("ByteWords", "GB"), QT_TRANSLATE_NOOP("ByteWords", "TB"),
                                        QT_TRANSLATE_NOOP("ByteWords", "PB"), QT_TRANSLATE_NOOP("ByteWords", "EB")};
    double scaled = value / 1000;
    int unit = 0;
    // The limit is 999.95 because one fraction digit would round that up to 1000.0. For
    // 999,960,000 bytes, 999,960 KB becomes 999.96 MB and then 0.99996 GB, shown as "1 GB".
    // Stopping at 5 keeps the index within the six units.
    while (std::abs(scaled) >= 999.95 && unit < 5) {
        scaled /= 1000;
        ++unit;
    }
    // Whole kilobytes; one fraction digit from the megabyte on.
    QString number = unit == 0 ? locale.toString(std::round(scaled), 'f', 0) : locale.toString(scaled, 'f', 1);
    // Built from the locale's own decimal point and zero digit, so "12.0" and "12,0" both become
    // "12".
    const QString zeroFraction = QString(locale.decimalPoint()) + locale.zeroDigit();
    if (number.endsWith(zeroFraction))
        number.chop(zeroFraction.size());
    return number + QLatin1Char(' ') + ByteWords::tr(units[unit]);
}

} // namespace tolm::DateWords
