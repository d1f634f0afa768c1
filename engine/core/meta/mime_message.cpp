// The MIME parser behind ParsedMessage (GMime 3), and the sorting of a
// message's parts into text body, HTML body and attachment candidates the
// way mail readers do it (the JMAP body-structure rules, RFC 8621 4.1.4).
#include "core/meta/mime_message.h"

#include <gmime/gmime.h>

#include <algorithm>
#include <array>
#include <mutex>

#include "core/meta/charset.h"
#include "core/meta/html_text.h"
#include "core/meta/mime_scan.h"
#include "core/text/base64.h"
#include "core/text/hex.h"

namespace tolm::meta {
namespace {

// Deeper multiparts than this are left unvisited: no real mail nests this
// far, and it bounds the walk for hostile input.
constexpr int kMaxNestingDepth = 100;

// Creates GMime's library state and one shared option set on the first call, under call_once, so
// concurrent first callers wait until both are ready. The options are never freed and are passed
// to every parse here, which keeps header, address and part parsing under the same loose rules.
// Any path that touches GMime has to come through here first; parse_plain calls it for that effect
// alone.
GMimeParserOptions* parser_options() {
  static std::once_flag once;
  static GMimeParserOptions* options = nullptr;
  std::call_once(once, [] {
    g_mime_init();
    options = g_mime_parser_options_new();
    // Undeclared 8-bit header text: UTF-8 when it is valid, else what
    // Western senders almost always mean.
    const char* fallback[] = {"UTF-8", "windows-1252", nullptr};
    g_mime_parser_options_set_fallback_charsets(options, fallback);
    g_mime_parser_options_set_rfc2047_compliance_mode(options, GMIME_RFC_COMPLIANCE_LOOSE);
    g_mime_parser_options_set_parameter_compliance_mode(options, GMIME_RFC_COMPLIANCE_LOOSE);
    g_mime_parser_options_set_address_compliance_mode(options, GMIME_RFC_COMPLIANCE_LOOSE);
  });
  return options;
}

// Drops one reference when the owning pointer goes away. Only objects whose reference belongs to
// this code may go into a GPtr; pointers borrowed from a message, such as its parts or headers,
// must stay raw or they would be released twice.
struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object != nullptr) g_object_unref(object);
  }
};
template <typename T>
using GPtr = std::unique_ptr<T, GObjectUnref>;

struct GFree {
  void operator()(gpointer p) const { g_free(p); }
};

// unique_ptr calls its deleter only for a non-null pointer, so a date that failed to decode needs
// no check here.
struct DateUnref {
  void operator()(GDateTime* date) const { g_date_time_unref(date); }
};

// Copies by length and not as a C string, because decoded binary content may hold NUL bytes. The
// array belongs to the stream, so the copy must be made before the stream is released.
std::string stream_bytes(GMimeStream* stream) {
  GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream));
  if (array == nullptr || array->len == 0) return {};
  return std::string(reinterpret_cast<const char*>(array->data), array->len);
}

// Keeps "absent" (null) apart from "present but empty", a difference the optional fields of
// MimePart and Address carry on to their readers.
std::optional<std::string> optional_text(const char* s) {
  if (s == nullptr) return std::nullopt;
  return std::string(s);
}

std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' ||
                        s.front() == '\n')) {
    s.remove_prefix(1);
  }
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

// Header values of one name, in header order.
std::vector<GMimeHeader*> headers_named(GMimeObject* object, std::string_view name) {
  // The pointers collected here are borrowed from the object's header list and stay usable only
  // while that object lives and its headers are unchanged.
  std::vector<GMimeHeader*> found;
  GMimeHeaderList* list = g_mime_object_get_header_list(object);
  if (list == nullptr) return found;
  int count = g_mime_header_list_get_count(list);
  for (int i = 0; i < count; ++i) {
    GMimeHeader* header = g_mime_header_list_get_header_at(list, i);
    const char* header_name = g_mime_header_get_name(header);
    if (header_name != nullptr && iequals(header_name, name)) found.push_back(header);
  }
  return found;
}

// When a field is repeated the last one counts. Subject, Date and the part fields read by
// describe_part all go through this rule, and the plain reader's accessors follow it by taking
// back() of their matches.
GMimeHeader* last_header(GMimeObject* object, std::string_view name) {
  auto found = headers_named(object, name);
  return found.empty() ? nullptr : found.back();
}

int header_count(GMimeObject* object) {
  if (object == nullptr) return 0;
  GMimeHeaderList* list = g_mime_object_get_header_list(object);
  return list == nullptr ? 0 : g_mime_header_list_get_count(list);
}

// Appends mailboxes in header order and replaces a group by its members, so the group's own name
// is lost. Depth 0 is the header's list, 1 a group's members and 2 a group within a group;
// anything nested deeper is dropped, which bounds the recursion.
void flatten_addresses(InternetAddressList* list, AddressList& out, int depth = 0) {
  if (list == nullptr || depth > 2) return;
  int count = internet_address_list_length(list);
  for (int i = 0; i < count; ++i) {
    InternetAddress* address = internet_address_list_get_address(list, i);
    if (INTERNET_ADDRESS_IS_GROUP(address)) {
      flatten_addresses(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address)), out,
                        depth + 1);
    } else if (INTERNET_ADDRESS_IS_MAILBOX(address)) {
      out.push_back(Address{
          optional_text(internet_address_get_name(address)),
          optional_text(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address)))});
    }
  }
}

// The raw value is parsed, not the decoded one: a comma that appears only after decoding an
// encoded display name must not be taken for the separator between two addresses. A missing value
// gives an empty list.
AddressList parse_address_header(GMimeHeader* header) {
  AddressList out;
  const char* raw = g_mime_header_get_raw_value(header);
  if (raw == nullptr) return out;
  GPtr<InternetAddressList> list(internet_address_list_parse(parser_options(), raw));
  flatten_addresses(list.get(), out);
  return out;
}

// Passes the raw value to decode_header_text, the same decoder subject() uses for plainly read
// messages, so both readings of a message treat its Subject alike. Also serves attached messages
// through attached_subject.
std::optional<std::string> subject_of(GMimeMessage* message) {
  GMimeHeader* header = last_header(GMIME_OBJECT(message), "Subject");
  if (header == nullptr) return std::nullopt;
  const char* raw = g_mime_header_get_raw_value(header);
  if (raw == nullptr) return std::nullopt;
  return decode_header_text(raw);
}

// ---- RFC 2047 ----

std::string decode_base64_lenient(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 3 / 4);
  // Collects six bits per digit and emits a byte as soon as eight are there. "TWE=" gives 19, 22,
  // 4: after 12 bits 'M' comes out and 4 bits stay, after 10 bits 'a' comes out, and the 2 left
  // over are dropped at the '='. At most 12 bits are pending, so old bits shifted off the top of
  // the accumulator do not matter.
  unsigned accumulator = 0;
  int bits = 0;
  for (char c : text) {
    // The first '=' ends the data, even if more digits follow, while other characters outside the
    // alphabet, such as line breaks, are skipped. The function therefore cannot fail; it returns
    // what could be read.
    if (c == '=') break;
    int v = text::base64_digit(c);
    if (v < 0) continue;
    accumulator = (accumulator << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((accumulator >> bits) & 0xFF));
    }
  }
  return out;
}

