// The interface language preference: names, order, matching the preferred
// languages against the shipped translations, and the stored choice.
#include "services/language_choice.h"

#include "services/language_key.h"

#include <QCollator>
#include <QLocale>
#include <QSettings>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace tolm {

namespace {

// Reduces a stored choice or a list of preferred languages to one translation code. load reads the
// list under this key and tries its first text as an exact code, then through match; save writes
// the same key or removes it. resolved returns the chosen code or, for the system's choice, runs
// match over the preferences. An empty m_code is what marks the system's choice throughout, and
// match leans on LanguageKey to decide which codes speak the same language.
const QString languageKey = QStringLiteral("language");

// Both sides hold UTF-16, so the units are copied as they are; the length is passed because ICU's
// buffer need not end in a null.
QString toQString(const icu::UnicodeString &text)
{
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

// Codes compared the way identifiers are written either way ("pt_BR",
// "pt-br").
QString normalized(const QString &code)
{
    QString text = code.toLower();
    text.replace(u'_', u'-');
    return text;
}

} // namespace

const QStringList LanguageChoice::shippedLocalizations = {QStringLiteral("en"), QStringLiteral("es")};
const QString LanguageChoice::developmentLocalization = QStringLiteral("en");

QString LanguageChoice::id() const
{
    return isSystem() ? QStringLiteral("system") : m_code;
}

QStringList LanguageChoice::available(const QStringList &localizations)
{
    QStringList codes = localizations;
    codes.removeAll(QStringLiteral("Base"));
    return sortedByName(codes);
}

QString LanguageChoice::autonym(const QString &code)
{
    std::string tag = code.toStdString();
    std::replace(tag.begin(), tag.end(), '_', '-');
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = icu::Locale::forLanguageTag(tag, status);
    // A tag can parse and still name no language, as "und" does; the code is then shown unchanged.
    if (U_FAILURE(status) || locale.isBogus() || *locale.getLanguage() == '\0')
        return code;
    // ICU names a language it has no name for by its code.
    icu::UnicodeString language;
    locale.getDisplayLanguage(locale, language);
    if (language.isEmpty() || toQString(language) == QString::fromLatin1(locale.getLanguage()))
        return code;
    icu::UnicodeString name;
    locale.getDisplayName(locale, name);
    if (name.isEmpty())
        return code;
    // The first character may take two UTF-16 units, so its length is measured before the cut.
    // Only that part is upper-cased: "español" splits into "e" and "spañol" and becomes "Español".
    const int32_t firstLength = U16_LENGTH(name.char32At(0));
    icu::UnicodeString first = name.tempSubString(0, firstLength);
    first.toUpper(locale);
    return toQString(first) + toQString(name.tempSubString(firstLength));
}

QStringList LanguageChoice::sortedByName(const QStringList &codes)
{
    std::vector<std::pair<QString, QString>> named;  // autonym, code
    for (const QString &code : codes)
        named.emplace_back(autonym(code), code);
    QCollator collator{QLocale()};
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Names that collate as equal are ordered by code, so the result does not depend on the input
    // order.
    std::sort(named.begin(), named.end(), [&](const auto &a, const auto &b) {
        const int order = collator.compare(a.first, b.first);
        return order != 0 ? order < 0 : a.second < b.second;
    });
    QStringList sorted;
    for (const auto &[name, code] : named)
        sorted.append(code);
    return sorted;
}

std::optional<QString> LanguageChoice::match(const QStringList &preferred, const QStringList &available)
{
    // The platform's choice of a translation for a list of preferences
    // falls back to some translation when none fits; only a translation
    // that speaks a preferred language counts as a match, so the first
    // preferred language that any translation speaks decides.
    for (const QString &wanted : preferred) {
        const auto exact = std::find_if(available.begin(), available.end(),
                                        [&](const QString &code) { return normalized(code) == normalized(wanted); });
        if (exact != available.end())
            return *exact;

        // An identifier without a language is skipped, since its empty key would equal that of any
        // code that also names none.
        const LanguageKey key = LanguageKey::of(wanted);
        if (!key.language)
            continue;
        QStringList speaking;
        for (const QString &code : available) {
            if (LanguageKey::of(code) == key)
                speaking.append(code);
        }
        if (speaking.isEmpty())
            continue;
        // Sorting first makes each choice below independent of the order of available.
        speaking.sort();
        // The maximal form supplies a region the preference leaves out: "pt" gives BR, so "pt-BR"
        // is taken before "pt-PT".
        const QString region = LocaleParts::maximalOf(wanted).region;
        for (const QString &code : speaking) {
            if (LocaleParts::maximalOf(code).region == region)
                return code;
        }
        // The region is read as written here, because the maximal form would fill one in. For
        // "es-MX" against "en" and "es", no region equals MX and the plain "es" is returned.
        for (const QString &code : speaking) {
            if (LocaleParts::of(code).region.isEmpty())
                return code;
        }
        return speaking.front();
    }
    return std::nullopt;
}

LanguageChoice LanguageChoice::load(const QSettings &settings, const QStringList &available)
{
    const QVariant stored = settings.value(languageKey);
    // Both list types are accepted: save sets a QStringList, while the JSON format reads arrays
    // back as QVariantList.
    if (stored.typeId() != QMetaType::QVariantList && stored.typeId() != QMetaType::QStringList)
        return system();
    const QVariantList list = stored.toList();
    const bool allText = std::all_of(list.begin(), list.end(),
                                     [](const QVariant &element) { return element.typeId() == QMetaType::QString; });
    // all_of is true for an empty list, so emptiness is tested separately before front is called.
    if (list.isEmpty() || !allText)
        return system();
    const QString first = list.front().toString();
    if (available.contains(first))
        return localization(first);
    if (const auto matched = match({first}, available))
        return localization(*matched);
    return system();
}

void LanguageChoice::save(QSettings &settings) const
{
    if (isSystem())
        settings.remove(languageKey);
    else
        settings.setValue(languageKey, QStringList{m_code});
    settings.sync();
}

QString LanguageChoice::resolved(const QStringList &preferred, const QStringList &available,
                                 const QString &development) const
{
    // The chosen code is returned without a look at available; load has made that check for stored
    // choices.
    if (!isSystem())
        return m_code;
    return match(preferred, available).value_or(development);
}

} // namespace tolm
