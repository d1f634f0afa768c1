// The statement of one search page, and the page read from the index.
#include "index/search_query.h"

#include "bridge/tolm_core.h"
#include "index/tolm_index.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace tolm {

namespace {

// The same eleven columns in every form; both folder subqueries pick the
// same location: one still on the server first, then the lowest folder id.
constexpr std::string_view kSelectList =
    "m.id, m.account_id, m.internal_date, m.subject, m.from_addr, m.to_addrs, m.size, m.has_attachments, "
    "m.deleted_on_server_at, "
    "(SELECT f.remote_name FROM message_locations l JOIN folders f ON f.id = l.folder_id WHERE l.message_id = m.id "
    "ORDER BY l.gone_at IS NOT NULL, f.id LIMIT 1) AS folder, "
    "(SELECT f.special_use FROM message_locations l JOIN folders f ON f.id = l.folder_id WHERE l.message_id = m.id "
    "ORDER BY l.gone_at IS NOT NULL, f.id LIMIT 1) AS folder_special_use";

constexpr std::string_view kDateOrder = "m.internal_date DESC, m.id DESC";
constexpr std::string_view kPageDateOrder = "k.internal_date DESC, k.id DESC";

std::string joined(const std::vector<std::string> &conditions)
{
    std::string text;
    for (const std::string &condition : conditions) {
        if (!text.empty())
            text += " AND ";
        text += condition;
    }
    return text;
}

std::string dateText(std::chrono::system_clock::time_point point)
{
    return rfc3339Text(std::chrono::floor<std::chrono::seconds>(point));
}

SearchHit readHit(const indexsql::Statement &row)
{
    return SearchHit{row.int64("id"),
                     row.int64("account_id"),
                     row.text("internal_date"),
                     row.optText("subject"),
                     row.optText("from_addr"),
                     row.optText("to_addrs"),
                     row.int64("size"),
                     row.boolean("has_attachments"),
                     row.optText("deleted_on_server_at"),
                     row.optText("folder"),
                     row.optText("folder_special_use")};
}

// Binds a statement's arguments to its placeholders, in order.
void bindArguments(indexsql::Statement &statement, const SearchSQL &sql)
{
    int index = 1;
    for (const CompiledSearch::Value &value : sql.arguments) {
        std::visit([&](const auto &v) {
            if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::string>)
                statement.bind(index, std::string_view(v));
            else
                statement.bind(index, v);
        }, value);
        ++index;
    }
}

} // namespace

bool SearchSQL::ranked(const SearchRequest &request, const CompiledSearch &compiled)
{
    return request.order == SearchRequest::Order::relevance && compiled.canRank();
}

std::int64_t SearchSQL::walkFrom(std::int64_t messages)
{
    // A row of the date walk costs about a tenth of a joined match (an index
    // step and a look-up in the in-memory list of matches, against a message
    // row read and a sorter entry), so the walk wins once
    // 100 × messages / matches < 10 × matches.
    if (messages <= 0)
        return 1;
    return static_cast<std::int64_t>(std::ceil(std::sqrt(10.0 * static_cast<double>(messages))));
}

SearchSQL::MatchPlan SearchSQL::planFor(std::int64_t matches, std::int64_t messages)
{
    return matches >= walkFrom(messages) ? MatchPlan::walkDates : MatchPlan::joinMatches;
}