// The Q form of encoded words: '_' stands for a blank and "=XX" for a byte. "a_=42" becomes "a B",
// as 4 * 16 + 2 is 66. An '=' without two hex digits after it is kept as it stands, so damaged
// text loses nothing.
std::string decode_q(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '_') {
      out.push_back(' ');
    } else if (c == '=' && i + 2 < text.size() && text::hex_digit(text[i + 1]) >= 0 &&
               text::hex_digit(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(text::hex_digit(text[i + 1]) * 16 + text::hex_digit(text[i + 2])));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// One encoded word after its B or Q decoding. The bytes are still in the word's charset;
// decode_header_text converts them once it knows whether the next word continues them.
struct EncodedWord {
  std::string charset;
  std::string bytes;
  std::size_t end = 0;  // index just past "?="
};

bool is_space_or_control(char c) {
  // The cast matters where char is signed: without it every byte from 0x80 up would be negative
  // and count as a control character.
  return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F;
}

// An encoded word "=?charset?B|Q?text?=" starting at `pos`, if there is one.
std::optional<EncodedWord> encoded_word_at(std::string_view s, std::size_t pos) {
  if (s.substr(pos, 2) != "=?") return std::nullopt;
  std::size_t charset_end = s.find('?', pos + 2);
  if (charset_end == std::string_view::npos || charset_end == pos + 2) return std::nullopt;
  // Exactly one encoding letter must stand between two question marks. In "=?utf-8?Q?a?="
  // charset_end is 7, the letter is at 8, the second mark at 9, the text runs from 10 to 11, and
  // `end` becomes 13.
  if (charset_end + 2 >= s.size() || s[charset_end + 2] != '?') return std::nullopt;
  char encoding = s[charset_end + 1];
  std::size_t text_start = charset_end + 3;
  std::size_t text_end = s.find("?=", text_start);
  if (text_end == std::string_view::npos) return std::nullopt;
  std::string_view charset = s.substr(pos + 2, charset_end - pos - 2);
  std::string_view text = s.substr(text_start, text_end - text_start);
  for (char c : charset) {
    if (is_space_or_control(c)) return std::nullopt;
  }
  // A blank or control character inside the word means the "=?" and the "?=" found later do not
  // belong together, so the text between them stays ordinary text.
  for (char c : text) {
    if (is_space_or_control(c)) return std::nullopt;
  }
  // RFC 2231 allows a language after the charset: "utf-8*en".
  charset = charset.substr(0, charset.find('*'));
  EncodedWord word;
  word.charset = ascii_lower(charset);
  if (encoding == 'B' || encoding == 'b') {
    word.bytes = decode_base64_lenient(text);
  } else if (encoding == 'Q' || encoding == 'q') {
    word.bytes = decode_q(text);
  } else {
    return std::nullopt;
  }
  word.end = text_end + 2;
  return word;
}

bool is_blank_run(std::string_view s) {
  for (char c : s) {
    if (c != ' ' && c != '\t') return false;
  }
  return true;
}

// Text outside encoded words is read with the same preference as the fallback charsets in
// parser_options: UTF-8 if the bytes are valid as such, otherwise windows-1252.
std::string decode_unencoded(std::string_view bytes) {
  return is_valid_utf8(bytes) ? std::string(bytes) : decode_windows_1252(bytes);
}

}  // namespace

// Turns a raw header value into UTF-8. Folding is undone by dropping CR and LF only, so the blank
// that starts a continuation line remains as the word gap. The loop then alternates between plain
// stretches and encoded words: raw_start marks where text not yet written begins, and run_bytes
// holds decoded words still waiting for conversion.
std::string decode_header_text(std::string_view raw_value) {
  std::string unfolded;
  unfolded.reserve(raw_value.size());
  for (char c : raw_value) {
    if (c != '\r' && c != '\n') unfolded.push_back(c);
  }
  std::string_view s = unfolded;
  std::string out;
  out.reserve(s.size());
  // Adjacent encoded words of one charset are joined before conversion, so a
  // character split across two words still decodes.
  std::string run_charset;
  std::string run_bytes;
  bool in_run = false;
  std::size_t raw_start = 0;
  auto flush_run = [&] {
    if (in_run) out.append(decode_charset(run_bytes, run_charset));
    in_run = false;
    run_bytes.clear();
  };
  std::size_t pos = 0;
  while (pos < s.size()) {
    std::size_t next = s.find("=?", pos);
    if (next == std::string_view::npos) break;
    auto word = encoded_word_at(s, next);
    if (!word) {
      // Only the search position moves past a "=?" that starts no word. raw_start stays, so these
      // characters are written later with the plain text around them.
      pos = next + 1;
      continue;
    }
    std::string_view between = s.substr(raw_start, next - raw_start);
    // Blanks between two encoded words are part of the encoding and vanish; any other text ends
    // the run and is written with its blanks. "=?utf-8?Q?=C3?= =?utf-8?Q?=A9?=" thus collects C3
    // A9 and converts them together into a single "é".
    if (!(in_run && is_blank_run(between))) {
      flush_run();
      out.append(decode_unencoded(between));
    }
    // Bytes of two charsets cannot be converted in one go, so the pending run is written before
    // the new word's bytes are added.
    if (in_run && word->charset != run_charset) flush_run();
    run_charset = word->charset;
    run_bytes.append(word->bytes);
    in_run = true;
    pos = raw_start = word->end;
  }
  // The pending run must be written before the tail, or the end of the header would come ahead of
  // its last encoded words.
  flush_run();
  out.append(decode_unencoded(s.substr(raw_start)));
  return out;
}

// A type without a subtype gives a trailing slash, such as "image/"; a part without a usable
// header field gives an empty string.
std::string MimePart::content_type_text() const {
  if (!has_content_type) return {};
  return type + "/" + subtype.value_or("");
}

// Type and subtype are stored in lower case, so the arguments must be lower case too. A part
// without a Content-Type matches nothing here, not even text/plain; is_plain covers that default.
bool MimePart::is_type(std::string_view t, std::string_view st) const {
  return has_content_type && type == t && subtype.has_value() && *subtype == st;
}

// A part read by the plain reader: views into the message's own copy.
struct PlainNode {
  std::string_view header;   // the part's header lines as they stand
  std::string_view content;  // before the transfer decoding
  std::vector<std::size_t> children;  // nodes of a multipart's parts
};

// Two layouts share this struct. `parts` is filled by structure() in both, and text_body,
// html_body and attachments hold indexes into it. For GMime messages objects[i] belongs to
// parts[i]; for plain ones node_of_part[i] leads to a node, and nodes, node_parts and node_decoded
// run parallel to each other. Code that adds to one of these vectors has to keep its partners in
// step.
struct ParsedMessage::Impl {
  GPtr<GMimeMessage> message;
  // Bare pointers, one per entry of `parts` and in the same order. They must not be used once
  // `message` or `repaired` has let go of its objects.
  std::vector<GMimeObject*> objects;  // owned by `message`, or by `repaired`
  // Parts read again from a multipart GMime could not split (see repaired_part).
  std::vector<GPtr<GMimeObject>> repaired;
  // A message read by the plain reader has no GMime objects: its bytes (the
  // caller's, read in place), its top-level fields and a node per part
  // instead.
  bool plain = false;
  std::string_view bytes;
  std::vector<scan::Field> fields;
  std::vector<AddressList> field_addresses;  // of the From, To and Cc fields; empty for the others
  std::vector<PlainNode> nodes;
  std::vector<std::size_t> node_of_part;
  std::vector<MimePart> node_parts;  // described while the nodes are read
  // Set for text and HTML leaves, which are decoded during reading. Unset for multiparts and
  // binary parts; decoded_content decodes the latter on request.
  std::vector<std::optional<std::string>> node_decoded;
  std::vector<MimePart> parts;
  std::vector<std::size_t> text_body;
  std::vector<std::size_t> html_body;
  std::vector<std::size_t> attachments;
  // Filled by decoded_text although that method is const, so two threads must not ask the same
  // message for text at the same time. It is sized once after the walk and its entries match
  // `parts`.
  mutable std::vector<std::optional<std::string>> text_cache;

