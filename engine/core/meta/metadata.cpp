// Metadata extraction: the parse, the field rules and the two repairs for
// mail that carries undeclared windows-1252 bytes.
#include "core/meta/metadata.h"

#include <algorithm>
#include <array>
#include <vector>

#include "core/error/log.h"
#include "core/meta/attachment.h"
#include "core/meta/charset.h"
#include "core/meta/mime_scan.h"
#include "core/meta/text.h"

namespace tolm::meta {
namespace {

// from_parsed adds the two angle brackets itself, so 996 inside makes 998 in all, the limit that
// message_id() applies to its finished result.
constexpr std::size_t kMaxMessageIdInside = 996;
constexpr std::size_t kMaxMessageId = 998;
// Converted HTML beyond this could never reach the body text's collector.
constexpr std::size_t kHtmlTextLimit = 1024 * 1024;

std::optional<std::string> collect(std::string_view s, std::size_t limit) {
  Text text(limit);
  text.push(s);
  return std::move(text).take();
}

// Renders all lists into one string before capping it, so the limit holds for the field as a whole
// and the ", " separator also falls between one list and the next.
std::optional<std::string> collect_addresses(const std::vector<AddressList>& lists) {
  std::string rendered;
  for (const auto& list : lists) append_addresses(rendered, list);
  return collect(rendered, kHeaderTextLimit);
}

bool is_header_whitespace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// The header block of the prepared bytes, as the windows-1252 repair sees it.
std::string_view header_block_for_repair(std::string_view prepared) {
  std::string_view scan = prepared.substr(0, kHeaderScanLimit);
  std::size_t lf_pair = scan.find("\n\n");
  // Keeps the newline that ends the last field and drops the empty line: "Subject: x\n\nbody"
  // gives "Subject: x\n".
  if (lf_pair != std::string_view::npos) return scan.substr(0, lf_pair + 1);
  std::size_t crlf_pair = scan.find("\r\n\r\n");
  if (crlf_pair != std::string_view::npos) return scan.substr(0, crlf_pair + 1);
  // No empty line within the scan limit: the whole window is taken as headers.
  return scan;
}

bool has_replacement(const std::optional<std::string>& field) {
  return field && contains_replacement(*field);
}

// A field that the windows-1252 reading may mend: absent (the parser threw
// out an address with raw 8-bit bytes in it) or holding U+FFFD.
bool needs_repair(const std::optional<std::string>& field) {
  return !field || has_replacement(field);
}

// Headers in raw windows-1252 that the parser could not read: read the
// header block in that charset and take the damaged fields from there.
void repair_windows_1252_headers(std::string_view prepared, Metadata& record) {
  if (!needs_repair(record.subject) && !needs_repair(record.from_addr) && !needs_repair(record.to_addrs)) {
    return;
  }
  try {
    auto reparsed = windows_1252_header_reading(prepared);
    if (!reparsed) return;
    // The second record comes from the header block alone, so only the three text fields are taken
    // from it. Body text, attachments and message id stay with the first reading.
    Metadata second = from_parsed(*reparsed);
    if (needs_repair(record.subject)) record.subject = std::move(second.subject);
    if (needs_repair(record.from_addr)) record.from_addr = std::move(second.from_addr);
    if (needs_repair(record.to_addrs)) record.to_addrs = std::move(second.to_addrs);
  } catch (...) {
    // The first reading stands.
  }
}

}  // namespace

// Gives nothing when the header block is valid UTF-8, pure ASCII included, since there is then
// nothing to reread. This is what stops the repair for ordinary mail in which a field is simply
// absent. A lone byte E9 before a space is not valid UTF-8 and is read as "é".
std::optional<ParsedMessage> windows_1252_header_reading(std::string_view prepared) {
  std::string_view block = header_block_for_repair(prepared);
  if (is_valid_utf8(block)) return std::nullopt;
  std::string decoded = decode_windows_1252(block);
  // The block was cut before its empty line, so one is added to end the headers for the parser.
  decoded.append("\r\n\r\n");
  return ParsedMessage::parse_header_block(decoded);
}

namespace {

// The top-level header fields the record is made from; every other one
// (Received chains, signatures, list and client headers) only costs the
// parser objects.
bool is_indexed_field(std::string_view name) {
  // The Content- fields have to stay: the parser needs them for the type, boundary and transfer
  // encoding of the body.
  if (name.size() >= 8 && iequals(name.substr(0, 8), "content-")) return true;
  // Date is not kept, as from_parsed does not read it. The preview does show a date, and it parses
  // the raw bytes.
  return iequals(name, "from") || iequals(name, "to") || iequals(name, "cc") || iequals(name, "subject") ||
         iequals(name, "message-id") || iequals(name, "mime-version");
}

}  // namespace

// Returns either `prepared` itself or a view of `storage`, so both must outlive the result and
// `storage` must not be changed while it is in use. "Received: x\r\nSubject: y\r\n\r\nbody"
// becomes "Subject: y\r\n\r\nbody".
std::string_view indexed_headers_only(std::string_view prepared, std::string& storage) {
  // Only a plain header block is shortened (the plain reader's rules, line
  // ends of both kinds allowed); anything else goes to the parser as it is.
  std::vector<scan::Field> fields;
  std::size_t body = 0;
  const std::string_view block = prepared.substr(0, kHeaderScanLimit);
  if (!scan::split_header(block, fields, body)) return prepared;
  const auto keep = [](const scan::Field& f) { return is_indexed_field(f.name); };
  // Nothing to drop means no copy is needed. all_of is also true for an empty list, so
  // fields.back() below is only reached with at least one field.
  if (std::all_of(fields.begin(), fields.end(), keep) || std::none_of(fields.begin(), fields.end(), keep)) {
    return prepared;
  }
  // A field's lines run from its name to the end of its raw value.
  const auto start_of = [&](const scan::Field& f) { return static_cast<std::size_t>(f.name.data() - block.data()); };
  // The kept pieces are appended with nothing between them, so a field's raw value has to include
  // its own line end. The offsets are pointer differences, valid because the fields are views into
  // `block`, which starts where `prepared` does.
  const auto end_of = [&](const scan::Field& f) {
    return static_cast<std::size_t>(f.raw.data() - block.data()) + f.raw.size();
  };
  storage.clear();
  // The copy can only be shorter than the input, so one reservation is enough.
  storage.reserve(prepared.size());
  for (const scan::Field& field : fields) {
    if (keep(field)) storage.append(prepared.substr(start_of(field), end_of(field) - start_of(field)));
  }
  // The empty line and the body as they stand.
  storage.append(prepared.substr(end_of(fields.back())));
  return storage;
}

// Cuts the input to the parse limit and, if it has CR but not a single LF, turns each CR into LF
// so that lines can be found: "A: 1\rB: 2" becomes "A: 1\nB: 2". In other cases the result points
// into `raw` and `storage` stays unused; otherwise `storage` must outlive the result.
std::string_view prepare_for_parse(std::string_view raw, std::string& storage) {
  std::string_view prefix = raw.substr(0, kParseLimit);
  if (prefix.find('\n') != std::string_view::npos ||
      prefix.find('\r') == std::string_view::npos) {
    return prefix;
  }
  storage.assign(prefix);
  std::replace(storage.begin(), storage.end(), '\r', '\n');
  return storage;
}

// Tries the plain reader first and goes to the full parser only when that declines, with the
// unneeded headers removed. The two steps after the try block run whatever the outcome, so a
// message that could not be parsed may still get an id and header fields.
Metadata extract(std::string_view raw) {
  std::string storage;
  std::string_view prepared = prepare_for_parse(raw, storage);
  Metadata record;
  try {
    if (auto plain = ParsedMessage::parse_plain(prepared)) {
      record = from_parsed(*plain);
    } else {
      std::string shortened;
      std::string_view parsed_bytes = indexed_headers_only(prepared, shortened);
      if (auto parsed = ParsedMessage::parse(parsed_bytes)) record = from_parsed(*parsed);
    }
  } catch (...) {
    log::event(log::Level::Warn, "tolm_core::meta", "MIME parser panicked: metadata left empty");
    record = Metadata{};
  }
  // This scan does not use the parser, so it can find an id where the parser found none, failed or
  // threw.
  if (!record.message_id) record.message_id = message_id(raw);
  repair_windows_1252_headers(prepared, record);
  return record;
}

// Reads the same prepared bytes with both parsers, so that the records can be compared. Neither
// gets the id scan or the windows-1252 repair that extract() adds. Nothing is returned when the
// plain reader declines; `full` keeps its default value when the full parser gives nothing.
std::optional<TwoReadings> both_readings(std::string_view raw) {
  std::string storage;
  std::string_view prepared = prepare_for_parse(raw, storage);
  auto plain = ParsedMessage::parse_plain(prepared);
  if (!plain) return std::nullopt;
  TwoReadings readings;
  readings.plain = from_parsed(*plain);
  std::string shortened;
  if (auto full = ParsedMessage::parse(indexed_headers_only(prepared, shortened))) {
    readings.full = from_parsed(*full);
  }
  return readings;
}

Metadata from_parsed(const ParsedMessage& message) {
  Metadata record;
  std::vector<AddressList> recipients = message.address_lists("To");
  // Cc recipients follow the To recipients in the same field.
  for (auto& list : message.address_lists("Cc")) recipients.push_back(std::move(list));
  record.to_addrs = collect_addresses(recipients);
  if (auto from = message.last_address_list("From")) record.from_addr = collect_addresses({*from});

  if (auto id = message.message_id()) {
    std::string_view trimmed = trim_unicode(*id);
    // An id that is too long is left unset, not shortened; extract() then tries message_id() on
    // the raw bytes.
    if (!trimmed.empty() && trimmed.size() <= kMaxMessageIdInside) {
      std::string bracketed;
      bracketed.reserve(trimmed.size() + 2);
      bracketed.push_back('<');
      bracketed.append(trimmed);
      bracketed.push_back('>');
      record.message_id = std::move(bracketed);
    }
  }
  if (auto subject = message.subject()) record.subject = collect(*subject, kHeaderTextLimit);
  record.attachments = attachment::attachment_index(message);
  record.has_attachments = has_attachments(message);

  // One collector for all the body parts, so the limit holds for their sum. Once it is full, the
  // remaining parts are not even decoded.
  Text body(kBodyTextLimit);
  for (std::uint32_t i = 0; i < message.text_body().size(); ++i) {
    if (body.full()) break;
    // Both calls take the position in text_body(), not the index into parts().
    if (auto fallback = latin1_fallback(message, i)) {
      body.push(*fallback);
    } else if (auto text = message.body_text(i, kHtmlTextLimit)) {
      body.push(*text);
    }
  }
  record.body_text = std::move(body).take();
  return record;
}

// Finds the id by reading header lines directly, up to the first empty line or the scan limit. The
// first Message-ID field decides: if its value is unusable, the result is nothing and later ones
// are not tried.
std::optional<std::string> message_id(std::string_view raw) {
  std::string_view scan = raw.substr(0, kHeaderScanLimit);
  // Returns the line at `pos` without its LF or CRLF and moves `pos` past it; a last line without
  // a line end is returned too.
  auto next_line = [&](std::size_t& pos) -> std::optional<std::string_view> {
    if (pos >= scan.size()) return std::nullopt;
    std::size_t end = scan.find('\n', pos);
    std::string_view line =
        scan.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    pos = end == std::string_view::npos ? scan.size() : end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  };
  std::size_t pos = 0;
  while (auto line = next_line(pos)) {
    if (line->empty()) return std::nullopt;
    std::size_t colon = line->find(':');
    if (colon == std::string_view::npos) continue;
    // Only whitespace before the colon is trimmed. A folded line of another field that reads "
    // Message-ID: x" keeps its leading space and so does not match.
    std::string_view name = line->substr(0, colon);
    while (!name.empty() && is_header_whitespace(name.back())) name.remove_suffix(1);
    if (!iequals(name, "message-id")) continue;

    std::string value(line->substr(colon + 1));
    std::size_t look = pos;
    // Joins folded lines, those starting with a space or tab. An id that stands alone on the line
    // after "Message-ID:" is found this way; the extra spaces go in the trim below.
    while (auto continuation = next_line(look)) {
      if (continuation->empty() || (continuation->front() != ' ' && continuation->front() != '\t')) {
        break;
      }
      value.push_back(' ');
      value.append(*continuation);
      pos = look;
    }
    if (!is_valid_utf8(value)) return std::nullopt;
    std::string_view trimmed = trim_unicode(value);
    std::size_t open = trimmed.find('<');
    std::size_t close = trimmed.find('>');
    std::string_view result;
    // Text around the brackets is dropped: "<id7> (note)" gives "<id7>". Without a proper pair the
    // first word is taken as it is, and no brackets are added: "id7 note" gives "id7".
    if (open != std::string_view::npos && close != std::string_view::npos && open < close) {
      result = trimmed.substr(open, close - open + 1);
    } else {
      // The first whitespace-separated word.
      std::size_t end = 0;
      while (end < trimmed.size()) {
        // next_code_point moves `probe` past one character, and `end` follows only if that was not
        // whitespace. The word therefore ends on a character boundary.
        std::size_t probe = end;
        if (is_unicode_whitespace(next_code_point(trimmed, probe))) break;
        end = probe;
      }
      result = trimmed.substr(0, end);
    }
    if (result.empty() || result.size() > kMaxMessageId) return std::nullopt;
    return std::string(result);
  }
  return std::nullopt;
}

// Signatures, encryption wrappers and mail reports are not files to a reader. The preview's list
// and export use this test as well, so a change here changes all three.
bool is_attachment_part(const MimePart& part) {
  static constexpr std::array<std::string_view, 10> not_files = {
      "application/pgp-signature",  "application/pgp-encrypted",
      "application/pkcs7-signature", "application/x-pkcs7-signature",
      "application/pkcs7-mime",      "application/x-pkcs7-mime",
      "message/delivery-status",     "message/disposition-notification",
      "message/feedback-report",     "text/rfc822-headers"};
  // A part that declares no type cannot be one of those above, so it counts as a file.
  if (!part.has_content_type) return true;
  std::string content_type = part.content_type_text();
  return std::find(not_files.begin(), not_files.end(), content_type) == not_files.end();
}

bool has_attachments(const ParsedMessage& message) {
  const auto& parts = message.parts();
  if (!parts.empty()) {
    const MimePart& root = parts.front();
    // With such a root the whole message is an envelope, and its parts would otherwise be counted
    // as files. The root decides before any candidate is looked at.
    if (root.is_type("multipart", "encrypted") || root.is_type("application", "pkcs7-mime") ||
        root.is_type("application", "x-pkcs7-mime")) {
      return false;
    }
  }
  for (std::size_t index : message.attachment_candidates()) {
    if (is_attachment_part(parts[index])) return true;
  }
  return false;
}

// Rereads a text part as windows-1252 when it declares neither charset nor transfer encoding and
// its normal decoding holds U+FFFD. A lone byte E9 then comes out as "é". Nothing means the caller
// should use the normal decoding; a declared charset is not overruled.
std::optional<std::string> latin1_fallback(const ParsedMessage& message, std::uint32_t i) {
  if (i >= message.text_body().size()) return std::nullopt;
  std::size_t index = message.text_body()[i];
  const MimePart& part = message.parts()[index];
  if (part.kind != BodyKind::Text || part.encoding != TransferEncoding::None ||
      part.charset.has_value()) {
    return std::nullopt;
  }
  if (!contains_replacement(message.decoded_text(index))) return std::nullopt;
  auto raw = message.raw_body(index);
  if (!raw) return std::nullopt;
  return decode_windows_1252(*raw);
}

// Quotes a name that holds a character with meaning in an address list. Without quotes, "Doe,
// Jane" would look like two entries. Quotes and backslashes are escaped only within the quoted
// form; other names go out unchanged.
void push_name(std::string& out, std::string_view name) {
  if (name.find_first_of(",<>\";") == std::string_view::npos) {
    out.append(name);
    return;
  }
  out.push_back('"');
  for (char c : name) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
}

// Appends to whatever `out` already holds, so several lists can be rendered one after another. A
// name that only repeats the address, ignoring case, is left out.
void append_addresses(std::string& out, const AddressList& list) {
  for (const Address& entry : list) {
    std::string_view name = entry.name ? trim_unicode(*entry.name) : std::string_view{};
    std::string_view addr = entry.address ? trim_unicode(*entry.address) : std::string_view{};
    std::size_t before = out.size();
    if (!out.empty()) out.append(", ");
    if (!name.empty() && addr.empty()) {
      push_name(out, name);
    } else if (!name.empty() && iequals(name, addr)) {
      out.append(addr);
    } else if (!name.empty()) {
      push_name(out, name);
      out.append(" <");
      out.append(addr);
      out.push_back('>');
    } else if (!addr.empty()) {
      out.append(addr);
    } else {
      // An entry with neither name nor address takes back the separator written for it, so no
      // stray ", " remains.
      out.resize(before);
    }
  }
}

}  // namespace tolm::meta
