// The safe message preview: page wrapper, sanitizer, link rewriting and
// decoding, remote-content check.
#include "preview/safe_preview.h"

#include "preview/html_tokenizer.h"
#include "preview/url_text.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <vector>

namespace tolm {

namespace {

QString text(std::string_view view)
{
    return QString::fromUtf8(view.data(), static_cast<qsizetype>(view.size()));
}

enum class ElementRule { Unwrapped, Allowed, Void, Dropped };

template <std::size_t N>
void addNames(QHash<QString, ElementRule> &rules, const std::string_view (&names)[N], ElementRule rule)
{
    for (const auto name : names)
        rules.insert(text(name), rule);
}

ElementRule elementRule(const QString &name)
{
    static const QHash<QString, ElementRule> rules = [] {
        QHash<QString, ElementRule> built;
        addNames(built, SafePreview::allowedElements, ElementRule::Allowed);
        addNames(built, SafePreview::voidElements, ElementRule::Void);
        addNames(built, SafePreview::droppedWithContent, ElementRule::Dropped);
        return built;
    }();
    return rules.value(name, ElementRule::Unwrapped);
}

bool attributeAllowed(const QString &name)
{
    static const QHash<QString, bool> allowed = [] {
        QHash<QString, bool> built;
        for (const auto name : SafePreview::allowedAttributes)
            built.insert(text(name), true);
        return built;
    }();
    return allowed.contains(name);
}

// HTML elements whose start tag ends SVG or MathML content in a browser.
bool leavesForeignContent(const HtmlToken &tag)
{
    static const QHash<QString, bool> names = [] {
        QHash<QString, bool> built;
        for (const char *name :
             {"b",  "big", "blockquote", "body", "br", "center", "code",    "dd",   "div",   "dl",     "dt",  "em",
              "embed", "h1", "h2", "h3", "h4", "h5", "h6", "head", "hr", "i", "img", "li", "listing", "menu", "meta",
              "nobr", "ol", "p", "pre", "ruby", "s", "small", "span", "strong", "strike", "sub", "sup", "table",
              "tt", "u", "ul", "var"})
            built.insert(QString::fromLatin1(name), true);
        return built;
    }();
    if (names.contains(tag.text))
        return true;
    if (tag.text != u"font")
        return false;
    return std::any_of(tag.attributes.begin(), tag.attributes.end(), [](const HtmlAttribute &a) {
        return a.name == u"color" || a.name == u"face" || a.name == u"size";
    });
}

void appendEscapedText(QString &out, QStringView value)
{
    for (const QChar c : value) {
        switch (c.unicode()) {
        case u'&': out += u"&amp;"; break;
        case u'<': out += u"&lt;"; break;
        case u'>': out += u"&gt;"; break;
        case 0: out += QChar(0xFFFD); break;
        default: out += c;
        }
    }
}

void appendEscapedAttribute(QString &out, QStringView value)
{
    for (const QChar c : value) {
        switch (c.unicode()) {
        case u'&': out += u"&amp;"; break;
        case u'"': out += u"&quot;"; break;
        case u'<': out += u"&lt;"; break;
        case u'>': out += u"&gt;"; break;
        case 0: out += QChar(0xFFFD); break;
        default: out += c;
        }
    }
}

bool isCssSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

bool startsWithNoCase(QStringView text, qsizetype at, QLatin1StringView prefix)
{
    return text.size() - at >= prefix.size() && text.mid(at, prefix.size()).compare(prefix, Qt::CaseInsensitive) == 0;
}

QString inlineImagePrefix(std::int64_t messageId)
{
    return QStringLiteral("tolm-cid:%1/").arg(messageId);
}

// CSS with every url( [blanks] [quote] [blanks] cid: pointed at the message's
// inline images. One pass: each url( is looked at once.
QString cssWithInlineImages(QStringView css, std::int64_t messageId)
{
    static const QLatin1StringView url("url(");
    QString out;
    qsizetype copied = 0;
    qsizetype from = 0;
    while (true) {
        const qsizetype found = css.indexOf(url, from, Qt::CaseInsensitive);
        if (found < 0)
            break;
        qsizetype i = found + url.size();
        while (i < css.size() && isCssSpace(css[i]))
            ++i;
        if (i < css.size() && (css[i] == u'"' || css[i] == u'\''))
            ++i;
        while (i < css.size() && isCssSpace(css[i]))
            ++i;
        if (startsWithNoCase(css, i, QLatin1StringView("cid:"))) {
            out += css.mid(copied, i - copied);
            out += inlineImagePrefix(messageId);
            copied = i + 4;
        }
        from = i;
    }
    if (copied == 0)
        return css.toString();
    out += css.mid(copied);
    return out;
}

// A src or background value: a "cid:" reference pointed at the message's
// inline images; a script address dropped; anything else as it is.
QString imageSource(QStringView value, std::int64_t messageId)
{
    qsizetype i = 0;
    while (i < value.size() && value[i].unicode() <= 0x20)
        ++i;
    if (startsWithNoCase(value, i, QLatin1StringView("cid:"))) {
        QString source = inlineImagePrefix(messageId);
        source += value.mid(i + 4);
        return source;
    }
    QString scheme;
    for (const QChar c : value.mid(i)) {
        if (c == u':')
            break;
        if (c != u'\t' && c != u'\n' && c != u'\r')
            scheme += c.toLower();
    }
    if (scheme == u"javascript" || scheme == u"vbscript")
        return {};
    return value.toString();
}

// The style sheet of a style element: no "<" left, so that nothing in it can
// close the element; a CSS escape stands in for it.
QString styleSheet(QStringView css, std::int64_t messageId)
{
    QString sheet = cssWithInlineImages(css, messageId);
    sheet.replace(u'<', QLatin1StringView("\\3C "));
    sheet.replace(QChar(0), QChar(0xFFFD));
    return sheet;
}

void appendStartTag(QString &out, const HtmlToken &tag, std::int64_t messageId)
{
    out += u'<';
    out += tag.text;
    for (const HtmlAttribute &attribute : tag.attributes) {
        if (!attributeAllowed(attribute.name))
            continue;
        QString value;
        if (attribute.name == u"href")
            value = SafePreview::rewrittenLink(attribute.value);
        else if (attribute.name == u"src" || attribute.name == u"background")
            value = imageSource(attribute.value, messageId);
        else if (attribute.name == u"style")
            value = cssWithInlineImages(attribute.value, messageId);
        else
            value = attribute.value;
        out += u' ';
        out += attribute.name;
        out += u"=\"";
        appendEscapedAttribute(out, value);
        out += u'"';
    }
    out += u'>';
}

// The element whose content is being left out, and how deep its own kind is
// nested inside it.
struct Dropping {
    QString name;
    int depth = 0;
    bool active() const { return depth > 0; }
};

// The elements the sanitized page holds open, as a browser would nest them,
// at most SafePreview::maximumNestingDepth deep. Start tags beyond that depth
// are left out, and so is one end tag of the same name for each.
class OpenElements {
public:
    // Whether the start tag of an element that has content is written.
    bool start(const QString &name)
    {
        closeImplied(name);
        if (open_.size() >= static_cast<std::size_t>(SafePreview::maximumNestingDepth)) {
            ++flattened_[name];
            return false;
        }
        open_.push_back(name);
        ++count_[name];
        return true;
    }