  template <typename Tree>
  void structure(Tree& tree, const std::vector<typename Tree::Handle>& children,
                 std::string_view multipart_type, bool in_alternative, std::vector<std::size_t>* html,
                 std::vector<std::size_t>* text, int depth);
  std::vector<std::string_view> plain_fields(std::string_view name) const;
  std::vector<AddressList> plain_addresses(std::string_view name) const;
};

namespace {

// The characters of a MIME token: printable ASCII without the blank and without the separators of
// RFC 2045. Besides reading types and parameters, this decides where a parameter name may begin
// and whether a subtype can be written back into a rebuilt header.
bool is_token_char(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte <= 0x20 || byte >= 0x7F) return false;
  return std::string_view("()<>@,;:\\\"/[]?=").find(c) == std::string_view::npos;
}

std::string_view skip_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r' ||
                           text.front() == '\n')) {
    text.remove_prefix(1);
  }
  return text;
}

// Cuts the token off the front of `text` and returns it. If no token starts there, the result is
// empty and `text` is unchanged, so callers have to test for an empty token.
std::string_view take_token(std::string_view& text) {
  std::size_t end = 0;
  while (end < text.size() && is_token_char(text[end])) ++end;
  std::string_view token = text.substr(0, end);
  text.remove_prefix(end);
  return token;
}

// The value of the first parameter `name` (lower case) written anywhere in
// `text`, with or without the ";" before it: a token or a quoted string.
std::optional<std::string> find_parameter(std::string_view text, std::string_view name) {
  // Positions found in the lower-case copy are used on the original, so the value keeps its case;
  // a boundary needs that, because it is compared exactly.
  const std::string lower = ascii_lower(text);
  for (std::size_t at = lower.find(name); at != std::string::npos; at = lower.find(name, at + 1)) {
    if (at > 0 && is_token_char(text[at - 1])) continue;  // "xcharset" is another parameter
    std::string_view rest = skip_blanks(text.substr(at + name.size()));
    // The name can also turn up inside some other value. Without an '=' after it, the search goes
    // on to the next occurrence, and it does the same further down when the value found is empty.
    if (rest.empty() || rest.front() != '=') continue;
    rest = skip_blanks(rest.substr(1));
    std::string value;
    if (!rest.empty() && rest.front() == '"') {
      // A quoted value with no closing quote runs to the end of the text, so a damaged header
      // still yields a value.
      const std::size_t close = rest.find('"', 1);
      value = std::string(rest.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
    } else {
      value = std::string(take_token(rest));
    }
    value = std::string(trim_ascii(value));
    if (!value.empty()) return value;
  }
  return std::nullopt;
}

std::optional<std::string> find_charset(std::string_view text) { return find_parameter(text, "charset"); }

}  // namespace

// Reads type and subtype without ever failing, with blanks allowed around the slash: "Text / HTML"
// gives text and html. An unusable value becomes text/plain, and a known top-level type standing
// alone keeps an unset subtype, which is_plain and describe_part treat differently from "plain".
LenientContentType read_content_type(std::string_view value) {
  LenientContentType out;
  std::string_view rest = skip_blanks(value);
  const std::string_view type = take_token(rest);
  rest = skip_blanks(rest);
  std::string_view subtype;
  if (!type.empty() && !rest.empty() && rest.front() == '/') {
    rest = skip_blanks(rest.substr(1));
    subtype = take_token(rest);
  }
  if (subtype.empty()) {
    // A known top-level type alone ("image") still says what the part is;
    // anything else is unusable, and RFC 2045 reads the part as plain text.
    // A charset written somewhere in the value still tells how to read it.
    static constexpr std::string_view kTopLevel[] = {"text",    "image",     "audio", "video", "application",
                                                     "message", "multipart", "font",  "model"};
    const std::string lower = ascii_lower(type);
    for (std::string_view known : kTopLevel) {
      if (lower == known) {
        out.type = lower;
        out.charset = find_charset(rest);
        return out;
      }
    }
    out.type = "text";
    out.subtype = "plain";
    // Searches the whole value because the token already taken may be the parameter name itself.
    // For "charset=utf-8" take_token has consumed "charset" and `rest` is only "=utf-8"; searching
    // `value` still finds utf-8.
    out.charset = find_charset(value);
    return out;
  }
  out.type = ascii_lower(type);
  out.subtype = ascii_lower(subtype);
  out.charset = find_charset(rest);
  return out;
}

namespace {

// Builds the description that sorting and decoding rely on. Type and subtype come from the lenient
// reader, name, filename and normally the charset from GMime, whose parameter parser also
// understands the encoded and continued forms. The plain reader must arrive at the same fields for
// the messages it accepts.
MimePart describe_part(GMimeObject* object) {
  MimePart part;
  std::optional<std::string> lenient_charset;
  if (GMimeHeader* header = last_header(object, "Content-Type")) {
    part.has_content_type = true;
    const char* value = g_mime_header_get_value(header);
    LenientContentType read = read_content_type(value != nullptr ? value : "");
    part.type = std::move(read.type);
    part.subtype = std::move(read.subtype);
    lenient_charset = std::move(read.charset);
  }
  GMimeContentType* content_type = g_mime_object_get_content_type(object);
  // GMime's content type is used only if the header field really exists, so that a type assumed by
  // the library is not reported as one the sender declared.
  if (content_type != nullptr && part.has_content_type) {
    part.charset = optional_text(g_mime_content_type_get_parameter(content_type, "charset"));
    part.name = optional_text(g_mime_content_type_get_parameter(content_type, "name"));
  }
  // GMime finds no parameter in a value whose ";" is missing.
  if (part.has_content_type && !part.charset) part.charset = std::move(lenient_charset);
  if (GMimeContentDisposition* disposition = g_mime_object_get_content_disposition(object)) {
    part.filename = optional_text(g_mime_content_disposition_get_parameter(disposition, "filename"));
    part.disposition_attachment = g_mime_content_disposition_is_attachment(disposition);
  }
  if (GMimeHeader* header = last_header(object, "Content-ID")) {
    part.content_id = optional_text(g_mime_header_get_value(header));
  }

  // Containers are recognised by the GMime object and not by the declared type, since
  // decoded_content and children_of depend on the object. Among the rest, every text type but html
  // is Text, including text/calendar and a bare "text"; what remains is Binary.
  if (GMIME_IS_MULTIPART(object)) {
    part.kind = BodyKind::Multipart;
  } else if (GMIME_IS_MESSAGE_PART(object)) {
    part.kind = BodyKind::Message;
  } else if (!part.has_content_type ||
             (part.type == "text" && part.subtype.value_or("plain") != "html")) {
    part.kind = BodyKind::Text;
  } else if (part.is_type("text", "html")) {
    part.kind = BodyKind::Html;
  } else {
    part.kind = BodyKind::Binary;
  }
  if (GMIME_IS_PART(object)) {
    switch (g_mime_part_get_content_encoding(GMIME_PART(object))) {
      case GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE:
        part.encoding = TransferEncoding::QuotedPrintable;
        break;
      case GMIME_CONTENT_ENCODING_BASE64:
      // uuencode shares the Base64 label, as the enum value only describes the part. The actual
      // decoding of a GMime part is done by its data wrapper in decoded_content, which knows the
      // real encoding.
      case GMIME_CONTENT_ENCODING_UUENCODE:
        part.encoding = TransferEncoding::Base64;
        break;
      default:
        part.encoding = TransferEncoding::None;
    }
  }
  return part;
}

bool is_inline_media(const MimePart& part) {
  return part.type == "image" || part.type == "audio" || part.type == "video";
}

// A missing Content-Type means plain text. A bare "text" without a subtype does not pass: its kind
// is Text, yet structure() lists it as an attachment candidate.
bool is_plain(const MimePart& part) {
  return !part.has_content_type || part.is_type("text", "plain");
}

// The object must be a multipart. The children returned are borrowed from it, and structure()
// still has to resolve each one before describing it.
std::vector<GMimeObject*> children_of(GMimeObject* object) {
  std::vector<GMimeObject*> children;
  GMimeMultipart* multipart = GMIME_MULTIPART(object);
  int count = g_mime_multipart_get_count(multipart);
  for (int i = 0; i < count; ++i) children.push_back(g_mime_multipart_get_part(multipart, i));
  return children;
}

}  // namespace

