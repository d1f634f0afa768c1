// What the question before opening a link shows of it.
#include "preview/link_address.h"

#include <QUrl>

#include <gtest/gtest.h>

namespace tolm {
namespace {

using namespace Qt::StringLiterals;

TEST(LinkAddress, ShowsWhereTheLinkReallyGoes)
{
    struct Case {
        const char *what;
        QString link;
        QString host;
        QString address;
    };
    const Case cases[] = {
        {"an everyday link", u"https://example.com/news?a=1&b=2#top"_s, u"example.com"_s,
         u"https://example.com/news?a=1&b=2#top"_s},
        // Cyrillic letters that look like "apple", in the form the web
        // engine hands over and in the Unicode form.
        {"a homograph as the web engine writes it", u"http://xn--80ak6aa92e.com/login"_s, u"xn--80ak6aa92e.com"_s,
         u"http://xn--80ak6aa92e.com/login"_s},
        {"a homograph in Unicode", u"http://аррӏе.com/login"_s, u"xn--80ak6aa92e.com"_s,
         u"http://xn--80ak6aa92e.com/login"_s},
        {"Cyrillic letters of ASCII look", u"https://ѕсһооӏ.org/"_s, u"xn--n1aah3f5y0d.org"_s,
         u"https://xn--n1aah3f5y0d.org/"_s},
        {"a Latin look-alike letter", u"https://ɑpple.com/"_s, u"xn--pple-p5b.com"_s, u"https://xn--pple-p5b.com/"_s},
        // A Cyrillic "а" among Latin letters.
        {"a mixed-script host", u"https://pаypal.com/signin"_s, u"xn--pypal-4ve.com"_s,
         u"https://xn--pypal-4ve.com/signin"_s},
        {"an invisible letter in the host", u"https://ex\u200Dample.com/"_s, u"xn--example-i06c.com"_s,
         u"https://xn--example-i06c.com/"_s},
        // Names that are what they say stay readable.
        {"Latin with accents", u"https://xn--caf-dma.example/menu"_s, u"café.example"_s,
         u"https://café.example/menu"_s},
        {"German", u"https://bücher.de/"_s, u"bücher.de"_s, u"https://bücher.de/"_s},
        {"Japanese", u"https://例え.jp/"_s, u"例え.jp"_s, u"https://例え.jp/"_s},
        {"Russian", u"https://пример.рф/"_s, u"пример.рф"_s, u"https://пример.рф/"_s},
        // "…/https://www.bank.com" when the override takes effect.
        {"an override in the path", u"https://evil.example/\u202Emoc.knab.www//:sptth"_s, u"evil.example"_s,
         u"https://evil.example/%E2%80%AEmoc.knab.www//:sptth"_s},
        {"overrides and isolates in the query and fragment",
         u"https://evil.example/a?file=\u202Etxt.exe&b=\u2067x\u2069#\u200Fend"_s, u"evil.example"_s,
         u"https://evil.example/a?file=%E2%80%AEtxt.exe&b=%E2%81%A7x%E2%81%A9#%E2%80%8Fend"_s},
        {"invisible and blank characters", u"https://example.com/a\u200Bb%20c\u00A0d\u2028e"_s, u"example.com"_s,
         u"https://example.com/a%E2%80%8Bb%20c%C2%A0d%E2%80%A8e"_s},
        {"user information that names another host", u"http://bank.example.com@127.0.0.1/login"_s,
         u"127.0.0.1"_s, u"http://bank.example.com@127.0.0.1/login"_s},
        {"an override in the user information", u"http://moc.knab\u202E@10.0.0.1/"_s, u"10.0.0.1"_s,
         u"http://moc.knab%E2%80%AE@10.0.0.1/"_s},
        {"an IPv6 address and a port", u"http://[::1]:8080/x"_s, u"::1"_s, u"http://[::1]:8080/x"_s},
        {"a mail address at a homograph", u"mailto:ceo@xn--80ak6aa92e.com?subject=Hi"_s, u"xn--80ak6aa92e.com"_s,
         u"mailto:ceo@xn--80ak6aa92e.com?subject=Hi"_s},
        {"a mail address in Unicode", u"mailto:ceo@аррӏе.com"_s, u"xn--80ak6aa92e.com"_s,
         u"mailto:ceo@xn--80ak6aa92e.com"_s},
        {"an override in a mail address", u"mailto:\u202Eeoc@example.com"_s, u"example.com"_s,
         u"mailto:%E2%80%AEeoc@example.com"_s},
    };
    for (const Case &c : cases) {
        const QUrl url(c.link);
        ASSERT_TRUE(url.isValid()) << c.what;
        const LinkAddress shown = linkAddress(url);
        EXPECT_EQ(shown.host.toStdString(), c.host.toStdString()) << c.what;
        EXPECT_EQ(shown.address.toStdString(), c.address.toStdString()) << c.what;
    }
}

TEST(LinkAddress, NoFormatCharacterIsLeftInWhatIsShown)
{
    // Every format and control character the address could carry, in each
    // part of it.
    QString hidden;
    for (char16_t c = 0x200B; c <= 0x200F; ++c)
        hidden += QChar(c);
    for (char16_t c = 0x202A; c <= 0x202E; ++c)
        hidden += QChar(c);
    for (char16_t c = 0x2066; c <= 0x2069; ++c)
        hidden += QChar(c);
    hidden += QChar(0xFEFF);
    hidden += QChar(0x00AD);
    hidden += QChar(0x061C);
    const QUrl url(u"https://user"_s + hidden + u"@example.com/p"_s + hidden + u"?q"_s + hidden + u"#f"_s + hidden);
    ASSERT_TRUE(url.isValid());
    const QString address = linkAddress(url).address;
    for (const QChar c : address)
        EXPECT_NE(c.category(), QChar::Other_Format) << address.toStdString();
    EXPECT_TRUE(address.startsWith(u"https://user%E2%80%8B"_s)) << address.toStdString();
}

} // namespace
} // namespace tolm
