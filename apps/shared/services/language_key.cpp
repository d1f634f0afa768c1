// Language keys and locale subtags from ICU's likely-subtags data.
#include "services/language_key.h"

#include <unicode/locid.h>

#include <algorithm>
#include <string>

namespace tolm {

namespace {

// A language subtag as BCP 47 has it: 2 to 3 or 5 to 8 ASCII letters.
bool isLanguageSubtag(const char *text)
{
    const std::string subtag(text);
    const bool letters = std::all_of(subtag.begin(), subtag.end(),
                                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
    return letters && ((subtag.size() >= 2 && subtag.size() <= 3) || (subtag.size() >= 5 && subtag.size() <= 8));
}

icu::Locale icuLocale(const QString &identifier)
{
    if (identifier == u"C" || identifier == u"POSIX")
        return icu::Locale("en_US_POSIX");
    std::string tag = identifier.toStdString();
    std::replace(tag.begin(), tag.end(), '_', '-');
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(tag, status);
    if (U_SUCCESS(status))
        return locale;
    return icu::Locale::createCanonical(identifier.toStdString().c_str());
}

LocaleParts partsOf(const icu::Locale &locale)
{
    if (locale.isBogus() || !isLanguageSubtag(locale.getLanguage()))
        return {};
    return {QString::fromLatin1(locale.getLanguage()), QString::fromLatin1(locale.getScript()),
            QString::fromLatin1(locale.getCountry())};
}

std::optional<QString> nonEmpty(const QString &text)
{
    return text.isEmpty() ? std::nullopt : std::optional(text);
}

} // namespace

LocaleParts LocaleParts::of(const QString &identifier)
{
    return partsOf(icuLocale(identifier));
}

LocaleParts LocaleParts::maximalOf(const QString &identifier)
{
    icu::Locale locale = icuLocale(identifier);
    // Without a language there is nothing to fill in (ICU would make the
    // empty identifier English).
    if (partsOf(locale).language.isEmpty())
        return {};
    UErrorCode status = U_ZERO_ERROR;
    locale.addLikelySubtags(status);
    return partsOf(locale);
}

LanguageKey LanguageKey::of(const QString &identifier)
{
    const LocaleParts maximal = LocaleParts::maximalOf(identifier);
    return {nonEmpty(maximal.language), nonEmpty(maximal.script)};
}

} // namespace tolm
