// One parsed MIME message, as the metadata, attachment and preview code see
// it: decoded header fields, a flat list of its parts (root first) and the
// three ordered views of them that mail readers use: the text body, the HTML
// body and the attachment candidates. The parser itself (GMime) stays inside
// the .cpp file.
//
// A ParsedMessage is used by one thread at a time; separate messages may be
// parsed and read on any threads concurrently.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolm::meta {

enum class BodyKind { Text, Html, Binary, Message, Multipart };
enum class TransferEncoding { None, QuotedPrintable, Base64 };

struct Address {
  std::optional<std::string> name;
  std::optional<std::string> address;
};
using AddressList = std::vector<Address>;

struct MimePart {
  // False when the part has no Content-Type header (it then reads as text).
  bool has_content_type = false;
  std::string type;                    // lower case; empty without a content type
  std::optional<std::string> subtype;  // lower case; absent without a content type
  std::optional<std::string> charset;
  std::optional<std::string> name;      // Content-Type "name" parameter, decoded
  std::optional<std::string> filename;  // Content-Disposition "filename", decoded
  std::optional<std::string> content_id;  // header value as written, unfolded
  bool disposition_attachment = false;
  BodyKind kind = BodyKind::Binary;
  TransferEncoding encoding = TransferEncoding::None;

  // "type/subtype" as read_content_type gives them; empty without a content
  // type.
  std::string content_type_text() const;
  bool is_type(std::string_view t, std::string_view st) const;
};

class ParsedMessage {
 public:
  // Parses a complete message; nothing when the bytes are not a message
  // (no header field at all).
  static std::optional<ParsedMessage> parse(std::string_view raw);
  // The same reading of a plainly written message without the full parser
  // (header fields and parts read in place, the usual transfer encodings):
  // nothing when anything in it could be read more than one way, and the
  // caller then uses parse(). Where it answers, every field, part and text
  // equals parse()'s. The message reads `raw` in place: it must outlive the
  // message.
  static std::optional<ParsedMessage> parse_plain(std::string_view raw);
  // Parses a header block only (it should end with an empty line).
  static std::optional<ParsedMessage> parse_header_block(std::string_view block);

  ParsedMessage(ParsedMessage&&) noexcept;
  ParsedMessage& operator=(ParsedMessage&&) noexcept;
  ~ParsedMessage();

  // Header fields; each single-valued one from the last occurrence.
  std::optional<std::string> subject() const;
  std::optional<std::string> message_id() const;  // without angle brackets
  std::optional<AddressList> last_address_list(std::string_view header) const;
  std::vector<AddressList> address_lists(std::string_view header) const;  // every occurrence
  std::optional<std::int64_t> date_unix_seconds() const;

  const std::vector<MimePart>& parts() const;  // root first
  const std::vector<std::size_t>& text_body() const;
  const std::vector<std::size_t>& html_body() const;
  const std::vector<std::size_t>& attachment_candidates() const;

  // Content after the transfer decoding; an attached message gives its
  // bytes as a message; a multipart gives nothing.
  std::string decoded_content(std::size_t part) const;
  // The decoded content read in the part's charset.
  std::string decoded_text(std::size_t part) const;
  // The body bytes exactly as they stand in the message (before any
  // transfer decoding); nothing for a multipart or attached message.
  std::optional<std::string> raw_body(std::size_t part) const;
  // Length of the decoded content (of the message bytes for an attached message).
  std::uint64_t length(std::size_t part) const;
  // The part's own header lines as they stand in the message.
  std::string header_block(std::size_t part) const;
  // The Subject of an attached message part.
  std::optional<std::string> attached_subject(std::size_t part) const;
  // Text of text-body part number `i`: plain text as is, HTML converted.
  std::optional<std::string> body_text(std::size_t i, std::size_t max_bytes) const;

  struct Impl;  // the parser's objects, private to the .cpp file

 private:
  explicit ParsedMessage(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// A Content-Type value read the lenient way: type and subtype are the
// tokens the value starts with (lower case), the charset is the first
// "charset=" parameter found even where the ";" before it is missing; a
// known top-level type without a subtype keeps its type (no subtype), and
// any other value without a usable type and subtype is text/plain (RFC 2045
// 5.2).
struct LenientContentType {
  std::string type;
  std::optional<std::string> subtype;
  std::optional<std::string> charset;
  friend bool operator==(const LenientContentType&, const LenientContentType&) = default;
};
LenientContentType read_content_type(std::string_view value);

// Decodes an unstructured header value (RFC 2047 encoded words, declared
// charsets, undeclared 8-bit text read as UTF-8 or else windows-1252).
std::string decode_header_text(std::string_view raw_value);

}  // namespace tolm::meta