    // Whether the end tag is written (not one of a start tag left out).
    bool end(const QString &name)
    {
        if (const auto left = flattened_.find(name); left != flattened_.end() && *left > 0) {
            --*left;
            return false;
        }
        // An end tag closes its element and every element opened inside it;
        // a stray one is written and changes nothing.
        if (count_.value(name) > 0) {
            while (!open_.empty()) {
                const QString top = open_.back();
                pop();
                if (top == name)
                    break;
            }
        }
        return true;
    }

private:
    struct Group {
        std::vector<QString> closes; // the open elements a start tag closes
        std::vector<QString> within; // the elements that end the search
    };

    void pop()
    {
        --count_[open_.back()];
        open_.pop_back();
    }

    // A "p", "li", "dt", "dd", "tr", "td", "th", "thead", "tbody", "tfoot",
    // "rt" or "rp" closes an open one of its group unless an element in
    // between starts a new one (a list, a table, a cell). The search goes
    // at most closeSearch levels down, which keeps deep nests linear to read.
    void closeImplied(const QString &name)
    {
        static constexpr std::size_t closeSearch = 64;
        const Group *group = impliedGroup(name);
        if (group == nullptr)
            return;
        const std::size_t depth = std::min(open_.size(), closeSearch);
        for (std::size_t i = 0; i < depth; ++i) {
            const QString &element = open_[open_.size() - 1 - i];
            if (std::find(group->closes.begin(), group->closes.end(), element) != group->closes.end()) {
                for (std::size_t popped = 0; popped <= i; ++popped)
                    pop();
                return;
            }
            if (std::find(group->within.begin(), group->within.end(), element) != group->within.end())
                return;
        }
    }

