// Turning the free-form texts of IMAP refusals into a few facts the backup
// and restore engines act on: throttling, an exhausted quota, and for every
// other NO or BAD a cleaned response code plus a hint word naming the likely
// cause. Pure functions, callable from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tolm::imap {

enum class ServerCondition { Throttled, QuotaExceeded };

// Recognises throttling or an exhausted quota in any server text (NO, BAD or
// BYE). Quota needles are tested before throttling needles.
std::optional<ServerCondition> classify_server_text(std::string_view text);

// 1 to 24 characters of A-Z, 0-9 and "-" after trimming and upper-casing.
std::optional<std::string> sanitize_code(std::string_view raw);

// At most this many bytes of a server's words are kept.
inline constexpr std::size_t kServerWordsLimit = 200;

// The human-readable text of a server's answer as it may be shown and
// logged: the response code in front taken off, control characters and
// bytes that are not UTF-8 left out, white space runs made one blank, at
// most kServerWordsLimit bytes (cut on a character, "…" added); nothing
// when no word is left. Only answers to commands that carry no secret (never
// LOGIN or AUTHENTICATE) are kept this way.
std::optional<std::string> server_words(std::string_view text);

struct Refusal {
  bool bad = false;
  std::optional<std::string> code;
  std::optional<std::string> hint;  // "folder_missing", "too_large", ...
  // What the server said (server_words of the answer's text), so that a
  // person sees why; never part of the classification.
  std::optional<std::string> text;

  // `code` is the response code as the protocol layer names it (an IMAP atom
  // such as TRYCREATE, or a camel-case name such as "TryCreate"), `text` the
  // human-readable text of the answer.
  static Refusal from_parts(bool bad, std::optional<std::string_view> code,
                            std::optional<std::string_view> text);

  // "NO [TRYCREATE]", "NO (no code: folder_missing)", "BAD", ..., then the
  // server's words after ": " when there are any.
  std::string display() const;
  // Diagnostic form with the field names.
  std::string debug() const;

  friend bool operator==(const Refusal&, const Refusal&) = default;
};

}  // namespace tolm::imap
