// GroupedNumber: counts shown to the user are digit-grouped from four digits
// on, with the locale's own separator, also in locales whose formats group
// only from five digits (Spanish, Polish, European Portuguese: "1234" there
// becomes "1.234" or "1 234").
//
// string() formats one number; regroup() fixes numbers that a translated
// sentence already holds in the locale's standard form. grouped() and
// regrouping() do the same in the current default locale. Any thread may
// call any of them; the locale's formats are built once per locale and
// shared.
#pragma once

#include <QLocale>
#include <QString>

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

namespace tolm {

namespace GroupedNumber {

// The number as text, grouped from four digits.
QString string(std::int64_t value, const QLocale &locale);

// The same from the locale's standard format, with the separator put in by
// hand after the first of exactly four digits when the standard format left
// a four-digit number ungrouped (what string() falls back to).
QString fourDigitsGrouped(std::int64_t value, const QLocale &locale);

// `text` with each of `numbers` that stands in it in the locale's standard
// form replaced by its grouped form; a match that is part of a longer
// number (a numeric character right before or after it) is left alone.
QString regroup(const QString &text, const std::vector<std::int64_t> &numbers, const QLocale &locale);

// Any integer, held within the 64-bit signed range.
template <std::integral T>
    requires(!std::same_as<T, bool>)
std::int64_t clamped(T value)
{
    if constexpr (std::is_unsigned_v<T>) {
        return static_cast<std::int64_t>(
            std::min<std::uintmax_t>(value, static_cast<std::uintmax_t>(std::numeric_limits<std::int64_t>::max())));
    } else {
        return static_cast<std::int64_t>(value);
    }
}

template <std::integral T>
    requires(!std::same_as<T, bool>)
QString string(T value, const QLocale &locale)
{
    return string(clamped(value), locale);
}

} // namespace GroupedNumber

// GroupedNumber::string in the current default locale.
template <std::integral T>
    requires(!std::same_as<T, bool>)
QString grouped(T value)
{
    return GroupedNumber::string(GroupedNumber::clamped(value), QLocale());
}

// GroupedNumber::regroup of `text` and the numbers in the current default
// locale, for a sentence made by a translation with those numbers.
template <std::integral... T>
    requires(!(std::same_as<T, bool> || ...))
QString regrouping(const QString &text, T... numbers)
{
    return GroupedNumber::regroup(text, {GroupedNumber::clamped(numbers)...}, QLocale());
}

namespace detail {
// The fallback's rule on a formatted text: when |value| is 1000 to 9999,
// the separator is not empty and not yet in the text, and the text holds
// exactly four numeric characters, the separator goes before the second.
QString insertFourDigitSeparator(const QString &standard, std::int64_t value, const QString &separator);
} // namespace detail

} // namespace tolm
