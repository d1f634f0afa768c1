// InterfaceLocale: the locales the interface formats numbers and dates with.
// When the interface shows a language other than the system's, its dates
// follow the user's region (Spanish on an American English system writes
// its dates as es_US does), while its numbers keep the language's own marks
// ("15,5 MB" beside Spanish words, never "15.5 MB"): a decimal point is read
// as part of the language. A system without a locale (C, POSIX) has no
// region: the language's own formats apply. Computed at each start from the
// language the interface actually shows; nothing is stored.
#pragma once

#include <QLocale>
#include <QString>

#include <optional>

namespace tolm::InterfaceLocale {

// The locale identifier for `language` on a system whose locale is
// `system` ("en_US", "C"), in ICU's form ("de_US", "pt_BR@rg=eszzzz" when the
// language's own region differs from the system's, whose formats then
// apply); nothing when the system locale already speaks the language (same
// language and script) or `language` names no language.
std::optional<QString> identifier(const QString &language, const QString &system);

// The Qt locale for `language` on `system`, the one dates are written in:
// that of identifier(), or `system` itself when there is none. (Qt's
// locales cannot carry a region override; the language's own region
// stands.)
QLocale locale(const QString &language, const QLocale &system);

// The Qt locale numbers are written in: the language's own ("es" is es_ES,
// "pt-BR" pt_BR) when identifier() gives one, else `system` itself.
QLocale numberLocale(const QString &language, const QLocale &system);

// Makes numberLocale(language, the system locale) the default locale of
// the process and locale(...) the one dates() gives, and returns the
// default. Call it on the GUI thread at start, before any formatting.
QLocale apply(const QString &language);

// The locale dates are written in: the one apply() chose, as long as the
// default locale is still the one it set; otherwise the default locale.
QLocale dates();

} // namespace tolm::InterfaceLocale
