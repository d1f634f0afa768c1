// One page of the search page's results: the compiled pieces of the
// engine's search compiler (bridge/search_compile.h) joined with the page's
// own filters (account, folder, date range, paging position) into one
// statement over the index, run by TolmIndex::search().
//
// Date order pages by keyset (after the last hit's date and id), relevance
// order by offset; one row beyond the limit tells whether a further page
// exists. The compiler's SQL condition goes into the statement as it stands,
// so the index runs it only when this process's compiler made it (the
// CompilerSeal), only as one whole statement whose placeholders match its
// arguments, and only for a limit of 0 to SearchSQL::maxLimit.
//
// Plain values; any thread. SearchSQL::page is pure.
#pragma once

#include "bridge/bridge_error.h"
#include "bridge/search_compile.h"
#include "index/index_date.h"
#include "index/index_read_error.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tolm {

// Where the next page starts.
class SearchCursor {
public:
    // Date order: after this (internal date, message id) pair.
    struct After {
        std::string date{};
        std::int64_t id = 0;
        bool operator==(const After &) const = default;
    };
    // Relevance order: after this many hits.
    struct Offset {
        std::int64_t count = 0;
        bool operator==(const Offset &) const = default;
    };

    static SearchCursor after(std::string date, std::int64_t id) { return SearchCursor(After{std::move(date), id}); }
    static SearchCursor offset(std::int64_t count) { return SearchCursor(Offset{count}); }

    const After *afterPosition() const { return std::get_if<After>(&m_position); }
    const Offset *offsetPosition() const { return std::get_if<Offset>(&m_position); }
    bool operator==(const SearchCursor &) const = default;

private:
    explicit SearchCursor(std::variant<After, Offset> position) : m_position(std::move(position)) {}
    std::variant<After, Offset> m_position;
};

// One result row.
struct SearchHit {
    std::int64_t id = 0;
    std::int64_t accountID = 0;
    std::string internalDate{};  // RFC 3339 UTC text as stored
    std::optional<std::string> subject{};
    std::optional<std::string> from{};
    std::optional<std::string> to{};
    std::int64_t size = 0;
    bool hasAttachments = false;
    std::optional<std::string> deletedOnServerAt{};
    std::optional<std::string> folder{};  // a folder holding the message, one still on the server first
    std::optional<std::string> folderSpecialUse{};

    std::optional<IndexDate> date() const { return rfc3339(internalDate); }
    bool deletedOnServer() const { return deletedOnServerAt.has_value(); }
    bool operator==(const SearchHit &) const = default;
};

struct SearchPage {
    std::vector<SearchHit> hits{};  // at most the limit asked for
    std::optional<SearchCursor> next{};  // absent when no further page exists
    std::vector<SearchNotice> notices{};  // the compiler's

    bool operator==(const SearchPage &) const = default;
};

// The statement of one page and its arguments, one per "?" in order.
struct SearchSQL {
    // The largest page a search reads.
    static constexpr int maxLimit = 1000;

    std::string sql{};
    std::vector<CompiledSearch::Value> arguments{};

    // How a page in date order with a full-text expression is read: every
    // match joined to its message and the newest kept (cheap when the
    // matches are few), or the messages walked newest first and those among
    // the matches kept (cheap when they are many: the walk stops after about
    // limit × messages / matches rows).
    enum class MatchPlan { joinMatches, walkDates };

    // The statement for a page of `limit` hits (0 to maxLimit; the
    // statement asks for one row more).
    static SearchSQL page(const SearchRequest &request, const CompiledSearch &compiled,
                          const std::optional<SearchCursor> &cursor, int limit,
                          MatchPlan plan = MatchPlan::joinMatches);
    // A ranked search whose words only rank (a condition outside the full
    // text also selects messages without them) is read in two parts rather
    // than by ordering every message: the messages among the matches, best
    // first, then the others, newest first. Each part is one statement
    // reading `rows` rows of that part after its first `offset`;
    // `rankedCount` counts the first part.
    enum class RankedPart { matches, others };
    static SearchSQL rankedPart(const SearchRequest &request, const CompiledSearch &compiled, RankedPart part,
                                std::int64_t offset, std::int64_t rows);
    static SearchSQL rankedCount(const SearchRequest &request, const CompiledSearch &compiled);
    // Whether a ranked page is read in those two parts.
    static bool rankedInParts(const SearchRequest &request, const CompiledSearch &compiled);

    // The number of matches from which walking the dates is the cheaper
    // plan, among `messages` messages; counting stops there.
    static std::int64_t walkFrom(std::int64_t messages);
    static MatchPlan planFor(std::int64_t matches, std::int64_t messages);
    // Whether the page is in relevance order: asked for, and the compiled
    // search has a full-text expression to rank by.
    static bool ranked(const SearchRequest &request, const CompiledSearch &compiled);

    bool operator==(const SearchSQL &) const = default;
};

// A search the index would not run: a condition this process's compiler did
// not make, or a limit or offset out of range.
struct SearchRefusal {
    std::string reason{};
    bool operator==(const SearchRefusal &) const = default;
};

// What a search can fail with: the compiler's error, the index's, or a
// refusal before anything was read.
class SearchError {
public:
    SearchError(IndexReadError error) : m_error(std::move(error)) {}
    SearchError(BridgeError error) : m_error(std::move(error)) {}
    SearchError(SearchRefusal refusal) : m_error(std::move(refusal)) {}

    const IndexReadError *index() const { return std::get_if<IndexReadError>(&m_error); }
    const BridgeError *compiler() const { return std::get_if<BridgeError>(&m_error); }
    const SearchRefusal *refusal() const { return std::get_if<SearchRefusal>(&m_error); }
    std::string description() const;
    bool operator==(const SearchError &) const = default;

private:
    std::variant<IndexReadError, BridgeError, SearchRefusal> m_error;
};

template <typename T>
using SearchResult = std::expected<T, SearchError>;

} // namespace tolm
