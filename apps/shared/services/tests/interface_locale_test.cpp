// The interface locale: the interface language with the system's region.
#include "services/interface_locale.h"

#include <gtest/gtest.h>

namespace tolm {
namespace {

TEST(InterfaceLocale, TheLanguageTakesTheSystemsRegion)
{
    const struct {
        const char *language;
        const char *system;
        std::optional<QString> identifier;
    } cases[] = {
        {"de", "en_US", "de_US"},
        {"es", "en_US", "es_US"},
        {"en", "es_ES", "en_ES"},
        {"en", "es_ES.UTF-8", "en_ES"},
        // No locale chosen (C, POSIX): no region to take, and not English
        // either (a Spanish interface formats as Spanish, not es_US).
        {"es", "C", "es"},
        {"es", "C.UTF-8", "es"},
        {"en", "POSIX", "en"},
        {"es", "en", "es"},          // a system locale without a region
        {"pt-BR", "es_ES", "pt_BR@rg=eszzzz"},
        {"pt-BR", "en", "pt_BR"},
        {"zh-Hant", "zh_CN", "zh_Hant_CN"},
        // The system locale already speaks the language.
        {"en-GB", "en_US", std::nullopt},
        {"es-MX", "es_ES", std::nullopt},
        {"es", "es_ES", std::nullopt},
        // No language code.
        {"", "en_US", std::nullopt},
        {"und", "en_US", std::nullopt},
        {"123", "en_US", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(InterfaceLocale::identifier(c.language, c.system), c.identifier) << c.language << " on " << c.system;
}

TEST(InterfaceLocale, QtLocalesFollowTheIdentifier)
{
    const QLocale spanishInUs = InterfaceLocale::locale("es", QLocale("en_US"));
    EXPECT_EQ(spanishInUs.language(), QLocale::Spanish);
    EXPECT_EQ(spanishInUs.territory(), QLocale::UnitedStates);
    EXPECT_EQ(InterfaceLocale::locale("pt-BR", QLocale("es_ES")), QLocale("pt_BR"));
    // On a system without a locale the interface gets its language's own
    // formats, not the C locale's ("07:23:05", "1234.5").
    EXPECT_EQ(InterfaceLocale::locale("en", QLocale::c()), QLocale("en_US"));
    EXPECT_EQ(InterfaceLocale::locale("es", QLocale::c()), QLocale("es_ES"));
    // Same language: the system's own locale, with whatever it carries
    // (here a number option that a locale made afresh would not have). The
    // system's script counts too: Qt's name() would drop it ("sr_RS", which
    // is Cyrillic) and make Serbian in Latin script look foreign to it.
    for (const char *system : {"en_GB", "sr_Latn_RS"}) {
        QLocale systemLocale(system);
        systemLocale.setNumberOptions(QLocale::OmitGroupSeparator);
        const QString language = QString::fromLatin1(system).left(2) + (QLatin1StringView(system) == "sr_Latn_RS" ? "-Latn" : "");
        EXPECT_EQ(InterfaceLocale::locale(language, systemLocale).numberOptions(), QLocale::OmitGroupSeparator) << system;
    }
}

// Numbers keep the language's own marks while dates keep the region: a
// Spanish interface on an American system writes "15,5" and "12.345", as
// Spanish does, not "15.5" beside its Spanish words.
TEST(InterfaceLocale, NumbersFollowTheLanguage)
{
    const struct {
        const char *language;
        const char *system;
        const char *fraction;
        const char *thousands;
    } cases[] = {
        {"es", "en_US", "15,5", "12.345"},
        {"en", "es_ES", "15.5", "12,345"},
        {"de", "en_US", "15,5", "12.345"},
        {"pt-BR", "es_ES", "15,5", "12.345"},
        {"es", "C", "15,5", "12.345"},
        // The system already speaks the language: its own marks stand.
        {"es-MX", "es_MX", "15.5", "12,345"},
        {"en-GB", "en_US", "15.5", "12,345"},
    };
    for (const auto &c : cases) {
        const QLocale system = QLatin1StringView(c.system) == "C" ? QLocale::c() : QLocale(QString::fromLatin1(c.system));
        const QLocale numbers = InterfaceLocale::numberLocale(c.language, system);
        EXPECT_EQ(numbers.toString(15.5, 'f', 1), QString::fromUtf8(c.fraction)) << c.language << " on " << c.system;
        EXPECT_EQ(numbers.toString(12345), QString::fromUtf8(c.thousands)) << c.language << " on " << c.system;
    }
}

TEST(InterfaceLocale, ApplyMakesTheNumbersTheDefaultAndKeepsTheDatesRegion)
{
    const QLocale saved;
    const QLocale applied = InterfaceLocale::apply("es-MX");
    EXPECT_EQ(applied.language(), QLocale::Spanish);
    EXPECT_EQ(QLocale(), applied);
    EXPECT_EQ(applied, InterfaceLocale::numberLocale("es-MX", QLocale::system()));
    EXPECT_EQ(InterfaceLocale::dates(), InterfaceLocale::locale("es-MX", QLocale::system()));
    // Once another default is set (a test's language), dates follow it.
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    EXPECT_EQ(InterfaceLocale::dates(), QLocale(QStringLiteral("en_US")));
    QLocale::setDefault(saved);
}

} // namespace
} // namespace tolm
