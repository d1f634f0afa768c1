// CountPhrase: the label of a count shown apart from its number (a strip of
// counts), cut from the same translated phrase that a sentence would use, so
// that it carries the right plural form.
#pragma once

#include <QLocale>
#include <QString>

#include <cstdint>

namespace tolm::CountPhrase {

// `phrase` without the first free-standing occurrence of `count`, looked for
// as plain digits, grouped (GroupedNumber), in the locale's standard form
// and ungrouped, in that order; the rest is rejoined with single spaces.
// A phrase that holds the count in none of these forms comes back as given.
QString label(const QString &phrase, std::int64_t count, const QLocale &locale);

} // namespace tolm::CountPhrase
