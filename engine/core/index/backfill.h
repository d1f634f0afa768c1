// Resumable passes that fill in what older rows lack: extracted metadata
// (has_attachments NULL) and attachment kinds (has_attachments 1, kinds
// NULL). Their cursors live in schema_meta and are written in the same
// transaction as each page's fills.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace tolm::index {

// Where the attachment pass stands.
struct AttachmentCursorStart {
  friend bool operator==(const AttachmentCursorStart&, const AttachmentCursorStart&) = default;
};
struct AttachmentCursorAfter {
  std::string path;
  std::uint64_t offset = 0;
  friend bool operator==(const AttachmentCursorAfter&, const AttachmentCursorAfter&) = default;
};
struct AttachmentCursorDone {
  std::uint64_t pending = 0;  // messages the pass left pending when it finished
  friend bool operator==(const AttachmentCursorDone&, const AttachmentCursorDone&) = default;
};
using AttachmentCursor = std::variant<AttachmentCursorStart, AttachmentCursorAfter, AttachmentCursorDone>;

// The cursor texts as stored ("", "<offset>:<path>", "done:<n>"); anything
// malformed reads as the start.
AttachmentCursor parse_attachment_cursor(const std::optional<std::string>& text);
std::string format_attachment_cursor(const AttachmentCursor& cursor);
// A signed decimal message id; anything else reads as 0 (the start).
std::int64_t parse_metadata_cursor(const std::optional<std::string>& text);

struct MetadataItem {
  std::int64_t message_id = 0;  // the index row
  std::optional<std::string> header_message_id;
  std::optional<std::string> subject;
  std::optional<std::string> from_addr;
  std::optional<std::string> to_addrs;
  std::optional<std::string> body_text;
  bool has_attachments = false;
  std::uint32_t attachment_kinds = 0;
  std::optional<std::string> attachment_names;
};

struct AttachmentItem {
  std::int64_t message_id = 0;
  std::uint32_t attachment_kinds = 0;
  std::optional<std::string> attachment_names;
};

}  // namespace tolm::index
