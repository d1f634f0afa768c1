// The safe message preview: turns a message's untrusted HTML into a page that
// loads nothing from the network, runs no script and navigates nowhere.
//
// The page rests on independent layers, each of which alone keeps the
// network silent: the content-security policy written into the page, the
// sanitizer here (it removes active and embedding elements), and in the web
// engine (TolmPreview) a request interceptor that lets only the page and the
// inline-image scheme through, settings with JavaScript, plugins and
// prefetching off, and a navigation policy that cancels everything but the
// page itself. Images of the message stay visible: "cid:" references become
// "tolm-cid:<message id>/<content id>" addresses (InlineImages). Links become
// "tolm-link:" addresses that the navigation policy decodes with
// originalLink and hands to the window instead of following.
//
// The sanitizer runs its patterns with QRegularExpression, compiled once per
// process. A pattern that fails while matching (PCRE2 reports a limit or a
// malformed subject) fails the whole sanitizing: document and sanitize give
// nothing, and the window shows the message's text body instead.
//
// Pure functions; any thread (the compiled patterns are shared read-only).
// Large bodies belong on a worker thread.
#pragma once

#include <QString>
#include <QUrl>

#include <array>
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

    // Elements removed together with everything inside them.
    static constexpr std::array<std::string_view, 7> removedWithContent{
        "script", "noscript", "iframe", "frameset", "object", "applet", "template"};

    // Elements whose tags are removed while their content stays.
    static constexpr std::array<std::string_view, 15> removedTags{
        "frame", "embed", "link", "meta", "base", "form", "input", "button",
        "select", "textarea", "portal", "html", "head", "body", "!doctype"};

    // The only schemes a decoded link may have.
    static constexpr std::array<std::string_view, 4> allowedLinkSchemes{"http", "https", "mailto", "ftp"};

    // The whole page for a message's HTML: the policy, prefetch and referrer
    // settings and a light style in the head, the sanitized HTML as the body.
    // Nothing when sanitizing failed.
    static std::optional<QString> document(const QString &html, std::int64_t messageId);

    // The HTML with active and embedding elements removed, links rewritten
    // and "cid:" references in src, background and url() pointed at the
    // message's inline images. Nothing when a pattern failed while matching.
    static std::optional<QString> sanitize(const QString &html, std::int64_t messageId);

    // The HTML with every href to http, https, mailto, ftp or "//" turned into
    // a "tolm-link:" address holding the original, percent-encoded. When a
    // match fails the text comes back unchanged.
    static QString rewriteLinks(const QString &html);

    // The original target of a "tolm-link:" address, when it decodes to one of
    // the allowed link schemes; "//" addresses are taken as https.
    static std::optional<QUrl> originalLink(const QUrl &url);

    // Whether the HTML refers to content on the network (src, href,
    // background, poster or srcset, or a CSS url(), holding a "//" address).
    static bool mentionsRemoteContent(const QString &html);
};

} // namespace tolm