namespace {

// Quotes and backslashes are refused because repaired_part writes the boundary into a quoted
// parameter, where either of them would change its meaning.
bool is_boundary_char(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte > 0x20 && byte < 0x7F && c != '"' && c != '\\';
}

// RFC 2046 allows 70 characters; a little more is read, nothing unbounded.
std::optional<std::string> usable_boundary(std::optional<std::string> boundary) {
  if (!boundary || boundary->empty() || boundary->size() > 200) return std::nullopt;
  if (!std::all_of(boundary->begin(), boundary->end(), is_boundary_char)) return std::nullopt;
  return boundary;
}

// The boundary of the body's first delimiter line ("--" and a boundary
// alone on its line), the way mail readers guess a missing one.
std::optional<std::string> first_delimiter(std::string_view body) {
  std::size_t pos = 0;
  while (pos < body.size()) {
    std::size_t end = body.find('\n', pos);
    if (end == std::string_view::npos) end = body.size();
    const std::string_view line = trim_ascii(body.substr(pos, end - pos));
    // The length test passes over a bare "--". A mail signature line "-- " is trimmed to just that
    // and so is not mistaken for a delimiter.
    if (line.size() > 2 && line.starts_with("--")) {
      std::string_view boundary = line.substr(2);
      if (boundary.ends_with("--")) boundary.remove_suffix(2);  // a lone close delimiter
      // The first line of this shape decides. If its boundary is unusable, the result is nothing
      // and later lines are not tried.
      return usable_boundary(std::string(boundary));
    }
    pos = end + 1;
  }
  return std::nullopt;
}

// The stream holds its own copy of the bytes, so the returned part does not depend on `bytes`
// after the call. The caller owns the result, which may be null.
GPtr<GMimeObject> parse_part(const std::string& bytes) {
  GPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size()));
  GPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
  return GPtr<GMimeObject>(g_mime_parser_construct_part(parser.get(), parser_options()));
}

// A multipart whose boundary parameter is missing, or written without the
// ";" before it, is not split by GMime: every byte of it lands in its
// prologue and the message would look empty. It is read again the way mail
// readers read it: with the boundary written in its Content-Type value, else
// the one of the body's first delimiter line; failing both (or when even the
// declared boundary splits nothing), its bytes are shown as plain text. A
// message with a body never looks empty. The stored message is untouched.
GMimeObject* repaired_part(GMimeObject* object, std::vector<GPtr<GMimeObject>>& keep) {
  // Each reading copies the rest of the message: a few per message bound
  // the work a hostile one can ask for.
  constexpr std::size_t kMaxRepairs = 16;
  // Other objects, and multiparts that were split properly, pass through unchanged and cost no
  // extra parse.
  if (!GMIME_IS_MULTIPART(object) || keep.size() >= kMaxRepairs) return object;
  GMimeMultipart* multipart = GMIME_MULTIPART(object);
  if (g_mime_multipart_get_count(multipart) > 0) return object;
  const char* prologue = g_mime_multipart_get_prologue(multipart);
  if (prologue == nullptr || trim_ascii(prologue).empty()) return object;
  const std::string body = prologue;

  std::optional<std::string> boundary;
  // Guessing is for a boundary GMime did not find. If it had one and still found no parts, another
  // guess is not made and the text fallback below applies.
  if (g_mime_object_get_content_type_parameter(object, "boundary") == nullptr) {
    if (GMimeHeader* header = last_header(object, "Content-Type")) {
      const char* value = g_mime_header_get_value(header);
      boundary = usable_boundary(find_parameter(value != nullptr ? value : "", "boundary"));
    }
    if (!boundary) boundary = first_delimiter(body);
  }
  if (boundary) {
    // The subtype is carried over because structure() chooses by it: an "alternative" rebuilt as
    // "mixed" would show both versions of the text. Only a subtype that cannot be written as a
    // token falls back to "mixed".
    const char* subtype = g_mime_content_type_get_media_subtype(g_mime_object_get_content_type(object));
    std::string_view name = subtype != nullptr ? subtype : "";
    if (name.empty() || !std::all_of(name.begin(), name.end(), is_token_char)) name = "mixed";
    auto split = parse_part("Content-Type: multipart/" + std::string(name) + "; boundary=\"" + *boundary +
                            "\"\n\n" + body);
    // A split counts only if it produced at least one part. A guessed boundary that matches
    // nothing would otherwise replace the message by another empty multipart.
    if (split && GMIME_IS_MULTIPART(split.get()) && g_mime_multipart_get_count(GMIME_MULTIPART(split.get())) > 0) {
      // `keep` takes ownership and the bare pointer is handed out. The object itself does not move
      // when the vector grows, so pointers returned earlier remain valid.
      keep.push_back(std::move(split));
      return keep.back().get();
    }
  }
  auto text = parse_part("Content-Type: text/plain\n\n" + body);
  if (!text) return object;
  keep.push_back(std::move(text));
  return keep.back().get();
}

// The parts of a GMime message.
struct GMimeTree {
  using Handle = GMimeObject*;
  std::vector<GMimeObject*>& objects;
  std::vector<GPtr<GMimeObject>>& repaired;
  GMimeObject* resolve(GMimeObject* object) { return repaired_part(object, repaired); }
  // structure() appends the returned description to `parts` right after this call, which is what
  // makes objects[i] and parts[i] the same part. It must be called once per visited part.
  MimePart describe(GMimeObject* object) {
    objects.push_back(object);
    return describe_part(object);
  }
  std::vector<GMimeObject*> children(GMimeObject* object) { return children_of(object); }
};

