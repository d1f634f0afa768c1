// Attachment classification: content type first, file extension second.
#include "core/meta/attachment.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string>
#include <unordered_set>

#include "core/error/log.h"
#include "core/meta/charset.h"
#include "core/meta/text.h"
#include "core/text/hex.h"

namespace tolm::meta {
namespace {

using Words = std::initializer_list<std::string_view>;

bool one_of(std::string_view s, Words words) {
  return std::find(words.begin(), words.end(), s) != words.end();
}

// Matches a whole family by its stem: "vnd.ms-excel" also covers
// "vnd.ms-excel.sheet.macroenabled.12". The comparison is exact, so the caller must pass
// lower-case text.
bool starts_with_one_of(std::string_view s, Words prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(),
                     [&](std::string_view p) { return s.starts_with(p); });
}

// nullopt: the content type says nothing, go on with the file name.
std::optional<std::uint32_t> kind_by_content_type(std::string_view type, std::string_view sub) {
  if (type == "image") return AttachmentKind::Image;
  if (type == "audio") return AttachmentKind::Audio;
  if (type == "video") return AttachmentKind::Video;
  if (type == "text") {
    // 0 and nullopt mean different things here. 0 is a final answer, "not a file", which adds no
    // bit and keeps the extension from being looked at, while nullopt hands the decision to the
    // file name.
    if (sub == "rfc822-headers") return 0;
    if (one_of(sub, {"csv", "tab-separated-values"})) return AttachmentKind::Spreadsheet;
    if (one_of(sub, {"rtf", "richtext", "markdown"})) return AttachmentKind::Document;
    if (one_of(sub, {"calendar", "x-vcalendar"})) return AttachmentKind::Calendar;
    // text/plain and text/html end up here, so "data.csv" sent as text/plain still becomes a
    // Spreadsheet through its extension.
    return std::nullopt;
  }
  if (type == "message") {
    if (one_of(sub, {"delivery-status", "feedback-report", "disposition-notification"})) return 0;
    if (one_of(sub, {"rfc822", "global"})) return AttachmentKind::Message;
    return std::nullopt;
  }
  if (type != "application") return std::nullopt;
  // Signature and encryption parts belong to the message's protection, so they end here with 0 and
  // a name such as "smime.p7s" is not consulted.
  if (one_of(sub, {"pgp-signature", "pgp-encrypted", "pkcs7-signature", "x-pkcs7-signature",
                   "pkcs7-mime", "x-pkcs7-mime"})) {
    return 0;
  }
  if (one_of(sub, {"pdf", "x-pdf", "acrobat"})) return AttachmentKind::Pdf;
  if (one_of(sub, {"rtf", "msword", "vnd.apple.pages", "vnd.oasis.opendocument.text"}) ||
      starts_with_one_of(sub, {"vnd.openxmlformats-officedocument.wordprocessingml",
                               "vnd.ms-word"})) {
    return AttachmentKind::Document;
  }
  if (one_of(sub, {"csv", "vnd.apple.numbers", "vnd.oasis.opendocument.spreadsheet"}) ||
      starts_with_one_of(sub, {"vnd.openxmlformats-officedocument.spreadsheetml",
                               "vnd.ms-excel"})) {
    return AttachmentKind::Spreadsheet;
  }
  if (one_of(sub, {"vnd.apple.keynote", "vnd.oasis.opendocument.presentation"}) ||
      starts_with_one_of(sub, {"vnd.openxmlformats-officedocument.presentationml",
                               "vnd.ms-powerpoint"})) {
    return AttachmentKind::Presentation;
  }
  if (one_of(sub, {"zip", "gzip", "zstd", "x-xz", "x-zip", "x-rar", "x-tar", "x-gzip", "x-gtar",
                   "x-bzip", "x-bzip2", "x-zstd", "vnd.rar", "x-compress", "x-compressed",
                   "x-7z-compressed", "x-zip-compressed", "x-rar-compressed",
                   "x-lzh-compressed"})) {
    return AttachmentKind::Archive;
  }
  if (one_of(sub, {"ics", "x-ics"})) return AttachmentKind::Calendar;
  // application/octet-stream and unlisted subtypes leave the choice to the file name.
  return std::nullopt;
}

// `ext` must be lower case and without its dot. `generic` tells whether the content type was
// uninformative, and only the S/MIME extensions depend on it: with a more specific but unlisted
// type, "p7m" falls through to nullopt.
std::optional<std::uint32_t> kind_by_extension(std::string_view ext, bool generic) {
  if (ext == "pdf") return AttachmentKind::Pdf;
  if (one_of(ext, {"jpg", "jpe", "jpeg", "png", "gif", "bmp", "tif", "tiff", "svg", "ico", "webp",
                   "heic", "heif", "avif"})) {
    return AttachmentKind::Image;
  }
  if (one_of(ext, {"doc", "dot", "docx", "docm", "dotx", "odt", "ott", "rtf", "txt", "md",
                   "pages"})) {
    return AttachmentKind::Document;
  }
  if (one_of(ext, {"xls", "xlt", "xlsx", "xlsm", "xlsb", "xltx", "ods", "csv", "tsv",
                   "numbers"})) {
    return AttachmentKind::Spreadsheet;
  }
  if (one_of(ext, {"ppt", "pps", "pot", "pptx", "pptm", "ppsx", "potx", "odp", "key"})) {
    return AttachmentKind::Presentation;
  }
  if (one_of(ext, {"zip", "rar", "7z", "gz", "xz", "lz", "tar", "tgz", "tbz2", "bz2", "txz", "zst",
                   "lzma", "cab"})) {
    return AttachmentKind::Archive;
  }
  if (one_of(ext, {"ics", "ical", "ifb", "vcs"})) return AttachmentKind::Calendar;
  if (one_of(ext, {"mp3", "m4a", "wav", "aac", "ogg", "oga", "wma", "aif", "aiff", "amr", "flac",
                   "opus"})) {
    return AttachmentKind::Audio;
  }
  if (one_of(ext, {"mp4", "m4v", "mov", "avi", "mkv", "wmv", "mpg", "mpeg", "webm", "3gp"})) {
    return AttachmentKind::Video;
  }
  if (ext == "eml") return AttachmentKind::Message;
  // Detached S/MIME signatures sent as anonymous bytes are not files.
  if (generic && one_of(ext, {"p7s", "p7m", "p7c"})) return 0;
  return std::nullopt;
}

// Malformed escapes are copied as they stand, so "100%" stays "100%", while "a%40b" gives 4 * 16 +
// 0 = 64, that is "a@b". The result may hold bytes that are not valid UTF-8, so the caller passes
// it through utf8_lossy.
std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && text::hex_digit(s[i + 1]) >= 0 &&
        text::hex_digit(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(text::hex_digit(s[i + 1]) * 16 + text::hex_digit(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// Covers the ways a reference ends in HTML: a closing quote in an attribute, ")" in a CSS url(),
// white space or a tag bracket.
bool ends_reference(char32_t c) {
  return is_unicode_whitespace(c) || c == '"' || c == '\'' || c == ')' || c == '<' || c == '>';
}

// The Content-IDs that the HTML parts show inline ("cid:" references).
std::unordered_set<std::string> referenced_content_ids(const ParsedMessage& message) {
  std::unordered_set<std::string> ids;
  for (std::size_t index = 0; index < message.parts().size(); ++index) {
    if (message.parts()[index].kind != BodyKind::Html) continue;
    // Lowering the whole text lets one search find "CID:" as well as "cid:". attachment_index
    // lowers a part's Content-ID in the same way before the lookup, and both sides must keep doing
    // so.
    std::string html = ascii_lower(message.decoded_text(index));
    std::size_t pos = 0;
    while ((pos = html.find("cid:", pos)) != std::string::npos) {
      std::size_t start = pos + 4;
      std::size_t end = start;
      // Steps by code point rather than by byte, so that a multi-byte space such as U+00A0 ends
      // the reference and no character is split.
      while (end < html.size()) {
        std::size_t probe = end;
        if (ends_reference(next_code_point(html, probe))) break;
        end = probe;
      }
      // Lower-cased a second time because decoding can bring capitals back: "%41" becomes "A".
      std::string reference =
          ascii_lower(trim_unicode(utf8_lossy(percent_decode(html.substr(start, end - start)))));
      if (!reference.empty()) ids.insert(std::move(reference));
      // `end` lies at least four bytes beyond the match, so the search moves on even after an
      // empty reference.
      pos = end;
    }
  }
  return ids;
}

// Each bracket is removed on its own, so "<a@b>", "<a@b" and " < a@b > " all give "a@b". Letter
// case is kept; the caller lowers it.
std::string clean_content_id(std::string_view id) {
  std::string_view s = trim_unicode(id);
  if (s.starts_with('<')) s.remove_prefix(1);
  if (s.ends_with('>')) s.remove_suffix(1);
  return std::string(trim_unicode(s));
}

// `filename` wins whenever it is present, even if it is empty; `name` is only the fallback.
std::optional<std::string> name_of(const MimePart& part) {
  if (part.filename) return part.filename;
  return part.name;
}

// A name the parser could only read with U+FFFD in it, from a header block
// in raw windows-1252: read the block in that charset instead.
std::optional<std::string> repaired_name(const ParsedMessage& message, std::size_t index) {
  const std::string block = message.header_block(index);
  // If the block is valid UTF-8, the U+FFFD did not come from raw 8-bit header bytes, and reading
  // it as windows-1252 would only garble good text.
  if (is_valid_utf8(block)) return std::nullopt;
  try {
    std::string decoded = decode_windows_1252(block);
    // The blank line marks the end of the headers for the parser.
    decoded.append("\r\n\r\n");
    auto reparsed = ParsedMessage::parse_header_block(decoded);
    if (!reparsed || reparsed->parts().empty()) return std::nullopt;
    return name_of(reparsed->parts().front());
  } catch (...) {
    // A failed repair costs nothing: the caller keeps the name with its U+FFFD.
    return std::nullopt;
  }
}

}  // namespace

std::uint32_t AttachmentKind::from_name(std::string_view word) noexcept {
  static constexpr std::array<std::pair<std::string_view, std::uint32_t>, 11> kinds = {{
      {"pdf", Pdf},
      {"image", Image},
      {"document", Document},
      {"spreadsheet", Spreadsheet},
      {"presentation", Presentation},
      {"archive", Archive},
      {"calendar", Calendar},
      {"audio", Audio},
      {"video", Video},
      {"message", Message},
      {"other", Other},
  }};
  for (const auto& [name, bit] : kinds) {
    if (iequals(word, name)) return bit;
  }
  // No kind has the value 0, so callers can tell an unknown word from a real kind.
  return 0;
}

namespace attachment {

// Both arguments must be lower case already. A missing type counts as generic, and so does
// text/plain, but no other text type does.
bool is_generic(std::string_view type, std::string_view subtype) noexcept {
  if (type.empty()) return true;
  if (type == "text") return subtype == "plain";
  if (type != "application") return false;
  return one_of(subtype, {"octet-stream", "binary", "unknown", "x-unknown", "save", "download",
                          "x-download", "force-download", "x-msdownload"});
}

// Tries the content type, then the last extension of the name, then a default.
// "Application/Octet-Stream; x=1" with "Report.PDF" is reduced to "application/octet-stream",
// which decides nothing, and "pdf" then gives Pdf.
std::uint32_t attachment_kind(std::string_view content_type,
                              std::optional<std::string_view> name) {
  std::string mime = ascii_lower(trim_unicode(content_type.substr(0, content_type.find(';'))));
  std::size_t slash = mime.find('/');
  // `type` and `subtype` are views into `mime`, which must stay unchanged while they are in use.
  // Without a slash the whole text is the type and the subtype is empty.
  std::string_view type = std::string_view(mime).substr(0, slash);
  std::string_view subtype =
      slash == std::string::npos ? std::string_view{} : std::string_view(mime).substr(slash + 1);
  // Tests whether there is an answer, not whether it is non-zero, so a 0 is returned here too.
  if (auto kind = kind_by_content_type(type, subtype)) return *kind;
  if (name) {
    std::string_view trimmed = trim_unicode(*name);
    // Only the part after the last dot counts: "a.tar.gz" is looked up as "gz". A trailing dot
    // gives an empty extension, which matches nothing.
    std::size_t dot = trimmed.rfind('.');
    if (dot != std::string_view::npos) {
      std::string ext = ascii_lower(trim_unicode(trimmed.substr(dot + 1)));
      if (auto kind = kind_by_extension(ext, is_generic(type, subtype))) return *kind;
    }
  }
  return mime == "text/plain" ? AttachmentKind::Document : AttachmentKind::Other;
}

AttachmentIndex attachment_index(const ParsedMessage& message) {
  // Leaves early so that messages without attachments are spared the decoding and scanning of
  // their HTML.
  if (!has_attachments(message)) return {};
  const auto referenced = referenced_content_ids(message);
  Text names(kAttachmentNamesLimit);
  std::uint32_t kinds = 0;
  for (std::size_t index : message.attachment_candidates()) {
    const MimePart& part = message.parts()[index];
    if (!is_attachment_part(part)) continue;
    // A part that the HTML shows inline, such as a logo, adds neither its name nor its kind.
    if (!referenced.empty() && part.content_id &&
        referenced.contains(ascii_lower(clean_content_id(*part.content_id)))) {
      continue;
    }
    std::optional<std::string> name = name_of(part);
    if (name && contains_replacement(*name)) {
      if (auto repaired = repaired_name(message, index)) name = std::move(repaired);
    }
    // Kinds accumulate as a union: one PDF and two images give 1 | 2 = 3. A part of kind 0 adds no
    // bit, but its name is still recorded below.
    kinds |= attachment_kind(part.content_type_text(), name);
    if (name) names.push(*name);
  }
  return AttachmentIndex{std::move(names).take(), kinds};
}

}  // namespace attachment

AttachmentIndex attachments(std::string_view raw) {
  // Declared outside the try block because `prepared` may point into it, and it has to outlive the
  // parsed message.
  std::string storage;
  std::string_view prepared = prepare_for_parse(raw, storage);
  try {
    auto parsed = ParsedMessage::parse(prepared);
    if (!parsed) return {};
    // Built inside the try block, so an exception while decoding or classifying parts also ends in
    // an empty index instead of reaching the caller.
    return attachment::attachment_index(*parsed);
  } catch (...) {
    log::event(log::Level::Warn, "tolm_core::meta",
               "MIME parser panicked: attachment index left empty");
    return {};
  }
}

}  // namespace tolm::meta
