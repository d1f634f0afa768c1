// Server refusal classification: fixed needle tables over lower-cased text.
#include "sources/imap/refusal.h"

#include <array>
#include <utility>

namespace tolm::imap {
namespace {

// Reduces a server's refusal to something the engine can act on and show: a condition, a short
// hint, a cleaned response code and printable words. classify_server_text works alone and yields
// only the condition. Refusal::from_parts runs the code and the text through sanitize_code,
// hint_for and server_words, and display and debug then render the stored result. Both needle
// tables are scanned from the top and the first hit wins, so their order is part of the behaviour.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Only A to Z change, whatever the locale; bytes of multi-byte UTF-8 characters pass through
    // untouched.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

struct Needle {
  std::string_view text;
  ServerCondition condition;
};

// Needles must be lower case, since they are searched for in lower-cased text. "[LIMIT] Bandwidth
// limit reached" matches two entries and yields QuotaExceeded, because that entry stands earlier.
constexpr std::array<Needle, 9> kConditionNeedles{{
    {"[overquota]", ServerCondition::QuotaExceeded},
    {"bandwidth limit", ServerCondition::QuotaExceeded},
    {"exceeded command or bandwidth", ServerCondition::QuotaExceeded},
    {"[throttled]", ServerCondition::Throttled},
    {"throttl", ServerCondition::Throttled},
    {"too many simultaneous connections", ServerCondition::Throttled},
    {"too many connections", ServerCondition::Throttled},
    {"[unavailable]", ServerCondition::Throttled},
    {"[limit]", ServerCondition::Throttled},
}};

struct HintGroup {
  std::string_view hint;
  std::array<std::string_view, 7> needles;  // empty entries end the group
};

// Groups overlap, so order decides: "Message too large for quota" gives too_large, not quota. The
// temporary group fills all seven slots; an eighth needle needs a larger array.
constexpr std::array<HintGroup, 7> kHintGroups{{
    {"folder_missing", {"doesn't exist", "does not exist", "no such", "nonexistent", "unknown mailbox", "not found"}},
    {"too_large", {"too big", "too large", "too long", "size limit", "maximum size"}},
    {"quota", {"quota", "mailbox is full", "storage"}},
    {"temporary",
     {"system error", "temporar", "try again", "server error", "internal error", "unavailable", "timed out"}},
    {"invalid", {"invalid", "malformed", "parse", "syntax", "bad message", "corrupt"}},
    {"not_allowed", {"permission", "not allowed", "denied", "read-only", "readonly"}},
    {"duplicate", {"duplicate", "already exists"}},
}};

// The length of the UTF-8 sequence starting at `at`, or 0 when the bytes
// there are no valid sequence (overlong forms, surrogates and values past
// U+10FFFF included).
std::size_t utf8_sequence(std::string_view text, std::size_t at) {
  // `at` must lie inside the text, as the lead byte is read before any length check.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  // These bounds apply to the second byte only; later bytes are checked against the full range
  // 0x80 to 0xBF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  // 0xC0 and 0xC1 are left out because they could only encode values below U+0080, which is
  // overlong.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    // ED A0 80 would be U+D800, the first surrogate, so the second byte must stop at 0x9F.
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // Must come before the reads below, which would otherwise run past the end of a cut-off
  // sequence.
  if (at + length > text.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  }
  return length;
}

std::optional<std::string> hint_for(std::string_view text) {
  const std::string lower = ascii_lower(text);
  for (const auto& group : kHintGroups) {
    for (std::string_view needle : group.needles) {
      // An empty needle is found in every string, so without the first test the unused slots would
      // match any text.
      if (!needle.empty() && lower.find(needle) != std::string::npos) return std::string(group.hint);
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<ServerCondition> classify_server_text(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const std::string lower = ascii_lower(text);
  for (const auto& needle : kConditionNeedles) {
    if (lower.find(needle.text) != std::string::npos) return needle.condition;
  }
  return std::nullopt;
}

std::optional<std::string> server_words(std::string_view text) {
  text = trim(text);
  // Drops one leading response code: "[ALERT] Mailbox full" becomes "Mailbox full". Without a
  // closing bracket the text is kept whole.
  if (!text.empty() && text.front() == '[') {
    const std::size_t end = text.find(']');
    if (end != std::string_view::npos) text = trim(text.substr(end + 1));
  }
  static constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // …
  std::string out;
  bool blank = false;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = utf8_sequence(text, i);
    // Skips a single byte, so a valid character right after a broken one is kept.
    if (length == 0) {
      ++i;
      continue;
    }
    const std::string_view piece = text.substr(i, length);
    i += length;
    const auto lead = static_cast<unsigned char>(piece.front());
    // The second case is U+0080 to U+009F, the control characters that UTF-8 writes as C2 80 to C2
    // 9F.
    const bool control = (length == 1 && (lead < 0x20 || lead == 0x7F)) ||
                         (length == 2 && lead == 0xC2 && static_cast<unsigned char>(piece[1]) <= 0x9F);
    if (control || is_space(piece.front())) {
      // A tab or a line break counts as a blank; other controls vanish.
      if (is_space(piece.front())) blank = !out.empty();
      continue;
    }
    // Space for the three-byte ellipsis is held back from the start, and whole characters are
    // added, so a cut never splits one.
    const std::size_t room = kServerWordsLimit - kEllipsis.size();
    if (out.size() + (blank ? 1 : 0) + piece.size() > room) {
      out += kEllipsis;
      return out;
    }
    if (blank) out += ' ';
    blank = false;
    out += piece;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// Rejects rather than repairs: an empty code, one over 24 characters or one with any other
// character gives nothing.
std::optional<std::string> sanitize_code(std::string_view raw) {
  const std::string_view trimmed = trim(raw);
  if (trimmed.empty()) return std::nullopt;
  std::string upper = ascii_upper(trimmed);
  if (upper.size() > 24) return std::nullopt;
  for (char c : upper) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return std::nullopt;
  }
  return upper;
}

Refusal Refusal::from_parts(bool bad, std::optional<std::string_view> code, std::optional<std::string_view> text) {
  Refusal refusal;
  refusal.bad = bad;
  if (code) {
    const std::string_view name = trim(*code);
    if (!name.empty() && name != "None") {
      std::string mapped;
      // Upper-casing alone would give READONLY, without the hyphen of the protocol's own code.
      if (name == "ReadOnly") {
        mapped = "READ-ONLY";
      } else if (name == "ReadWrite") {
        mapped = "READ-WRITE";
      } else {
        mapped = ascii_upper(name);
      }
      refusal.code = sanitize_code(mapped);
    }
  }
  // Also reached when a code was given but sanitize_code rejected it.
  if (!refusal.code && text) {
    std::string_view rest = *text;
    while (!rest.empty() && is_space(rest.front())) rest.remove_prefix(1);
    if (!rest.empty() && rest.front() == '[') {
      const std::string_view inside = rest.substr(1);
      // Stopping at a blank leaves out arguments: "[BADCHARSET (UTF-8)]" gives BADCHARSET.
      const std::size_t end = inside.find_first_of("] ");
      if (end != std::string_view::npos) refusal.code = sanitize_code(inside.substr(0, end));
    }
  }
  // ALERT says nothing about the cause, so the wording is searched as if there were no code.
  if (text && (!refusal.code || *refusal.code == "ALERT")) refusal.hint = hint_for(*text);
  if (text) refusal.text = server_words(*text);
  return refusal;
}

// Examples: "NO [OVERQUOTA]: Mailbox full" and "NO (no code: quota): Mailbox is full". A BAD with
// neither code nor hint gets no "(no code)" note.
std::string Refusal::display() const {
  std::string out = bad ? "BAD" : "NO";
  if (code && hint) {
    out += " [" + *code + "] (" + *hint + ")";
  } else if (code) {
    out += " [" + *code + "]";
  } else if (hint) {
    out += " (no code: " + *hint + ")";
  } else if (!bad) {
    out += " (no code)";
  }
  if (text) out += ": " + *text;
  return out;
}

std::string Refusal::debug() const {
  std::string out = "Refusal { bad: ";
  out += bad ? "true" : "false";
  // The parentheses matter: + binds tighter than ?:.
  out += ", code: " + (code ? "Some(\"" + *code + "\")" : std::string("None"));
  out += ", hint: " + (hint ? "Some(\"" + *hint + "\")" : std::string("None"));
  out += ", text: " + (text ? "Some(\"" + *text + "\")" : std::string("None"));
  out += " }";
  return out;
}

}  // namespace tolm::imap
