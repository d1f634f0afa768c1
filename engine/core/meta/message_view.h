// The preview of one stored message for the search page: plain text and
// HTML kept apart, the images the HTML shows inline (as Base64, so the
// application never needs the network), the attachment list, and header
// fields rendered for display. Also the decoded bytes of one attachment for
// export. Neither ever fails: bytes that do not parse give an empty view.
//
// Pure over their arguments; any thread, concurrently.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/meta/mime_message.h"

namespace tolm::view {

struct AttachmentInfo {
  std::uint32_t index = 0;  // position among the attachment candidates
  std::optional<std::string> name;
  std::string content_type;
  std::uint64_t size = 0;
  friend bool operator==(const AttachmentInfo&, const AttachmentInfo&) = default;
};

struct InlinePart {
  std::string cid;
  std::string content_type;
  std::string data;  // standard Base64, no line breaks
  friend bool operator==(const InlinePart&, const InlinePart&) = default;
};

struct MessageView {
  std::vector<AttachmentInfo> attachments;
  std::vector<InlinePart> inline_parts;
  std::optional<std::string> subject;
  std::optional<std::string> from;
  std::optional<std::string> to;
  std::optional<std::string> cc;
  std::optional<std::string> date;  // RFC 3339 in UTC, whole seconds, "Z"
  std::optional<std::string> text;
  std::optional<std::string> html;
  bool truncated = false;
  friend bool operator==(const MessageView&, const MessageView&) = default;
};

inline constexpr std::size_t kBodyViewLimit = 4 * 1024 * 1024;
inline constexpr std::size_t kInlineImageBudget = 8 * 1024 * 1024;

MessageView view(std::string_view raw);

// Decoded bytes of attachment candidate `index`, or nothing when the message
// does not parse, there is no such candidate, or it is not an attachment.
std::optional<std::string> attachment(std::string_view raw, std::uint32_t index);

// An address list rendered for display and capped; nothing when absent or empty.
std::optional<std::string> addresses(const std::optional<meta::AddressList>& list);

// The preview JSON handed to the application, with the caller's message id.
std::string to_json(const MessageView& view, std::int64_t message_id);

std::string base64_encode(std::string_view bytes);

}  // namespace tolm::view
