// The acknowledgements catalogue: decoding, licence chips, the WHATWG
// notice, the featured rows and the catalogue this build made.
#include "acknowledgements.h"
#include "acknowledgements_model.h"

#include <gtest/gtest.h>

namespace tolm {
namespace {

// Exercises the catalogue and its page model, mostly on small catalogues written inline. This
// helper wraps a component list and a text list into one JSON document, and the default two texts
// let a test refer to positions 0 and 1 without giving its own. The results go through decode()
// and then into the lookups, chips, sorting and headings under test. The last test instead loads
// the resource built into the program, so it fails when the packaged data no longer fits what the
// page expects.
QByteArray catalogue(const char *components, const char *texts = R"(["text zero", "text one"])")
{
    return QByteArray(R"({"components": )") + components + R"(, "texts": )" + texts + "}";
}

TEST(AcknowledgementsTest, DecodesComponentsWithOrWithoutHomePage)
{
    // The three components cover a home page that is given, absent and null. The first also
    // carries unknown keys, one in the component and one in a text reference, which must not make
    // decoding fail.
    const auto decoded = Acknowledgements::decode(catalogue(R"([
        {"name": "a", "version": "1", "licence": "MIT", "authors": ["Ann"], "url": "https://a.example",
         "texts": [{"file": "LICENSE", "text": 1, "extra": true}], "extra": 3},
        {"name": "b", "version": "2", "licence": "ISC", "authors": [], "texts": []},
        {"name": "c", "version": "", "licence": "0BSD", "authors": [], "url": null, "texts": []}])"));
    ASSERT_TRUE(decoded) << decoded.error().toStdString();
    ASSERT_EQ(decoded->components.size(), 3u);
    EXPECT_EQ(decoded->components[0].url, "https://a.example");
    EXPECT_EQ(decoded->components[0].id(), "a 1");
    EXPECT_EQ(decoded->components[0].texts, (std::vector<Acknowledgements::TextRef>{{"LICENSE", 1}}));
    EXPECT_FALSE(decoded->components[1].url);
    EXPECT_FALSE(decoded->components[2].url);
    // Positions count from zero, so reference 1 picks the second of the helper's default texts.
    EXPECT_EQ(decoded->text(decoded->components[0].texts[0]), "text one");
}

TEST(AcknowledgementsTest, RefusesCataloguesOfTheWrongShape)
{
    // The first six lists each break one rule: a missing key, a position that is 1.5 or the string
    // "1" instead of an integer, a null name, a numeric home page. The last is an object where an
    // array is needed.
    const char *components[] = {
        R"([{"name": "a", "version": "1", "licence": "MIT", "texts": []}])",                  // no authors
        R"([{"name": "a", "version": "1", "licence": "MIT", "authors": []}])",                // no texts
        R"([{"name": "a", "version": "1", "licence": "MIT", "authors": [], "texts": [{"file": "L", "text": 1.5}]}])",
        R"([{"name": "a", "version": "1", "licence": "MIT", "authors": [], "texts": [{"file": "L", "text": "1"}]}])",
        R"([{"name": null, "version": "1", "licence": "MIT", "authors": [], "texts": []}])",
        R"([{"name": "a", "version": "1", "licence": "MIT", "authors": [], "url": 3, "texts": []}])",
        R"({"name": "a"})",
    };
    for (const char *list : components)
        EXPECT_FALSE(Acknowledgements::decode(catalogue(list))) << list;
    // The empty component list is valid in itself, so the missing "texts" key alone must cause the
    // failure.
    EXPECT_FALSE(Acknowledgements::decode(R"({"components": []})"));
    EXPECT_FALSE(Acknowledgements::decode("not json"));
    // A file that cannot be read is reported through the same error value as bad content.
    EXPECT_FALSE(Acknowledgements::load("/nonexistent/Acknowledgements.json"));
}

TEST(AcknowledgementsTest, TextsOutsideTheListAreEmpty)
{
    Acknowledgements catalogue;
    // With one text only position 0 is valid; -1 and 1 are its nearest neighbours on either side.
    catalogue.texts = {"only"};
    EXPECT_EQ(catalogue.text({"f", 0}), "only");
    EXPECT_EQ(catalogue.text({"f", -1}), "");
    EXPECT_EQ(catalogue.text({"f", 1}), "");
}

TEST(AcknowledgementsTest, ComponentsOfOneNameInCatalogueOrder)
{
    // "X" differs from "x" only in case and stands between the two matches, so the result shows
    // both that names are compared exactly and that catalogue order is kept.
    const auto decoded = Acknowledgements::decode(catalogue(R"([
        {"name": "x", "version": "1", "licence": "MIT", "authors": [], "texts": []},
        {"name": "X", "version": "1", "licence": "MIT", "authors": [], "texts": []},
        {"name": "x", "version": "2", "licence": "MIT", "authors": [], "texts": []}])"));
    ASSERT_TRUE(decoded);
    const auto named = decoded->componentsNamed("x");
    ASSERT_EQ(named.size(), 2u);
    EXPECT_EQ(named[0].version, "1");
    EXPECT_EQ(named[1].version, "2");
    EXPECT_TRUE(decoded->componentsNamed("y").empty());
}

TEST(AcknowledgementsTest, WhatwgNoticeOfTheCharsetLibrary)
{
    const QString name = Acknowledgements::charsetLibrary;
    Acknowledgements catalogue;
    catalogue.texts = {"licence", "notice"};
    EXPECT_FALSE(catalogue.whatwgNotice());
    catalogue.components.push_back({name, "1", "MIT", {}, std::nullopt, {{"LICENSE", 0}}});
    EXPECT_FALSE(catalogue.whatwgNotice()) << "no LICENSE-WHATWG file";
    // The notice belongs to the second component of this name, so the search must go on past the
    // first one, which has only a plain LICENSE.
    catalogue.components.push_back({name, "2", "MIT", {}, std::nullopt, {{"LICENSE-WHATWG", 1}}});
    EXPECT_EQ(catalogue.whatwgNotice(), "notice");
    // Position 7 lies outside the two texts, yet the reference itself still exists. The result is
    // therefore an empty string and not an absent value, and the model's hasNotice() stays true.
    catalogue.components.back().texts[0].text = 7;
    EXPECT_EQ(catalogue.whatwgNotice(), "") << "a reference outside the texts is an empty notice";
}

TEST(AcknowledgementsTest, LicenceChips)
{
    // In "(MIT OR Apache-2.0) AND Unicode-3.0" the two terms are shortened separately and joined
    // as "MIT/Apache + Unicode". A lone identifier stays whole, even a GPL one, while the same
    // kind of identifier among alternatives is dropped. A term that loses all its alternatives
    // still keeps its place, hence "MIT + ". The operators are matched in upper case, so "MIT or
    // Apache-2.0" passes through unchanged.
    const std::pair<const char *, const char *> cases[] = {
        {"MIT OR Apache-2.0", "MIT/Apache"},
        {"Apache-2.0 OR MIT", "Apache/MIT"},
        {"MIT/Apache-2.0", "MIT/Apache"},
        {"(MIT OR Apache-2.0) AND Unicode-3.0", "MIT/Apache + Unicode"},
        {"Unlicense OR MIT", "Unlicense/MIT"},
        {"BSD-3-Clause", "BSD-3-Clause"},
        {"Apache-2.0", "Apache-2.0"},
        {"GPL-3.0", "GPL-3.0"},
        {"LGPL-2.1-or-later", "LGPL-2.1-or-later"},
        {"MIT OR LGPL-2.1", "MIT"},
        {"BSD-3-Clause OR GPL-2.0-only", "BSD-3"},
        {"GPL-2.0 OR LGPL-2.1", ""},
        {"MIT AND GPL-2.0", "MIT + "},
        {"MIT or Apache-2.0", "MIT or Apache-2.0"},
        {"Apache-2.0 WITH LLVM-exception", "Apache-2.0 WITH LLVM-exception"},
    };
    for (const auto &[licence, chip] : cases)
        EXPECT_EQ(Acknowledgements::chip(QString::fromLatin1(licence)), QString::fromLatin1(chip)) << licence;
}

TEST(AcknowledgementsModelTest, FeaturedChipsJoinTheirComponentsOnce)
{
    const auto decoded = Acknowledgements::decode(catalogue(R"([
        {"name": "Asio", "version": "1", "licence": "MIT OR Apache-2.0", "authors": [], "texts": []},
        {"name": "libcurl", "version": "1", "licence": "Apache-2.0 OR MIT", "authors": [], "texts": []},
        {"name": "SQLite", "version": "1", "licence": "(MIT OR Apache-2.0) AND Unicode-3.0", "authors": [], "texts": []},
        {"name": "OpenSSL", "version": "1", "licence": "ISC", "authors": [], "texts": []},
        {"name": "Qt", "version": "1", "licence": "MIT OR Apache-2.0", "authors": [], "texts": []}])"));
    ASSERT_TRUE(decoded);
    using Entry = AcknowledgementsModel::Entry;
    // The second component's chip is "Apache/MIT"; both pieces are already there, so the first
    // component's order wins.
    EXPECT_EQ(AcknowledgementsModel::chip(Entry{"t", "s", {"Asio", "libcurl"}}, *decoded), "MIT/Apache");
    // The " + " of a single component's chip turns into "/" as well, since a featured chip is one
    // flat list.
    EXPECT_EQ(AcknowledgementsModel::chip(Entry{"t", "s", {"SQLite"}}, *decoded), "MIT/Apache/Unicode");
    EXPECT_EQ(AcknowledgementsModel::chip(Entry{"t", "s", {"OpenSSL", "Qt"}}, *decoded), "ISC/MIT/Apache");
    // A name without a component contributes no pieces, and the chip is empty rather than an
    // error.
    EXPECT_EQ(AcknowledgementsModel::chip(Entry{"t", "s", {"missing"}}, *decoded), "");
}

TEST(AcknowledgementsModelTest, FullListSortsByLowerCasedNameStably)
{
    // In plain code point order "ABC" and "Zlib" would come before "abc". "abc" and "ABC" have
    // equal keys, so they must stay in catalogue order, with version 1 ahead of version 2.
    const auto decoded = Acknowledgements::decode(catalogue(R"([
        {"name": "Zlib", "version": "1", "licence": "Zlib", "authors": [], "texts": []},
        {"name": "abc", "version": "1", "licence": "MIT", "authors": [], "texts": []},
        {"name": "yaml", "version": "1", "licence": "MIT", "authors": [], "texts": []},
        {"name": "ABC", "version": "2", "licence": "MIT", "authors": [], "texts": []}])"));
    ASSERT_TRUE(decoded);
    QStringList ids;
    for (const auto &component : AcknowledgementsModel::sorted(*decoded))
        ids.append(component.id());
    EXPECT_EQ(ids, (QStringList{"abc 1", "ABC 2", "yaml 1", "Zlib 1"}));
}

TEST(AcknowledgementsModelTest, BlockHeadingsLeaveOutEmptyParts)
{
    EXPECT_EQ(AcknowledgementsModel::heading({"zstd", "1.5", "BSD-3-Clause", {}, std::nullopt, {}}),
              QString::fromUtf8("zstd · 1.5 · BSD-3-Clause"));
    // An empty version must take its separator with it, leaving no doubled dot.
    EXPECT_EQ(AcknowledgementsModel::heading({"zstd", "", "BSD-3-Clause", {}, std::nullopt, {}}),
              QString::fromUtf8("zstd · BSD-3-Clause"));
}

// The catalogue this build made from packaging/acknowledgements.json.
TEST(AcknowledgementsModelTest, TheBuildsCatalogueListsItsComponentsWithTheirTexts)
{
    // No source is set, so this also checks the model's default resource path.
    AcknowledgementsModel model;
    model.load();
    ASSERT_TRUE(model.loaded()) << "the resource :/about/Acknowledgements.json is missing or bad";
    const Acknowledgements &catalogue = *model.catalogue();
    for (const char *name : {"Tolm engine", "Qt", "GMime", "OpenSSL", "libcurl", "SQLite", "zstd", "Asio",
                             "nlohmann/json", "libxml2", "date", "libsecret", "ICU", "GNU C Library"}) {
        const auto found = catalogue.componentsNamed(QString::fromLatin1(name));
        // An assertion that stops the test, because the lines below index the first match. A count
        // of one also catches a component listed twice.
        ASSERT_EQ(found.size(), 1u) << name;
        EXPECT_FALSE(found[0].version.isEmpty()) << name;
        ASSERT_FALSE(found[0].texts.empty()) << name;
        // text() gives "" for a position outside the list, so the length check catches bad
        // references as well as texts too short to be a licence.
        for (const auto &ref : found[0].texts)
            EXPECT_GT(catalogue.text(ref).size(), 100) << name << " " << ref.file.toStdString();
    }
    EXPECT_TRUE(catalogue.text(catalogue.componentsNamed("OpenSSL")[0].texts[0]).contains("Apache"));
    // Every featured group finds its components.
    for (const auto &entry : AcknowledgementsModel::featuredEntries())
        for (const QString &name : entry.names)
            EXPECT_FALSE(catalogue.componentsNamed(name).empty()) << name.toStdString();
    // featured() makes a row for each group even when none of its components is found, so this
    // count proves nothing about them; the loop above does that.
    EXPECT_EQ(model.featured().size(), 7);
    EXPECT_EQ(model.components().size(), static_cast<qsizetype>(catalogue.components.size()));
    const QVariantList blocks = model.blocks({"Asio", "libcurl"});
    // Each of the two names has one component, and the blocks keep the order of the names, so Asio
    // comes first.
    ASSERT_EQ(blocks.size(), 2);
    EXPECT_TRUE(blocks[0].toMap()["heading"].toString().startsWith(QString::fromUtf8("Asio · ")));
}

} // namespace
} // namespace tolm
