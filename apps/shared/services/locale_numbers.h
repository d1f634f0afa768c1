// LocaleNumbers: the pieces of a locale's integer formats that Qt does not
// offer (forced grouping from four digits) or that must match them exactly
// (the standard and ungrouped forms, the grouping separator), from ICU, and
// the Unicode character tests the number rules search text with.
//
// A locale's formatters are built on first use and kept for the life of the
// process, one set per locale; any thread may call any function.
#pragma once

#include <QLocale>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>

namespace tolm::LocaleNumbers {

// The locale's standard integer form (grouping as the locale defines it).
QString standard(std::int64_t value, const QLocale &locale);
// Without grouping.
QString ungrouped(std::int64_t value, const QLocale &locale);
// Grouped from four digits on; nothing when ICU could not format it.
std::optional<QString> groupedFromFourDigits(std::int64_t value, const QLocale &locale);
// The locale's grouping separator (may be empty).
QString groupingSeparator(const QLocale &locale);

// The ICU locale identifier of a Qt locale: language, script and territory
// ("es_Latn_ES"); Qt's C locale is ICU's "en_US_POSIX".
std::string icuLocaleId(const QLocale &locale);

// Characters with a Unicode numeric value (digits of every script,
// fractions, numerals), and Unicode white space.
bool isNumeric(char32_t character);
bool isWhiteSpace(char32_t character);

// The first occurrence of `needle` in `text` at or after `from` that is not
// part of a longer number (no numeric character right before or right after
// it); -1 when there is none. An empty needle is never found.
qsizetype findFreeStanding(const QString &text, const QString &needle, qsizetype from = 0);

} // namespace tolm::LocaleNumbers