    static const Group *impliedGroup(const QString &name)
    {
        static const QHash<QString, Group> groups = [] {
            const auto names = [](std::initializer_list<const char *> list) {
                std::vector<QString> out;
                for (const char *one : list)
                    out.push_back(QString::fromLatin1(one));
                return out;
            };
            QHash<QString, Group> built;
            const auto add = [&](std::initializer_list<const char *> members, const Group &group) {
                for (const char *member : members)
                    built.insert(QString::fromLatin1(member), group);
            };
            add({"p"}, Group{names({"p"}), names({"table", "td", "th", "caption"})});
            add({"li"}, Group{names({"li"}), names({"ul", "ol", "table"})});
            add({"tr"}, Group{names({"tr"}), names({"table"})});
            add({"td", "th"}, Group{names({"td", "th"}), names({"tr", "table"})});
            add({"dt", "dd"}, Group{names({"dt", "dd"}), names({"dl", "table"})});
            add({"thead", "tbody", "tfoot"}, Group{names({"thead", "tbody", "tfoot"}), names({"table"})});
            add({"rt", "rp"}, Group{names({"rt", "rp"}), names({"ruby"})});
            return built;
        }();
        const auto found = groups.constFind(name);
        return found == groups.constEnd() ? nullptr : &*found;
    }

    std::vector<QString> open_;
    QHash<QString, int> count_;
    QHash<QString, int> flattened_;
};

} // namespace

std::optional<QString> SafePreview::document(const QString &html, std::int64_t messageId)
{
    auto body = sanitize(html, messageId);
    if (!body)
        return std::nullopt;
    QString page;
    page.reserve(body->size() + 768);
    page += QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\">");
    page += QStringLiteral("<meta http-equiv=\"Content-Security-Policy\" content=\"");
    page += text(contentSecurityPolicy);
    page += QStringLiteral("\">");
    page += QStringLiteral("<meta http-equiv=\"x-dns-prefetch-control\" content=\"off\">");
    page += QStringLiteral("<meta name=\"referrer\" content=\"no-referrer\">");
    page += QStringLiteral("<style>:root{color-scheme:light}body{margin:16px;background:#fff;color:#000;"
                           "font:14px -apple-system,sans-serif;overflow-wrap:anywhere}img{max-width:100%}</style>");
    page += QStringLiteral("</head><body>");
    page += *body;
    page += QStringLiteral("</body></html>");
    return page;
}

