// The safe preview's page wrapper, sanitizer, link rewriting and decoding and
// remote-content check.
#include "preview/safe_preview.h"

#include <QUrl>

#include <gtest/gtest.h>

#include <ostream>

// Readable failures.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace tolm {
namespace {

using namespace Qt::StringLiterals;

QString sanitized(const QString &html, std::int64_t messageId = 42)
{
    auto result = SafePreview::sanitize(html, messageId);
    EXPECT_TRUE(result.has_value()) << html.toStdString();
    return result.value_or(QStringLiteral("<failed>"));
}

TEST(SafePreviewSanitize, RemovesActiveAndEmbeddingMarkup)
{
    struct Case {
        const char *name;
        QString html;
        QString expected;
    };
    const Case cases[] = {
        {"script with its content", u"a<script>alert(1)</script>b"_s, u"ab"_s},
        {"any case, attributes, space before the closing bracket",
         u"a<SCRIPT type=\"text/javascript\">x</Script >b"_s, u"ab"_s},
        {"unclosed script takes the rest of the message", u"before<script>evil<p>after</p>"_s, u"before"_s},
        {"the nearest closing tag ends the element", u"<iframe src=\"http://x\">a</iframe>kept<iframe>b</iframe>"_s,
         u"kept"_s},
        {"each element removed with its content",
         u"1<noscript>n</noscript>2<object data=x>o</object>3<applet>a</applet>4<template>t</template>5"
         u"<frameset><frame src=x></frameset>6"_s,
         u"123456"_s},
        {"tags removed, content kept",
         u"<form action=\"http://x\"><input name=a value=b>text<button>Go</button><select><option>o</select>"
         u"<textarea>t</textarea></form>"_s,
         u"textGo<option>ot"_s},
        {"document frame and head tags",
         u"<!DOCTYPE html><html><head><meta http-equiv=\"refresh\" content=\"0;url=http://x/\">"
         u"<link rel=stylesheet href=\"http://x/a.css\"><base href=\"http://x/\"></head><body onload=x>hi</body></html>"_s,
         u"hi"_s},
        {"embed and portal tags", u"<embed src=\"http://x/a.swf\"><portal src=\"http://x\">p</portal>"_s, u"p"_s},
        {"a script tag split around another is caught in the same pass",
         u"<scr<script>x</script>ipt>alert(1)</script>"_s, u"alert(1)"_s},
        {"a longer name is not the element", u"<scripted>kept</scripted><formula>f</formula>"_s,
         u"<scripted>kept</scripted><formula>f</formula>"_s},
        {"other markup and attributes stay", u"<p style=\"color:red\" onclick=\"x()\">t</p>"_s,
         u"<p style=\"color:red\" onclick=\"x()\">t</p>"_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(sanitized(c.html), c.expected) << c.name;
}

TEST(SafePreviewSanitize, StopsAfterFourPasses)
{
    // Removing a tag joins "<fo" and "rm>" into a new form tag. The first
    // pass removes the meta tag and the form tag it uncovers (form comes
    // after meta in the list), each later pass one more form tag: five
    // layers need a fifth pass, and the fourth leaves the last form tag.
    const QString layered = u"<fo<fo<fo<fo<fo<meta>rm>rm>rm>rm>rm>"_s;
    EXPECT_EQ(sanitized(layered), u"<form>"_s);
    EXPECT_EQ(sanitized(u"<fo<fo<meta>rm>rm>"_s), QString());
}

TEST(SafePreviewSanitize, PointsContentIdReferencesAtTheMessagesImages)
{
    struct Case {
        const char *name;
        QString html;
        QString expected;
    };
    const Case cases[] = {
        {"image source", u"<img src=\"cid:part1\">"_s, u"<img src=\"tolm-cid:42/part1\">"_s},
        {"background attribute in capitals, apostrophes", u"<td BACKGROUND='CID:part1'>"_s,
         u"<td BACKGROUND='tolm-cid:42/part1'>"_s},
        {"white space around", u"<img src = \" cid:part1\">"_s, u"<img src = \" tolm-cid:42/part1\">"_s},
        {"style url", u"<div style=\"background:url( 'cid:part1')\">"_s,
         u"<div style=\"background:url( 'tolm-cid:42/part1')\">"_s},
        {"unquoted", u"<img src=cid:a%20b>"_s, u"<img src=tolm-cid:42/a%20b>"_s},
        {"text that only mentions cid stays", u"<p>cid:part1</p>"_s, u"<p>cid:part1</p>"_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(sanitized(c.html), c.expected) << c.name;
    EXPECT_EQ(sanitized(u"<img src=\"cid:x\">"_s, 7), u"<img src=\"tolm-cid:7/x\">"_s);
}

TEST(SafePreviewSanitize, FailsClosedWhenAMatchFails)
{
    // PCRE2 refuses a subject with a lone surrogate; QRegularExpression reports
    // that only as an invalid match, which must not read as "nothing to remove".
    QString broken = u"<script>alert(1)</script>"_s;
    broken += QChar(0xD800);
    EXPECT_EQ(SafePreview::sanitize(broken, 1), std::nullopt);
    EXPECT_EQ(SafePreview::document(broken, 1), std::nullopt);
}

TEST(SafePreviewSanitize, HandlesALargeBodyWithAnUnclosedElement)
{
    // A backtracking engine that recurses per character overflows its stack
    // here; the compiled patterns must not.
    const QString body = u"<p>"_s + QString(4 * 1024 * 1024, u'x');
    EXPECT_EQ(sanitized(body + u"<script>"_s + body), body);
    EXPECT_EQ(sanitized(body + u"<style>p{}</style>"_s), body + u"<style>p{}</style>"_s);
}

TEST(SafePreviewDocument, WrapsTheSanitizedBodyInALockedDownPage)
{
    const auto page = SafePreview::document(u"<p>Hi</p><script>x</script><img src=\"cid:logo\">"_s, 9);
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(*page,
              u"<!doctype html><html><head><meta charset=\"utf-8\">"
              u"<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data: tolm-cid:; "
              u"style-src 'unsafe-inline' data:; font-src data:; media-src 'none'; object-src 'none'; frame-src 'none'; "
              u"child-src 'none'; form-action 'none'; base-uri 'none'; connect-src 'none'\">"
              u"<meta http-equiv=\"x-dns-prefetch-control\" content=\"off\">"
              u"<meta name=\"referrer\" content=\"no-referrer\">"
              u"<style>:root{color-scheme:light}body{margin:16px;background:#fff;color:#000;"
              u"font:14px -apple-system,sans-serif;overflow-wrap:anywhere}img{max-width:100%}</style>"
              u"</head><body><p>Hi</p><img src=\"tolm-cid:9/logo\"></body></html>"_s);
}

TEST(SafePreviewLinks, RewritesWebAndMailLinks)
{
    struct Case {
        const char *name;
        QString html;
        QString expected;
    };
    const Case cases[] = {
        {"https with query", u"<a href=\"https://example.com/a?b=c&d\">x</a>"_s,
         u"<a href=\"tolm-link:https%3A%2F%2Fexample%2Ecom%2Fa%3Fb%3Dc%26d\">x</a>"_s},
        {"scheme-relative, unquoted, capitals", u"<a HREF=//example.com/x>x</a>"_s,
         u"<a HREF=tolm-link:%2F%2Fexample%2Ecom%2Fx>x</a>"_s},
        {"mail, apostrophes", u"<a href='mailto:ann@example.org'>"_s,
         u"<a href='tolm-link:mailto%3Aann%40example%2Eorg'>"_s},
        {"ftp, space before the address dropped", u"<a href=\"  ftp://files.example.org/f\">"_s,
         u"<a href=\"tolm-link:ftp%3A%2F%2Ffiles%2Eexample%2Eorg%2Ff\">"_s},
        {"letters of any script stay", u"<a href=\"https://例え.jp/café\">"_s,
         u"<a href=\"tolm-link:https%3A%2F%2F例え%2Ejp%2Fcafé\">"_s},
        {"script and file links stay as written", u"<a href=\"javascript:alert(1)\"><a href=\"file:///etc/passwd\">"_s,
         u"<a href=\"javascript:alert(1)\"><a href=\"file:///etc/passwd\">"_s},
        {"relative links stay", u"<a href=\"page.html\">"_s, u"<a href=\"page.html\">"_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SafePreview::rewriteLinks(c.html), c.expected) << c.name;
}

TEST(SafePreviewLinks, DecodingGivesBackTheAddressAsWritten)
{
    const QString addresses[] = {
        u"https://example.com/a?b=c&d"_s,
        u"http://example.com/caf%C3%A9/x%20y"_s,
        u"https://例え.jp/café"_s,
        u"mailto:ann@example.org?subject=Hello"_s,
        u"ftp://files.example.org/f"_s,
    };
    for (const auto &address : addresses) {
        const QString rewritten = SafePreview::rewriteLinks(u"<a href=\""_s + address + u"\">"_s);
        const QString link = rewritten.section(u'"', 1, 1);
        ASSERT_TRUE(link.startsWith(u"tolm-link:"_s)) << rewritten.toStdString();
        const auto original = SafePreview::originalLink(QUrl(link));
        ASSERT_TRUE(original.has_value()) << address.toStdString();
        EXPECT_EQ(*original, QUrl(address)) << address.toStdString();
    }
    const QString relative = SafePreview::rewriteLinks(u"<a href=\"//example.com/x\">"_s).section(u'"', 1, 1);
    EXPECT_EQ(SafePreview::originalLink(QUrl(relative)), QUrl(u"https://example.com/x"_s));
}

TEST(SafePreviewLinks, DecodesOnlyToTheAllowedSchemes)
{
    const char *refused[] = {
        "tolm-link:javascript%3Aalert%281%29",
        "tolm-link:file%3A%2F%2F%2Fetc%2Fpasswd",
        "tolm-link:data%3Atext%2Fhtml%2C%3Cb%3Ex",
        "tolm-link:page%2Ehtml",    // no scheme at all
        "tolm-link:https%3A%2F%2F%FFx", // not UTF-8
        "tolm-link:",
        "https://example.com/",     // not a rewritten link
        "tolm-cid:1/x",
    };
    for (const char *address : refused)
        EXPECT_EQ(SafePreview::originalLink(QUrl(QString::fromUtf8(address))), std::nullopt) << address;
    EXPECT_EQ(SafePreview::originalLink(QUrl(u"TOLM-LINK:HTTPS%3A%2F%2Fexample%2Ecom"_s)),
              QUrl(u"https://example.com"_s));
}

TEST(SafePreviewRemoteContent, FindsNetworkReferences)
{
    struct Case {
        QString html;
        bool remote;
    };
    const Case cases[] = {
        {u"<img src=\"cid:logo\"><td background='cid:bg'>"_s, false},
        {u"<p>see https://example.com</p>"_s, false},
        {u"<td background=\"https://example.com/bg.png\">"_s, true},
        {u"<td background=\"//example.com/bg.png\">"_s, true},
        {u"<video POSTER = 'http://example.com/p.png'>"_s, true},
        {u"<img srcset=\"//example.com/a.png 2x\">"_s, true},
        {u"<a href=\"https://example.com\">"_s, true},
        {u"<div style=\"background: URL( 'http://example.com/a.png')\">"_s, true},
        {u"<style>@import url(//example.com/a.css);</style>"_s, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SafePreview::mentionsRemoteContent(c.html), c.remote) << c.html.toStdString();
}

} // namespace
} // namespace tolm