// The parts the plain reader found.
struct PlainTree {
  using Handle = std::size_t;
  ParsedMessage::Impl& impl;
  // Nothing to repair: the plain reader refuses a multipart without a boundary, or one that cannot
  // be split, and leaves the message to the full parser.
  std::size_t resolve(std::size_t node) { return node; }
  MimePart describe(std::size_t node);
  std::vector<std::size_t> children(std::size_t node) { return impl.nodes[node].children; }
};

}  // namespace

// Walks the parts depth first, appends each to `parts` and sorts the leaves into text body, HTML
// body and attachments. A null `text` or `html` means this branch no longer feeds that list. The
// pointers are passed by value, so switching one off in a nested multipart does not affect its
// parent. Both readers use this one walk, with GMimeTree or PlainTree supplying the parts, so a
// change to the rules applies to both.
template <typename Tree>
void ParsedMessage::Impl::structure(Tree& tree, const std::vector<typename Tree::Handle>& children,
                                    std::string_view multipart_type, bool in_alternative,
                                    std::vector<std::size_t>* html, std::vector<std::size_t>* text,
                                    int depth) {
  const bool alternative = multipart_type == "alternative";
  const std::size_t text_length = text != nullptr ? text->size() : 0;
  const std::size_t html_length = html != nullptr ? html->size() : 0;
  for (std::size_t i = 0; i < children.size(); ++i) {
    const typename Tree::Handle child = tree.resolve(children[i]);
    parts.push_back(tree.describe(child));
    const std::size_t index = parts.size() - 1;
    const MimePart& part = parts[index];
    if (part.kind == BodyKind::Multipart) {
      // A multipart at the depth limit is still listed in `parts`, but its children are neither
      // described nor sorted.
      if (depth >= kMaxNestingDepth) continue;
      // Copied before the recursion because `parts` may grow there and move its elements; after
      // the call neither `part` nor a view into it may be used.
      std::string subtype = part.subtype.value_or("");
      structure(tree, tree.children(child), subtype,
                in_alternative || subtype == "alternative", html, text, depth + 1);
      continue;
    }
    const bool has_name = part.filename.has_value() || part.name.has_value();
    // Decides between body and attachment. The first child may be inline even when it has a name.
    // Later ones must not be in a "related" group, and text must be unnamed: in a mixed message
    // with a text, a picture and "notes.txt", the picture stays inline and the notes become an
    // attachment.
    const bool is_inline =
        !part.disposition_attachment && part.kind != BodyKind::Message &&
        (is_plain(part) || part.is_type("text", "html") || is_inline_media(part)) &&
        (i == 0 || (multipart_type != "related" && (is_inline_media(part) || !has_name)));
    if (!is_inline) {
      attachments.push_back(index);
      continue;
    }
    // Direct children of an alternative are versions of the same content, so each goes into the
    // one list of its type. A picture offered as a version fits neither and becomes an attachment.
    if (alternative) {
      if (is_plain(part)) {
        if (text != nullptr) text->push_back(index);
      } else if (part.is_type("text", "html")) {
        if (html != nullptr) html->push_back(index);
      } else {
        attachments.push_back(index);
      }
      continue;
    }
    // Below an alternative, the first plain or HTML part settles which version this branch is,
    // also for its later siblings. For alternative(plain, related(html, png)) the parts are
    // numbered 0 to 4 in walk order: the text body is {1}, the HTML body {3} and the attachments
    // {4}.
    if (in_alternative) {
      if (is_plain(part)) html = nullptr;
      if (part.is_type("text", "html")) text = nullptr;
    }
    if (text != nullptr) text->push_back(index);
    if (html != nullptr) html->push_back(index);
    // Media that is shown in only one of the two bodies would be missing for readers of the other,
    // so it is listed as an attachment as well.
    if ((text == nullptr || html == nullptr) && is_inline_media(part)) attachments.push_back(index);
  }
  // If an alternative offered only one version, that version fills the other list too, so an
  // HTML-only message still has a text body. Comparing with the lengths at entry limits this to
  // parts added here. At most one of the two copies runs, since the first one requires html to
  // have grown and the second requires that it has not.
  if (alternative && text != nullptr && html != nullptr) {
    if (text_length == text->size() && html_length != html->size()) {
      for (std::size_t i = html_length; i < html->size(); ++i) text->push_back((*html)[i]);
    }
    if (html_length == html->size() && text_length != text->size()) {
      for (std::size_t i = text_length; i < text->size(); ++i) html->push_back((*text)[i]);
    }
  }
}

// The special members are defined in this file, after Impl, because destroying a unique_ptr needs
// the complete type.
ParsedMessage::ParsedMessage(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ParsedMessage::ParsedMessage(ParsedMessage&&) noexcept = default;
ParsedMessage& ParsedMessage::operator=(ParsedMessage&&) noexcept = default;
ParsedMessage::~ParsedMessage() = default;

namespace {

// The parser reads header values as C strings: a NUL in a header line would
// cut the field there (a From with a NUL in its name lost its address, a
// Subject lost everything). In the top-level header block a NUL is never
// meaningful; it is read as a blank, which is what the record's text rules
// make of every control character anyway. Bodies are left alone (a binary
// part may hold NUL bytes).
std::string_view without_header_nuls(std::string_view raw, std::string& storage) {
  constexpr std::size_t kHeaderLimit = 256 * 1024;
  const std::string_view scan = raw.substr(0, kHeaderLimit);
  std::size_t end = scan.find("\n\n");
  if (end == std::string_view::npos) end = scan.find("\r\n\r\n");
  if (end == std::string_view::npos) end = scan.size();
  // Without a NUL the input is returned as it is and nothing is copied. Otherwise the result
  // points into `storage`, which the caller must keep alive as long as the view. Lengths stay
  // equal, since each NUL is replaced by one blank.
  const std::size_t nul = scan.substr(0, end).find('\0');
  if (nul == std::string_view::npos) return raw;
  storage.assign(raw);
  std::replace(storage.begin() + static_cast<std::ptrdiff_t>(nul), storage.begin() + static_cast<std::ptrdiff_t>(end),
               '\0', ' ');
  return storage;
}

}  // namespace

// The full reading with GMime. Returns nothing for empty input or when no header field was found;
// everything else yields a message, whatever its body looks like.
std::optional<ParsedMessage> ParsedMessage::parse(std::string_view input) {
  if (input.empty()) return std::nullopt;
  std::string storage;
  const std::string_view raw = without_header_nuls(input, storage);
  GMimeParserOptions* options = parser_options();
  GPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(raw.data(), raw.size()));
  GPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
  g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
  GPtr<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), options));
  if (!message) return std::nullopt;
  GMimeObject* root = g_mime_message_get_mime_part(message.get());
  // The fields may be held by the message or by its root part, so both have to be empty before the
  // input is rejected. header_count gives 0 for a missing root.
  if (header_count(GMIME_OBJECT(message.get())) == 0 && header_count(root) == 0) {
    return std::nullopt;
  }
  auto impl = std::make_unique<Impl>();
  impl->message = std::move(message);
  if (root != nullptr) {
    GMimeTree tree{impl->objects, impl->repaired};
    // The root is passed as the only child of an imagined "mixed" multipart. As child 0 a single
    // text part becomes the body even if it carries a name.
    impl->structure(tree, std::vector<GMimeObject*>{root}, "mixed", false, &impl->html_body,
                    &impl->text_body, 0);
  }
  impl->text_cache.resize(impl->parts.size());
  return ParsedMessage(std::move(impl));
}

