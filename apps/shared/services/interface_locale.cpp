// The interface locale: the interface language combined with the system's
// region.
#include "services/interface_locale.h"

#include "services/language_key.h"
#include "services/locale_numbers.h"

namespace tolm::InterfaceLocale {

namespace {

// "C", "POSIX", "C.UTF-8": no locale was chosen at all, so there is no
// language to compare with and no region whose formats the person uses
// (ICU would read C as American English).
bool isUnset(const QString &system)
{
    const QString name = system.section(u'.', 0, 0).section(u'@', 0, 0);
    return name == u"C" || name == u"POSIX";
}

} // namespace

std::optional<QString> identifier(const QString &language, const QString &system)
{
    const bool unset = isUnset(system);
    if (!unset && LanguageKey::of(language) == LanguageKey::of(system))
        return std::nullopt;
    const LocaleParts spoken = LocaleParts::of(language);
    if (spoken.language.isEmpty())
        return std::nullopt;
    const QString systemRegion = unset ? QString() : LocaleParts::of(system).region;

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
    const QString systemId = system.language() == QLocale::C ? QStringLiteral("C")
                                                              : QString::fromStdString(LocaleNumbers::icuLocaleId(system));
    const auto id = identifier(language, systemId);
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
