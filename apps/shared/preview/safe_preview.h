// The safe message preview: turns a message's untrusted HTML into a page that
// loads nothing from the network, runs no script and navigates nowhere.
//
// The page rests on independent layers, each of which alone keeps the
// network silent: the content-security policy written into the page, the
// sanitizer here, and in the web engine (TolmPreview) a request interceptor
// that lets only the page and the inline-image scheme through, settings with
// JavaScript, plugins and prefetching off, and a navigation policy that
// cancels everything but the page itself.
//
// The sanitizer reads the HTML with the HTML standard's tokenizer
// (HtmlTokenizer) and writes a new page from what it read: only the
// elements and attributes of the allow-lists below, every text and
// attribute value escaped again, so nothing it left out can form again
// from the pieces around it, and every character reference is decoded once,
// before the rules below look at a value. Elements outside the allow-list
// lose their tags and keep their content, except those of
// droppedWithContent, which go with everything inside them. Comments,
// doctypes and processing instructions go. Images of the message stay
// visible: "cid:" references in src, background and CSS url() become
// "tolm-cid:<message id>/<content id>" addresses (InlineImages). Links to
// http, https, mailto, ftp and "//" addresses become "tolm-link:" addresses
// that the navigation policy decodes with originalLink and hands to the
// window instead of following; other links stay as written (their clicks are
// cancelled). Style sheets stay, with "<" written as a CSS escape so that a
// sheet cannot end its element. Elements nest at most maximumNestingDepth
// deep: the tags of deeper ones (and their end tags) are left out and their
// content stays where it is, so that a message nested 100,000 levels deep,
// which a web engine takes minutes over, shows its text.
//
// The work is linear in the size of the HTML. Pure functions; any thread.
// A message body belongs on a worker thread all the same.
#pragma once

#include <QString>
#include <QStringView>
#include <QUrl>

#include <cstdint>
#include <optional>
#include <string_view>

namespace tolm {

class SafePreview {
public:
    SafePreview() = delete;

    static constexpr std::string_view contentSecurityPolicy =
        "default-src 'none'; img-src data: tolm-cid:; style-src 'unsafe-inline' data:; font-src data:; "
        "media-src 'none'; object-src 'none'; frame-src 'none'; child-src 'none'; form-action 'none'; "
        "base-uri 'none'; connect-src 'none'";

    // The scheme of rewritten links.
    static constexpr std::string_view linkScheme = "tolm-link";

    // The elements a sanitized page may hold.
    static constexpr std::string_view allowedElements[] = {
        "a",      "abbr",    "acronym", "address",    "article", "aside",  "b",       "bdi",     "bdo",
        "big",    "blockquote", "br",   "caption",    "center",  "cite",   "code",    "col",     "colgroup",
        "dd",     "del",     "details", "dfn",        "div",     "dl",     "dt",      "em",      "figcaption",
        "figure", "font",    "footer",  "h1",         "h2",      "h3",     "h4",      "h5",      "h6",
        "header", "hr",      "i",       "img",        "ins",     "kbd",    "li",      "main",    "mark",
        "nav",    "ol",      "p",       "pre",        "q",       "rp",     "rt",      "ruby",    "s",
        "samp",   "section", "small",   "span",       "strike",  "strong", "style",   "sub",     "summary",
        "sup",    "table",   "tbody",   "td",         "tfoot",   "th",     "thead",   "tr",      "tt",
        "u",      "ul"};
    // The allowed elements without content or end tag.
    static constexpr std::string_view voidElements[] = {"br", "col", "hr", "img"};

    // The attributes an allowed element may keep (any of them on any element).
    static constexpr std::string_view allowedAttributes[] = {
        "abbr",    "align",   "alt",    "axis",     "background", "bgcolor", "border",  "cellpadding", "cellspacing",
        "class",   "clear",   "color",  "colspan",  "datetime",   "dir",     "face",    "frame",       "headers",
        "height",  "href",    "hspace", "id",       "lang",       "media",   "name",    "noshade",     "nowrap",
        "open",    "reversed", "rowspan", "rules",  "scope",      "size",    "span",    "src",         "start",
        "style",   "summary", "title",  "type",     "valign",     "value",   "vspace",  "width"};

    // Elements that go together with everything inside them, up to their
    // end tag (nested ones counted) or the end of the HTML: scripts and what
    // only a script, a plugin or a frame would show, the page's title, the
    // fallback content of media, and SVG and MathML (which, as in a
    // browser, also end where an HTML element such as "p" or "div" starts).
    static constexpr std::string_view droppedWithContent[] = {
        "script", "noscript", "iframe", "frameset", "object", "applet", "template",
        "title",  "noembed",  "noframes", "video",  "audio",  "svg",    "math"};

    // The only schemes a decoded link may have.
    static constexpr std::string_view allowedLinkSchemes[] = {"http", "https", "mailto", "ftp"};

    // How deep the sanitized page's elements nest, at most. Elements that a
    // browser closes by starting another (a "p", "li", "td" or "tr" after
    // one of its kind) do not add to the depth.
    static constexpr int maximumNestingDepth = 256;

    // The longest HTML the sanitizer takes (UTF-16 code units): twice what
    // the engine hands to the preview. Longer HTML is refused.
    static constexpr qsizetype maximumHtmlLength = 8 * 1024 * 1024;

    // The largest page (UTF-8 bytes) shown as a page while assistive
    // technology reads the window. The web engine then builds the whole
    // page's accessibility tree and hands it to the window on the GUI
    // thread: a page of 300 KB stops the window for a few milliseconds, one
    // of 480 KB for more than half a second, one of 4.8 MB for seconds and
    // keeps more than a gigabyte. A larger page is shown as its text
    // instead, unless the user asks for the page.
    static constexpr qsizetype largestPageForAssistiveTechnology = 256 * 1024;

    // Whether a page of `pageBytes` is shown as its text.
    static constexpr bool showsAsText(qsizetype pageBytes, bool assistiveTechnology)
    {
        return assistiveTechnology && pageBytes > largestPageForAssistiveTechnology;
    }

    // The text a reader sees of a sanitized page (document or sanitize):
    // its texts with runs of blanks as one space, a line break at every
    // block and line break, a blank line after paragraphs and headings, a
    // space between table cells; style sheets left out.
    static QString readableText(const QString &page);

    // The whole page for a message's HTML: the policy, prefetch and referrer
    // settings and a light style in the head, the sanitized HTML as the body.
    // Nothing when the HTML was refused.
    static std::optional<QString> document(const QString &html, std::int64_t messageId);

    // The sanitized HTML (see above). Nothing when it is longer than
    // maximumHtmlLength.
    static std::optional<QString> sanitize(const QString &html, std::int64_t messageId);

    // The value of an href as the sanitized page writes it: a link to http,
    // https, mailto, ftp or "//" (after the blanks and controls a browser
    // strips from an address) becomes "tolm-link:" and the address
    // percent-encoded, every character but letters and digits; any other
    // value stays as it is.
    static QString rewrittenLink(QStringView href);

    // The original target of a "tolm-link:" address, when it decodes to one of
    // the allowed link schemes; "//" addresses are taken as https.
    static std::optional<QUrl> originalLink(const QUrl &url);

    // Whether the HTML refers to content on the network (src, href,
    // background, poster or srcset, or a CSS url(), holding a "//" address).
    static bool mentionsRemoteContent(const QString &html);
};

} // namespace tolm