std::optional<QString> SafePreview::sanitize(const QString &html, std::int64_t messageId)
{
    if (html.size() > maximumHtmlLength)
        return std::nullopt;
    HtmlTokenizer tokenizer(html);
    QString out;
    out.reserve(html.size() + html.size() / 8);
    Dropping dropping;
    OpenElements open;
    bool inStyle = false;
    for (HtmlToken token = tokenizer.next(); token.kind != HtmlToken::Kind::End; token = tokenizer.next()) {
        if (dropping.active()) {
            const bool tag = token.kind == HtmlToken::Kind::StartTag || token.kind == HtmlToken::Kind::EndTag;
            if (tag && token.text == dropping.name) {
                // A self-closed svg or math inside its own kind is empty;
                // other elements ignore the slash, as in a browser.
                const bool selfClosed = token.selfClosing && (token.text == u"svg" || token.text == u"math");
                if (token.kind == HtmlToken::Kind::StartTag && !selfClosed)
                    ++dropping.depth;
                else if (token.kind == HtmlToken::Kind::EndTag)
                    --dropping.depth;
                continue;
            }
            const bool foreign = dropping.name == u"svg" || dropping.name == u"math";
            if (!(foreign && token.kind == HtmlToken::Kind::StartTag && leavesForeignContent(token)))
                continue;
            dropping = {};
        }
        switch (token.kind) {
        case HtmlToken::Kind::Text:
            if (inStyle)
                out += styleSheet(token.text, messageId);
            else
                appendEscapedText(out, token.text);
            break;
        case HtmlToken::Kind::StartTag: {
            const ElementRule rule = elementRule(token.text);
            if (rule == ElementRule::Dropped) {
                const bool selfClosed = token.selfClosing && (token.text == u"svg" || token.text == u"math");
                if (!selfClosed)
                    dropping = {token.text, 1};
            } else if (rule == ElementRule::Void || token.text == u"style") {
                // A style element holds no elements: it is never left out.
                appendStartTag(out, token, messageId);
                inStyle = token.text == u"style";
            } else if (rule == ElementRule::Allowed && open.start(token.text)) {
                appendStartTag(out, token, messageId);
            }
            break;
        }
        case HtmlToken::Kind::EndTag: {
            const ElementRule rule = elementRule(token.text);
            const bool written = token.text == u"style" ? inStyle : rule == ElementRule::Allowed && open.end(token.text);
            if (written) {
                out += u"</";
                out += token.text;
                out += u'>';
                inStyle = false;
            } else if (token.text == u"br") {
                // A browser reads "</br>" as a line break too.
                out += u"<br>";
            }
            break;
        }
        case HtmlToken::Kind::Comment:
        case HtmlToken::Kind::Doctype:
        case HtmlToken::Kind::End:
            break;
        }
    }
    if (inStyle)
        out += u"</style>";
    return out;
}

QString SafePreview::rewrittenLink(QStringView href)
{
    // What a browser does to an address first: C0 controls and blanks off
    // both ends, tabs and line breaks out of the middle.
    const auto stripped = [](QChar c) { return c.unicode() <= 0x20; };
    qsizetype begin = 0;
    qsizetype end = href.size();
    while (begin < end && stripped(href[begin]))
        ++begin;
    while (end > begin && stripped(href[end - 1]))
        --end;
    QString address;
    address.reserve(end - begin);
    for (const QChar c : href.mid(begin, end - begin))
        if (c != u'\t' && c != u'\n' && c != u'\r')
            address += c;
    static const QLatin1StringView prefixes[] = {QLatin1StringView("http:"), QLatin1StringView("https:"),
                                                 QLatin1StringView("mailto:"), QLatin1StringView("ftp:"),
                                                 QLatin1StringView("//")};
    const bool web = std::any_of(std::begin(prefixes), std::end(prefixes),
                                 [&address](QLatin1StringView prefix) { return startsWithNoCase(address, 0, prefix); });
    if (!web)
        return href.toString();
    // An address that cannot be encoded is left empty.
    return text(linkScheme) + u':' + percentEncodedExceptLettersAndDigits(address).value_or(QString());
}

std::optional<QUrl> SafePreview::originalLink(const QUrl &url)
{
    const QString scheme = text(linkScheme);
    if (url.scheme().toLower() != scheme)
        return std::nullopt;
    const QString absolute = url.toString(QUrl::FullyEncoded);
    auto decoded = percentDecoded(QStringView(absolute).mid(scheme.size() + 1));
    if (!decoded)
        return std::nullopt;
    if (decoded->startsWith(QLatin1String("//")))
        decoded->prepend(QLatin1String("https:"));
    const QUrl target(*decoded, QUrl::TolerantMode);
    if (!target.isValid())
        return std::nullopt;
    const QString targetScheme = target.scheme().toLower();
    for (const auto allowed : allowedLinkSchemes) {
        if (targetScheme == text(allowed))
            return target;
    }
    return std::nullopt;
}

