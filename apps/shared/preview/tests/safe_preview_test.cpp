// The safe preview's page wrapper, sanitizer, link rewriting and decoding and
// remote-content check.
//
// Whatever goes in, the sanitized HTML may hold only allowed elements and
// attributes: the bypass cases below are read back with another parser
// (libxml2's HTML parser, which shares no code with ours) and every element
// and attribute it finds is checked against the allow-lists and against a
// list of what must never appear.
#include "preview/safe_preview.h"

#include <QStringList>
#include <QUrl>

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

// Readable failures.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.left(300).toStdString() << (text.size() > 300 ? "…" : "") << '"';
}

namespace tolm {
namespace {

using namespace Qt::StringLiterals;

QString sanitized(const QString &html, std::int64_t messageId = 42)
{
    auto result = SafePreview::sanitize(html, messageId);
    EXPECT_TRUE(result.has_value()) << html.left(200).toStdString();
    return result.value_or(u"<failed>"_s);
}

template <std::size_t N>
bool listed(const std::string_view (&names)[N], const std::string &name)
{
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

struct Found {
    std::vector<std::string> elements;
    std::vector<std::string> attributes; // "element.attribute=value"
};

void ignoreErrors(void *, const char *, ...) {}

// Every element and attribute of `html` as libxml2's HTML parser reads it.
Found readBack(const QString &html)
{
    xmlSetGenericErrorFunc(nullptr, ignoreErrors);
    const QByteArray bytes = (u"<body>"_s + html + u"</body>"_s).toUtf8();
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(
        htmlReadMemory(bytes.constData(), static_cast<int>(bytes.size()), nullptr, "UTF-8",
                       HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET |
                           HTML_PARSE_IGNORE_ENC | XML_PARSE_HUGE),
        &xmlFreeDoc);
    Found found;
    if (!doc)
        return found;
    std::vector<xmlNode *> stack{xmlDocGetRootElement(doc.get())};
    while (!stack.empty()) {
        xmlNode *node = stack.back();
        stack.pop_back();
        for (; node != nullptr; node = node->next) {
            if (node->type != XML_ELEMENT_NODE)
                continue;
            const std::string name = reinterpret_cast<const char *>(node->name);
            found.elements.push_back(name);
            for (xmlAttr *attribute = node->properties; attribute != nullptr; attribute = attribute->next) {
                xmlChar *value = xmlNodeGetContent(reinterpret_cast<xmlNode *>(attribute));
                found.attributes.push_back(name + "." + reinterpret_cast<const char *>(attribute->name) + "=" +
                                           (value ? reinterpret_cast<const char *>(value) : ""));
                xmlFree(value);
            }
            if (node->children != nullptr)
                stack.push_back(node->children);
        }
    }
    return found;
}

// What must never reach the page, whatever the allow-lists say.
constexpr const char *forbiddenElements[] = {
    "script", "iframe", "frame",  "frameset", "object", "embed",    "applet",   "form",   "input", "button",
    "select", "textarea", "link", "meta",     "base",   "noscript", "template", "portal", "svg",   "math",
    "video",  "audio",  "source", "image",    "use",    "isindex",  "keygen",   "param"};

void expectOnlyAllowedMarkup(const QString &html, const char *label)
{
    const QString out = sanitized(html);
    const Found found = readBack(out);
    for (const std::string &element : found.elements) {
        if (element == "html" || element == "body")
            continue; // the reader's own frame
        EXPECT_TRUE(listed(SafePreview::allowedElements, element)) << label << ": element " << element;
        EXPECT_EQ(std::find(std::begin(forbiddenElements), std::end(forbiddenElements), element),
                  std::end(forbiddenElements))
            << label << ": element " << element;
    }
    for (const std::string &attribute : found.attributes) {
        const std::string element = attribute.substr(0, attribute.find('.'));
        if (element == "body" && attribute == "body.")
            continue;
        const std::string rest = attribute.substr(attribute.find('.') + 1);
        const std::string name = rest.substr(0, rest.find('='));
        const std::string value = rest.substr(rest.find('=') + 1);
        EXPECT_TRUE(listed(SafePreview::allowedAttributes, name)) << label << ": attribute " << attribute;
        EXPECT_FALSE(name.rfind("on", 0) == 0) << label << ": event handler " << attribute;
        if (name == "src" || name == "background") {
            QString lower = QString::fromStdString(value).toLower();
            lower.remove(u' ');
            EXPECT_FALSE(lower.startsWith(u"javascript:"_s)) << label << ": " << attribute;
        }
    }
    // Between the tags only text: nothing in it reads as markup.
    EXPECT_FALSE(out.contains(u"<!"_s)) << label << ": " << out.toStdString();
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
        {"the end of a script is where a browser sees it", u"<script>if (a</b) x = '</scr' + 'ipt>';</script>c"_s,
         u"c"_s},
        {"a script inside an escaped script comment", u"<script><!--<script>x</script>y</script>z-->no</script>c"_s,
         u"z--&gt;noc"_s},
        {"the nearest closing tag ends the element", u"<iframe src=\"http://x\">a</iframe>kept<iframe>b</iframe>"_s,
         u"kept"_s},
        {"each element removed with its content",
         u"1<noscript>n</noscript>2<object data=x>o<object>inner</object>o</object>3<applet>a</applet>4"
         u"<template>t</template>5<frameset><frame src=x></frameset>6<title>t</title>7<video>fallback</video>8"_s,
         u"12345678"_s},
        {"tags removed, content kept",
         u"<form action=\"http://x\"><input name=a value=b>text<button>Go</button><select><option>o</select>"
         u"<textarea>t<b>x</b></textarea></form>"_s,
         u"textGoot&lt;b&gt;x&lt;/b&gt;"_s},
        {"document frame and head tags",
         u"<!DOCTYPE html><html><head><meta http-equiv=\"refresh\" content=\"0;url=http://x/\">"
         u"<link rel=stylesheet href=\"http://x/a.css\"><base href=\"http://x/\"></head><body onload=x>hi</body></html>"_s,
         u"hi"_s},
        {"embed and portal tags", u"<embed src=\"http://x/a.swf\"><portal src=\"http://x\">p</portal>"_s, u"p"_s},
        {"a longer name is not the element", u"<scripted>kept</scripted><formula>f</formula>"_s, u"keptf"_s},
        {"event handlers and unknown attributes go, presentation stays",
         u"<p style=\"color:red\" onclick=\"x()\" data-x=1 align=center>t</p>"_s,
         u"<p style=\"color:red\" align=\"center\">t</p>"_s},
        {"comments go", u"a<!-- <script>x</script> -->b<!--->c<!-- a --!>d"_s, u"abcd"_s},
        {"SVG goes, HTML after it stays", u"<svg><circle r=1/><text>s</text></svg><svg><p>para"_s, u"<p>para"_s},
        {"a self-closed SVG is empty", u"<svg/>after"_s, u"after"_s},
        {"text is written escaped", u"1 < 2 & 3 > 2"_s, u"1 &lt; 2 &amp; 3 &gt; 2"_s},
        {"a stray less-than sign stays text", u"<<p>x"_s, u"&lt;<p>x"_s},
        {"the first of two attributes of one name stands", u"<img src=\"cid:a\" src=\"x\">"_s,
         u"<img src=\"tolm-cid:42/a\">"_s},
        {"a line-break end tag is a line break", u"a</br>b"_s, u"a<br>b"_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(sanitized(c.html), c.expected) << c.name;
}

TEST(SafePreviewSanitize, NothingRemovedFormsAgainAndNothingHiddenGetsThrough)
{
    struct Case {
        const char *name;
        QString html;
    };
    QString layered;
    for (int i = 0; i < 50; ++i)
        layered += u"<fo"_s;
    layered += u"<meta>"_s;
    for (int i = 0; i < 50; ++i)
        layered += u"rm>"_s;
    const Case cases[] = {
        {"tags split by four removable tags",
         u"<li<li<li<li<meta>nk>nk>nk>nk rel=preconnect href=\"http://127.0.0.1:9/\">"
         u"<me<me<me<me<meta>ta>ta>ta>ta http-equiv=refresh content=\"0;url=http://127.0.0.1:9/\">"
         u"<ba<ba<ba<ba<meta>se>se>se>se href=\"http://127.0.0.1:9/\">"
         u"<if<if<if<if<meta>rame>rame>rame>rame src=\"http://127.0.0.1:9/\">"
         u"<em<em<em<em<meta>bed>bed>bed>bed src=\"http://127.0.0.1:9/\">"
         u"<fo<fo<fo<fo<meta>rm>rm>rm>rm action=\"http://127.0.0.1:9/\"><in<in<in<in<meta>put>put>put>put type=submit>"
         u"<scr<scr<scr<scr<meta>ipt>ipt>ipt>ipt>alert(1)</script>"_s},
        {"fifty layers", layered},
        {"entities that spell tags", u"&lt;script&gt;alert(1)&lt;/script&gt;&#60;iframe src=x&#62;"_s},
        {"a tag inside an attribute value", u"<p title=\"<script>alert(1)</script>\">x</p><a title='</p><img src=x onerror=y>'>"_s},
        {"a closing tag inside an attribute of a removed element",
         u"<noscript><p title=\"</noscript><img src=x onerror=alert(1)>\"></noscript>"_s},
        {"script split by a NUL and by a slash", u"<scr\u0000ipt>x</script><script/src=//x>y</script>"_s},
        {"an unclosed comment hides the rest", u"<!-- <img src=x onerror=alert(1)>"_s},
        {"a comment ended early", u"<!--><img src=x onerror=alert(1)>-->"_s},
        {"CDATA in HTML", u"<![CDATA[<img src=x onerror=alert(1)>]]>"_s},
        {"SVG style with markup", u"<svg><style><img src=x onerror=alert(1)></style></svg>"_s},
        {"MathML namespace confusion",
         u"<math><mtext><table><mglyph><style><img src=x onerror=alert(1)></style></mglyph></table></mtext></math>"_s},
        {"an unclosed style", u"<style>p{}</style ><style><img src=x onerror=alert(1)>"_s},
        {"a style that tries to close itself", u"<style>a{content:\"</style><script>alert(1)</script>\"}</style>"_s},
        {"event handlers in every spelling", u"<img src=cid:a ONERROR=x onload =y on\u0000error=z>"_s},
        {"script URLs in image sources", u"<img src=\"java&#x09;script:alert(1)\"><img src=\"&#106;avascript:x\">"_s},
        {"a tag without a closing bracket at the end", u"<p>x<img src=x onerror=alert(1)"_s},
        {"attributes glued together", u"<img/src=\"x\"/onerror=alert(1)><a\"onclick=x\">"_s},
        {"a doctype and a processing instruction", u"<!DOCTYPE html [<!ENTITY x \"<script>\">]><?xml x?><p>x</p>"_s},
        {"plaintext", u"<plaintext><script>alert(1)</script><img src=x onerror=y>"_s},
        {"xmp and textarea", u"<xmp><script>alert(1)</script></xmp><textarea><img onerror=x></textarea>"_s},
        {"forms and their parts", u"<form><button formaction=\"http://x\">b</button><input type=image src=x></form>"_s},
        {"image maps and pictures", u"<map><area href=x></map><picture><source srcset=x><img src=cid:a></picture>"_s},
    };
    for (const auto &c : cases)
        expectOnlyAllowedMarkup(c.html, c.name);
    // The layered tags are gone, not formed again.
    EXPECT_FALSE(sanitized(layered).contains(u"<form"_s));
}

TEST(SafePreviewSanitize, KeepsTheStructureOfListsAndTables)
{
    const QString shapes[] = {
        u"<ul><li>one</li><li>two</li></ul>"_s,
        u"<ol><li>first</li></ol>"_s,
        u"<dl><dt>term</dt><dd>meaning</dd></dl>"_s,
        u"<table><thead><tr><th>h</th></tr></thead><tbody><tr><td>d</td></tr></tbody></table>"_s,
    };
    for (const QString &html : shapes)
        EXPECT_EQ(sanitized(html), html);
}

TEST(SafePreviewSanitize, DecodesCharacterReferencesOnce)
{
    struct Case {
        const char *name;
        QString html;
        QString expected;
    };
    const Case cases[] = {
        {"escaped tags stay text", u"&lt;b&gt;x&lt;/b&gt;"_s, u"&lt;b&gt;x&lt;/b&gt;"_s},
        {"a double escape stays a single one", u"&amp;lt;script&amp;gt;"_s, u"&amp;lt;script&amp;gt;"_s},
        {"numeric, hexadecimal, legacy and windows-1252 forms", u"&#60;&#x3E;&copy &eacute;&#150;&#x110000;&#0;"_s,
         u"&lt;&gt;\u00A9 \u00E9\u2013\uFFFD\uFFFD"_s},
        {"two code points from one name", u"&NotEqualTilde;"_s, u"\u2242\u0338"_s},
        {"an unknown name stays as written", u"&nosuchthing; &"_s, u"&amp;nosuchthing; &amp;"_s},
        {"values are decoded once too", u"<p title=\"&amp;amp; &quot;q&quot;\">"_s,
         u"<p title=\"&amp;amp; &quot;q&quot;\">"_s},
        {"a legacy name before '=' in a value stays as written", u"<p title=\"a&copy=2&copy;\">"_s,
         u"<p title=\"a&amp;copy=2\u00A9\">"_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(sanitized(c.html), c.expected) << c.name;
}

TEST(SafePreviewSanitize, KeepsStyleSheetsWithoutLettingThemEndTheirElement)
{
    EXPECT_EQ(sanitized(u"<style media=screen type=text/css>p { color: red }</style><p>x</p>"_s),
              u"<style media=\"screen\" type=\"text/css\">p { color: red }</style><p>x</p>"_s);
    EXPECT_EQ(sanitized(u"<style>a:after{content:\"<b>\"}</style>"_s),
              u"<style>a:after{content:\"\\3C b>\"}</style>"_s);
    EXPECT_EQ(sanitized(u"<style>p{}"_s), u"<style>p{}</style>"_s) << "an unclosed sheet is closed";
    EXPECT_EQ(sanitized(u"</style>x"_s), u"x"_s) << "a stray end tag";
    EXPECT_EQ(sanitized(u"<style>td{background:url( \"CID:bg\")}</style>"_s),
              u"<style>td{background:url( \"tolm-cid:42/bg\")}</style>"_s);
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
         u"<td background=\"tolm-cid:42/part1\">"_s},
        {"blanks before the reference", u"<img src = \" cid:part1\">"_s, u"<img src=\"tolm-cid:42/part1\">"_s},
        {"style url", u"<div style=\"background:url( 'cid:part1')\">"_s,
         u"<div style=\"background:url( 'tolm-cid:42/part1')\">"_s},
        {"unquoted, written with a reference", u"<img src=c&#105;d:a%20b>"_s, u"<img src=\"tolm-cid:42/a%20b\">"_s},
        {"text that only mentions cid stays", u"<p>cid:part1</p>"_s, u"<p>cid:part1</p>"_s},
        {"other sources stay as written", u"<img src=\"https://example.com/a.png\">"_s,
         u"<img src=\"https://example.com/a.png\">"_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(sanitized(c.html), c.expected) << c.name;
    EXPECT_EQ(sanitized(u"<img src=\"cid:x\">"_s, 7), u"<img src=\"tolm-cid:7/x\">"_s);
}

TEST(SafePreviewSanitize, TakesAnyTextAndRefusesOnlyWhatIsTooLong)
{
    // A lone surrogate or a NUL is no reason to give up on a message.
    QString odd = u"<p>a"_s;
    odd += QChar(0xD800);
    odd += u"\u0000b</p>"_s;
    ASSERT_TRUE(SafePreview::sanitize(odd, 1).has_value());
    EXPECT_TRUE(SafePreview::sanitize(odd, 1)->startsWith(u"<p>a"_s));
    const QString tooLong(SafePreview::maximumHtmlLength + 1, u'x');
    EXPECT_EQ(SafePreview::sanitize(tooLong, 1), std::nullopt);
    EXPECT_EQ(SafePreview::document(tooLong, 1), std::nullopt);
}

TEST(SafePreviewSanitize, HandlesLargePathologicalBodies)
{
    // The shapes that took a backtracking pattern quadratic time or overflowed
    // its stack; the benchmark times them, this checks what comes out.
    const QString blanks(4 * 1024 * 1024, u' ');
    EXPECT_EQ(sanitized(u"<a href="_s + blanks + u"https://example.com/>x</a>"_s),
              u"<a href=\"tolm-link:https%3A%2F%2Fexample%2Ecom%2F\">x</a>"_s);
    EXPECT_EQ(sanitized(u"<img src="_s + blanks + u"cid:a>"_s), u"<img src=\"tolm-cid:42/a\">"_s);
    const QString body = u"<p>"_s + QString(2 * 1024 * 1024, u'x');
    EXPECT_EQ(sanitized(body + u"<script>"_s + body), body);
    // Nested no deeper than the page may nest.
    EXPECT_EQ(sanitized(u"<div><b>"_s.repeated(100000) + u"end"_s),
              u"<div><b>"_s.repeated(SafePreview::maximumNestingDepth / 2) + u"end"_s);
    QString attributes = u"<p "_s;
    for (int i = 0; i < 100000; ++i)
        attributes += u"a%1=1 "_s.arg(i);
    EXPECT_EQ(sanitized(attributes + u">x"_s), u"<p>x"_s);
}

TEST(SafePreviewSanitize, NestsNoDeeperThanItsLimitAndKeepsWhatIsDeeper)
{
    const int limit = SafePreview::maximumNestingDepth;
    const auto nested = [](const QString &open, const QString &inside, const QString &close, int depth) {
        return open.repeated(depth) + inside + close.repeated(depth);
    };
    struct Case {
        const char *what;
        QString html;
        QString sanitized;
    };
    const Case cases[] = {
        {"100,000 levels keep their last line", nested(u"<div>"_s, u"the last line"_s, u"</div>"_s, 100000),
         nested(u"<div>"_s, u"the last line"_s, u"</div>"_s, limit)},
        {"what follows a deep nest nests again",
         nested(u"<div>"_s, u"deep"_s, u"</div>"_s, limit + 50) + u"<p><b>after</b></p>"_s,
         nested(u"<div>"_s, u"deep"_s, u"</div>"_s, limit) + u"<p><b>after</b></p>"_s},
        {"an element left out takes its end tag along",
         nested(u"<div>"_s, u"<b>x</b><i>y</i>"_s, u"</div>"_s, limit),
         nested(u"<div>"_s, u"xy"_s, u"</div>"_s, limit)},
        {"the end tag of an outer element closes what it holds",
         u"<div><b><i>x</div>"_s + nested(u"<span>"_s, u"z"_s, u"</span>"_s, limit - 1),
         u"<div><b><i>x</div>"_s + nested(u"<span>"_s, u"z"_s, u"</span>"_s, limit - 1)},
        // Elements that the next of their kind closes are siblings.
        {"unclosed list items", u"<ol>"_s + u"<li>item"_s.repeated(3 * limit) + u"</ol>"_s,
         u"<ol>"_s + u"<li>item"_s.repeated(3 * limit) + u"</ol>"_s},
        {"unclosed paragraphs", u"<p>line"_s.repeated(3 * limit), u"<p>line"_s.repeated(3 * limit)},
        {"unclosed rows and cells", u"<table>"_s + u"<tr><td>a<td><b>b</b>"_s.repeated(3 * limit) + u"</table>"_s,
         u"<table>"_s + u"<tr><td>a<td><b>b</b>"_s.repeated(3 * limit) + u"</table>"_s},
        // Up to the limit; the deeper items follow as siblings of the last.
        {"a list inside a list item nests",
         nested(u"<ol><li>"_s, u"x"_s, u""_s, limit),
         u"<ol><li>"_s.repeated(limit / 2) + u"<li>"_s.repeated(limit / 2) + u"x"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(sanitized(c.html), c.sanitized) << c.what;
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

TEST(SafePreviewText, ReadsAPageAsItsLinesAndParagraphs)
{
    struct Case {
        const char *what;
        QString html;
        QString text;
    };
    const Case cases[] = {
        {"blanks and line ends inside a paragraph are one space",
         u"<p>  News\n  of the\tweek </p><p>Second</p>"_s, u"News of the week\n\nSecond"_s},
        {"line breaks break where they stand, one line each",
         u"one<br>two<br><br>three"_s, u"one\ntwo\n\nthree"_s},
        {"table cells are apart, rows on their own lines",
         u"<table><tr><td>a</td><td>b</td></tr><tr><td>c</td><td>d</td></tr></table>after"_s,
         u"a b\nc d\nafter"_s},
        {"list items and headings",
         u"<h1>Title</h1><ul><li>x</li><li>y</li></ul>"_s, u"Title\n\nx\ny"_s},
        {"inline elements do not break the line; references decoded once",
         u"<b>bold</b> and <a href=\"https://example.com/\">a&amp;lt;link</a>."_s, u"bold and a&lt;link."_s},
        {"preformatted text keeps its blanks", u"<pre>a  b\n c</pre>d"_s, u"a  b\n c\nd"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SafePreview::readableText(*SafePreview::sanitize(c.html, 1)), c.text) << c.what;

    // A whole page: the head's style sheet and the message's own are not text.
    const auto page = SafePreview::document(u"<style>p{color:red}</style><p>Hello</p><script>no</script>"_s, 1);
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(SafePreview::readableText(*page), u"Hello"_s);
}

TEST(SafePreviewLinks, RewritesWebAndMailLinks)
{
    struct Case {
        const char *name;
        QString html;
        QString expected;
    };
    const Case cases[] = {
        {"https with query", u"<a href=\"https://example.com/a?b=c&amp;d\">x</a>"_s,
         u"<a href=\"tolm-link:https%3A%2F%2Fexample%2Ecom%2Fa%3Fb%3Dc%26d\">x</a>"_s},
        {"scheme-relative, unquoted, capitals", u"<a HREF=//example.com/x>x</a>"_s,
         u"<a href=\"tolm-link:%2F%2Fexample%2Ecom%2Fx\">x</a>"_s},
        {"mail, apostrophes", u"<a href='mailto:ann@example.org'>"_s,
         u"<a href=\"tolm-link:mailto%3Aann%40example%2Eorg\">"_s},
        {"ftp, blanks around the address dropped", u"<a href=\"  ftp://files.example.org/f \">"_s,
         u"<a href=\"tolm-link:ftp%3A%2F%2Ffiles%2Eexample%2Eorg%2Ff\">"_s},
        {"letters of any script stay", u"<a href=\"https://例え.jp/café\">"_s,
         u"<a href=\"tolm-link:https%3A%2F%2F例え%2Ejp%2Fcafé\">"_s},
        {"a scheme written with references", u"<a href=\"&#104;ttps://example.com/\">"_s,
         u"<a href=\"tolm-link:https%3A%2F%2Fexample%2Ecom%2F\">"_s},
        {"a tab inside the scheme, as a browser drops it", u"<a href=\"ht&#9;tps://example.com/\">"_s,
         u"<a href=\"tolm-link:https%3A%2F%2Fexample%2Ecom%2F\">"_s},
        {"script and file links stay as written", u"<a href=\"javascript:alert(1)\"><a href=\"file:///etc/passwd\">"_s,
         u"<a href=\"javascript:alert(1)\"><a href=\"file:///etc/passwd\">"_s},
        {"relative links stay", u"<a href=\"page.html\">"_s, u"<a href=\"page.html\">"_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(sanitized(c.html), c.expected) << c.name;
}

TEST(SafePreviewLinks, DecodingGivesBackTheAddressTheMessageMeant)
{
    struct Case {
        QString written; // as the message's HTML has it
        QString meant;
    };
    const Case cases[] = {
        {u"https://example.com/a?b=c&d"_s, u"https://example.com/a?b=c&d"_s},
        {u"https://example.com/news?a=1&amp;b=2"_s, u"https://example.com/news?a=1&b=2"_s},
        {u"&#104;ttp://example.com/x"_s, u"http://example.com/x"_s},
        {u"http://example.com/caf%C3%A9/x%20y"_s, u"http://example.com/caf%C3%A9/x%20y"_s},
        {u"https://例え.jp/café"_s, u"https://例え.jp/café"_s},
        {u"mailto:ann@example.org?subject=Hello"_s, u"mailto:ann@example.org?subject=Hello"_s},
        {u"ftp://files.example.org/f"_s, u"ftp://files.example.org/f"_s},
        {u"//example.com/x"_s, u"https://example.com/x"_s},
    };
    for (const auto &c : cases) {
        const QString page = sanitized(u"<a href=\""_s + c.written + u"\">"_s);
        const QString link = page.section(u'"', 1, 1);
        ASSERT_TRUE(link.startsWith(u"tolm-link:"_s)) << page.toStdString();
        const auto original = SafePreview::originalLink(QUrl(link));
        ASSERT_TRUE(original.has_value()) << c.written.toStdString();
        EXPECT_EQ(*original, QUrl(c.meant)) << c.written.toStdString();
    }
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
    const QString blanks(1024 * 1024, u' ');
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
        {u"<a href="_s + blanks + u"x>"_s, false},
        {u"<a href="_s + blanks + u"//example.com>"_s, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SafePreview::mentionsRemoteContent(c.html), c.remote) << c.html.left(80).toStdString();
}

} // namespace
} // namespace tolm
