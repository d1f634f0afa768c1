// The URL schemes of the safe preview in the web engine: the page's own
// scheme ("tolm-preview", the page of one message is
// "tolm-preview:message/<id>"), the inline-image scheme ("tolm-cid") and the
// scheme of rewritten links ("tolm-link", never served, only decoded).
//
// The web engine accepts scheme registrations only before the application
// object exists: each program that shows a preview calls registerSchemes()
// first thing in main.
#pragma once

#include <QUrl>

#include <cstdint>
#include <string_view>

namespace tolm {

class PreviewSchemes {
public:
    PreviewSchemes() = delete;

    static constexpr std::string_view page = "tolm-preview";
    static constexpr std::string_view inlineImage = "tolm-cid";
    static constexpr std::string_view link = "tolm-link";

    // Registers the three schemes (path syntax, secure, with no access to
    // local files). Before QGuiApplication; once per process.
    static void registerSchemes();

    // The address of the page that shows one message.
    static QUrl pageUrl(std::int64_t messageId);
};

} // namespace tolm
