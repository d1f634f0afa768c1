// The message preview and attachment export.
#include "core/meta/message_view.h"

#include <chrono>
#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "core/meta/charset.h"
#include "core/meta/html_text.h"
#include "core/meta/metadata.h"
#include "core/meta/text.h"

namespace tolm::view {
namespace {

using meta::BodyKind;
using meta::MimePart;
using meta::ParsedMessage;

// Caps `s` at `limit` by passing it through meta::Text. Attachment names, the subject and the
// address fields all leave through here.
std::optional<std::string> collect(std::string_view s, std::size_t limit) {
  meta::Text text(limit);
  text.push(s);
  return std::move(text).take();
}

// Cuts at the last character boundary at or before `limit`; true when cut.
bool cut_to(std::string& text, std::size_t limit) {
  if (text.size() <= limit) return false;
  // The size check above makes text[limit] a real byte, the first one to be dropped. If it
  // continues a character, the cut steps back to that character's lead byte. With limit 4 and
  // "abcé" (a, b, c, C3, A9), index 4 holds A9 and index 3 holds C3, so the cut lands at 3 and
  // "abc" is left.
  std::size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  return true;
}

// Trims around the brackets, takes at most one bracket off each end, then trims again inside: " <
// img1 > " becomes "img1". A bare "<>" becomes empty, and inline_images skips it.
std::string clean_content_id(std::string_view id) {
  std::string_view s = meta::trim_unicode(id);
  if (s.starts_with('<')) s.remove_prefix(1);
  if (s.ends_with('>')) s.remove_suffix(1);
  return std::string(meta::trim_unicode(s));
}

// Joins the plain parts of the text body; a text part without a subtype counts as plain, other
// subtypes are left out. A blank result is reported as nothing, which lets build_view fall back to
// text recovered from the HTML.
std::optional<std::string> plain_text(const ParsedMessage& message, bool& truncated) {
  std::string joined;
  const auto& body = message.text_body();
  for (std::uint32_t i = 0; i < body.size(); ++i) {
    const MimePart& part = message.parts()[body[i]];
    if (part.kind != BodyKind::Text || (part.subtype && *part.subtype != "plain")) continue;
    std::string piece;
    // latin1_fallback takes the position in text_body(), decoded_text the index into parts(); the
    // two numbers must not be swapped.
    if (auto fallback = meta::latin1_fallback(message, i)) {
      piece = std::move(*fallback);
    } else {
      piece = message.decoded_text(body[i]);
    }
    if (piece.empty()) continue;
    if (!joined.empty()) joined.append("\n\n");
    joined.append(piece);
  }
  if (meta::trim_unicode(joined).empty()) return std::nullopt;
  // The flag is shared with first_html, so both only raise it and neither clears it.
  if (cut_to(joined, kBodyViewLimit)) truncated = true;
  return joined;
}

// Shows the first HTML part alone; later ones are not joined, unlike the plain parts. An empty
// HTML part gives an empty string, not nothing.
std::optional<std::string> first_html(const ParsedMessage& message, bool& truncated) {
  for (std::size_t index : message.html_body()) {
    if (message.parts()[index].kind != BodyKind::Html) continue;
    std::string html = message.decoded_text(index);
    // The cut minds characters, not markup. build_view looks for an unclosed comment in the cut
    // text, so a comment whose "-->" lay beyond the limit counts as unclosed there.
    if (cut_to(html, kBodyViewLimit)) truncated = true;
    return html;
  }
  return std::nullopt;
}

// Looks through the whole part list for images with a content id, not just those near the HTML
// part. The budget counts decoded bytes; the Base64 in the result is a third larger.
std::vector<InlinePart> inline_images(const ParsedMessage& message) {
  std::vector<InlinePart> images;
  std::size_t budget = kInlineImageBudget;
  const auto& parts = message.parts();
  for (std::size_t index = 0; index < parts.size(); ++index) {
    const MimePart& part = parts[index];
    if (part.type != "image" || !part.content_id) continue;
    std::string cid = clean_content_id(*part.content_id);
    if (cid.empty()) continue;
    std::string content = message.decoded_content(index);
    // An image too big for what is left is skipped, but the search goes on: with 8 MiB, images of
    // 5, 4 and 2 MiB give the first and the third. The check also keeps the unsigned subtraction
    // below from wrapping.
    if (content.empty() || content.size() > budget) continue;
    budget -= content.size();
    images.push_back(InlinePart{std::move(cid), "image/" + part.subtype.value_or("octet-stream"),
                                base64_encode(content)});
  }
  return images;
}

std::string display_content_type(const MimePart& part) {
  if (!part.has_content_type || part.type.empty()) return "application/octet-stream";
  return part.type + "/" + part.subtype.value_or("octet-stream");
}

// The index stored is the position among all candidates, not in this list. If candidate 0 is a
// signature and candidate 1 a PDF, the list has one entry with index 1, the number attachment()
// expects back.
std::vector<AttachmentInfo> attachment_list(const ParsedMessage& message) {
  std::vector<AttachmentInfo> list;
  const auto& candidates = message.attachment_candidates();
  for (std::uint32_t position = 0; position < candidates.size(); ++position) {
    std::size_t index = candidates[position];
    const MimePart& part = message.parts()[index];
    if (!meta::is_attachment_part(part)) continue;
    std::optional<std::string> name;
    if (part.filename) {
      name = collect(*part.filename, meta::kAttachmentNameLimit);
    } else if (part.name) {
      name = collect(*part.name, meta::kAttachmentNameLimit);
    }
    // An attached message with no name of its own is listed under its subject.
    if (!name && part.kind == BodyKind::Message) {
      if (auto subject = message.attached_subject(index)) {
        name = collect(*subject, meta::kAttachmentNameLimit);
      }
    }
    list.push_back(AttachmentInfo{position, std::move(name), display_content_type(part),
                                  message.length(index)});
  }
  return list;
}

std::optional<std::string> format_utc(std::int64_t unix_seconds) {
  using namespace std::chrono;
  const sys_seconds instant{seconds{unix_seconds}};
  // floor, not truncation, keeps times before 1970 right: -1 falls on day -1, leaving 86399
  // seconds, so the result is 1969-12-31T23:59:59Z.
  const auto day = floor<days>(instant);
  const year_month_day date{day};
  const int y = static_cast<int>(date.year());
  // RFC 3339 has exactly four digits for the year.
  if (y < 0 || y > 9999) return std::nullopt;
  const hh_mm_ss time{instant - day};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", y,
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                     time.hours().count(), time.minutes().count(), time.seconds().count());
}

// Text and HTML come first because the two steps after them depend on both: the recovery needs to
// know that the plain text is missing, and the inline images are gathered only for HTML that
// refers to them.
MessageView build_view(const ParsedMessage& message) {
  MessageView result;
  result.text = plain_text(message, result.truncated);
  result.html = first_html(message, result.truncated);
  // A browser hides everything after an unclosed "<!--"; the plain-text view
  // then offers the text the index reads from it.
  if (!result.text && result.html && meta::has_unterminated_comment(*result.html)) {
    std::string recovered = meta::html_to_text(*result.html, kBodyViewLimit);
    if (!meta::trim_unicode(recovered).empty()) result.text = std::move(recovered);
  }
  // Without a "cid:" reference, in either case of letters, no image is decoded or encoded at all.
  if (result.html && meta::ascii_lower(*result.html).find("cid:") != std::string::npos) {
    result.inline_parts = inline_images(message);
  }
  result.attachments = attachment_list(message);
  if (auto subject = message.subject()) result.subject = collect(*subject, meta::kHeaderTextLimit);
  // To and Cc stay apart here, while from_parsed puts both into one field of the record.
  result.from = addresses(message.last_address_list("From"));
  result.to = addresses(message.last_address_list("To"));
  result.cc = addresses(message.last_address_list("Cc"));
  if (auto seconds = message.date_unix_seconds()) result.date = format_utc(*seconds);
  return result;
}

bool needs_repair(const std::optional<std::string>& field) {
  return !field || meta::contains_replacement(*field);
}

// Header fields the parser could not read from raw 8-bit text (an address
// with such bytes is thrown out whole): read again from the header block in
// windows-1252, as the record's extraction does.
void repair_headers(std::string_view raw, MessageView& result) {
  // A message that merely lacks a Cc gets past this test too. windows_1252_header_reading then
  // returns nothing if the header block is valid UTF-8, and the fields stay as they are.
  if (!needs_repair(result.subject) && !needs_repair(result.from) && !needs_repair(result.to) &&
      !needs_repair(result.cc)) {
    return;
  }
  try {
    auto reparsed = meta::windows_1252_header_reading(raw);
    if (!reparsed) return;
    // Each field is tested again, so one that was read well the first time is not replaced by its
    // windows-1252 reading.
    if (needs_repair(result.subject)) {
      auto subject = reparsed->subject();
      result.subject = subject ? collect(*subject, meta::kHeaderTextLimit) : std::nullopt;
    }
    if (needs_repair(result.from)) result.from = addresses(reparsed->last_address_list("From"));
    if (needs_repair(result.to)) result.to = addresses(reparsed->last_address_list("To"));
    if (needs_repair(result.cc)) result.cc = addresses(reparsed->last_address_list("Cc"));
  } catch (...) {
    // The first reading stands.
  }
}

}  // namespace

