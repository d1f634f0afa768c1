// The IMAP response parser: small pure functions, one per grammar element,
// each taking one complete server response (its literals already read and
// inline, "{N}\r\n" followed by the N bytes) and an offset it advances.
// Results are typed; nothing here touches the network. Callable from any
// thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "sources/imap/uid_set.h"

namespace tolm::imap::wire {

struct ParseFailure {
  std::size_t offset = 0;
  std::string what;
};

template <typename T>
using Parsed = std::expected<T, ParseFailure>;

// An INTERNALDATE: the instant, and the zone offset the server wrote.
struct InternalDate {
  std::chrono::sys_seconds utc;
  int offset_minutes = 0;
  friend bool operator==(const InternalDate&, const InternalDate&) = default;
};

// "[CODE args] text" of a status response.
struct ResponseText {
  std::optional<std::string> code;  // the code's name as sent
  std::string code_args;            // everything after the name up to "]"
  std::string text;
  // The code (with its arguments) and the text joined as one probe text.
  std::string probe() const;
};

enum class Status { Ok, No, Bad, PreAuth, Bye, Other };

struct Tagged {
  std::string tag;
  Status status = Status::Ok;
  ResponseText text;
};
struct Condition {  // untagged OK / NO / BAD / PREAUTH / BYE
  Status status = Status::Ok;
  ResponseText text;
};
struct Continuation {
  std::string text;
};
struct CapabilityData {
  std::vector<std::string> names;
};
struct EnabledData {
  std::vector<std::string> names;
};
struct ListData {
  std::vector<std::string> attributes;
  std::optional<std::string> delimiter;
  std::string mailbox;  // as sent (modified UTF-7)
};
struct StatusData {
  std::string mailbox;
  std::vector<std::pair<std::string, std::uint64_t>> items;  // names upper-cased
};
// One namespace of a NAMESPACE answer (RFC 2342), as sent.
struct NamespaceEntry {
  std::string prefix;  // modified UTF-7
  std::optional<std::string> delimiter;  // absent for NIL
  friend bool operator==(const NamespaceEntry&, const NamespaceEntry&) = default;
};
struct NamespaceData {
  std::vector<NamespaceEntry> personal, other_users, shared;  // empty for NIL
};
struct MessageCount {
  enum class Kind { Exists, Recent, Expunge };
  Kind kind = Kind::Exists;
  std::uint32_t number = 0;
};
struct SearchData {
  std::vector<std::uint32_t> numbers;
  std::optional<std::uint64_t> modseq;
};
struct FlagsData {
  std::vector<std::string> flags;
};
struct VanishedData {
  bool earlier = false;
  std::vector<UidRange> uids;
};
struct BodySection {
  std::string section;              // "" for BODY[], "HEADER.FIELDS (MESSAGE-ID)", ...
  std::optional<std::string> data;  // absent for NIL
};
struct FetchData {
  std::uint32_t sequence = 0;
  std::optional<std::uint32_t> uid;
  std::optional<std::vector<std::string>> flags;
  std::optional<InternalDate> internal_date;
  std::optional<std::uint32_t> rfc822_size;
  std::vector<BodySection> sections;
  std::optional<std::vector<std::string>> gmail_labels;
  std::optional<std::uint64_t> gmail_msgid;
  std::optional<std::uint64_t> modseq;
  const BodySection* section(std::string_view name) const;
};
struct OtherData {  // an untagged response this client does not interpret
  std::string keyword;
};

using Response = std::variant<Tagged, Condition, Continuation, CapabilityData, EnabledData, ListData, StatusData,
                              MessageCount, SearchData, FlagsData, VanishedData, FetchData, NamespaceData,
                              OtherData>;

// Grammar elements (RFC 3501 section 9 and the extensions this client uses).
Parsed<std::string_view> parse_atom(std::string_view in, std::size_t& pos);
Parsed<std::uint64_t> parse_number(std::string_view in, std::size_t& pos);
Parsed<std::string> parse_quoted(std::string_view in, std::size_t& pos);
Parsed<std::string_view> parse_literal(std::string_view in, std::size_t& pos);
Parsed<std::string> parse_string(std::string_view in, std::size_t& pos);
Parsed<std::optional<std::string>> parse_nstring(std::string_view in, std::size_t& pos);
Parsed<std::string> parse_astring(std::string_view in, std::size_t& pos);
Parsed<std::string> parse_flag(std::string_view in, std::size_t& pos);
Parsed<std::vector<std::string>> parse_flag_list(std::string_view in, std::size_t& pos);
Parsed<std::vector<UidRange>> parse_sequence_set(std::string_view in, std::size_t& pos);
Parsed<ResponseText> parse_resp_text(std::string_view in, std::size_t& pos);
Parsed<InternalDate> parse_date_time(std::string_view text);
Parsed<ListData> parse_list_data(std::string_view in, std::size_t& pos);
Parsed<StatusData> parse_status_data(std::string_view in, std::size_t& pos);
// A literal a connection read into a buffer of its own instead of into the
// response text (a message's bytes): the text keeps its announcement
// "{N}\r\n" at `at`, without the N bytes after it.
struct SeparateLiteral {
  std::size_t at = 0;  // where its "{" is in the text
  std::string bytes;
};
// The separate literals of one response, in order, and how many of them the
// parse has taken.
struct SeparateLiterals {
  std::span<SeparateLiteral> items;
  std::size_t taken = 0;
};

// Whether the literal announced at the end of `line`, the last line read of
// the untagged response `so_far`, is the data of a FETCH body section
// ("BODY[...] {N}", "BODY[]<0> {N}"): the literals a connection reads
// separately.
bool announces_section_literal(std::string_view so_far, std::string_view line);

Parsed<FetchData> parse_fetch_data(std::uint32_t sequence, std::string_view in, std::size_t& pos,
                                   SeparateLiterals* separate = nullptr);
Parsed<VanishedData> parse_vanished_data(std::string_view in, std::size_t& pos);
// The three namespace lists after "NAMESPACE "; extension data is skipped.
Parsed<NamespaceData> parse_namespace_data(std::string_view in, std::size_t& pos);

// One complete response, CRLF included; `separate` are the literals read
// apart from it, each taken as the data of the body section it announces.
Parsed<Response> parse_response(std::string_view complete, std::span<SeparateLiteral> separate = {});

// When `line` (one line without its CRLF) ends with a literal announcement
// "{N}" or "{N+}", N; otherwise nothing.
std::optional<std::uint64_t> trailing_literal_size(std::string_view line);

// Flag texts as the rest of the engine sees them: the system flags in their
// canonical spelling ("\Seen"), anything else as received.
std::string flag_to_string(std::string_view flag);

}  // namespace tolm::imap::wire
