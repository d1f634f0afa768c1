// The searchable metadata of one stored message: Message-ID, subject,
// sender, recipients, body text for full-text search and what it carries as
// attachments. Extraction never fails: whatever the bytes, the caller gets a
// record (empty when they are not a message).
//
// Pure functions without shared state; any thread, concurrently.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/meta/mime_message.h"

namespace tolm::meta {

struct AttachmentIndex {
  std::optional<std::string> names;  // attachment names separated by one blank
  std::uint32_t kinds = 0;           // AttachmentKind bits
  friend bool operator==(const AttachmentIndex&, const AttachmentIndex&) = default;
};

struct Metadata {
  std::optional<std::string> message_id;  // with its angle brackets as a rule
  std::optional<std::string> subject;
  std::optional<std::string> from_addr;
  std::optional<std::string> to_addrs;  // every To, then every Cc
  AttachmentIndex attachments;
  std::optional<std::string> body_text;
  bool has_attachments = false;
  friend bool operator==(const Metadata&, const Metadata&) = default;
};

// Everything below the parse: at most 8 MiB are parsed, the raw header scans
// see at most 256 KiB.
inline constexpr std::size_t kParseLimit = 8 * 1024 * 1024;
inline constexpr std::size_t kHeaderScanLimit = 256 * 1024;

Metadata extract(std::string_view raw);

// The Message-ID found by scanning the raw header lines, without parsing the
// message (the store and the restore use it on records the parser never saw).
std::optional<std::string> message_id(std::string_view raw);

Metadata from_parsed(const ParsedMessage& message);

// The record read from `raw` by the plain reader and by the full parser,
// when the plain reader reads it (the two must always be equal): for the
// tests, the fuzzer and the benchmark that prove it.
struct TwoReadings {
  Metadata plain;
  Metadata full;
};
std::optional<TwoReadings> both_readings(std::string_view raw);

bool has_attachments(const ParsedMessage& message);
// False for signatures, encryption control parts and reports.
bool is_attachment_part(const MimePart& part);

// The top-level header block read as windows-1252, when it is not valid
// UTF-8 (raw 8-bit header text the parser could not read, or threw out: an
// address with such bytes in it); nothing when it is valid UTF-8 or does not
// parse. Both the record and the preview mend their header fields from it.
std::optional<ParsedMessage> windows_1252_header_reading(std::string_view prepared);

// The windows-1252 reading of text-body part `i` when the parser had to put
// U+FFFD into an undeclared, unencoded 8-bit part; nothing otherwise.
std::optional<std::string> latin1_fallback(const ParsedMessage& message, std::uint32_t i);

void append_addresses(std::string& out, const AddressList& list);
void push_name(std::string& out, std::string_view name);

// The message with only the top-level header fields that the record reads
// (From, To, Cc, Subject, Message-ID, MIME-Version and the Content- fields),
// in their order, and the body unchanged; the bytes as they are when the
// header block is not plain enough to be cut safely or nothing would be cut.
// `storage` holds the shortened copy.
std::string_view indexed_headers_only(std::string_view prepared, std::string& storage);

// The bytes the parser sees: the first 8 MiB, with old-style CR line ends
// turned into LF when the prefix has no LF at all.
std::string_view prepare_for_parse(std::string_view raw, std::string& storage);

}  // namespace tolm::meta