// An exception anywhere in parsing or building gives the same empty view as bytes that do not
// parse.
MessageView view(std::string_view raw) {
  try {
    auto parsed = ParsedMessage::parse(raw);
    if (!parsed) return {};
    MessageView result = build_view(*parsed);
    repair_headers(raw, result);
    return result;
  } catch (...) {
    return {};
  }
}

std::optional<std::string> attachment(std::string_view raw, std::uint32_t index) {
  auto parsed = ParsedMessage::parse(raw);
  if (!parsed) return std::nullopt;
  const auto& candidates = parsed->attachment_candidates();
  if (index >= candidates.size()) return std::nullopt;
  // The same test as in attachment_list, so a candidate the list left out cannot be exported by
  // guessing its index.
  if (!meta::is_attachment_part(parsed->parts()[candidates[index]])) return std::nullopt;
  return parsed->decoded_content(candidates[index]);
}

std::optional<std::string> addresses(const std::optional<meta::AddressList>& list) {
  if (!list) return std::nullopt;
  std::string rendered;
  meta::append_addresses(rendered, *list);
  return collect(rendered, meta::kHeaderTextLimit);
}

std::string base64_encode(std::string_view bytes) {
  static constexpr char alphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Rounds up to whole groups of four: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Without the cast, a byte from 0x80 up would be negative where char is signed, and its sign
  // bits would overwrite the other bytes of the group.
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  // Three bytes become four 6-bit indexes: "Man" is 0x4D616E, which splits into 19, 22, 5, 46 and
  // gives "TWFu".
  for (; i + 3 <= bytes.size(); i += 3) {
    unsigned v = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
    out.push_back(alphabet[(v >> 18) & 63]);
    out.push_back(alphabet[(v >> 12) & 63]);
    out.push_back(alphabet[(v >> 6) & 63]);
    out.push_back(alphabet[v & 63]);
  }
  std::size_t rest = bytes.size() - i;
  // One or two bytes left over are padded with zero bits, and "=" stands for each missing byte:
  // "M" gives "TQ==", "Ma" gives "TWE=".
  if (rest > 0) {
    unsigned v = at(i) << 16;
    if (rest == 2) v |= at(i + 1) << 8;
    out.push_back(alphabet[(v >> 18) & 63]);
    out.push_back(alphabet[(v >> 12) & 63]);
    out.push_back(rest == 2 ? alphabet[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

// ordered_json writes the keys in the order they are set here. Absent fields are written as null,
// so every key is present for every message.
std::string to_json(const MessageView& view, std::int64_t message_id) {
  using Json = nlohmann::ordered_json;
  auto optional = [](const std::optional<std::string>& value) -> Json {
    return value ? Json(*value) : Json(nullptr);
  };
  Json attachments = Json::array();
  for (const auto& info : view.attachments) {
    Json entry = Json::object();
    entry["index"] = info.index;
    entry["name"] = optional(info.name);
    entry["content_type"] = info.content_type;
    entry["size"] = info.size;
    attachments.push_back(std::move(entry));
  }
  Json inline_parts = Json::array();
  for (const auto& part : view.inline_parts) {
    Json entry = Json::object();
    entry["cid"] = part.cid;
    entry["content_type"] = part.content_type;
    entry["data"] = part.data;
    inline_parts.push_back(std::move(entry));
  }
  Json out = Json::object();
  out["message_id"] = message_id;
  out["subject"] = optional(view.subject);
  out["from"] = optional(view.from);
  out["to"] = optional(view.to);
  out["cc"] = optional(view.cc);
  out["date"] = optional(view.date);
  out["text"] = optional(view.text);
  out["html"] = optional(view.html);
  out["truncated"] = view.truncated;
  out["attachments"] = std::move(attachments);
  out["inline"] = std::move(inline_parts);
  // Compact output with UTF-8 left unescaped. With the default error handler dump() throws on
  // invalid UTF-8; `replace` writes U+FFFD instead.
  return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace tolm::view
