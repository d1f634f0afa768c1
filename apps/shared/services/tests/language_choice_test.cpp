// The interface language: language keys, names and their order, matching
// preferred languages against the translations, and the stored choice.
#include "services/language_choice.h"

#include "services/language_key.h"
#include "settings_file_support.h"

#include <gtest/gtest.h>

namespace tolm {
namespace {

// Table-driven checks of the language rules, followed by a round trip of the choice through a
// settings file. LanguageKey reduces a code to language and script, and the matching tables expect
// the same equivalence: pt-PT finds pt-BR, while zh-TW does not find zh-Hans. The resolving and
// storage tests build on that matching, falling back to the development language or to the system
// choice when nothing fits.
TEST(LanguageKey, SameLanguageAndScriptOfTheMaximalForm)
{
    // The missing script is filled in before comparing: zh-TW becomes Hant and plain zh becomes
    // Hans, so those two differ, while pt and pt-BR are both Latn. Region, letter case,
    // underscores and a suffix such as ".UTF-8" make no difference.
    const struct {
        const char *a;
        const char *b;
        bool same;
    } cases[] = {
        {"pt", "pt-BR", true},
        {"pt-PT", "pt_BR", true},
        {"en-GB", "en_US", true},
        {"es-Latn-ES", "es", true},
        {"EN-gb", "en", true},
        {"C", "en", true},
        {"es_ES.UTF-8", "es", true},
        {"zh-Hans", "zh-Hant", false},
        {"zh-TW", "zh-Hant", true},
        {"zh-TW", "zh", false},
        {"sr", "sr-Latn", false},
        {"en", "es", false},
        {"xx", "xx-YY", true},  // no script known: absent on both sides
        {"xx", "yy", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LanguageKey::of(c.a) == LanguageKey::of(c.b), c.same) << c.a << " / " << c.b;
    // An unknown language keeps its code and has no script, but text that is no language code
    // gives the empty key.
    EXPECT_EQ(LanguageKey::of("xx"), (LanguageKey{"xx", std::nullopt}));
    EXPECT_EQ(LanguageKey::of("123"), (LanguageKey{}));
    EXPECT_EQ(LanguageKey::of(""), (LanguageKey{}));
}

TEST(LanguageChoice, AutonymsNameEachLanguageInItself)
{
    const struct {
        const char *code;
        const char *name;
    } cases[] = {
        {"en", "English"},
        {"es", "Español"},
        {"de", "Deutsch"},
        {"fr", "Français"},
        {"pt-BR", "Português (Brasil)"},
        {"xx", "xx"},   // no name: the code
        {"123", "123"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LanguageChoice::autonym(QString::fromUtf8(c.code)), QString::fromUtf8(c.name)) << c.code;
}

TEST(LanguageChoice, AvailableTranslationsAreOrderedByTheirOwnNames)
{
    // "Base" is dropped, and the rest sort as Deutsch, English, Español.
    EXPECT_EQ(LanguageChoice::available({"Base", "en", "de", "es"}), (QStringList{"de", "en", "es"}));
    // Pins the shipped list to exactly these two, so shipping another translation means changing
    // this line.
    EXPECT_EQ(LanguageChoice::available(LanguageChoice::shippedLocalizations), (QStringList{"en", "es"}));
    // "xx" and "XX" have no names, so they sort as their codes, equal but
    // for case: the plain text order decides.
    EXPECT_EQ(LanguageChoice::sortedByName({"xx", "es", "XX", "de"}), (QStringList{"de", "es", "XX", "xx"}));
}

TEST(LanguageChoice, MatchNeedsATranslationThatSpeaksAPreferredLanguage)
{
    // Preferred languages are tried in order: with {"fr", "es"}, fr finds nothing and es matches.
    // An exact code beats an earlier equivalent, so pt-BR is picked after pt and pt-PT. The result
    // is spelled as in the available list: pt_br gives "pt-BR".
    const struct {
        QStringList preferred;
        QStringList available;
        std::optional<QString> match;
    } cases[] = {
        {{"fr"}, {"en", "de"}, std::nullopt},
        {{"fr", "es"}, {"en", "es"}, "es"},
        {{"es-MX", "en"}, {"en", "es"}, "es"},
        {{"es-Latn-ES", "es-ES", "es"}, {"en", "es"}, "es"},
        {{"en-GB"}, {"en", "es"}, "en"},
        {{"pt-PT"}, {"pt-BR"}, "pt-BR"},
        {{"pt-PT"}, {"de"}, std::nullopt},
        {{"pt-BR"}, {"pt", "pt-PT", "pt-BR"}, "pt-BR"},
        {{"pt_br"}, {"pt", "pt-BR"}, "pt-BR"},
        {{"pt"}, {"pt-PT", "pt-BR"}, "pt-BR"},     // Portuguese is Brazil's by default
        {{"pt-AO"}, {"pt-PT", "pt-BR", "pt"}, "pt"},
        {{"zh-Hant-TW"}, {"zh-Hans", "zh-Hant"}, "zh-Hant"},
        {{"zh-TW"}, {"zh-Hans"}, std::nullopt},
        {{"sr-Latn"}, {"sr"}, std::nullopt},
        {{"123", "es"}, {"en", "es"}, "es"},
        {{}, {"en", "es"}, std::nullopt},
        {{"en"}, {}, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LanguageChoice::match(c.preferred, c.available), c.match) << c.preferred.join(',').toStdString();
}

TEST(LanguageChoice, ResolvedIsTheChoiceOrTheMatchOrTheDevelopmentLanguage)
{
    const QStringList available = {"en", "es"};
    // An explicit choice wins even though the preferred language, en, is available too.
    EXPECT_EQ(LanguageChoice::localization("es").resolved({"en"}, available, "en"), "es");
    EXPECT_EQ(LanguageChoice::system().resolved({"es-ES", "en"}, available, "en"), "es");
    // Neither fr nor de has a translation here, so the last argument decides.
    EXPECT_EQ(LanguageChoice::system().resolved({"fr", "de"}, available, "en"), "en");
    EXPECT_EQ(LanguageChoice::system().resolved({}, available, "en"), "en");
}

class StoredLanguage : public test::SettingsFileTest {
protected:
    StoredLanguage() : SettingsFileTest("tolm-language") {}
};

TEST_F(StoredLanguage, LoadsAnAvailableOrMatchingCodeElseTheSystem)
{
    // A usable value is a list holding only strings: "es" outside a list, or ["es", 5], loads as
    // the system choice. The loaded code is the available one, so a stored pt-PT becomes pt-BR.
    const struct {
        const char *stored;
        QStringList available;
        LanguageChoice choice;
    } cases[] = {
        {R"({"language": ["es"]})", {"en", "es"}, LanguageChoice::localization("es")},
        {R"({"language": ["es", "en"]})", {"en", "es"}, LanguageChoice::localization("es")},
        {R"({"language": ["es-MX"]})", {"en", "es"}, LanguageChoice::localization("es")},
        {R"({"language": ["pt-PT"]})", {"pt-BR"}, LanguageChoice::localization("pt-BR")},
        {R"({"language": ["pt-PT"]})", {"de"}, LanguageChoice::system()},
        {R"({"language": ["fr"]})", {"en", "es"}, LanguageChoice::system()},
        {R"({"language": []})", {"en", "es"}, LanguageChoice::system()},
        {R"({"language": "es"})", {"en", "es"}, LanguageChoice::system()},
        {R"({"language": [5]})", {"en", "es"}, LanguageChoice::system()},
        {R"({"language": ["es", 5]})", {"en", "es"}, LanguageChoice::system()},
        {R"({"language": null})", {"en", "es"}, LanguageChoice::system()},
        {R"({})", {"en", "es"}, LanguageChoice::system()},
    };
    for (const auto &c : cases) {
        storeRaw(c.stored);
        EXPECT_EQ(LanguageChoice::load(open(), c.available), c.choice) << c.stored;
    }
}

TEST_F(StoredLanguage, SavesOneCodeAndTheSystemChoiceRemovesIt)
{
    {
        // The block ends this settings object before the checks below open their own.
        auto settings = open();
        LanguageChoice::localization("es").save(settings);
    }
    // Saved as a list of one, since load() takes a bare string for the system choice.
    EXPECT_EQ(open().value("language").toStringList(), QStringList{"es"});
    EXPECT_EQ(LanguageChoice::load(open(), {"en", "es"}), LanguageChoice::localization("es"));
    {
        auto settings = open();
        LanguageChoice::system().save(settings);
    }
    // The system choice is stored as a missing key; its id "system" is not written.
    EXPECT_FALSE(open().contains("language"));
    EXPECT_EQ(LanguageChoice::system().id(), "system");
    EXPECT_EQ(LanguageChoice::localization("es").id(), "es");
}

} // namespace
} // namespace tolm