namespace {

// The conditions of a search besides its full-text expression: the
// compiler's, the page's filters and, in date order, the keyset cursor.
struct Filters {
    std::string where{};
    std::vector<CompiledSearch::Value> arguments{};
};

Filters filtersOf(const SearchRequest &request, const CompiledSearch &compiled,
                  const std::optional<SearchCursor> &cursor, bool relevance)
{
    std::vector<std::string> conditions;
    std::vector<CompiledSearch::Value> arguments;

    if (!(compiled.whereSQL == "1" && compiled.args.empty())) {
        conditions.push_back("(" + compiled.whereSQL + ")");
        arguments.insert(arguments.end(), compiled.args.begin(), compiled.args.end());
    }
    if (request.accountID) {
        conditions.emplace_back("m.account_id = ?");
        arguments.emplace_back(*request.accountID);
    }
    if (request.folderID) {
        conditions.emplace_back(
            "EXISTS (SELECT 1 FROM message_locations l WHERE l.message_id = m.id AND l.folder_id = ?)");
        arguments.emplace_back(*request.folderID);
    }
    if (request.from) {
        conditions.emplace_back("m.internal_date >= ?");
        arguments.emplace_back(dateText(*request.from));
    }
    if (request.until) {
        conditions.emplace_back("m.internal_date < ?");
        arguments.emplace_back(dateText(*request.until));
    }
    if (!relevance && cursor) {
        if (const SearchCursor::After *after = cursor->afterPosition()) {
            conditions.emplace_back("(m.internal_date < ? OR (m.internal_date = ? AND m.id < ?))");
            arguments.emplace_back(after->date);
            arguments.emplace_back(after->date);
            arguments.emplace_back(after->id);
        }
    }

    return Filters{joined(conditions), std::move(arguments)};
}

// The ids of the page are chosen first by `inner`, carrying only what
// orders them; the select list, with its folder subqueries, is then
// computed for the kept rows alone rather than for every row the ordering
// has to weigh.
std::string pageStatement(const std::string &inner, const std::string &outerOrder)
{
    return "SELECT " + std::string(kSelectList) + " FROM (" + inner + ") AS k JOIN messages m ON m.id = k.id ORDER BY " +
           outerOrder;
}

} // namespace

bool SearchSQL::rankedInParts(const SearchRequest &request, const CompiledSearch &compiled)
{
    return ranked(request, compiled) && !compiled.match && compiled.rankMatch;
}

SearchSQL SearchSQL::rankedPart(const SearchRequest &request, const CompiledSearch &compiled, RankedPart part,
                                std::int64_t offset, std::int64_t rows)
{
    Filters filters = filtersOf(request, compiled, std::nullopt, true);
    SearchSQL statement;
    std::string inner;
    std::string outerOrder;
    if (part == RankedPart::matches) {
        // The matches come best first (every one is ranked and sorted, but
        // meets no message row yet); the page's order is finished within
        // each run of equal ranks, so the reading stops at the first rank
        // past the page, and only the messages up to there are read and
        // weighed. "LIMIT -1" keeps the subquery whole: merged into the
        // join it would lose its order.
        inner = "SELECT m.id AS id, m.internal_date AS internal_date, r.rank AS rank FROM (SELECT rowid AS id, rank "
                "FROM messages_fts WHERE messages_fts MATCH ? ORDER BY rank, rowid LIMIT -1) AS r "
                "JOIN messages m ON m.id = r.id";
        if (!filters.where.empty())
            inner += " WHERE " + filters.where;
        inner += " ORDER BY r.rank, " + std::string(kDateOrder);
        outerOrder = "k.rank, " + std::string(kPageDateOrder);
    } else {
        inner = "SELECT m.id AS id, m.internal_date AS internal_date FROM messages m "
                "WHERE +m.id NOT IN (SELECT rowid FROM messages_fts WHERE messages_fts MATCH ?)";
        if (!filters.where.empty())
            inner += " AND " + filters.where;
        inner += " ORDER BY " + std::string(kDateOrder);
        outerOrder = kPageDateOrder;
    }
    inner += " LIMIT ? OFFSET ?";
    statement.arguments.emplace_back(compiled.rankMatch.value_or(std::string()));
    statement.arguments.insert(statement.arguments.end(), filters.arguments.begin(), filters.arguments.end());
    statement.arguments.emplace_back(rows);
    statement.arguments.emplace_back(offset);
    statement.sql = pageStatement(inner, outerOrder);
    return statement;
}

SearchSQL SearchSQL::rankedCount(const SearchRequest &request, const CompiledSearch &compiled)
{
    Filters filters = filtersOf(request, compiled, std::nullopt, true);
    SearchSQL statement;
    statement.sql = "SELECT count(*) AS n FROM (SELECT rowid AS id FROM messages_fts WHERE messages_fts MATCH ?) AS r "
                    "JOIN messages m ON m.id = r.id";
    if (!filters.where.empty())
        statement.sql += " WHERE " + filters.where;
    statement.arguments.emplace_back(compiled.rankMatch.value_or(std::string()));
    statement.arguments.insert(statement.arguments.end(), filters.arguments.begin(), filters.arguments.end());
    return statement;
}

