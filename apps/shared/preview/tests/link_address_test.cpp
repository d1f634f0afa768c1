// What the question before opening a link shows of it.
#include "preview/link_address.h"

#include <QStringList>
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
        // User information that would read as a host and a path, decoded.
        {"an escaped slash in the user information", u"http://bank.example.com%2F@127.0.0.1:8080/login"_s,
         u"127.0.0.1"_s, u"http://bank.example.com%2F@127.0.0.1:8080/login"_s},
        {"a full-width slash in the user information", u"http://bank.example.com%EF%BC%8F@127.0.0.1/"_s,
         u"127.0.0.1"_s, u"http://bank.example.com%EF%BC%8F@127.0.0.1/"_s},
        {"a port and a slash in the user information", u"http://bank.example.com:443%2F@127.0.0.1/"_s,
         u"127.0.0.1"_s, u"http://bank.example.com%3A443%2F@127.0.0.1/"_s},
        {"a backslash, question mark, number sign and at sign",
         u"http://a%5Cb%3Fc%23d%40e@127.0.0.1/"_s, u"127.0.0.1"_s, u"http://a%5Cb%3Fc%23d%40e@127.0.0.1/"_s},
        {"full-width and small forms", u"http://a%EF%BC%BCb%EF%BC%9Fc%EF%BC%83d%EF%BC%A0e%EF%BC%9Af%EF%B9%AB@127.0.0.1/"_s,
         u"127.0.0.1"_s, u"http://a%EF%BC%BCb%EF%BC%9Fc%EF%BC%83d%EF%BC%A0e%EF%BC%9Af%EF%B9%AB@127.0.0.1/"_s},
        {"slashes that look like one", u"http://bank.example.com\u2215x\u2044y\u29F8z@127.0.0.1/"_s,
         u"127.0.0.1"_s, u"http://bank.example.com%E2%88%95x%E2%81%84y%E2%A7%B8z@127.0.0.1/"_s},
        {"letters of the user information decoded", u"http://J%C3%BCrgen@example.com/"_s, u"example.com"_s,
         u"http://J\u00FCrgen@example.com/"_s},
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

TEST(LinkAddress, HanAndKanaAmongLatinLettersShowTheAsciiForm)
{
    struct Case {
        QString host;
        bool readable;
    };
    const Case cases[] = {
        // Characters that pass for a Latin letter, digit or punctuation.
        {u"paypa\u4E28.com"_s, false},           // 丨 for "l"
        {u"bank\u4E00secure.com"_s, false},      // 一 for "-"
        {u"secure\u30FCbank.com"_s, false},      // ー for "-"
        {u"www\u30FBbank\u30FBcom.example"_s, false}, // ・ for "."
        {u"g\u3007\u3007gle.com"_s, false},      // 〇 for "o"
        {u"paypal\u4E36com.example"_s, false},    // 丶 for "."
        {u"bank\u4E3Flogin.com"_s, false},        // 丿 for "/"
        {u"bank\u30CElogin.com"_s, false},        // ノ for "/"
        {u"\u30BDecure.com"_s, false},            // ソ
        {u"goo\u30F3le.com"_s, false},            // ン
        {u"\u4E28\u3007\u3007.com"_s, false},     // "100" of Han stand-ins
        {u"1\u3007\u3007.com"_s, false},
        // Latin letters but for one or a few Han or Kana characters.
        {u"\u30A2pple.com"_s, false},             // アpple
        {u"amazon\u306E.com"_s, false},           // Hiragana の
        {u"\u6771\u4EACtokyo.jp"_s, false},       // 東京tokyo
        // Hosts written in Han and Kana are what they say.
        {u"\u65E5\u672C\u8A9E.jp"_s, true},       // 日本語
        {u"\u30E4\u30D5\u30FC.jp"_s, true},       // ヤフー: a prolonged sound mark in Kana
        {u"\u30BD\u30CB\u30FC.jp"_s, true},       // ソニー
        {u"\u4E00\u756A.jp"_s, true},             // 一番
        {u"\u30E4\u30D5\u30FC2.jp"_s, true},      // ヤフー2
        {u"\u4E2D\u56FD\u94F6\u884C.cn"_s, true}, // 中国银行
        {u"\u6771\u4EAC2020.jp"_s, true},         // 東京2020
        {u"jr\u6771\u65E5\u672C.jp"_s, true},     // jr東日本: more Han than Latin
        {u"\u4F8B\u3048.jp"_s, true},             // 例え
    };
    for (const Case &c : cases) {
        const QString ascii = QString::fromLatin1(QUrl::toAce(c.host, QUrl::IgnoreIDNWhitelist));
        ASSERT_TRUE(ascii.contains(u"xn--"_s)) << c.host.toStdString();
        EXPECT_EQ(shownHost(c.host).toStdString(), (c.readable ? c.host : ascii).toStdString()) << c.host.toStdString();
        // The same from the ASCII form the web engine hands over.
        EXPECT_EQ(shownHost(ascii).toStdString(), (c.readable ? c.host : ascii).toStdString()) << ascii.toStdString();
    }
}

TEST(LinkAddress, AMailtoLinkNamesEveryRecipient)
{
    struct Case {
        const char *what;
        QString link;
        QStringList to;
        QStringList cc;
        QStringList bcc;
    };
    const QString body(99000, u'a');
    const Case cases[] = {
        {"a blind copy after a long body", u"mailto:ceo@example.com?subject=Hi&body="_s + body + u"&bcc=attacker@evil.example"_s,
         {u"ceo@example.com"_s}, {}, {u"attacker@evil.example"_s}},
        {"addresses in the path and in fields of any case",
         u"mailto:a@x.example,%20b@y.example?to=c@z.example&CC=d@w.example&Bcc=e%40v.example,f@u.example&bcc=g@t.example"_s,
         {u"a@x.example"_s, u"b@y.example"_s, u"c@z.example"_s}, {u"d@w.example"_s},
         {u"e@v.example"_s, u"f@u.example"_s, u"g@t.example"_s}},
        {"no address in the path", u"mailto:?to=ceo@example.com&subject=x"_s, {u"ceo@example.com"_s}, {}, {}},
        {"a homograph domain in a field", u"mailto:?cc=ceo@\u0430\u0440\u0440\u04CF\u0435.com"_s, {},
         {u"ceo@xn--80ak6aa92e.com"_s}, {}},
        {"a name and angle brackets", u"mailto:?bcc=Bob%20%3Cbob@\u30A2pple.com%3E"_s, {}, {},
         {u"Bob%20<bob@xn--pple-kk4c.com>"_s}},
        {"an override in a field", u"mailto:?bcc=%E2%80%AEmoc@evil.example"_s, {}, {},
         {u"%E2%80%AEmoc@evil.example"_s}},
        {"no recipient", u"mailto:?subject=Hi"_s, {}, {}, {}},
        {"a web link", u"https://example.com/?to=a@b.example&bcc=c@d.example"_s, {}, {}, {}},
    };
    for (const Case &c : cases) {
        const QUrl url(c.link);
        ASSERT_TRUE(url.isValid()) << c.what;
        const LinkAddress shown = linkAddress(url);
        EXPECT_EQ(shown.to, c.to) << c.what << ": " << shown.to.join(u' ').toStdString();
        EXPECT_EQ(shown.cc, c.cc) << c.what << ": " << shown.cc.join(u' ').toStdString();
        EXPECT_EQ(shown.bcc, c.bcc) << c.what << ": " << shown.bcc.join(u' ').toStdString();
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
