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

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QUrl;

namespace tolm {

class InlineImages {
public:
    static constexpr std::string_view scheme = "tolm-cid";

    // Switches to a message; when two parts share a content id the first
    // one is kept. Called before each page is loaded.
    void show(std::int64_t messageId, const std::vector<MessageView::InlinePart> &parts);

    // The image part a request address names, or nothing.
    const MessageView::InlinePart *find(const QUrl &url) const;

    std::optional<std::int64_t> messageId() const { return messageId_; }

private:
    std::optional<std::int64_t> messageId_{};
    std::map<std::string, MessageView::InlinePart, std::less<>> parts_{};
};

} // namespace tolm