SearchSQL SearchSQL::page(const SearchRequest &request, const CompiledSearch &compiled,
                          const std::optional<SearchCursor> &cursor, int limit, MatchPlan plan)
{
    const bool relevance = ranked(request, compiled);
    Filters filters = filtersOf(request, compiled, cursor, relevance);
    std::vector<CompiledSearch::Value> &arguments = filters.arguments;
    const std::string &where = filters.where;
    SearchSQL statement;
    std::string prefix;
    std::string inner;
    std::string order;
    std::string outerOrder;
    if (compiled.match && relevance && where.empty()) {
        // Nothing but the expression: the page is read from the full-text
        // table in rank order, and only its own rows meet their messages.
        inner = "SELECT rowid AS id, rank FROM messages_fts WHERE messages_fts MATCH ?";
        arguments.insert(arguments.begin(), *compiled.match);
        order = "rank, rowid DESC";
        outerOrder = "k.rank, k.id DESC";
    } else if (compiled.match && !relevance && plan == MatchPlan::walkDates) {
        // "+" keeps the planner from driving the walk by the matches: the
        // date index leads, the matches are a list it looks rows up in.
        inner = "SELECT m.id AS id, m.internal_date AS internal_date FROM messages m "
                "WHERE +m.id IN (SELECT rowid FROM messages_fts WHERE messages_fts MATCH ?)";
        if (!where.empty())
            inner += " AND " + where;
        arguments.insert(arguments.begin(), *compiled.match);
        order = kDateOrder;
        outerOrder = kPageDateOrder;
    } else if (compiled.match) {
        inner = "SELECT m.id AS id, m.internal_date AS internal_date, messages_fts.rank AS rank "
                "FROM messages_fts JOIN messages m ON m.id = messages_fts.rowid WHERE messages_fts MATCH ?";
        if (!where.empty())
            inner += " AND " + where;
        arguments.insert(arguments.begin(), *compiled.match);
        order = relevance ? "messages_fts.rank, m.id DESC" : std::string(kDateOrder);
        outerOrder = relevance ? "k.rank, k.id DESC" : std::string(kPageDateOrder);
    } else if (relevance && compiled.rankMatch) {
        prefix = "WITH r AS MATERIALIZED (SELECT rowid AS id, rank FROM messages_fts WHERE messages_fts MATCH ?) ";
        inner = "SELECT m.id AS id, m.internal_date AS internal_date, r.rank AS rank "
                "FROM messages m LEFT JOIN r ON r.id = m.id";
        if (!where.empty())
            inner += " WHERE " + where;
        arguments.insert(arguments.begin(), *compiled.rankMatch);
        order = "r.rank IS NULL, r.rank, " + std::string(kDateOrder);
        outerOrder = "k.rank IS NULL, k.rank, " + std::string(kPageDateOrder);
    } else {
        inner = "SELECT m.id AS id, m.internal_date AS internal_date FROM messages m";
        if (!where.empty())
            inner += " WHERE " + where;
        order = kDateOrder;
        outerOrder = kPageDateOrder;
    }
    inner += " ORDER BY " + order + " LIMIT ?";
    arguments.emplace_back(static_cast<std::int64_t>(limit) + 1);
    if (relevance) {
        inner += " OFFSET ?";
        const SearchCursor::Offset *offset = cursor ? cursor->offsetPosition() : nullptr;
        arguments.emplace_back(offset ? offset->count : std::int64_t{0});
    }
    statement.sql = prefix + pageStatement(inner, outerOrder);
    statement.arguments = std::move(arguments);
    return statement;
}

std::string SearchError::description() const
{
    if (const IndexReadError *error = index())
        return error->message;
    if (const BridgeError *error = compiler())
        return error->description();
    return refusal()->reason;
}

