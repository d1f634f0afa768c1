// Digit grouping from four digits, for one number and for numbers already
// in a sentence.
#include "services/grouped_number.h"

#include "services/locale_numbers.h"

#include <set>

namespace tolm {

namespace detail {

QString insertFourDigitSeparator(const QString &standard, std::int64_t value, const QString &separator)
{
    // The most negative value has no positive magnitude; it is out of range.
    const bool fourDigits = value != std::numeric_limits<std::int64_t>::min()
        && (value < 0 ? -value : value) >= 1000 && (value < 0 ? -value : value) <= 9999;
    // A separator already in the text means that the locale's format grouped the number itself; a
    // second one must not be added.
    if (!fourDigits || separator.isEmpty() || standard.contains(separator))
        return standard;
    std::vector<qsizetype> digitPositions;
    for (qsizetype i = 0; i < standard.size(); ++i) {
        const QChar c = standard.at(i);
        char32_t codePoint = c.unicode();
        // Some scripts have digits that take two UTF-16 units. Such a pair counts as one digit at
        // the position of its first unit, so the separator cannot land inside it.
        const bool pair = c.isHighSurrogate() && i + 1 < standard.size() && standard.at(i + 1).isLowSurrogate();
        if (pair)
            codePoint = QChar::surrogateToUcs4(c, standard.at(i + 1));
        if (LocaleNumbers::isNumeric(codePoint))
            digitPositions.push_back(i);
        if (pair)
            ++i;
    }
    if (digitPositions.size() != 4)
        return standard;
    QString grouped = standard;
    // "-1234" has its digits at positions 1 to 4, so a "." goes in at position 2 and gives
    // "-1.234"; a sign in front does no harm.
    grouped.insert(digitPositions[1], separator);
    return grouped;
}

} // namespace detail

namespace GroupedNumber {

QString string(std::int64_t value, const QLocale &locale)
{
    if (auto text = LocaleNumbers::groupedFromFourDigits(value, locale))
        return *text;
    return fourDigitsGrouped(value, locale);
}

QString fourDigitsGrouped(std::int64_t value, const QLocale &locale)
{
    return detail::insertFourDigitSeparator(LocaleNumbers::standard(value, locale), value,
                                            LocaleNumbers::groupingSeparator(locale));
}

QString regroup(const QString &text, const std::vector<std::int64_t> &numbers, const QLocale &locale)
{
    QString result = text;
    // A number passed twice needs only one pass over the text.
    const std::set<std::int64_t> distinct(numbers.begin(), numbers.end());
    for (const std::int64_t number : distinct) {
        const QString standard = LocaleNumbers::standard(number, locale);
        const QString grouped = string(number, locale);
        if (standard == grouped)
            continue;
        // The search goes on behind the inserted text, whose length differs from the replaced one:
        // "1234" found at 5 becomes "1.234", and the next search starts at 10.
        for (qsizetype at = LocaleNumbers::findFreeStanding(result, standard); at >= 0;
             at = LocaleNumbers::findFreeStanding(result, standard, at + grouped.size()))
            result.replace(at, standard.size(), grouped);
    }
    return result;
}

} // namespace GroupedNumber

} // namespace tolm
