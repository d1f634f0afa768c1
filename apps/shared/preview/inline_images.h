// The images of the message on show in the preview, looked up by the address
// the sanitized page uses for them: "tolm-cid:<message id>/<content id>".
// Only the message set by show is answered, and only its image parts: a
// reference written for another message, an unknown content id or a part of
// another type (a PDF, an image type in capitals) finds nothing.
//
// The web engine's scheme handler (TolmPreview's InlineImageHandler) serves
// what find returns. GUI thread, like the handler.
#pragma once

#include "bridge/message_view.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QUrl;
class QStringView;

namespace tolm {

class InlineImages {
public:
    static constexpr std::string_view scheme = "tolm-cid";

    // Switches to a message; when two parts share a content id the first
    // one is kept. Called before each page is loaded.
    void show(std::int64_t messageId, const std::vector<MessageView::InlinePart> &parts);

    // The image part a request address names, or nothing.
    const MessageView::InlinePart *find(const QUrl &url) const;

    // The most inline image data the engine's message view carries (decoded
    // bytes): it leaves out, in the message's order, each image that would
    // go beyond what the images before it left.
    static constexpr std::size_t engineBudget = 8 * 1024 * 1024;

    // Whether the page SafePreview made of the view's HTML refers to an
    // inline image the view does not carry, and an image among its
    // attachments is larger than what the carried images leave of the
    // budget: an image left out for its size.
    static bool imageLeftOutForSize(const MessageView &view, QStringView page);

    std::optional<std::int64_t> messageId() const { return messageId_; }

private:
    std::optional<std::int64_t> messageId_{};
    std::map<std::string, MessageView::InlinePart, std::less<>> parts_{};
};

} // namespace tolm
