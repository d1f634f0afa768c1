// The interface locale: the interface language combined with the system's
// region.
#include "services/interface_locale.h"

#include "services/language_key.h"
#include "services/locale_numbers.h"

#include <mutex>

namespace tolm::InterfaceLocale {

namespace {

// What apply() chose. Read from the formatters on any thread.
struct Applied {
    std::mutex mutex;
    std::optional<QLocale> numbers;
    std::optional<QLocale> dates;
};

Applied &applied()
{
    static Applied state;
    return state;
}

QString systemIdentifier(const QLocale &system)
{
    // Not name(): it drops the script ("sr_Latn_RS" is "sr_RS").
    return system.language() == QLocale::C ? QStringLiteral("C")
                                           : QString::fromStdString(LocaleNumbers::icuLocaleId(system));
}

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
    const auto id = identifier(language, systemIdentifier(system));
    if (!id)
        return system;
    return QLocale(id->section(u'@', 0, 0));
}

QLocale numberLocale(const QString &language, const QLocale &system)
{
    if (!identifier(language, systemIdentifier(system)))
        return system;
    const LocaleParts spoken = LocaleParts::of(language);
    QString id = spoken.language;
    if (!spoken.script.isEmpty())
        id += u'_' + spoken.script;
    if (!spoken.region.isEmpty())
        id += u'_' + spoken.region;
    return QLocale(id);
}

QLocale apply(const QString &language)
{
    const QLocale system = QLocale::system();
    const QLocale numbers = numberLocale(language, system);
    Applied &state = applied();
    {
        const std::lock_guard lock(state.mutex);
        state.numbers = numbers;
        state.dates = locale(language, system);
    }
    QLocale::setDefault(numbers);
    return numbers;
}

QLocale dates()
{
    const QLocale current;
    Applied &state = applied();
    const std::lock_guard lock(state.mutex);
    if (state.numbers && state.dates && *state.numbers == current)
        return *state.dates;
    return current;
}

} // namespace tolm::InterfaceLocale
