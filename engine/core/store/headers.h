// The X-Tolm-* header block that opens every archive record: the message's
// digest, flags, labels, folder, UID, UIDVALIDITY and size. The writer folds
// long lines like any mail header; the fast reader looks only at the digest
// and size (the read path), the full reader recovers every field (recovery).
//
// Any thread may call these; they keep no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/sha256.h"

namespace tolm::store {

// What the writer puts into the block of one record.
struct RecordHeader {
  std::optional<std::uint32_t> uid;
  std::optional<std::uint32_t> uidvalidity;
  Sha256 sha256{};  // of the message as received, computed by the caller
  std::vector<std::string> flags;
  std::string folder;
  std::uint64_t size = 0;  // length of the message as received
  std::optional<std::vector<std::string>> labels;  // absent: not known
};

// Every field the full reader recovers from a block.
struct FullFields {
  std::vector<std::string> flags;
  std::optional<std::vector<std::string>> labels;
  std::optional<std::string> folder;
  std::optional<std::uint32_t> uid;
  std::optional<std::uint32_t> uidvalidity;
  Sha256 sha256{};
  std::uint64_t size = 0;

  friend bool operator==(const FullFields&, const FullFields&) = default;
};

// What the fast reader returns: digest, size and where the message begins.
struct BlockSummary {
  Sha256 sha256{};
  std::uint64_t size = 0;
  std::size_t block_length = 0;  // up to and including the X-Tolm-Size line end
};

namespace headers {

inline constexpr std::string_view kSha256Prefix = "X-Tolm-Sha256: ";
inline constexpr std::string_view kSizePrefix = "X-Tolm-Size: ";

// Appends "<name> item1 item2…" folded so a line holding two or more items
// stays within 76 bytes; continuation lines start with one blank.
void folded_line(std::string& out, std::string_view name_with_colon, std::span<const std::string> items,
                 std::string_view separator, std::string_view line_end);

// The label as a JSON string literal: only \" \\ and \uXXXX escapes, every
// character outside U+0020..U+007E escaped (surrogate pairs above U+FFFF).
std::string json_string(std::string_view text);

// Lower-case hexadecimal, two digits per byte.
std::string hex(std::string_view bytes);

// Appends the X-Tolm-Folder line: plain when the name is short printable
// ASCII without "=?" or outer blanks, else RFC 2047 UTF-8/Base64 words.
void folder_line(std::string& out, std::string_view folder, std::string_view line_end);

// `block` starts right after the separator line.
std::optional<BlockSummary> parse(std::string_view block);
std::optional<FullFields> parse_full(std::string_view block);

std::optional<std::string> decode_rfc2047(std::string_view text);

// The value of the first four characters as hexadecimal digits (either case).
std::optional<std::uint32_t> hex4(std::string_view characters);

// A JSON array of strings, as the Labels line carries it.
std::optional<std::vector<std::string>> parse_json_strings(std::string_view value);

}  // namespace headers
}  // namespace tolm::store