namespace {

// Deeper multiparts than this go to the full parser.
constexpr int kMaxPlainDepth = 8;

bool is_8bit_text(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// The first parameter of that name wins. The pointer leads into the vector, so the value has to be
// copied before `parameters` is filled again, as happens for the disposition in PlainReader::read.
const std::string* parameter(const std::vector<scan::Parameter>& parameters, std::string_view name) {
  for (const auto& each : parameters) {
    if (each.name == name) return &each.value;
  }
  return nullptr;
}

// The plain reader: the part whose header fields are `fields` and whose
// content is `content`, and its parts; the node's index, or nothing when the
// part is not plain.
class PlainReader {
 public:
  explicit PlainReader(ParsedMessage::Impl& impl) : impl_(impl) {}

  std::optional<std::size_t> read(const std::vector<scan::Field>& fields, std::string_view header,
                                  std::string_view content, int depth);

  // The message's line ends, as its first line has them; every header and
  // delimiter line must end alike.
  std::optional<bool> crlf;

 private:
  ParsedMessage::Impl& impl_;
};

// Reads one part and, for a multipart, its children by recursion. It is all or nothing: any form
// it does not handle returns nothing through every level, and parse_plain then discards the partly
// filled Impl. Reading less is therefore always possible here, whereas reading something
// differently from the full parser would break the equality of the two readings.
std::optional<std::size_t> PlainReader::read(const std::vector<scan::Field>& fields,
                                             std::string_view header, std::string_view content,
                                             int depth) {
  if (depth > kMaxPlainDepth) return std::nullopt;
  const scan::Field* content_type = nullptr;
  const scan::Field* disposition = nullptr;
  const scan::Field* content_id = nullptr;
  const scan::Field* encoding = nullptr;
  for (const scan::Field& field : fields) {
    const scan::Field** slot = nullptr;
    if (iequals(field.name, "Content-Type")) {
      slot = &content_type;
    } else if (iequals(field.name, "Content-Disposition")) {
      slot = &disposition;
    } else if (iequals(field.name, "Content-ID")) {
      slot = &content_id;
    } else if (iequals(field.name, "Content-Transfer-Encoding")) {
      slot = &encoding;
    } else {
      continue;
    }
    // Twice, or with 8-bit text but a UTF-8 name: left to the full parser.
    if (*slot != nullptr) return std::nullopt;
    // Content-ID and Content-Transfer-Encoding must be pure ASCII. The other two may carry 8-bit
    // text if it is valid UTF-8, since a name or filename can be written that way.
    if (is_8bit_text(field.raw) &&
        (slot == &content_id || slot == &encoding || !is_valid_utf8(field.raw))) {
      return std::nullopt;
    }
    *slot = &field;
  }

  MimePart part;
  std::string boundary;
  std::vector<scan::Parameter> parameters;
  std::string value;
  if (content_type != nullptr) {
    part.has_content_type = true;
    // Parameters in anything but the simple form (encoded words, RFC 2231
    // continuations, comments) are the full parser's: its message reading
    // decodes them in ways its stand-alone parameter parser does not.
    if (!scan::simple_parameters(content_type->raw, value, parameters)) return std::nullopt;
    const std::size_t slash = value.find('/');
    if (slash == std::string::npos) return std::nullopt;
    const std::string_view type = std::string_view(value).substr(0, slash);
    const std::string_view subtype = std::string_view(value).substr(slash + 1);
    if (!scan::is_token(type) || !scan::is_token(subtype)) return std::nullopt;
    part.type = ascii_lower(type);
    part.subtype = ascii_lower(subtype);
    if (const std::string* charset = parameter(parameters, "charset")) part.charset = *charset;
    if (const std::string* name = parameter(parameters, "name")) part.name = *name;
    if (const std::string* b = parameter(parameters, "boundary")) boundary = *b;
  }
  if (disposition != nullptr) {
    if (!scan::simple_parameters(disposition->raw, value, parameters) || !scan::is_token(value)) {
      return std::nullopt;
    }
    part.disposition_attachment = iequals(value, "attachment");
    if (const std::string* filename = parameter(parameters, "filename")) part.filename = *filename;
  }
  if (content_id != nullptr) {
    auto id = scan::plain_value(content_id->raw);
    if (!id) return std::nullopt;
    part.content_id = std::move(*id);
  }

  // The index is remembered, not a reference: reading the children appends to `nodes` and may move
  // every element.
  const std::size_t node = impl_.nodes.size();
  impl_.nodes.push_back(PlainNode{header, content, {}});
  impl_.node_decoded.emplace_back();

  if (part.type == "multipart") {
    if (part.subtype != "mixed" && part.subtype != "alternative" && part.subtype != "related") {
      return std::nullopt;
    }
    if (boundary.empty()) return std::nullopt;
    part.kind = BodyKind::Multipart;
    // Stored before the children are read, so that this part has the same index in node_parts as
    // in nodes. Moving it below the loop would shift the descriptions against their nodes.
    impl_.node_parts.push_back(std::move(part));
    std::vector<std::string_view> bodies;
    if (!scan::split_multipart(content, boundary, crlf.value_or(false), bodies)) return std::nullopt;
    std::vector<scan::Field> child_fields;
    for (std::string_view body : bodies) {
      std::size_t offset = 0;
      // Each body starts with its own header lines. The same `crlf` is passed at all levels, and
      // child_fields is refilled for each child, which is fine because read() keeps only copies
      // and views into the message bytes.
      if (!scan::split_header(body, child_fields, offset, &crlf)) return std::nullopt;
      auto child = read(child_fields, body.substr(0, offset), body.substr(offset), depth + 1);
      if (!child) return std::nullopt;
      impl_.nodes[node].children.push_back(*child);
    }
    return node;
  }
  // Attached messages and the other message types need a nested parse, so the whole mail goes to
  // the full parser. attached_subject relies on this.
  if (part.type == "message") return std::nullopt;

  if (encoding != nullptr) {
    auto name = scan::plain_value(encoding->raw);
    if (!name) return std::nullopt;
    if (iequals(*name, "quoted-printable")) {
      part.encoding = TransferEncoding::QuotedPrintable;
    } else if (iequals(*name, "base64")) {
      part.encoding = TransferEncoding::Base64;
    } else if (!iequals(*name, "7bit") && !iequals(*name, "8bit") && !iequals(*name, "binary")) {
      return std::nullopt;
    }
  }
  // Must sort as describe_part does, because structure() and body_text depend on the kind and both
  // readings have to agree.
  if (!part.has_content_type || (part.type == "text" && part.subtype != "html")) {
    part.kind = BodyKind::Text;
  } else if (part.is_type("text", "html")) {
    part.kind = BodyKind::Html;
  } else {
    part.kind = BodyKind::Binary;
  }
  // Text the record reads is decoded now: content the strict decoders
  // refuse goes to the full parser.
  if (part.kind == BodyKind::Text || part.kind == BodyKind::Html) {
    std::optional<std::string> decoded;
    switch (part.encoding) {
      case TransferEncoding::None:
        decoded = std::string(content);
        break;
      case TransferEncoding::QuotedPrintable:
        decoded = scan::decode_quoted_printable_strict(content);
        break;
      case TransferEncoding::Base64:
        decoded = scan::decode_base64_strict(content);
        break;
    }
    if (!decoded) return std::nullopt;
    impl_.node_decoded[node] = std::move(decoded);
  }
  // A leaf has no children, so storing its description this late still keeps node_parts in step
  // with nodes.
  impl_.node_parts.push_back(std::move(part));
  return node;
}

MimePart PlainTree::describe(std::size_t node) {
  // Called once per visited part in walk order, which ties parts[i] to its node just as `objects`
  // does for GMime messages.
  impl.node_of_part.push_back(node);
  return impl.node_parts[node];
}

// For plainly read parts not decoded up front, which are the binary ones. Quoted-printable the
// strict decoder refuses is returned undecoded; base64 skips foreign characters. Some bytes are
// returned in place of an error.
std::string lenient_decode(std::string_view content, TransferEncoding encoding) {
  switch (encoding) {
    case TransferEncoding::QuotedPrintable:
      if (auto strict = scan::decode_quoted_printable_strict(content)) return std::move(*strict);
      return std::string(content);
    case TransferEncoding::Base64:
      return decode_base64_lenient(content);
    case TransferEncoding::None:
      break;
  }
  return std::string(content);
}

}  // namespace

std::vector<std::string_view> ParsedMessage::Impl::plain_fields(std::string_view name) const {
  std::vector<std::string_view> found;
  for (const scan::Field& field : fields) {
    if (iequals(field.name, name)) found.push_back(field.raw);
  }
  return found;
}

// field_addresses has one entry per field, at the same index, and is filled for From, To and Cc
// only. Any other name that occurs yields empty lists.
std::vector<AddressList> ParsedMessage::Impl::plain_addresses(std::string_view name) const {
  std::vector<AddressList> found;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (iequals(fields[i].name, name)) found.push_back(field_addresses[i]);
  }
  return found;
}

