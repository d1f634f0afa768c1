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

TEST(BidiText, IsolatesATextAndDropsATerminatorThatWouldEndItEarly)
{
    EXPECT_EQ(bidi::isolated(u"abc"_s), iso(u"abc"_s));
    EXPECT_EQ(bidi::isolated(QString()), QString());
    // A lone PDI would close the isolate and let the override after it
    // reach the text beyond.
    EXPECT_EQ(bidi::isolated(u"a\u2069\u202Eb"_s), iso(u"a\u202Eb"_s));
    EXPECT_EQ(bidi::isolated(u"\u2067x\u2069y\u2069"_s), iso(u"\u2067x\u2069y"_s));
}

TEST(BidiText, IsolatesEachNameAndEachAddressOfAList)
{
    struct Case {
        QString list;
        QString shown;
    };
    const Case cases[] = {
        // The override stays inside the name; the address reads as written.
        {u"Evil\u202E <bob@example.org>"_s, iso(u"Evil\u202E"_s) + u" <"_s + iso(u"bob@example.org"_s) + u">"_s},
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
