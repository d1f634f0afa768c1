// Deep links: the scheme check, the URL forms, parsing good and bad URLs and
// links from notification payloads.
#include "services/tolm_link.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <unordered_set>

namespace tolm {

// Shows a link as its URL when a comparison fails. It stands outside the unnamed namespace so that
// googletest can find it through the type's own namespace.
void PrintTo(const TolmLink &link, std::ostream *out)
{
    *out << link.url().toString().toStdString();
}

namespace {

TEST(TolmLink, TheSchemeIsTheDeclaredOneOnlyWhenItIsPlainLowerCaseAscii)
{
    // The accepted rows consist of lower-case ASCII letters, digits and hyphens. Dots and plus
    // signs are refused although URL schemes in general allow them. One capital letter is enough
    // to fall back to the default: the name is not lowered and then used. The last row is built
    // with an explicit length, because a plain literal would end at the zero byte and test only
    // "to".
    const struct {
        std::optional<std::string> declared;
        std::string scheme;
    } cases[] = {
        {std::nullopt, "zarizeruzidive"},
        {"", "zarizeruzidive"},
        {"tolm-2", "tolm-2"},
        {"-", "-"},
        {"Tolm", "zarizeruzidive"},
        {"tolm.app", "zarizeruzidive"},
        {"tolm+x", "zarizeruzidive"},
        {"tolm_x", "zarizeruzidive"},
        {"tolm x", "zarizeruzidive"},
        {"t\xc3\xb6lm", "zarizeruzidive"},  // ö
        {std::string("to\0lm", 5), "zarizeruzidive"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TolmLink::scheme(c.declared), c.scheme) << c.declared.value_or("(none)");
    // This build declares the default scheme in its app info.
    EXPECT_EQ(TolmLink::scheme(), "zarizeruzidive");
}

// The kind of link takes the host's place in the URL and the id is the path; the overview has no
// id.
TEST(TolmLink, LinksFormUrlsOfTheScheme)
{
    EXPECT_EQ(TolmLink::account(42).url(), QUrl("zarizeruzidive://account/42"));
    EXPECT_EQ(TolmLink::sink(7).url(), QUrl("zarizeruzidive://sink/7"));
    EXPECT_EQ(TolmLink::overview().url(), QUrl("zarizeruzidive://overview"));
    // The largest 64-bit id must be written out digit for digit. Passing through a double would
    // round it.
    EXPECT_EQ(TolmLink::account(std::numeric_limits<std::int64_t>::max()).url().toString(),
              "zarizeruzidive://account/9223372036854775807");
    // Each link must survive the way to a URL and back, including the largest id.
    for (const auto &link : {TolmLink::account(42), TolmLink::sink(9223372036854775807), TolmLink::overview()})
        EXPECT_EQ(TolmLink::parse(link.url()), link);
}

TEST(TolmLink, ParsesGoodUrlsAndRefusesEverythingElse)
{
    // Scheme and kind match in any case, surplus slashes are dropped, percent escapes are decoded,
    // and a query or fragment is ignored. The id must be ASCII digits with a value from 1 to
    // 9223372036854775807. The value counts, not the length: 23 digits that come to 9 pass, while
    // 9223372036854775808, one above the limit, is refused. An escaped space before the 4 is
    // decoded first and then refused. The kind must stand as the host, so "account/4" after one
    // colon or three slashes is no link.
    const struct {
        const char *url;
        std::optional<TolmLink> link;
    } cases[] = {
        {"zarizeruzidive://account/42", TolmLink::account(42)},
        {"ZARIZERUZIDIVE://ACCOUNT/42/", TolmLink::account(42)},
        {"zarizeruzidive://account//42//", TolmLink::account(42)},
        {"zarizeruzidive://account/007", TolmLink::account(7)},
        {"zarizeruzidive://account/42?x=1#top", TolmLink::account(42)},
        {"zarizeruzidive://account/9223372036854775807", TolmLink::account(9223372036854775807)},
        {"zarizeruzidive://account/00000000000000000000009", TolmLink::account(9)},
        {"zarizeruzidive://account/%34%32", TolmLink::account(42)},
        {"zarizeruzidive://sink/3", TolmLink::sink(3)},
        {"zarizeruzidive://Sink/3/", TolmLink::sink(3)},
        {"zarizeruzidive://overview", TolmLink::overview()},
        {"zarizeruzidive://overview/", TolmLink::overview()},
        {"zarizeruzidive://overview?account=4", TolmLink::overview()},
        {"zarizeruzidive://overview#x", TolmLink::overview()},

        {"zarizeruzidive://account/0", std::nullopt},
        {"zarizeruzidive://account/-3", std::nullopt},
        {"zarizeruzidive://account/+3", std::nullopt},
        {"zarizeruzidive://account/4x", std::nullopt},
        {"zarizeruzidive://account/%204", std::nullopt},
        {"zarizeruzidive://account/\xd9\xa4", std::nullopt},  // Arabic-Indic four
        {"zarizeruzidive://account/42/7", std::nullopt},
        {"zarizeruzidive://account", std::nullopt},
        {"zarizeruzidive://account/", std::nullopt},
        {"zarizeruzidive://account/9223372036854775808", std::nullopt},
        {"zarizeruzidive://account/99999999999999999999", std::nullopt},
        {"zarizeruzidive://overview/x", std::nullopt},
        {"zarizeruzidive://accounts/4", std::nullopt},
        {"zarizeruzidive:account/4", std::nullopt},
        {"zarizeruzidive:///account/4", std::nullopt},
        {"zarizeruzidive://", std::nullopt},
        {"https://account/42", std::nullopt},
        {"tolm://account/42", std::nullopt},
        {"zarizeruzidive2://overview", std::nullopt},
        {"", std::nullopt},
    };
    // The texts are read as UTF-8 so that the Arabic-Indic digit arrives as one character. Some
    // digit tests accept it; the parser must not.
    for (const auto &c : cases)
        EXPECT_EQ(TolmLink::parse(QUrl(QString::fromUtf8(c.url))), c.link) << c.url;
}

TEST(TolmLink, NotificationPayloadsPreferTheAccountThenTheSink)
{
    // An account id that is unusable or not positive gives way to the sink id, and without a
    // usable one the overview opens. In the second row account "0" is passed over for sink 5.
    // Payload ids are read more loosely than URLs: "+12" counts as 12 and the number 12.9 is cut
    // to 12. Spaces, trailing letters, values outside the signed 64-bit range, NaN, booleans,
    // lists and byte arrays are not ids.
    const struct {
        QVariantMap payload;
        TolmLink link;
    } cases[] = {
        {{{"account_id", "12"}, {"sink_id", 5}}, TolmLink::account(12)},
        {{{"account_id", "0"}, {"sink_id", 5}}, TolmLink::sink(5)},
        {{}, TolmLink::overview()},
        {{{"account_id", qlonglong(9223372036854775807)}}, TolmLink::account(9223372036854775807)},
        {{{"account_id", 3u}}, TolmLink::account(3)},
        {{{"account_id", 12.9}}, TolmLink::account(12)},
        {{{"account_id", "+12"}}, TolmLink::account(12)},
        {{{"account_id", "0012"}}, TolmLink::account(12)},
        {{{"account_id", "-12"}, {"sink_id", "8"}}, TolmLink::sink(8)},
        {{{"account_id", -4}}, TolmLink::overview()},
        {{{"account_id", ""}}, TolmLink::overview()},
        {{{"account_id", "+"}}, TolmLink::overview()},
        {{{"account_id", " 12"}}, TolmLink::overview()},
        {{{"account_id", "12a"}}, TolmLink::overview()},
        {{{"account_id", "9223372036854775808"}}, TolmLink::overview()},
        {{{"account_id", "-9223372036854775809"}}, TolmLink::overview()},
        {{{"account_id", qulonglong(18446744073709551615ULL)}}, TolmLink::overview()},
        {{{"account_id", 1e30}}, TolmLink::overview()},
        {{{"account_id", std::numeric_limits<double>::quiet_NaN()}}, TolmLink::overview()},
        {{{"account_id", true}}, TolmLink::overview()},
        {{{"account_id", QVariantList{5}}}, TolmLink::overview()},
        {{{"sink_id", QByteArray("5")}}, TolmLink::overview()},
        {{{"other", 5}}, TolmLink::overview()},
    };
    int row = 0;
    for (const auto &c : cases)
        EXPECT_EQ(TolmLink(c.payload), c.link) << "row " << row++;
}

TEST(TolmLink, EqualLinksHashAlike)
{
    // Four links go in and three remain, because the repeated account link compares equal and
    // hashes alike. Account 1 and sink 1 share a number but must stay apart.
    const std::unordered_set<TolmLink> links = {TolmLink::account(1), TolmLink::sink(1), TolmLink::overview(),
                                                TolmLink::account(1)};
    EXPECT_EQ(links.size(), 3u);
    EXPECT_TRUE(links.contains(TolmLink::sink(1)));
    EXPECT_FALSE(links.contains(TolmLink::sink(2)));
}

} // namespace
} // namespace tolm
