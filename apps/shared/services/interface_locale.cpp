// The interface locale: the interface language combined with the system's
// region.
#include "services/interface_locale.h"

#include "services/language_key.h"
#include "services/locale_numbers.h"

namespace tolm::InterfaceLocale {

std::optional<QString> identifier(const QString &language, const QString &system)
{
    if (LanguageKey::of(language) == LanguageKey::of(system))
        return std::nullopt;
    const LocaleParts spoken = LocaleParts::of(language);
    if (spoken.language.isEmpty())
        return std::nullopt;
    const QString systemRegion = LocaleParts::of(system).region;

    QString id = spoken.language;
    if (!spoken.script.isEmpty())
        id += u'_' + spoken.script;
    const QString region = spoken.region.isEmpty() ? systemRegion : spoken.region;
    if (!region.isEmpty())
        id += u'_' + region;
    if (!systemRegion.isEmpty() && !spoken.region.isEmpty() && spoken.region != systemRegion)
        id += QStringLiteral("@rg=") + systemRegion.toLower() + QStringLiteral("zzzz");
    return id;
}

QLocale locale(const QString &language, const QLocale &system)
{
    // Not name(): it drops the script ("sr_Latn_RS" is "sr_RS").
    const auto id = identifier(language, QString::fromStdString(LocaleNumbers::icuLocaleId(system)));
    if (!id)
        return system;
    return QLocale(id->section(u'@', 0, 0));
}

QLocale apply(const QString &language)
{
    const QLocale chosen = locale(language, QLocale::system());
    QLocale::setDefault(chosen);
    return chosen;
}

} // namespace tolm::InterfaceLocale
