// The two halves of compiling a search in the engine: the search page's
// request, the input the engine's search compiler reads (query text, typing
// flag, sender, recipient and attachment filters), and the compiled pieces it
// answers (a full-text expression, an SQL condition with its arguments, and
// notices about what it could not use).
//
// Plain values; any thread.
#pragma once

#include "bridge/bridge_error.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tolm {

class JsonOut;
class JsonIn;

// Messages with any attachment, or with an attachment of one kind.
enum class AttachmentFilter {
    attachment,
    pdf,
    image,
    document,
    spreadsheet,
    presentation,
    archive,
};

std::string_view word(AttachmentFilter filter);
std::optional<AttachmentFilter> attachmentFilter(std::string_view word);

// One search of the search page.
struct SearchRequest {
    enum class Order {
        date,      // newest first
        relevance, // best full-text match first
    };

    std::string text{};
    bool typing = false; // the user is still typing the text
    std::optional<std::int64_t> accountID{};
    std::optional<std::int64_t> folderID{};
    std::optional<std::chrono::system_clock::time_point> from{}; // inclusive
    std::optional<std::chrono::system_clock::time_point> until{}; // exclusive
    std::optional<AttachmentFilter> attachment{};
    std::optional<std::string> fromText{}; // sender filter
    std::optional<std::string> toText{}; // recipient filter
    Order order = Order::date;

    bool operator==(const SearchRequest &) const = default;
};

std::string_view word(SearchRequest::Order order);

// What the search compiler reads. Account, folder, date range and order never
// reach it: the index query applies them.
struct SearchInput {
    std::string text{};
    bool typing = false;
    std::optional<std::string> from{}; // trimmed, never empty
    std::optional<std::string> to{}; // trimmed, never empty
    std::optional<AttachmentFilter> attachment{};

    SearchInput() = default;
    explicit SearchInput(const SearchRequest &request);

    void write(JsonOut &out) const;
    bool operator==(const SearchInput &) const = default;
};

// What the compiler could not use.
enum class SearchNotice {
    unknownOperator,
    orNeedsTerms,
    badDate,
};

std::string_view word(SearchNotice notice);
std::optional<SearchNotice> searchNotice(std::string_view word);

// Vouches that a compiled search's SQL condition is the text the engine's
// compiler produced in this process: only TolmCore::compileSearch grants
// it. A record read from other bytes or built field by field (tests) carries
// none, and the index refuses to run its condition, since that text goes
// into the statement as it stands. It takes no part in equality.
class CompilerSeal {
public:
    CompilerSeal() = default;
    bool covers(std::string_view whereSQL) const { return m_where && *m_where == whereSQL; }
    bool operator==(const CompilerSeal &) const { return true; }

private:
    friend class TolmCore;
    explicit CompilerSeal(std::string whereSQL) : m_where(std::move(whereSQL)) {}
    std::optional<std::string> m_where{};
};

// The compiler's answer.
struct CompiledSearch {
    // A placeholder's value: an integer or a text.
    using Value = std::variant<std::int64_t, std::string>;

    std::optional<std::string> match{}; // for messages_fts MATCH
    std::string whereSQL{}; // over messages aliased m; "1" when nothing restricts
    std::vector<Value> args{}; // one per "?" of whereSQL, in order
    std::optional<std::string> rankMatch{}; // only to rank, never to filter
    std::vector<SearchNotice> notices{};
    bool empty = false; // the query restricts nothing
    CompilerSeal seal{}; // set by TolmCore::compileSearch only

    bool canRank() const { return match.has_value() || rankMatch.has_value(); }
    // The compiler of this process made `whereSQL` as it stands now.
    bool fromCompiler() const { return seal.covers(whereSQL); }

    // Reads the reply bytes of the compiler; fails on a reply of another shape.
    static Result<CompiledSearch> fromJson(std::string_view json);

    static CompiledSearch read(const JsonIn &in);
    bool operator==(const CompiledSearch &) const = default;
};

} // namespace tolm
