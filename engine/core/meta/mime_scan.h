// A reader for plainly written MIME messages that works on the bytes in
// place: header fields as views, the parts of a multipart as views, and the
// transfer decodings. It reads only what is unambiguous: every function
// answers "not plain" (nothing, or false) where a full MIME parser could read
// the bytes another way (a header line that is not a field, a boundary line
// with trailing blanks, an unknown transfer encoding, a stray '=' in
// quoted-printable, …), and the caller then hands the message to the full
// parser. No allocation beyond the vectors it fills.
//
// Pure functions; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/meta/mime_message.h"

namespace tolm::meta::scan {

struct Field {
  std::string_view name;
  // Everything after the colon through the field's last line end, folds
  // included: the field's raw value as a MIME parser keeps it.
  std::string_view raw;
};

// The header block at the start of `bytes`: every line a field ("name:",
// the name of letters, digits, '-' and '_') or the continuation of one (not
// blanks alone), LF or CRLF line ends, no other CR, no NUL, ended by an
// empty line; with `crlf`, every line ending as it says (CRLF when true, LF
// when false; when unset, the first line sets it). Fills `fields` and sets
// `body` to the offset after the empty line; false when the block is not
// plain.
bool split_header(std::string_view bytes, std::vector<Field>& fields, std::size_t& body,
                  std::optional<bool>* crlf = nullptr);

// The value of a raw field unfolded (line ends removed) and trimmed of
// blanks; nothing when it holds 8-bit bytes or an encoded word, which the
// full parser would decode.
std::optional<std::string> plain_value(std::string_view raw);

struct Parameter {
  std::string name;  // lower case
  std::string value;
};

// A structured value "token[/token] *(; name=value)" with token and
// quoted-string values: the value before the first ';' and the parameters.
// False (not plain) for 8-bit bytes (but UTF-8 in a quoted string), encoded
// words, comments, quoted pairs, RFC 2231 continuations or charsets other
// than UTF-8 (a one-piece "name*=utf-8''text" is decoded and named "name"),
// folds inside a quoted string, or a parameter named twice (in either form).
bool simple_parameters(std::string_view raw, std::string& value, std::vector<Parameter>& parameters);

// An RFC 2231 value in one piece, "utf-8'language'percent%20encoded" (or
// us-ascii), decoded; nothing for another charset, a broken escape or
// text that is not UTF-8.
std::optional<std::string> decode_extended_value(std::string_view value);

// True when `s` is an RFC 2045 token (printable ASCII without specials).
bool is_token(std::string_view s) noexcept;

// The parts of a multipart body: the content between each delimiter line
// "--boundary" and the line end before the next delimiter, up to the close
// delimiter "--boundary--". False when there is no delimiter or no close
// delimiter, when a line starts with "--boundary" followed by other than
// "--" and is blank after it (a full parser reads trailing blanks as a
// delimiter too), or when a delimiter line or the line end before it does not
// end as `crlf` says (CRLF when true, LF when false).
bool split_multipart(std::string_view body, std::string_view boundary, bool crlf,
                     std::vector<std::string_view>& parts);

// An address list of the everyday forms only, "Name <local@domain>",
// "\"Quoted, Name\" <local@domain>", "=?utf-8?q?encoded_name?= <local@domain>"
// (encoded words alone, in UTF-8 or ISO-8859-1), "<local@domain>" and
// "local@domain", separated by commas (folds between them): false for
// anything else (comments, groups, routes, quoted local parts, 8-bit text,
// IDN domains, empty entries, names mixing encoded and plain words), and the
// message then goes to the full parser. `out` holds
// the list only when the answer is true.
bool simple_addresses(std::string_view raw, AddressList& out);

// Base64 with nothing but the alphabet, line ends and final padding;
// nothing otherwise.
std::optional<std::string> decode_base64_strict(std::string_view encoded);
// Quoted-printable whose every '=' starts a soft line break or two upper-case
// hex digits; nothing otherwise.
std::optional<std::string> decode_quoted_printable_strict(std::string_view encoded);

}  // namespace tolm::meta::scan
