// The safe message preview: page wrapper, sanitizer, link rewriting and
// decoding, remote-content check.
#include "preview/safe_preview.h"

#include "preview/url_text.h"

#include <QRegularExpression>
#include <QStringView>

#include <vector>

namespace tolm {

namespace {

constexpr int maximumPasses = 4;

QString text(std::string_view view)
{
    return QString::fromUtf8(view.data(), static_cast<qsizetype>(view.size()));
}

// Case-insensitive, with Unicode classes for \b, \s and \w; compiled (and
// JIT-compiled) at once, so every use shares the one compiled form.
QRegularExpression compiled(const QString &pattern)
{
    QRegularExpression expression(pattern, QRegularExpression::CaseInsensitiveOption |
                                               QRegularExpression::UseUnicodePropertiesOption);
    expression.optimize();
    Q_ASSERT(expression.isValid());
    return expression;
}

struct Patterns {
    std::vector<QRegularExpression> elements; // removedWithContent, in order
    std::vector<QRegularExpression> tags;     // removedWithContent then removedTags, in order
    QRegularExpression link;
    QRegularExpression cidAttribute;
    QRegularExpression cidStyle;
    QRegularExpression remote;
};

const Patterns &patterns()
{
    static const Patterns built = [] {
        Patterns p;
        for (const auto name : SafePreview::removedWithContent) {
            const QString escaped = QRegularExpression::escape(text(name));
            p.elements.push_back(compiled(QStringLiteral("<%1\\b[^>]*>[\\s\\S]*?(</%1\\s*>|$)").arg(escaped)));
        }
        auto addTag = [&p](std::string_view name) {
            const QString escaped = QRegularExpression::escape(text(name));
            p.tags.push_back(compiled(QStringLiteral("</?%1\\b[^>]*>").arg(escaped)));
        };
        for (const auto name : SafePreview::removedWithContent)
            addTag(name);
        for (const auto name : SafePreview::removedTags)
            addTag(name);
        p.link = compiled(QStringLiteral(R"((\bhref\s*=\s*)(["']?)\s*((?:https?:|mailto:|ftp:|//)[^"'\s>]*))"));
        p.cidAttribute = compiled(QStringLiteral(R"((\b(?:src|background)\s*=\s*["']?\s*)cid:)"));
        p.cidStyle = compiled(QStringLiteral(R"((url\(\s*["']?\s*)cid:)"));
        p.remote = compiled(QStringLiteral(
            R"((?:src|href|background|poster|srcset)\s*=\s*["']?\s*(?:https?:)?//|url\(\s*["']?\s*(?:https?:)?//)"));
        return p;
    }();
    return built;
}

// Replaces every match of `pattern` in one scan with what `replace` appends
// for it. Nothing when a match ends in an error: QRegularExpression reports a
// PCRE2 failure (a limit, a malformed subject) only as an invalid match, and
// reading that as "no match" would leave the element in place.
template <typename Replace>
std::optional<QString> replaceAll(const QString &subject, const QRegularExpression &pattern, Replace &&replace)
{
    QString out;
    qsizetype copied = 0;
    qsizetype offset = 0;
    bool matched = false;
    // The subject's UTF-16 is checked by the first match only.
    auto options = QRegularExpression::MatchOptions{QRegularExpression::NoMatchOption};
    while (offset <= subject.size()) {
        const QRegularExpressionMatch match =
            pattern.match(subject, offset, QRegularExpression::NormalMatch, options);
        if (!match.isValid())
            return std::nullopt;
        if (!match.hasMatch())
            break;
        options = QRegularExpression::DontCheckSubjectStringMatchOption;
        matched = true;
        out += QStringView(subject).mid(copied, match.capturedStart() - copied);
        replace(match, out);
        copied = match.capturedEnd();
        offset = match.capturedLength() > 0 ? match.capturedEnd() : match.capturedEnd() + 1;
    }
    if (!matched)
        return subject;
    out += QStringView(subject).mid(copied);
    return out;
}

std::optional<QString> removeAll(const QString &subject, const QRegularExpression &pattern)
{
    return replaceAll(subject, pattern, [](const QRegularExpressionMatch &, QString &) {});
}

// One pass of the removals: whole elements first, then lone tags.
std::optional<QString> removalPass(QString html)
{
    for (const auto &pattern : patterns().elements) {
        auto removed = removeAll(html, pattern);
        if (!removed)
            return std::nullopt;
        html = std::move(*removed);
    }
    for (const auto &pattern : patterns().tags) {
        auto removed = removeAll(html, pattern);
        if (!removed)
            return std::nullopt;
        html = std::move(*removed);
    }
    return html;
}

std::optional<QString> linksRewritten(const QString &html)
{
    const QString prefix = text(SafePreview::linkScheme) + QLatin1Char(':');
    return replaceAll(html, patterns().link, [&prefix](const QRegularExpressionMatch &match, QString &out) {
        out += match.capturedView(1);
        out += match.capturedView(2);
        out += prefix;
        // An address that cannot be encoded is left empty.
        out += percentEncodedExceptLettersAndDigits(match.capturedView(3)).value_or(QString());
    });
}

std::optional<QString> cidsRewritten(const QString &html, std::int64_t messageId)
{
    const QString target = QStringLiteral("tolm-cid:%1/").arg(messageId);
    const auto point = [&target](const QRegularExpressionMatch &match, QString &out) {
        out += match.capturedView(1);
        out += target;
    };
    auto attributes = replaceAll(html, patterns().cidAttribute, point);
    if (!attributes)
        return std::nullopt;
    return replaceAll(*attributes, patterns().cidStyle, point);
}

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
    QString current = html;
    for (int pass = 0; pass < maximumPasses; ++pass) {
        auto next = removalPass(current);
        if (!next)
            return std::nullopt;
        const bool unchanged = *next == current;
        current = std::move(*next);
        if (unchanged)
            break;
    }
    auto linked = linksRewritten(current);
    if (!linked)
        return std::nullopt;
    return cidsRewritten(*linked, messageId);
}

QString SafePreview::rewriteLinks(const QString &html)
{
    return linksRewritten(html).value_or(html);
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
    const QRegularExpressionMatch match = patterns().remote.match(html);
    // A match that failed with an error cannot rule remote content out.
    return !match.isValid() || match.hasMatch();
}

} // namespace tolm
