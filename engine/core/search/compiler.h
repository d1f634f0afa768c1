// The search compiler: a search request (the typed text and the search page's
// filters) becomes one SQL condition over the messages table (alias `m`) with
// positional arguments, and an FTS5 expression for `messages_fts MATCH`. The
// caller runs the query on its own connection, splicing `where` verbatim and
// binding `match`, `rank_match` and every argument. Nothing the user typed is
// ever part of `where`: user text reaches SQLite only as a bound argument, and
// reaches FTS5 only inside a quoted full-text string.
//
// Pure and reentrant; any thread. Touches no database.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/search/query.h"
#include "core/search/search_error.h"

namespace date {
class time_zone;
}

namespace tolm::search {

// The attachment filter of the search page.
enum class AttachmentFilter { Attachment, Pdf, Image, Document, Spreadsheet, Presentation, Archive };

// The decoded search request.
struct SearchInput {
  std::string text;
  bool typing = false;  // the user is still typing: the last word may be a prefix
  std::optional<std::string> from;
  std::optional<std::string> to;
  std::optional<AttachmentFilter> attachment;
  friend bool operator==(const SearchInput&, const SearchInput&) = default;
};

// One value for a "?" of the condition.
using Arg = std::variant<std::uint64_t, std::string>;

struct CompiledQuery {
  std::optional<std::string> match;       // for messages_fts MATCH; absent without a pure full-text group
  std::string where = "1";                // condition over `m` with "?" placeholders
  std::vector<Arg> args;                  // one per "?", in order
  std::optional<std::string> rank_match;  // ranking only, when full-text terms moved into `where`
  std::vector<Notice> notices;
  bool empty = true;                      // nothing restricts the messages
  friend bool operator==(const CompiledQuery&, const CompiledQuery&) = default;
};

// Decodes a request: a JSON object (unknown keys ignored) or a JSON array of
// the fields in the order text, typing, from, to, attachment.
std::expected<SearchInput, SearchError> decode_input(std::string_view json);

// Compiles a decoded request. `now` is the current time and `zone` the local
// time zone that dates and ages are counted in. Never fails.
CompiledQuery compile(const SearchInput& input, std::chrono::system_clock::time_point now,
                      const date::time_zone& zone);

// The compiled query as JSON, keys in the order match, where, args,
// rank_match, notices, empty (absent optional keys left out).
std::string to_json(const CompiledQuery& query);

// decode_input, compile and to_json in one: the reply of the engine's search
// export. Fails only when the request cannot be decoded.
std::expected<std::string, SearchError> compile_json(std::string_view request,
                                                     std::chrono::system_clock::time_point now,
                                                     const date::time_zone& zone);

}  // namespace tolm::search
