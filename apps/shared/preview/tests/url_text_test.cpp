// Percent-escapes of the preview's URL text.
#include "preview/url_text.h"

#include <gtest/gtest.h>

#include <ostream>

inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace tolm {
namespace {

using namespace Qt::StringLiterals;

TEST(UrlText, DecodesOnlyWellFormedEscapesOfUtf8)
{
    struct Case {
        QString text;
        std::optional<QString> decoded;
    };
    const Case cases[] = {
        {u"plain"_s, u"plain"_s},
        {u"caf%C3%A9%20x"_s, u"café x"_s},
        {u"%2f%2F"_s, u"//"_s},
        {u"café"_s, u"café"_s},
        {u"%"_s, std::nullopt},
        {u"ab%4"_s, std::nullopt},
        {u"%zz"_s, std::nullopt},
        {u"%FF"_s, std::nullopt},     // not UTF-8
        {u"%C3"_s, std::nullopt},     // a cut sequence
        {u"%ED%A0%80"_s, std::nullopt}, // an encoded surrogate
    };
    for (const auto &c : cases)
        EXPECT_EQ(percentDecoded(c.text), c.decoded) << c.text.toStdString();
}

TEST(UrlText, EncodesAllButLettersAndDigits)
{
    EXPECT_EQ(percentEncodedExceptLettersAndDigits(u"https://a.b/c d?e=f&g"_s),
              u"https%3A%2F%2Fa%2Eb%2Fc%20d%3Fe%3Df%26g"_s);
    EXPECT_EQ(percentEncodedExceptLettersAndDigits(u"café例え٣"_s), u"café例え٣"_s);
    EXPECT_EQ(percentEncodedExceptLettersAndDigits(u"a😀"_s), u"a%F0%9F%98%80"_s);
    QString loneSurrogate = u"a"_s;
    loneSurrogate += QChar(0xDC00);
    EXPECT_EQ(percentEncodedExceptLettersAndDigits(loneSurrogate), std::nullopt);
    for (const QString &text : {u"https://例え.jp/ü?q=1 2"_s, u"mailto:a@b.c"_s})
        EXPECT_EQ(percentDecoded(percentEncodedExceptLettersAndDigits(text).value()), text);
}

} // namespace
} // namespace tolm
