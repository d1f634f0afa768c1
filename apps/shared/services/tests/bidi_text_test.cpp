// Names and addresses isolated for display, and format characters taken
// out of file names: the spoofs of a right-to-left override.
#include "services/address_text.h"
#include "services/bidi_text.h"

#include <gtest/gtest.h>

namespace tolm {
namespace {

using namespace Qt::StringLiterals;

const QString fsi = u"\u2068"_s;
const QString pdi = u"\u2069"_s;

QString iso(const QString &text)
{
    return fsi + text + pdi;
}

TEST(BidiText, ANameIsShownWithoutFormatCharactersAndIsolated)
{
    struct Case {
        QString text;
        QString shown;
    };
    const Case cases[] = {
        {u"abc"_s, iso(u"abc"_s)},
        {QString(), QString()},
        // An override would turn the name round ("bank.com", "Support")…
        {u"\u202Emoc.knab"_s, iso(u"moc.knab"_s)},
        {u"\u202EtroppuS"_s, iso(u"troppuS"_s)},
        {u"\u202Bmoc.knab\u202C"_s, iso(u"moc.knab"_s)},
        // …and a lone PDI would close the isolate and let what follows it
        // reach the text beyond.
        {u"a\u2069\u202Eb"_s, iso(u"ab"_s)},
        {u"\u2067x\u2069y\u2069"_s, iso(u"xy"_s)},
        {u"a\u200Eb\u200Fc\u061Cd\u2066e\u200Bf"_s, iso(u"abcdef"_s)},
        // Nothing but format characters: nothing to show.
        {u"\u202E\u200F"_s, QString()},
        // Right-to-left names stay as written.
        {u"\u05D3\u05E0\u05D9\u05D0\u05DC"_s, iso(u"\u05D3\u05E0\u05D9\u05D0\u05DC"_s)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(bidi::isolated(c.text), c.shown) << c.text.toStdString();
}

TEST(BidiText, IsolatesEachNameAndEachAddressOfAList)
{
    struct Case {
        QString list;
        QString shown;
    };
    const Case cases[] = {
        // Neither a name nor an address keeps an override.
        {u"Evil\u202E <bob@example.org>"_s, iso(u"Evil"_s) + u" <"_s + iso(u"bob@example.org"_s) + u">"_s},
        {u"\u202Emoc.knab <x@evil.example>"_s, iso(u"moc.knab"_s) + u" <"_s + iso(u"x@evil.example"_s) + u">"_s},
        {u"\u202E\u200F <x@evil.example>"_s, iso(u"x@evil.example"_s)},
        {u"Ann <a\u202Enn@example.org>"_s, iso(u"Ann"_s) + u" <"_s + iso(u"ann@example.org"_s) + u">"_s},
        {u"\"Doe, Jane\" <jane@example.org>, kim@example.org"_s,
         iso(u"\"Doe, Jane\""_s) + u" <"_s + iso(u"jane@example.org"_s) + u">, "_s + iso(u"kim@example.org"_s)},
        {u"\"<boss@bank.example>\" <mallory@evil.example>"_s,
         iso(u"\"<boss@bank.example>\""_s) + u" <"_s + iso(u"mallory@evil.example"_s) + u">"_s},
        {u"undisclosed-recipients:;"_s, iso(u"\"undisclosed-recipients:;\""_s)},
        {u"  "_s, QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(bidi::isolatedAddresses(c.list), c.shown) << c.list.toStdString();
}

TEST(BidiText, FileNamesLoseTheFormatCharactersThatReorderOrHide)
{
    struct Case {
        QString name;
        QString kept;
    };
    const Case cases[] = {
        {u"report\u202Efdp.exe"_s, u"reportfdp.exe"_s},
        {u"a\u2066b\u2069c\u200Ed\u200Fe\u061Cf"_s, u"abcdef"_s},
        {u"in\u200Bvis\u00ADible\uFEFF.pdf"_s, u"invisible.pdf"_s},
        {u"tag\U000E0041\U000E007F.txt"_s, u"tag.txt"_s},
        // Joiners are spelling, not formatting.
        {u"\U0001F469\u200D\U0001F4BB \u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645.txt"_s,
         u"\U0001F469\u200D\U0001F4BB \u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645.txt"_s},
        {u"\u05E9\u05DC\u05D5\u05DD.pdf"_s, u"\u05E9\u05DC\u05D5\u05DD.pdf"_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(bidi::withoutFormatCharacters(c.name), c.kept) << c.name.toStdString();
}

TEST(AddressText, ReadsTheEnginesListsBackIntoEntries)
{
    const auto entries = addresstext::entries(u"\"Doe, \\\"J\\\"\" <jane@example.org>, Ben <ben@x.org>, carl@x.org, Dee"_s);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].name, u"Doe, \"J\""_s);
    EXPECT_EQ(entries[0].address, u"jane@example.org"_s);
    EXPECT_EQ(entries[1].name, u"Ben"_s);
    EXPECT_EQ(entries[2].name, QString());
    EXPECT_EQ(entries[2].address, u"carl@x.org"_s);
    EXPECT_EQ(entries[3].name, u"Dee"_s);
    EXPECT_EQ(entries[3].address, QString());
    EXPECT_EQ(addresstext::quotedName(entries[0].name), u"\"Doe, \\\"J\\\"\""_s);
}

} // namespace
} // namespace tolm