// The quick reading for everyday messages; nothing means that the caller should use the full
// parser, not that the input is no message. Fields and nodes are views into `raw`, so its buffer
// must outlive the returned object, unlike with parse(), where GMime works on its own copy.
std::optional<ParsedMessage> ParsedMessage::parse_plain(std::string_view raw) {
  if (raw.empty()) return std::nullopt;
  parser_options();  // GMime's tables, for the header values it still reads
  auto impl = std::make_unique<Impl>();
  impl->plain = true;
  impl->bytes = raw;
  const std::string_view bytes = impl->bytes;
  std::size_t body = 0;
  PlainReader reader(*impl);
  // The first header line sets reader.crlf, which the reader then requires of all nested headers
  // and delimiters, so this call has to come before reader.read.
  if (!scan::split_header(bytes, impl->fields, body, &reader.crlf) || impl->fields.empty()) {
    return std::nullopt;
  }
  // The Message-ID is read from the field's decoded value: one field, plain.
  auto ids = impl->plain_fields("Message-ID");
  if (ids.size() > 1 || (ids.size() == 1 && !scan::plain_value(ids.front()))) return std::nullopt;
  // Address lists of the everyday forms only: GMime's reading of any other
  // (an unclosed comment, say) differs between its message and its
  // stand-alone address parser.
  impl->field_addresses.resize(impl->fields.size());
  for (std::size_t i = 0; i < impl->fields.size(); ++i) {
    const scan::Field& field = impl->fields[i];
    if (!iequals(field.name, "From") && !iequals(field.name, "To") && !iequals(field.name, "Cc")) continue;
    if (!scan::simple_addresses(field.raw, impl->field_addresses[i])) return std::nullopt;
  }
  auto root = reader.read(impl->fields, bytes.substr(0, body), bytes.substr(body), 0);
  if (!root) return std::nullopt;
  PlainTree tree{*impl};
  // The same starting arguments as in parse(); they have to stay equal for both readings to sort
  // parts alike.
  impl->structure(tree, std::vector<std::size_t>{*root}, "mixed", false, &impl->html_body,
                  &impl->text_body, 0);
  impl->text_cache.resize(impl->parts.size());
  return ParsedMessage(std::move(impl));
}

std::optional<ParsedMessage> ParsedMessage::parse_header_block(std::string_view block) {
  return parse(block);
}

std::optional<std::string> ParsedMessage::subject() const {
  if (impl_->plain) {
    auto found = impl_->plain_fields("Subject");
    if (found.empty()) return std::nullopt;
    return decode_header_text(found.back());
  }
  return subject_of(impl_->message.get());
}

std::optional<std::string> ParsedMessage::message_id() const {
  if (impl_->plain) {
    auto found = impl_->plain_fields("Message-ID");
    if (found.empty()) return std::nullopt;
    // parse_plain has already rejected a Message-ID that is not a plain value, so the empty
    // default is not reached for messages built there. The string GMime returns is allocated for
    // the caller, hence GFree.
    const std::string value = scan::plain_value(found.back()).value_or("");
    std::unique_ptr<char, GFree> id(g_mime_utils_decode_message_id(value.c_str()));
    return optional_text(id.get());
  }
  return optional_text(g_mime_message_get_message_id(impl_->message.get()));
}

namespace {

// The message's own list of the addresses in a From, To or Cc header. The
// parser reads them while it builds the message, with the same options, so
// for a header that occurs once this is that header's list, without a second
// parse.
InternetAddressList* parsed_addresses(GMimeMessage* message, std::string_view header) {
  if (iequals(header, "From")) return g_mime_message_get_addresses(message, GMIME_ADDRESS_TYPE_FROM);
  if (iequals(header, "To")) return g_mime_message_get_addresses(message, GMIME_ADDRESS_TYPE_TO);
  if (iequals(header, "Cc")) return g_mime_message_get_addresses(message, GMIME_ADDRESS_TYPE_CC);
  return nullptr;
}

AddressList addresses_of(GMimeMessage* message, std::string_view name, GMimeHeader* header, std::size_t count) {
  // The message's own list stands for one header only if there is just one of that name. With
  // several, each header is parsed separately, so that last_address_list returns the last one
  // alone and address_lists keeps them apart.
  if (count == 1) {
    if (InternetAddressList* list = parsed_addresses(message, name)) {
      AddressList out;
      flatten_addresses(list, out);
      return out;
    }
  }
  return parse_address_header(header);
}

}  // namespace

// Nothing means the header is absent; an empty list means it is there but holds no address.
std::optional<AddressList> ParsedMessage::last_address_list(std::string_view header) const {
  if (impl_->plain) {
    auto lists = impl_->plain_addresses(header);
    if (lists.empty()) return std::nullopt;
    return std::move(lists.back());
  }
  GMimeMessage* message = impl_->message.get();
  auto found = headers_named(GMIME_OBJECT(message), header);
  if (found.empty()) return std::nullopt;
  return addresses_of(message, header, found.back(), found.size());
}

std::vector<AddressList> ParsedMessage::address_lists(std::string_view header) const {
  if (impl_->plain) return impl_->plain_addresses(header);
  GMimeMessage* message = impl_->message.get();
  std::vector<AddressList> lists;
  auto found = headers_named(GMIME_OBJECT(message), header);
  for (GMimeHeader* each : found) lists.push_back(addresses_of(message, header, each, found.size()));
  return lists;
}

