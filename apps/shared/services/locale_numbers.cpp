// ICU's integer formats per locale, cached, and the text search of the
// number rules.
#include "services/locale_numbers.h"

#include <unicode/dcfmtsym.h>
#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <map>
#include <memory>
#include <mutex>

namespace tolm::LocaleNumbers {

namespace {

// Formats integers the way ICU does for a given QLocale, and finds numbers in text that are not
// part of longer ones. The formatting functions go through formatsFor, which turns the locale into
// an ICU identifier and looks up this set of formatters in a shared cache, building it on first
// use. standard and ungrouped fall back to plain digits when ICU fails, while
// groupedFromFourDigits reports the failure to its caller. The search is separate from the cache
// and tests the whole code points on either side of a hit.
struct Formats {
    icu::number::LocalizedNumberFormatter standard;
    icu::number::LocalizedNumberFormatter ungrouped;
    icu::number::LocalizedNumberFormatter fromFourDigits;
    QString separator;
};

QString toQString(const icu::UnicodeString &text)
{
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

std::shared_ptr<const Formats> makeFormats(const std::string &id)
{
    const icu::Locale locale(id.c_str());
    const auto standard = icu::number::NumberFormatter::withLocale(locale);
    UErrorCode status = U_ZERO_ERROR;
    const icu::DecimalFormatSymbols symbols(locale, status);
    QString separator;
    // When the symbols cannot be loaded the separator stays empty, and the formatters are still
    // built.
    if (U_SUCCESS(status))
        separator = toQString(symbols.getConstSymbol(icu::DecimalFormatSymbols::kGroupingSeparatorSymbol));
    // The formatters are immutable, so grouping returns a changed copy and leaves standard alone.
    // In Spanish, 1234 is "1234" in the standard form and "1.234" in the last one.
    return std::make_shared<const Formats>(Formats{
        standard,
        standard.grouping(UNUM_GROUPING_OFF),
        // ON_ALIGNED keeps the locale's group sizes but drops its minimum of
        // two leading digits.
        standard.grouping(UNUM_GROUPING_ON_ALIGNED),
        separator,
    });
}

std::shared_ptr<const Formats> formatsFor(const QLocale &locale)
{
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<const Formats>> cache;
    const std::string id = icuLocaleId(locale);
    // The lock covers both lookup and building, so two threads asking for a new locale build it
    // once. Formatting happens after release, on a const set that the returned pointer keeps
    // alive.
    std::lock_guard lock(mutex);
    auto &entry = cache[id];
    if (!entry)
        entry = makeFormats(id);
    return entry;
}

std::optional<QString> format(const icu::number::LocalizedNumberFormatter &formatter, std::int64_t value)
{
    // ICU calls do nothing once status holds a failure, so one check after both calls is enough.
    UErrorCode status = U_ZERO_ERROR;
    const auto formatted = formatter.formatInt(value, status);
    const icu::UnicodeString text = formatted.toString(status);
    if (U_FAILURE(status))
        return std::nullopt;
    return toQString(text);
}

// The code point that ends just before `index`, or starts at it.
char32_t codePointBefore(const QString &text, qsizetype index)
{
    // Needs an index of at least 1; findFreeStanding tests found > 0 before calling.
    const QChar last = text.at(index - 1);
    if (last.isLowSurrogate() && index >= 2 && text.at(index - 2).isHighSurrogate())
        return QChar::surrogateToUcs4(text.at(index - 2), last);
    return last.unicode();
}

char32_t codePointAt(const QString &text, qsizetype index)
{
    const QChar first = text.at(index);
    // Digits beyond U+FFFF take two units, and half a pair has no numeric type; joining the pair
    // lets isNumeric recognize them.
    if (first.isHighSurrogate() && index + 1 < text.size() && text.at(index + 1).isLowSurrogate())
        return QChar::surrogateToUcs4(first, text.at(index + 1));
    return first.unicode();
}

} // namespace

QString standard(std::int64_t value, const QLocale &locale)
{
    return format(formatsFor(locale)->standard, value).value_or(QString::number(value));
}

QString ungrouped(std::int64_t value, const QLocale &locale)
{
    return format(formatsFor(locale)->ungrouped, value).value_or(QString::number(value));
}

std::optional<QString> groupedFromFourDigits(std::int64_t value, const QLocale &locale)
{
    return format(formatsFor(locale)->fromFourDigits, value);
}

QString groupingSeparator(const QLocale &locale)
{
    return formatsFor(locale)->separator;
}

std::string icuLocaleId(const QLocale &locale)
{
    if (locale.language() == QLocale::C)
        return "en_US_POSIX";
    QString id = QLocale::languageToCode(locale.language());
    if (locale.script() != QLocale::AnyScript)
        id += u'_' + QLocale::scriptToCode(locale.script());
    if (locale.territory() != QLocale::AnyTerritory)
        id += u'_' + QLocale::territoryToCode(locale.territory());
    return id.toStdString();
}

bool isNumeric(char32_t character)
{
    return u_getIntPropertyValue(static_cast<UChar32>(character), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isWhiteSpace(char32_t character)
{
    return u_isUWhiteSpace(static_cast<UChar32>(character));
}

qsizetype findFreeStanding(const QString &text, const QString &needle, qsizetype from)
{
    // An empty needle would match everywhere and the step by its size would not advance, so the
    // loop could run forever.
    if (needle.isEmpty())
        return -1;
    // For "12" in "112, 12", the hit at 1 follows a digit and is rejected; the search resumes at 3
    // and returns 5, where a space precedes and the text ends.
    for (qsizetype found = text.indexOf(needle, from); found >= 0;
         found = text.indexOf(needle, found + needle.size())) {
        const qsizetype end = found + needle.size();
        const bool numberBefore = found > 0 && isNumeric(codePointBefore(text, found));
        const bool numberAfter = end < text.size() && isNumeric(codePointAt(text, end));
        if (!numberBefore && !numberAfter)
            return found;
    }
    return -1;
}

} // namespace tolm::LocaleNumbers
