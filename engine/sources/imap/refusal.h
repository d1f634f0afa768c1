// Turning the free-form texts of IMAP refusals into a few facts the backup
// and restore engines act on: throttling, an exhausted quota, and for every
// other NO or BAD a cleaned response code plus a hint word naming the likely
// cause. Pure functions, callable from any thread.
#pragma once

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

struct Refusal {
  bool bad = false;
  std::optional<std::string> code;
  std::optional<std::string> hint;  // "folder_missing", "too_large", ...

  // `code` is the response code as the protocol layer names it (an IMAP atom
  // such as TRYCREATE, or a camel-case name such as "TryCreate"), `text` the
  // human-readable text of the answer.
  static Refusal from_parts(bool bad, std::optional<std::string_view> code,
                            std::optional<std::string_view> text);

  // "NO [TRYCREATE]", "NO (no code: folder_missing)", "BAD", ...
  std::string display() const;
  // Diagnostic form with the field names.
  std::string debug() const;

  friend bool operator==(const Refusal&, const Refusal&) = default;
};

}  // namespace tolm::imap