SearchResult<SearchPage> TolmIndex::search(const SearchRequest &request, const CompiledSearch &compiled,
                                           const std::optional<SearchCursor> &cursor, int limit) const
{
    if (!compiled.fromCompiler())
        return std::unexpected(SearchRefusal{"the search condition did not come from this program's compiler"});
    if (limit < 0 || limit > SearchSQL::maxLimit)
        return std::unexpected(SearchRefusal{"a page holds 0 to " + std::to_string(SearchSQL::maxLimit) +
                                             " hits, not " + std::to_string(limit)});
    const bool relevance = SearchSQL::ranked(request, compiled);
    const SearchCursor::Offset *offset = cursor ? cursor->offsetPosition() : nullptr;
    if (relevance && offset && offset->count < 0)
        return std::unexpected(SearchRefusal{"a page cannot start before the first hit"});

    auto hits = read([&](const indexsql::Database &db) {
        const auto readRows = [&](const SearchSQL &statement) {
            auto rows = db.prepareWhole(statement.sql, statement.arguments.size());
            bindArguments(rows, statement);
            std::vector<SearchHit> hits;
            while (rows.step())
                hits.push_back(readHit(rows));
            return hits;
        };

        if (SearchSQL::rankedInParts(request, compiled)) {
            // The matches first, best first; once they run out, the other
            // messages follow newest first, from where the matches' count
            // puts this page in them.
            const std::int64_t start = offset ? offset->count : 0;
            const std::int64_t wanted = static_cast<std::int64_t>(limit) + 1;
            using Part = SearchSQL::RankedPart;
            std::vector<SearchHit> hits = readRows(SearchSQL::rankedPart(request, compiled, Part::matches, start, wanted));
            const auto found = static_cast<std::int64_t>(hits.size());
            if (found < wanted) {
                std::int64_t matches = start + found;
                if (found == 0 && start > 0) {
                    const SearchSQL counting = SearchSQL::rankedCount(request, compiled);
                    auto counted = db.prepareWhole(counting.sql, counting.arguments.size());
                    bindArguments(counted, counting);
                    matches = counted.step() ? counted.int64("n") : 0;
                }
                std::vector<SearchHit> others = readRows(SearchSQL::rankedPart(
                    request, compiled, Part::others, std::max<std::int64_t>(0, start - matches), wanted - found));
                hits.insert(hits.end(), std::make_move_iterator(others.begin()), std::make_move_iterator(others.end()));
            }
            return hits;
        }

        SearchSQL::MatchPlan plan = SearchSQL::MatchPlan::joinMatches;
        if (compiled.match && !relevance) {
            // The largest id stands in for the number of messages: exact
            // enough to choose a plan, and one index step to read.
            auto last = db.prepare("SELECT coalesce(max(id), 0) AS n FROM messages");
            const std::int64_t messages = last.step() ? last.int64("n") : 0;
            const std::int64_t enough = SearchSQL::walkFrom(messages);
            auto counted = db.prepare("SELECT count(*) AS n FROM (SELECT 1 FROM messages_fts "
                                      "WHERE messages_fts MATCH ? LIMIT ?)");
            counted.bindAll(std::string_view(*compiled.match), enough);
            plan = SearchSQL::planFor(counted.step() ? counted.int64("n") : 0, messages);
        }
        return readRows(SearchSQL::page(request, compiled, cursor, limit, plan));
    });
    if (!hits)
        return std::unexpected(std::move(hits.error()));

    SearchPage page;
    const bool more = hits->size() > static_cast<std::size_t>(limit);
    if (more)
        hits->resize(static_cast<std::size_t>(limit));
    page.hits = std::move(*hits);
    if (more && !page.hits.empty()) {
        if (relevance)
            page.next = SearchCursor::offset((offset ? offset->count : 0) + static_cast<std::int64_t>(page.hits.size()));
        else
            page.next = SearchCursor::after(page.hits.back().internalDate, page.hits.back().id);
    }
    page.notices = compiled.notices;
    return page;
}

SearchResult<SearchPage> TolmIndex::search(const SearchRequest &request, const std::optional<SearchCursor> &cursor,
                                           int limit) const
{
    auto compiled = TolmCore::compileSearch(request);
    if (!compiled)
        return std::unexpected(std::move(compiled.error()));
    return search(request, *compiled, cursor, limit);
}

} // namespace tolm
