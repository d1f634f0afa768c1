// The tokenizer reads markup as a browser does: where tags, attribute values,
// comments and scripts end, and what character references stand for.
#include "preview/html_tokenizer.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace tolm {
namespace {

using namespace Qt::StringLiterals;

// The tokens as one line: T"text" <name a="v"/> </name> C D.
QString tokens(const QString &html)
{
    HtmlTokenizer tokenizer(html);
    QStringList out;
    for (HtmlToken token = tokenizer.next(); token.kind != HtmlToken::Kind::End; token = tokenizer.next()) {
        switch (token.kind) {
        case HtmlToken::Kind::Text: out << u"T\""_s + token.text + u'"'; break;
        case HtmlToken::Kind::StartTag: {
            QString tag = u'<' + token.text;
            for (const HtmlAttribute &attribute : token.attributes)
                tag += u' ' + attribute.name + u"=\""_s + attribute.value + u'"';
            out << tag + (token.selfClosing ? u"/>"_s : u">"_s);
            break;
        }
        case HtmlToken::Kind::EndTag: out << u"</"_s + token.text + u'>'; break;
        case HtmlToken::Kind::Comment: out << u"C"_s; break;
        case HtmlToken::Kind::Doctype: out << u"D"_s; break;
        case HtmlToken::Kind::End: break;
        }
    }
    return out.join(u' ');
}

TEST(HtmlTokenizer, ReadsMarkupAsABrowserDoes)
{
    struct Case {
        const char *name;
        QString html;
        QString expected;
    };
    const Case cases[] = {
        {"names lower-cased, values of every quoting", u"<A HREF=x Title='y z' data-q=\"a>b\">t</A>"_s,
         u"<a href=\"x\" title=\"y z\" data-q=\"a>b\"> T\"t\" </a>"_s},
        {"the first of repeated attributes", u"<p a=1 A=2 a=3>"_s, u"<p a=\"1\">"_s},
        {"attributes without values and a self-closing slash", u"<br clear/><input disabled x= >"_s,
         u"<br clear=\"\"/> <input disabled=\"\" x=\"\">"_s},
        {"an attribute glued to the previous one", u"<img src=\"a\"onerror=b>"_s, u"<img src=\"a\" onerror=\"b\">"_s},
        {"end tags carry no attributes", u"</p class=x>"_s, u"</p>"_s},
        {"line ends read as line feeds", u"a\r\nb\rc"_s, u"T\"a\nb\nc\""_s},
        {"comments of every ending", u"<!--a-->b<!-->c<!--->d<!--x--!>e<!-- -- -->f"_s,
         u"C T\"b\" C T\"c\" C T\"d\" C T\"e\" C T\"f\""_s},
        {"a comment that never ends", u"<!-- <p>"_s, u"C"_s},
        {"bogus comments and doctypes", u"<?xml x?><!DOCTYPE html><![CDATA[x]]>y</>z</ 1>"_s,
         u"C D C T\"yz\" C"_s},
        {"a less-than sign that opens nothing", u"a < b <1 <"_s, u"T\"a < b <1 <\""_s},
        {"a tag cut off at the end", u"x<p title=\"y"_s, u"T\"x\""_s},
        {"raw text ends only at its own end tag", u"<style>a</b></stylex></style >b"_s,
         u"<style> T\"a</b></stylex>\" </style> T\"b\""_s},
        {"text with references in a title", u"<title>&lt;b&gt;</title>"_s, u"<title> T\"<b>\" </title>"_s},
        {"script data and its escapes",
         u"<script>a<!--<script>b</script>c</script>d-->e</script>f"_s,
         u"<script> T\"a<!--<script>b</script>c\" </script> T\"d-->e\" </script> T\"f\""_s},
        {"plaintext to the end", u"<plaintext></plaintext><p>"_s, u"<plaintext> T\"</plaintext><p>\""_s},
        {"noscript holds markup", u"<noscript><p>x</noscript>"_s, u"<noscript> <p> T\"x\" </noscript>"_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(tokens(c.html), c.expected) << c.name;
}

TEST(HtmlTokenizer, DecodesCharacterReferences)
{
    struct Case {
        QString html;
        QString expected;
    };
    const Case cases[] = {
        {u"&amp;&lt;&gt;&quot;&apos;"_s, u"T\"&<>\"'\""_s},
        {u"&amp &copy2 &notin; &notit;"_s, u"T\"& \u00A92 \u2209 \u00ACit;\""_s},
        {u"&#65;&#x42;&#X43;&#0068"_s, u"T\"ABCD\""_s},
        {u"&#128;&#x9F;&#x81;"_s, u"T\"\u20AC\u0178\u0081\""_s},
        {u"&#0;&#xD800;&#1114112;&#99999999999999999999;"_s, u"T\"\uFFFD\uFFFD\uFFFD\uFFFD\""_s},
        {u"&#x1F600;"_s, u"T\"\U0001F600\""_s},
        {u"&#; &#x; &; &unknown;"_s, u"T\"&#; &#x; &; &unknown;\""_s},
        {u"<a href=\"?a=1&amp;b=2&copy=3&copy;&lang=en\">"_s, u"<a href=\"?a=1&b=2&copy=3\u00A9&lang=en\">"_s},
        {u"<a href=?x&notin;y&not>"_s, u"<a href=\"?x\u2209y\u00AC\">"_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(tokens(c.html), c.expected) << c.html.toStdString();
}

} // namespace
} // namespace tolm