std::optional<std::int64_t> ParsedMessage::date_unix_seconds() const {
  if (impl_->plain) {
    auto found = impl_->plain_fields("Date");
    if (found.empty()) return std::nullopt;
    std::string value;
    // The raw field may be folded over several lines. Only the line breaks are dropped, and the
    // blank that begins the next line keeps the date's elements separated.
    for (char c : found.back()) {
      if (c != '\r' && c != '\n') value.push_back(c);
    }
    std::unique_ptr<GDateTime, DateUnref> date(g_mime_utils_header_decode_date(value.c_str()));
    if (!date) return std::nullopt;
    return g_date_time_to_unix(date.get());
  }
  GMimeHeader* header = last_header(GMIME_OBJECT(impl_->message.get()), "Date");
  if (header == nullptr) return std::nullopt;
  const char* value = g_mime_header_get_value(header);
  if (value == nullptr) return std::nullopt;
  std::unique_ptr<GDateTime, DateUnref> date(g_mime_utils_header_decode_date(value));
  if (!date) return std::nullopt;
  return g_date_time_to_unix(date.get());
}

const std::vector<MimePart>& ParsedMessage::parts() const { return impl_->parts; }
const std::vector<std::size_t>& ParsedMessage::text_body() const { return impl_->text_body; }
const std::vector<std::size_t>& ParsedMessage::html_body() const { return impl_->html_body; }
const std::vector<std::size_t>& ParsedMessage::attachment_candidates() const {
  return impl_->attachments;
}

// The content after the transfer decoding but before any charset conversion. An attached message
// is written out whole, with its headers; a multipart or an index out of range gives an empty
// string.
std::string ParsedMessage::decoded_content(std::size_t part) const {
  if (impl_->plain) {
    if (part >= impl_->node_of_part.size()) return {};
    const std::size_t node = impl_->node_of_part[part];
    if (impl_->parts[part].kind == BodyKind::Multipart) return {};
    if (impl_->node_decoded[node]) return *impl_->node_decoded[node];
    return lenient_decode(impl_->nodes[node].content, impl_->parts[part].encoding);
  }
  if (part >= impl_->objects.size()) return {};
  GMimeObject* object = impl_->objects[part];
  GPtr<GMimeStream> out(g_mime_stream_mem_new());
  if (GMIME_IS_MESSAGE_PART(object)) {
    GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
    if (inner == nullptr) return {};
    g_mime_object_write_to_stream(GMIME_OBJECT(inner), nullptr, out.get());
  } else if (GMIME_IS_PART(object)) {
    GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(object));
    if (content == nullptr) return {};
    g_mime_data_wrapper_write_to_stream(content, out.get());
  } else {
    return {};
  }
  return stream_bytes(out.get());
}

// Converts the decoded bytes to UTF-8 by the declared charset, passing an empty name if there is
// none. The result is cached, so repeated calls for one part decode it once, but every call
// returns a copy.
std::string ParsedMessage::decoded_text(std::size_t part) const {
  if (part >= impl_->parts.size()) return {};
  auto& cached = impl_->text_cache[part];
  if (!cached) {
    cached = decode_charset(decoded_content(part), impl_->parts[part].charset.value_or(""));
  }
  return *cached;
}

// The content as it was transmitted, still in its transfer encoding. Nothing for a multipart, and
// for GMime messages also nothing for an attached message, as that is not a plain part.
std::optional<std::string> ParsedMessage::raw_body(std::size_t part) const {
  if (impl_->plain) {
    if (part >= impl_->node_of_part.size() || impl_->parts[part].kind == BodyKind::Multipart) {
      return std::nullopt;
    }
    return std::string(impl_->nodes[impl_->node_of_part[part]].content);
  }
  if (part >= impl_->objects.size() || !GMIME_IS_PART(impl_->objects[part])) return std::nullopt;
  GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(impl_->objects[part]));
  if (content == nullptr) return std::nullopt;
  GMimeStream* source = g_mime_data_wrapper_get_stream(content);
  if (source == nullptr) return std::nullopt;
  GPtr<GMimeStream> out(g_mime_stream_mem_new());
  // The stream belongs to the part and keeps its position between uses. It is wound back before
  // the copy so that all of it is read, and afterwards so that the next reader starts at the
  // beginning.
  g_mime_stream_reset(source);
  if (g_mime_stream_write_to_stream(source, out.get()) < 0) return std::nullopt;
  g_mime_stream_reset(source);
  return stream_bytes(out.get());
}

// Decodes the whole part just to count its bytes, and binary content is not cached, so callers
// should not ask repeatedly for large parts.
std::uint64_t ParsedMessage::length(std::size_t part) const {
  return decoded_content(part).size();
}

// A plainly read part returns its original lines, minus the empty line that ends them. For a GMime
// part the block is rebuilt from names and raw values in header order.
std::string ParsedMessage::header_block(std::size_t part) const {
  std::string block;
  if (impl_->plain) {
    if (part >= impl_->node_of_part.size()) return block;
    std::string_view lines = impl_->nodes[impl_->node_of_part[part]].header;
    // Without the empty line that ends them.
    if (lines.ends_with("\r\n")) lines.remove_suffix(2);
    else if (lines.ends_with("\n")) lines.remove_suffix(1);
    return std::string(lines);
  }
  if (part >= impl_->objects.size()) return block;
  GMimeHeaderList* list = g_mime_object_get_header_list(impl_->objects[part]);
  int count = list == nullptr ? 0 : g_mime_header_list_get_count(list);
  for (int i = 0; i < count; ++i) {
    GMimeHeader* header = g_mime_header_list_get_header_at(list, i);
    const char* name = g_mime_header_get_name(header);
    const char* raw = g_mime_header_get_raw_value(header);
    block.append(name != nullptr ? name : "");
    block.push_back(':');
    block.append(raw != nullptr ? raw : "");
    // A raw value usually brings its own line end; one is added only if it is missing, so that two
    // fields never run into one line. The colon just written means back() always has a character
    // to look at.
    if (block.back() != '\n') block.push_back('\n');
  }
  return block;
}

std::optional<std::string> ParsedMessage::attached_subject(std::size_t part) const {
  if (impl_->plain) return std::nullopt;  // the plain reader leaves attached messages to the parser
  if (part >= impl_->objects.size() || !GMIME_IS_MESSAGE_PART(impl_->objects[part])) {
    return std::nullopt;
  }
  GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(impl_->objects[part]));
  if (inner == nullptr) return std::nullopt;
  return subject_of(inner);
}

// `i` counts within text_body, not within parts. HTML is converted to text with max_bytes as its
// limit, while plain text is returned whole whatever the limit. Inline pictures can also stand in
// text_body, and for those the result is nothing.
std::optional<std::string> ParsedMessage::body_text(std::size_t i, std::size_t max_bytes) const {
  if (i >= impl_->text_body.size()) return std::nullopt;
  std::size_t part = impl_->text_body[i];
  switch (impl_->parts[part].kind) {
    case BodyKind::Text:
      return decoded_text(part);
    case BodyKind::Html:
      return html_to_text(decoded_text(part), max_bytes);
    default:
      return std::nullopt;
  }
}

}  // namespace tolm::meta