bool SafePreview::mentionsRemoteContent(const QString &html)
{
    // Possessive quantifiers: a long run of blanks is read once, never
    // shared out between the blanks before and after a quote by
    // backtracking (which took time quadratic in the run).
    static const QRegularExpression remote = [] {
        QRegularExpression expression(
            QStringLiteral(R"((?:src|href|background|poster|srcset)\s*+=\s*+["']?+\s*+(?:https?:)?//)"
                           R"(|url\(\s*+["']?+\s*+(?:https?:)?//)"),
            QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
        expression.optimize();
        return expression;
    }();
    const QRegularExpressionMatch match = remote.match(html);
    // A match that failed with an error cannot rule remote content out.
    return !match.isValid() || match.hasMatch();
}

namespace {

enum class Break { None, Line, Paragraph };

Break breakAt(const QString &element)
{
    static const QHash<QString, Break> breaks = [] {
        QHash<QString, Break> built;
        for (const char *name : {"div", "tr", "li", "dt", "dd", "table", "ul", "ol", "dl", "hr", "center",
                                 "address", "article", "aside", "section", "header", "footer", "nav", "main",
                                 "figure", "figcaption", "caption", "details", "summary", "pre"})
            built.insert(QString::fromLatin1(name), Break::Line);
        for (const char *name : {"p", "blockquote", "h1", "h2", "h3", "h4", "h5", "h6"})
            built.insert(QString::fromLatin1(name), Break::Paragraph);
        return built;
    }();
    return breaks.value(element, Break::None);
}

} // namespace

QString SafePreview::readableText(const QString &page)
{
    HtmlTokenizer tokenizer(page);
    QString out;
    out.reserve(page.size() / 2);
    bool inStyle = false;
    bool inPre = false;
    bool blank = false;
    // Ends the line here: no blanks before the line's end.
    const auto endLine = [&] {
        while (out.endsWith(u' '))
            out.chop(1);
        blank = false;
        return !out.isEmpty();
    };
    // Ends the line (or the paragraph) unless the text ends one already.
    const auto breakLine = [&](Break kind) {
        if (!endLine())
            return;
        if (!out.endsWith(u'\n'))
            out += u'\n';
        if (kind == Break::Paragraph && !out.endsWith(u"\n\n"))
            out += u'\n';
    };
    for (HtmlToken token = tokenizer.next(); token.kind != HtmlToken::Kind::End; token = tokenizer.next()) {
        switch (token.kind) {
        case HtmlToken::Kind::Text:
            if (inStyle)
                break;
            for (const QChar c : std::as_const(token.text)) {
                if (inPre) {
                    out += c;
                } else if (c.isSpace()) {
                    blank = true;
                } else {
                    if (blank && !out.isEmpty() && !out.endsWith(u'\n'))
                        out += u' ';
                    blank = false;
                    out += c;
                }
            }
            break;
        case HtmlToken::Kind::StartTag:
        case HtmlToken::Kind::EndTag: {
            const bool start = token.kind == HtmlToken::Kind::StartTag;
            if (token.text == u"style")
                inStyle = start;
            else if (token.text == u"pre")
                inPre = start;
            else if (token.text == u"td" || token.text == u"th")
                blank = true;
            const Break kind = breakAt(token.text);
            // A line break element breaks where it stands, one line each;
            // a paragraph's blank line comes at its end.
            if (token.text == u"br") {
                if (endLine())
                    out += u'\n';
            } else if (kind == Break::Line) {
                breakLine(kind);
            } else if (kind == Break::Paragraph)
                breakLine(start ? Break::Line : Break::Paragraph);
            break;
        }
        case HtmlToken::Kind::Comment:
        case HtmlToken::Kind::Doctype:
        case HtmlToken::Kind::End:
            break;
        }
    }
    while (out.endsWith(u'\n') || out.endsWith(u' '))
        out.chop(1);
    return out;
}

} // namespace tolm
