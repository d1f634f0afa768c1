// What kind of file each attachment of a message is (the bits that search
// filters on) and the names text of its attachments.
//
// Pure functions without shared state; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/meta/metadata.h"
#include "core/meta/mime_message.h"

namespace tolm::meta {

// One bit per kind of attached file; a message's kinds are the union. These
// values are stored in the index, so they never change.
struct AttachmentKind {
  static constexpr std::uint32_t Pdf = 1;
  static constexpr std::uint32_t Image = 2;
  static constexpr std::uint32_t Document = 4;
  static constexpr std::uint32_t Spreadsheet = 8;
  static constexpr std::uint32_t Presentation = 16;
  static constexpr std::uint32_t Archive = 32;
  static constexpr std::uint32_t Calendar = 64;
  static constexpr std::uint32_t Audio = 128;
  static constexpr std::uint32_t Video = 256;
  static constexpr std::uint32_t Message = 512;
  static constexpr std::uint32_t Other = 1024;

  // The kind whose word ("pdf", "image", …, "other") equals `word` ignoring
  // ASCII case; 0 for any other word.
  static std::uint32_t from_name(std::string_view word) noexcept;
};

namespace attachment {

// The kind bit of one attachment from its content type ("type/subtype",
// parameters allowed) and file name; 0 for parts that are not files.
std::uint32_t attachment_kind(std::string_view content_type, std::optional<std::string_view> name);

// Whether a lower-case content type says nothing about the file.
bool is_generic(std::string_view type, std::string_view subtype) noexcept;

AttachmentIndex attachment_index(const ParsedMessage& message);

}  // namespace attachment

// The attachment index of the raw bytes of one stored message.
AttachmentIndex attachments(std::string_view raw);

}  // namespace tolm::meta
