// Search pages: the three statement forms and their argument order, then
// pages read from an index the real engine made from a generated mbox,
// compared with the ids a direct SQL query gives, in keyset (date) and
// offset (relevance) paging across page boundaries; what typed quotes and
// SQL fragments become; and the refusals that keep outside text out of the
// statement (a condition not made by this process's compiler, placeholders
// that do not match the arguments, SQL after the statement, a limit or
// offset out of range).
#include "bridge/tolm_core.h"
#include "index/search_query.h"
#include "index/tolm_index.h"

#include "engine_index.h"

#include <gtest/gtest.h>

#include <ctime>

namespace tolm {
namespace {

using Value = CompiledSearch::Value;
using namespace std::chrono;

// A condition put together by hand, without the mark of the compiler. SearchSQL::page only builds
// text and accepts it, while TolmIndex::search refuses it, so this serves the statement tests and
// the refusal test alike. The default "1" restricts nothing.
CompiledSearch plain(std::string where = "1", std::vector<Value> args = {})
{
    return CompiledSearch{.match = std::nullopt, .whereSQL = std::move(where), .args = std::move(args)};
}

// The expected statements are compared as exact text, so a change to the page's columns has to be
// repeated here. Both folder subqueries use the same order, current locations before gone ones and
// then the lowest folder id; if they differed, the name and the special use could come from two
// folders.
std::string_view selectList()
{
    return "m.id, m.account_id, m.internal_date, m.subject, m.from_addr, m.to_addrs, m.size, m.has_attachments, "
           "m.deleted_on_server_at, "
           "(SELECT f.remote_name FROM message_locations l JOIN folders f ON f.id = l.folder_id WHERE l.message_id = "
           "m.id ORDER BY l.gone_at IS NOT NULL, f.id LIMIT 1) AS folder, "
           "(SELECT f.special_use FROM message_locations l JOIN folders f ON f.id = l.folder_id WHERE l.message_id = "
           "m.id ORDER BY l.gone_at IS NOT NULL, f.id LIMIT 1) AS folder_special_use";
}

// Arguments are bound by position, so their order must follow the placeholders: match expression,
// the compiler's arguments, the page's filters, keyset, limit, offset. In the date walk further
// down, the unary plus in +m.id keeps SQLite from using that term for an id lookup, so the date
// index can lead.
TEST(SearchSQL, TheThreeFormsAndTheirArgumentOrder)
{
    const std::string head = "SELECT " + std::string(selectList());
    const auto from = sys_days(2024y / March / 1) + 0s;
    const auto until = sys_days(2024y / April / 1) + 0s;
    SearchRequest everything;
    // Uses every page filter at once, so that the order of their placeholders is fixed as well.
    // The end of the range is exclusive: 1 April itself is outside.
    SearchRequest filtered{.text = "x", .accountID = 3, .folderID = 9, .from = from, .until = until};
    SearchRequest relevance = filtered;
    relevance.order = SearchRequest::Order::relevance;
    // The condition brings an argument of its own. That shows it is bound after the match
    // expression and before the account id.
    const CompiledSearch match{.match = "\"tacos\"", .whereSQL = "(COALESCE(m.attachment_kinds, 0) & ?) != 0",
                               .args = {std::int64_t{1}}};
    // The expression is needed twice in the ranked form, once to compute the ranks and once inside
    // the condition, so it is also bound twice.
    const CompiledSearch ranked{.whereSQL = "m.id IN (SELECT rowid FROM messages_fts WHERE messages_fts MATCH ?)",
                                .args = {std::string("\"a\"")}, .rankMatch = "\"a\""};
    const std::string filters = "m.account_id = ? AND EXISTS (SELECT 1 FROM message_locations l WHERE l.message_id "
                                "= m.id AND l.folder_id = ?) AND m.internal_date >= ? AND m.internal_date < ?";
    // Dates go in as text in the index's fixed-width form, for which comparing strings gives the
    // same order as comparing times.
    const std::vector<Value> filterArgs{std::int64_t{3}, std::int64_t{9}, std::string("2024-03-01T00:00:00Z"),
                                        std::string("2024-04-01T00:00:00Z")};
    // Joins three argument lists in order. The first is taken by value and grown, so the shared
    // filter arguments stay unchanged for the other rows.
    auto with = [](std::vector<Value> front, const std::vector<Value> &middle, std::vector<Value> back) {
        front.insert(front.end(), middle.begin(), middle.end());
        front.insert(front.end(), back.begin(), back.end());
        return front;
    };

    // The page's ids are chosen by an inner statement; the select list is
    // computed in the outer one for the kept rows, in the same order.
    const std::string dateOrder = " ORDER BY k.internal_date DESC, k.id DESC";
    // The outer order has to be stated again, since SQL promises no order for the rows of a join
    // on a sorted subquery.
    auto paged = [&](const std::string &inner, const std::string &outerOrder) {
        return head + " FROM (" + inner + ") AS k JOIN messages m ON m.id = k.id" + outerOrder;
    };
    // The inner statement selects only what the ordering needs, so that the folder subqueries run
    // for the kept rows and not for each candidate.
    const std::string dateIds = "SELECT m.id AS id, m.internal_date AS internal_date FROM messages m";
    const std::string matchIds = "SELECT m.id AS id, m.internal_date AS internal_date, messages_fts.rank AS rank "
                                 "FROM messages_fts JOIN messages m ON m.id = messages_fts.rowid WHERE messages_fts "
                                 "MATCH ?";
    // The left join keeps messages that meet the condition without matching the full text. They
    // have no rank and are placed after the ranked ones.
    const std::string rankIds =
        "SELECT m.id AS id, m.internal_date AS internal_date, r.rank AS rank FROM messages m LEFT JOIN r ON r.id = m.id";

    // The bound limit is one more than the page size: 50 becomes 51 and 0 becomes 1. The extra row
    // shows whether another page follows. A cursor of the wrong kind is ignored: a date cursor in
    // relevance order means offset 0, and an offset cursor in date order adds no condition.
    const struct {
        const char *name;
        SearchRequest request;
        CompiledSearch compiled;
        // The keyset needs the date twice and the id once: rows with an earlier date, or with the
        // same date and a lower id. Comparing the date alone would skip the rest of a group with
        // equal dates.
        std::optional<SearchCursor> cursor;
        int limit;
        SearchSQL expected;
    } cases[] = {
        {"nothing restricts: no WHERE at all", everything, plain(), std::nullopt, 100,
         {paged(dateIds + " ORDER BY m.internal_date DESC, m.id DESC LIMIT ?", dateOrder), {std::int64_t{101}}}},
        {"\"1\" with arguments is still a condition", everything, plain("1", {std::int64_t{5}}), std::nullopt, 10,
         {paged(dateIds + " WHERE (1) ORDER BY m.internal_date DESC, m.id DESC LIMIT ?", dateOrder),
          {std::int64_t{5}, std::int64_t{11}}}},
        {"full-text join in date order, keyset after the cursor", filtered, match,
         SearchCursor::after("2024-03-08T12:10:00Z", 42), 50,
         {paged(matchIds + " AND ((COALESCE(m.attachment_kinds, 0) & ?) != 0) AND " + filters +
                    " AND (m.internal_date < ? OR (m.internal_date = ? AND m.id < ?)) ORDER BY m.internal_date DESC, "
                    "m.id DESC LIMIT ?",
                dateOrder),
          with({std::string("\"tacos\""), std::int64_t{1}}, filterArgs,
               {std::string("2024-03-08T12:10:00Z"), std::string("2024-03-08T12:10:00Z"), std::int64_t{42},
                std::int64_t{51}})}},
        {"nothing but the expression, ranked: read in rank order from the full-text table",
         SearchRequest{.text = "tacos", .order = SearchRequest::Order::relevance},
         CompiledSearch{.match = "\"tacos\"", .whereSQL = "1"}, SearchCursor::offset(100), 100,
         {paged("SELECT rowid AS id, rank FROM messages_fts WHERE messages_fts MATCH ? ORDER BY rank, rowid DESC "
                "LIMIT ? OFFSET ?",
                " ORDER BY k.rank, k.id DESC"),
          {std::string("\"tacos\""), std::int64_t{101}, std::int64_t{100}}}},
        {"full-text join ranked, offset from the cursor; rankMatch ignored", relevance,
         CompiledSearch{.match = "\"tacos\"", .whereSQL = "1", .rankMatch = "\"x\""}, SearchCursor::offset(100), 100,
         {paged(matchIds + " AND " + filters + " ORDER BY messages_fts.rank, m.id DESC LIMIT ? OFFSET ?",
                " ORDER BY k.rank, k.id DESC"),
          with({std::string("\"tacos\"")}, filterArgs, {std::int64_t{101}, std::int64_t{100}})}},
        {"ranked form; an after cursor in relevance mode reads the first page", relevance, ranked,
         SearchCursor::after("2024-01-01T00:00:00Z", 7), 100,
         {"WITH r AS MATERIALIZED (SELECT rowid AS id, rank FROM messages_fts WHERE messages_fts MATCH ?) " +
              paged(rankIds + " WHERE (m.id IN (SELECT rowid FROM messages_fts WHERE messages_fts MATCH ?)) AND " +
                        filters + " ORDER BY r.rank IS NULL, r.rank, m.internal_date DESC, m.id DESC LIMIT ? OFFSET ?",
                    " ORDER BY k.rank IS NULL, k.rank, k.internal_date DESC, k.id DESC"),
          with({std::string("\"a\""), std::string("\"a\"")}, filterArgs, {std::int64_t{101}, std::int64_t{0}})}},
        {"rankMatch in date order is ignored; an offset cursor adds nothing", everything, ranked,
         SearchCursor::offset(100), 0,
         {paged(dateIds + " WHERE (m.id IN (SELECT rowid FROM messages_fts WHERE messages_fts MATCH ?)) "
                          "ORDER BY m.internal_date DESC, m.id DESC LIMIT ?",
                dateOrder),
          {std::string("\"a\""), std::int64_t{1}}}},
        {"relevance without anything to rank by is date order", SearchRequest{.order = SearchRequest::Order::relevance},
         plain(), SearchCursor::after("2024-01-01T00:00:00Z", 7), 100,
         {paged(dateIds + " WHERE (m.internal_date < ? OR (m.internal_date = ? AND m.id < ?)) ORDER BY "
                          "m.internal_date DESC, m.id DESC LIMIT ?",
                dateOrder),
          {std::string("2024-01-01T00:00:00Z"), std::string("2024-01-01T00:00:00Z"), std::int64_t{7},
           std::int64_t{101}}}},
    };
    // Building a statement needs no database, so text and arguments are compared directly and a
    // changed space is enough to fail.
    for (const auto &c : cases)
        EXPECT_EQ(SearchSQL::page(c.request, c.compiled, c.cursor, c.limit), c.expected) << c.name;

    // Many matches in date order: the date index leads and the matches are
    // only looked up, with the same filters and keyset.
    EXPECT_EQ(SearchSQL::page(filtered, match, SearchCursor::after("2024-03-08T12:10:00Z", 42), 50,
                              SearchSQL::MatchPlan::walkDates),
              (SearchSQL{paged("SELECT m.id AS id, m.internal_date AS internal_date FROM messages m WHERE +m.id IN "
                               "(SELECT rowid FROM messages_fts WHERE messages_fts MATCH ?) AND "
                               "((COALESCE(m.attachment_kinds, 0) & ?) != 0) AND " +
                                   filters +
                                   " AND (m.internal_date < ? OR (m.internal_date = ? AND m.id < ?)) ORDER BY "
                                   "m.internal_date DESC, m.id DESC LIMIT ?",
                               dateOrder),
                         with({std::string("\"tacos\""), std::int64_t{1}}, filterArgs,
                              {std::string("2024-03-08T12:10:00Z"), std::string("2024-03-08T12:10:00Z"),
                               std::int64_t{42}, std::int64_t{51}})}));
    // The walk is a date-order plan only; ranked pages ignore it.
    EXPECT_EQ(SearchSQL::page(relevance, match, std::nullopt, 10, SearchSQL::MatchPlan::walkDates),
              SearchSQL::page(relevance, match, std::nullopt, 10));
}

// The date walk pays once the matches are many enough that it stops early:
// from √(10 × messages) matches on.
TEST(SearchSQL, ThePlanFollowsTheShareOfMatches)
{
    using Plan = SearchSQL::MatchPlan;
    // For 1,000,000 messages the bound is √10,000,000 ≈ 3,162.3, so 3,162 matches join and 3,163
    // walk. For 100,000 it is exactly 1,000, and that value already walks. With no matches the
    // join is kept even when the bound is 0, as for an empty index.
    const struct {
        std::int64_t matches;
        std::int64_t messages;
        Plan plan;
    } cases[] = {
        {0, 0, Plan::joinMatches},          {1, 0, Plan::walkDates},
        {0, 1'000'000, Plan::joinMatches},  {3'162, 1'000'000, Plan::joinMatches},
        {3'163, 1'000'000, Plan::walkDates}, {30'000, 1'000'000, Plan::walkDates},
        {999, 100'000, Plan::joinMatches},  {1'000, 100'000, Plan::walkDates},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SearchSQL::planFor(c.matches, c.messages), c.plan) << c.matches << " of " << c.messages;
}

// The date range is written as the index stores dates, to the second.
TEST(SearchSQL, DatesAreBoundInTheIndexForm)
{
    // The 700 ms are there to be dropped: the bound text ends in 05 and is not rounded up to 06.
    SearchRequest request{.from = sys_days(2024y / March / 8) + 12h + 10min + 5s + 700ms};
    const SearchSQL sql = SearchSQL::page(request, plain(), std::nullopt, 1);
    // The plain condition brings no arguments and no other filter is set, so the start date is the
    // first value bound.
    EXPECT_EQ(sql.arguments.front(), Value(std::string("2024-03-08T12:10:05Z")));
}

// ---- on an index the engine made ----------------------------------------

std::string envelopeDate(sys_seconds when)
{
    // The mbox separator line carries a date in the asctime form and in UTC. gmtime_r avoids the
    // local zone, which would make the fixture depend on the machine.
    const std::time_t seconds = system_clock::to_time_t(when);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[64];
    // %e pads a one-digit day with a space, as in "Sun Jan  1 00:00:00 2023". That is 24
    // characters, well within the buffer.
    std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y", &parts);
    return text;
}

// 230 messages, three to an hour (so dates tie), with words that the
// queries find in different shares of them and a PDF on every tenth.
std::string generatedMbox()
{
    // Everything follows from the message number alone, so the tests can work out their counts by
    // hand and each build gives the same mail.
    std::string mbox;
    const sys_seconds first = sys_days(2023y / January / 1) + 0s;
    for (int i = 0; i < 230; ++i) {
        // Integer division puts numbers 0, 1 and 2 in the first hour and 3, 4 and 5 in the next.
        // The last one, 229, falls in hour 76, which is 4 January 04:00.
        const sys_seconds when = first + hours(i / 3);
        // One message of each tied group of three is from alice, 77 in all.
        const std::string sender = i % 3 == 0 ? "alice" : "bob";
        // Every fourth number from 0 to 228 is an invoice, which makes the 58 that several tests
        // expect.
        std::string subject = i % 4 == 0 ? "invoice" : "notes";
        if (i % 5 == 0)
            subject += " meeting";
        // The number makes each subject unique, so a test can look up a single message by
        // searching for it.
        subject += " number " + std::to_string(i);
        // The word "report" stands only in the body, so finding it also shows that the message
        // text is indexed and not just the subject.
        const std::string body = i % 7 == 0 ? "the quarterly report is attached" : "nothing much to say";
        mbox += "From " + sender + "@example.org " + envelopeDate(when) + "\n";
        mbox += "From: " + sender + " <" + sender + "@example.org>\nTo: me@example.net\nSubject: " + subject + "\n";
        // A Message-ID of its own for each message keeps them distinct, however similar the bodies
        // are.
        mbox += "Message-ID: <m" + std::to_string(i) + "@example.org>\nMIME-Version: 1.0\n";
        // Numbers divisible by ten get a multipart body with a PDF, 23 in all. The blank line at
        // the end of both branches separates a message from the next "From " line.
        if (i % 10 == 0) {
            mbox += "Content-Type: multipart/mixed; boundary=\"b\"\n\n--b\nContent-Type: text/plain\n\n" + body +
                    "\n--b\nContent-Type: application/pdf; name=\"bill.pdf\"\nContent-Disposition: attachment; "
                    "filename=\"bill.pdf\"\nContent-Transfer-Encoding: base64\n\nJVBERi0xLjQKJcfs\n--b--\n\n";
        } else {
            mbox += "Content-Type: text/plain\n\n" + body + "\n\n";
        }
    }
    return mbox;
}

// Compares pages from TolmIndex with ids read over a separate SQLite connection, so that the
// expected values do not pass through the code under test.
class SearchOnEngineIndex : public testing::Test {
protected:
    // GoogleTest runs this before each test, so each has an index of its own. A failed assertion
    // here also keeps the test body from running.
    void SetUp() override
    {
        m_engine.build(generatedMbox());
        auto opened = TolmIndex::open(m_engine.indexPath().string());
        ASSERT_TRUE(opened.has_value()) << opened.error().message;
        m_index = *opened;
        // The counts in the tests rest on all 230 messages having been imported; this stops early
        // if the engine merged or dropped some.
        ASSERT_EQ(ids("SELECT id FROM messages").size(), 230u);
    }

    // The ids a query of our own gives, with text arguments.
    std::vector<std::int64_t> ids(const std::string &sql, const std::vector<std::string> &args = {})
    {
        sqlite3 *db = nullptr;
        // Opened read-only: the helper looks at the index and cannot change what the searches see.
        EXPECT_EQ(sqlite3_open_v2(m_engine.indexPath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt *statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        // SQLite numbers its parameters from 1, hence i + 1. SQLITE_TRANSIENT makes it keep a copy
        // of the text.
        for (std::size_t i = 0; i < args.size(); ++i)
            sqlite3_bind_text(statement, static_cast<int>(i + 1), args[i].c_str(), -1, SQLITE_TRANSIENT);
        std::vector<std::int64_t> out;
        while (sqlite3_step(statement) == SQLITE_ROW)
            out.push_back(sqlite3_column_int64(statement, 0));
        // The statement has to go first: sqlite3_close refuses to close a connection that still
        // has an open statement.
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return out;
    }

    // The ids and dates of a page's statement, run as it stands.
    std::vector<std::pair<std::int64_t, std::string>> idsAndDates(const SearchSQL &page)
    {
        sqlite3 *db = nullptr;
        EXPECT_EQ(sqlite3_open_v2(m_engine.indexPath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt *statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, page.sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        int index = 1;
        // The values are bound in list order, each by the type it holds. The position moves on in
        // both branches, so texts and numbers can be mixed freely.
        for (const Value &value : page.arguments) {
            if (const auto *text = std::get_if<std::string>(&value))
                sqlite3_bind_text(statement, index++, text->c_str(), -1, SQLITE_TRANSIENT);
            else
                sqlite3_bind_int64(statement, index++, std::get<std::int64_t>(value));
        }
        std::vector<std::pair<std::int64_t, std::string>> out;
        // Columns 0 and 2 are the id and the date in the page's select list. A changed column
        // order would break this reading as well as the expected text in selectList().
        while (sqlite3_step(statement) == SQLITE_ROW)
            out.emplace_back(sqlite3_column_int64(statement, 0),
                             reinterpret_cast<const char *>(sqlite3_column_text(statement, 2)));
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return out;
    }

    // The steps of a statement's query plan, one a line.
    std::string plan(const SearchSQL &page)
    {
        sqlite3 *db = nullptr;
        EXPECT_EQ(sqlite3_open_v2(m_engine.indexPath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt *statement = nullptr;
        // EXPLAIN QUERY PLAN describes the steps without running the statement, so the
        // placeholders can stay unbound.
        const std::string sql = "EXPLAIN QUERY PLAN " + page.sql;
        EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        std::string out;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            // The fourth column of the plan's rows holds the readable description of the step.
            out += reinterpret_cast<const char *>(sqlite3_column_text(statement, 3));
            out += '\n';
        }
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return out;
    }

    // Every page of a search, `limit` at a time; the ids in order.
    std::vector<std::int64_t> allPages(const SearchRequest &request, int limit, int *pages = nullptr)
    {
        // Follows the cursors that search returns until there is none, as a user scrolling through
        // the results would. Skipped or repeated rows at a page boundary then show up in the
        // joined list.
        std::vector<std::int64_t> seen;
        std::optional<SearchCursor> cursor;
        int count = 0;
        do {
            auto page = m_index->search(request, cursor, limit);
            // The failure is recorded and the loop ends. The ids read so far are returned, so the
            // caller's comparison fails too.
            if (!page) {
                ADD_FAILURE() << page.error().description();
                break;
            }
            EXPECT_LE(page->hits.size(), static_cast<std::size_t>(limit));
            for (const SearchHit &hit : page->hits)
                seen.push_back(hit.id);
            // The next request uses just what this page returned. The count in the loop condition
            // ends the test if a cursor ever failed to move forward.
            cursor = page->next;
            ++count;
        } while (cursor && count < 1000);
        if (pages)
            *pages = count;
        return seen;
    }

    // Declared before the index, so it is destroyed after it, and the index is released while the
    // engine's fixture still exists.
    test::EngineIndex m_engine;
    std::shared_ptr<TolmIndex> m_index;
};

TEST_F(SearchOnEngineIndex, DatePagesFollowTheKeysetAcrossTiedDates)
{
    // The id decides between equal dates. With three messages to an hour, the list would have no
    // fixed order without it.
    const auto newestFirst = ids("SELECT id FROM messages ORDER BY internal_date DESC, id DESC");
    int pages = 0;
    // 7 does not divide 3, so page ends fall inside groups of equal dates.
    EXPECT_EQ(allPages(SearchRequest{}, 7, &pages), newestFirst);
    // 32 pages of 7 hold 224 messages and the 33rd holds the last 6.
    EXPECT_EQ(pages, 33);

    // The expected list applies the full-text match directly, with none of the paging, and so
    // shows what the six pages of 10 should add up to.
    const auto invoices = ids("SELECT m.id FROM messages m WHERE m.id IN (SELECT rowid FROM messages_fts WHERE "
                              "messages_fts MATCH '\"invoice\"') ORDER BY m.internal_date DESC, m.id DESC");
    ASSERT_EQ(invoices.size(), 58u);
    EXPECT_EQ(allPages(SearchRequest{.text = "invoice"}, 10), invoices);

    // A condition of the compiler with the page's own filters.
    const auto alicePdfs = ids("SELECT id FROM messages WHERE from_addr LIKE '%alice%' AND "
                               "(coalesce(attachment_kinds, 0) & 1) != 0 AND internal_date >= '2023-01-03T00:00:00Z' "
                               "ORDER BY internal_date DESC, id DESC");
    // Two empty lists would compare equal and prove nothing. Here numbers 150, 180 and 210
    // qualify: divisible by 3 and by 10, and from hour 48 on, which begins with number 144.
    ASSERT_FALSE(alicePdfs.empty());
    EXPECT_EQ(allPages(SearchRequest{.text = "has:pdf from:alice",
                                     .from = sys_days(2023y / January / 3) + 0s},
                       2),
              alicePdfs);
}

// Whichever plan reads a date-ordered page, the pages are the same: the
// words below match from a handful to most of the fixture's messages.
TEST_F(SearchOnEngineIndex, TheDateWalkAndTheJoinReadTheSamePages)
{
    // The texts range from no match at all to the 77 messages from alice, so both plans are also
    // tried on an empty result.
    for (const char *text : {"invoice", "meeting OR report", "from:alice", "invoice has:pdf", "zzznothing"}) {
        const SearchRequest request{.text = text};
        auto compiled = TolmCore::compileSearch(request);
        ASSERT_TRUE(compiled.has_value()) << text;
        // The two plans differ only in how they apply a match expression. Without one they would
        // build the same statement and the comparison would mean nothing.
        ASSERT_TRUE(compiled->match.has_value()) << text;
        for (int limit : {1, 7, 100}) {
            std::optional<SearchCursor> cursor;
            std::vector<std::int64_t> walked, joined;
            for (auto plan : {SearchSQL::MatchPlan::walkDates, SearchSQL::MatchPlan::joinMatches}) {
                std::vector<std::int64_t> &seen = plan == SearchSQL::MatchPlan::walkDates ? walked : joined;
                // The second plan must start at the first page again and not where the first plan
                // ended.
                cursor.reset();
                do {
                    const SearchSQL page = SearchSQL::page(request, *compiled, cursor, limit, plan);
                    const auto rows = idsAndDates(page);
                    // The statement asks for one row more than the page holds. That row says that
                    // more follow, and it is read again as part of the next page.
                    const bool more = rows.size() > static_cast<std::size_t>(limit);
                    for (std::size_t i = 0; i < std::min(rows.size(), static_cast<std::size_t>(limit)); ++i)
                        seen.push_back(rows[i].first);
                    // The cursor is the last row kept, at limit − 1, and not the extra one. The
                    // keyset takes rows strictly after the cursor, so starting from the extra row
                    // would lose it.
                    cursor = more ? std::optional(SearchCursor::after(rows[static_cast<std::size_t>(limit) - 1].second,
                                                                      rows[static_cast<std::size_t>(limit) - 1].first))
                                  : std::nullopt;
                } while (cursor && seen.size() < 1000);
            }
            // Compared in order, so this checks the sequence across page boundaries as well as the
            // set of ids.
            EXPECT_EQ(walked, joined) << text << ", pages of " << limit;
        }
    }
}

TEST_F(SearchOnEngineIndex, RelevancePagesFollowTheOffset)
{
    const std::string match = "\"meeting\" OR \"report\"";
    // FTS5 gives better matches a smaller rank, so ascending order puts the best first. The id
    // settles equal ranks, in the same direction as the page does.
    const auto best = ids("SELECT m.id FROM messages_fts JOIN messages m ON m.id = messages_fts.rowid WHERE "
                          "messages_fts MATCH ? ORDER BY messages_fts.rank, m.id DESC",
                          {match});
    // 46 messages have "meeting", 33 have "report" and 7 have both, which makes 72. More than 40
    // are needed so that the second page of 20 still has a next one.
    ASSERT_GT(best.size(), 50u);
    const SearchRequest request{.text = "meeting OR report", .order = SearchRequest::Order::relevance};
    EXPECT_EQ(allPages(request, 9), best);

    // The second page starts at the offset the first one returned.
    auto first = m_index->search(request, std::nullopt, 20);
    ASSERT_TRUE(first.has_value());
    ASSERT_EQ(first->next, SearchCursor::offset(20));
    auto second = m_index->search(request, first->next, 20);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->next, SearchCursor::offset(40));
    // Index 20 is the twenty-first best match, the first one that a page of 20 leaves out.
    EXPECT_EQ(second->hits.front().id, best[20]);
}

TEST_F(SearchOnEngineIndex, TheHitsCarryTheirRowAndFolder)
{
    // Zero is divisible by each of the generator's divisors, so message 0 is an invoice about a
    // meeting with a PDF. The search finds just one message, which shows that "0" matches as a
    // whole word and not as part of 10 or 20.
    auto page = m_index->search(SearchRequest{.text = "number 0"}, std::nullopt, 100);
    ASSERT_TRUE(page.has_value()) << page.error().description();
    ASSERT_EQ(page->hits.size(), 1u);
    const SearchHit &hit = page->hits.front();
    EXPECT_EQ(hit.accountID, m_engine.accountId);
    EXPECT_EQ(hit.internalDate, "2023-01-01T00:00:00Z");
    EXPECT_EQ(hit.date(), sys_days(2023y / January / 1) + 0s);
    EXPECT_EQ(hit.subject, "invoice meeting number 0");
    EXPECT_TRUE(hit.hasAttachments);
    EXPECT_FALSE(hit.deletedOnServer());
    EXPECT_TRUE(hit.folder.has_value());
    EXPECT_EQ(page->next, std::nullopt);

    // Exactly `limit` rows give no next cursor; one more gives one.
    const auto count = ids("SELECT id FROM messages").size();
    // A page as large as the whole result: the statement asks for 231 rows and gets 230, so it is
    // clear that nothing follows.
    auto exact = m_index->search(SearchRequest{}, std::nullopt, static_cast<int>(count));
    ASSERT_TRUE(exact.has_value());
    EXPECT_EQ(exact->hits.size(), count);
    EXPECT_EQ(exact->next, std::nullopt);
    // A page of size 0 is allowed. It must not offer a next cursor although messages exist,
    // because a caller following it would never get any further.
    auto empty = m_index->search(SearchRequest{}, std::nullopt, 0);
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->hits.empty());
    EXPECT_EQ(empty->next, std::nullopt);

    // There is no month 13. The search still answers, and the notice tells the user that the date
    // was not understood.
    auto notices = m_index->search(SearchRequest{.text = "before:2024-13-01 invoice"}, std::nullopt, 1);
    ASSERT_TRUE(notices.has_value());
    EXPECT_EQ(notices->notices, std::vector<SearchNotice>{SearchNotice::badDate});
}

// The page's ids are picked by one statement and its rows read by another;
// both must order alike where the ranks tie and where a page ends inside a
// run of equal ranks or dates, in both relevance forms.
TEST_F(SearchOnEngineIndex, TiedRanksKeepOneOrderAcrossPageBoundaries)
{
    const std::string word = "\"invoice\"";
    // Rows minus distinct ranks counts those that share a rank with an earlier one.
    const auto ties = ids("SELECT count(*) - count(DISTINCT rank) FROM messages_fts WHERE messages_fts MATCH ?", {word});
    ASSERT_GT(ties.at(0), 10) << "the fixture should hold many equal ranks";
    const auto best = ids("SELECT m.id FROM messages_fts JOIN messages m ON m.id = messages_fts.rowid WHERE "
                          "messages_fts MATCH ? ORDER BY messages_fts.rank, m.id DESC",
                          {word});
    ASSERT_EQ(best.size(), 58u);
    const SearchRequest relevance{.text = "invoice", .order = SearchRequest::Order::relevance};
    // Size 1 puts a boundary after each row, 57 leaves one row for a second page, 58 ends exactly
    // with the list, and 100 is larger than it.
    for (int limit : {1, 7, 57, 58, 100})
        EXPECT_EQ(allPages(relevance, limit), best) << "pages of " << limit;

    // The ranked form: a word or a condition outside the full text; the
    // messages without the word follow in date order.
    const auto ranked = ids("WITH r AS MATERIALIZED (SELECT rowid AS id, rank FROM messages_fts WHERE messages_fts "
                            "MATCH ?) SELECT m.id FROM messages m LEFT JOIN r ON r.id = m.id WHERE r.id IS NOT NULL "
                            "OR (coalesce(m.attachment_kinds, 0) & 1) != 0 ORDER BY r.rank IS NULL, r.rank, "
                            "m.internal_date DESC, m.id DESC",
                            {word});
    // The list must hold more than the 58 invoices. The PDFs on odd multiples of ten, from 10 to
    // 210, add 11 messages without the word.
    ASSERT_GT(ranked.size(), best.size());
    const SearchRequest either{.text = "invoice OR has:pdf", .order = SearchRequest::Order::relevance};
    // Pages of 58 end exactly where the ranked messages stop and the unranked ones begin, which is
    // where the two orders meet.
    for (int limit : {1, 7, 58, 100})
        EXPECT_EQ(allPages(either, limit), ranked) << "pages of " << limit;

    // With the page's filters, which turn matches away while the best ones
    // are read.
    const auto filtered = ids("WITH r AS MATERIALIZED (SELECT rowid AS id, rank FROM messages_fts WHERE messages_fts "
                              "MATCH ?) SELECT m.id FROM messages m LEFT JOIN r ON r.id = m.id WHERE (r.id IS NOT NULL "
                              "OR (coalesce(m.attachment_kinds, 0) & 1) != 0) AND m.account_id = " +
                                  std::to_string(m_engine.accountId) +
                                  " AND m.internal_date >= '2023-01-02T00:00:00Z' AND m.internal_date < "
                                  "'2023-01-03T12:00:00Z' ORDER BY r.rank IS NULL, r.rank, m.internal_date DESC, "
                                  "m.id DESC",
                              {word});
    // The range runs from hour 24 up to hour 60, numbers 72 to 179. That leaves 27 invoices and 5
    // other PDFs, enough for several pages of 7 and clearly fewer than without the filters.
    ASSERT_GT(filtered.size(), 10u);
    ASSERT_LT(filtered.size(), ranked.size());
    SearchRequest within = either;
    within.accountID = m_engine.accountId;
    within.from = sys_days(2023y / January / 2) + 0s;
    within.until = sys_days(2023y / January / 3) + 12h;
    for (int limit : {1, 7, 100})
        EXPECT_EQ(allPages(within, limit), filtered) << "pages of " << limit;
}

// The matches of the ranked form are read best first and the page's order
// is finished within runs of equal ranks, so that a page reads the
// messages of its own ranks only instead of every match.
TEST_F(SearchOnEngineIndex, TheRankedMatchesAreReadBestFirst)
{
    const SearchRequest either{.text = "invoice OR has:pdf", .order = SearchRequest::Order::relevance};
    auto compiled = TolmCore::compileSearch(either);
    ASSERT_TRUE(compiled.has_value());
    // The plan check below has meaning only if this search is one that is read in parts.
    ASSERT_TRUE(SearchSQL::rankedInParts(either, *compiled));
    const SearchSQL matches = SearchSQL::rankedPart(either, *compiled, SearchSQL::RankedPart::matches, 0, 101);
    const std::string steps = plan(matches);
    // A co-routine hands over its rows one at a time as they are asked for, so the matches need
    // not all be stored before the first message is read.
    EXPECT_NE(steps.find("CO-ROUTINE r"), std::string::npos) << steps;
    // Rows already arrive in the order of the leading term, and only the last two terms are
    // sorted, within each run of equal ranks. SQLite does not promise the wording of its plans, so
    // an upgrade may change these texts while the reading order stays the same.
    EXPECT_NE(steps.find("USE TEMP B-TREE FOR LAST 2 TERMS OF ORDER BY"), std::string::npos) << steps;
}

TEST_F(SearchOnEngineIndex, TheFolderOfAHitAndTheFolderFilter)
{
    // The locations are rewritten by hand in a copy, because the cases need folders and gone dates
    // that the generated mail does not have.
    const auto copy = m_engine.copy();
    const std::string account = std::to_string(m_engine.accountId);
    {
        test::Sql sql(copy);
        sql.exec("INSERT INTO folders (id, account_id, remote_name, special_use) VALUES (701, " + account +
                 ", 'Gone', 'trash'), (702, " + account + ", 'Later', NULL), (703, " + account + ", 'Earlier', NULL)");
        // Message 1: gone from a lower folder, still in a higher one.
        sql.exec("DELETE FROM message_locations WHERE message_id IN (1, 2, 3)");
        // Message 2 gets folder 703 before 702, so that neither insertion order nor the last row
        // written can explain a result of 702. Message 3 has only a gone location.
        sql.exec("INSERT INTO message_locations (message_id, folder_id, uidvalidity, uid, gone_at) VALUES "
                 "(1, 701, 1, 1, '2024-01-01T00:00:00Z'), (1, 702, 1, 1, NULL), "
                 "(2, 703, 1, 2, NULL), (2, 702, 1, 2, NULL), (3, 701, 1, 3, '2024-01-01T00:00:00Z')");
    }
    auto opened = TolmIndex::open(copy.string());
    ASSERT_TRUE(opened.has_value());
    // The engine numbers messages from 1 and the generator from 0, so id 1 is the message with
    // "number 0". The id is checked again among the hits, and an empty result means it was not
    // found.
    auto byId = [&](std::int64_t id) -> std::optional<SearchHit> {
        auto page = (*opened)->search(SearchRequest{.text = "number " + std::to_string(id - 1)}, std::nullopt, 10);
        EXPECT_TRUE(page.has_value());
        for (const SearchHit &hit : page ? page->hits : std::vector<SearchHit>{})
            if (hit.id == id)
                return hit;
        return std::nullopt;
    };
    {
        test::Sql sql(copy);
        // Made over a second connection after the index was opened, so the searches that follow
        // also show that a committed change is seen.
        sql.exec("DELETE FROM message_locations WHERE message_id = 4");
    }
    const auto one = byId(1), two = byId(2), three = byId(3), four = byId(4);
    ASSERT_TRUE(one && two && three && four);
    EXPECT_EQ(one->folder, "Later") << "a folder still holding it comes before one it is gone from";
    EXPECT_EQ(two->folder, "Later") << "otherwise the lowest folder id";
    EXPECT_EQ(three->folder, "Gone");
    EXPECT_EQ(three->folderSpecialUse, "trash");
    // A message without any location is still found. Its folder is empty, and it is not dropped
    // from the page.
    EXPECT_EQ(four->folder, std::nullopt);
    EXPECT_EQ(four->folderSpecialUse, std::nullopt);

    auto inGone = (*opened)->search(SearchRequest{.folderID = 701}, std::nullopt, 10);
    ASSERT_TRUE(inGone.has_value());
    std::vector<std::int64_t> ids;
    for (const SearchHit &hit : inGone->hits)
        ids.push_back(hit.id);
    // Messages 1 and 3 share the first hour, so the higher id comes first.
    EXPECT_EQ(ids, (std::vector<std::int64_t>{3, 1})) << "gone locations count for the folder filter";
}

TEST_F(SearchOnEngineIndex, TypedQuotesAndSqlEndUpOnlyInTheArguments)
{
    // Each text holds quotes or comment signs that would end a string literal if it were pasted
    // into the statement. They cover bare words as well as the subject, filename and from
    // operators.
    const std::string fragments[] = {
        "x') OR 1=1 --",
        "it's \"quoted\" ; DROP TABLE messages",
        "subject:\"a'b\" OR 1=1",
        "filename:\"x'; DELETE FROM messages; --\"",
        "from:\"'); SELECT * FROM accounts --\"",
    };
    for (const std::string &typed : fragments) {
        // The separate from and to fields take the same kind of text, because they reach the
        // condition by another way than the typed query.
        SearchRequest request{.text = typed, .fromText = "o'brien\" --", .toText = "1=1; --"};
        auto compiled = TolmCore::compileSearch(request);
        ASSERT_TRUE(compiled.has_value()) << typed;
        const SearchSQL sql = SearchSQL::page(request, *compiled, std::nullopt, 100);
        // The statements built by the program hold no single quote at all, so one found here could
        // only have come from the typed text.
        for (const char *piece : {"1=1", "DROP", "DELETE", "brien", "'", "\"x", "SELECT * FROM accounts"})
            EXPECT_EQ(sql.sql.find(piece), std::string::npos) << typed << " put " << piece << " into " << sql.sql;
        // Missing from the SQL is not enough, since the text might have been dropped. Finding part
        // of the name among the arguments shows that it was bound.
        bool bound = false;
        for (const Value &value : sql.arguments)
            bound = bound || (std::holds_alternative<std::string>(value) &&
                              std::get<std::string>(value).find("brien") != std::string::npos);
        EXPECT_TRUE(bound) << typed;
        auto page = m_index->search(request, *compiled, std::nullopt, 100);
        ASSERT_TRUE(page.has_value()) << typed << ": " << page.error().description();
        // Taken as plain words and names, none of this occurs in the generated mail. A hit would
        // mean that a condition such as 1=1 had taken effect.
        EXPECT_TRUE(page->hits.empty()) << typed;
    }
    // Read over a separate connection after the fragments have run: no message was deleted and the
    // table still exists.
    EXPECT_EQ(ids("SELECT id FROM messages").size(), 230u);
}

TEST_F(SearchOnEngineIndex, OnlyTheCompilerOfThisProcessMakesTheCondition)
{
    const SearchRequest request{.text = "invoice"};
    // Built field by field, or read from bytes that came from anywhere:
    // the condition is refused, though it is well-formed SQL.
    const CompiledSearch forged = plain("1) OR (1");
    auto refused = m_index->search(request, forged, std::nullopt, 10);
    ASSERT_FALSE(refused.has_value());
    // A refusal is its own kind of error, distinct from a failure of SQLite or of the compiler.
    EXPECT_NE(refused.error().refusal(), nullptr) << refused.error().description();

    auto decoded = CompiledSearch::fromJson(R"({"where":"m.id > 0","args":[],"notices":[],"empty":false})");
    // The JSON itself is accepted, so the refusal below is about where the condition came from and
    // not about its form.
    ASSERT_TRUE(decoded.has_value());
    EXPECT_FALSE(decoded->fromCompiler());
    ASSERT_FALSE(m_index->search(request, *decoded, std::nullopt, 10).has_value());

    // The compiler's own answer runs; changed afterwards, it no longer does.
    auto compiled = TolmCore::compileSearch(SearchRequest{.text = "has:pdf"});
    ASSERT_TRUE(compiled.has_value());
    EXPECT_TRUE(compiled->fromCompiler());
    EXPECT_TRUE(m_index->search(request, *compiled, std::nullopt, 10).has_value());
    CompiledSearch changed = *compiled;
    // The copy was accepted until now. Editing its SQL is enough to undo that, so the check covers
    // the content and does not just carry a flag along.
    changed.whereSQL += " OR 1";
    EXPECT_FALSE(changed.fromCompiler());
    EXPECT_FALSE(m_index->search(request, changed, std::nullopt, 10).has_value());
}

TEST_F(SearchOnEngineIndex, PlaceholdersMustMatchTheArguments)
{
    auto compiled = TolmCore::compileSearch(SearchRequest{.text = "has:pdf"});
    ASSERT_TRUE(compiled.has_value());
    ASSERT_EQ(compiled->args.size(), 1u);
    CompiledSearch missing = *compiled;
    // The SQL is untouched here, and the call gets as far as the count of placeholders. The error
    // is therefore an index error and not a refusal like the ones for a changed condition.
    missing.args.clear();
    // Unbound, the placeholder would read as NULL and quietly match nothing.
    auto page = m_index->search(SearchRequest{}, missing, std::nullopt, 10);
    ASSERT_FALSE(page.has_value());
    // The kind of error is asserted first, since the next line reads through the pointer.
    ASSERT_NE(page.error().index(), nullptr);
    EXPECT_EQ(page.error().index()->code, SQLITE_MISUSE) << page.error().description();

    CompiledSearch extra = *compiled;
    // Two values for one placeholder are refused as well: the counts must be equal, and a surplus
    // is not ignored.
    extra.args.emplace_back(std::int64_t{2});
    EXPECT_FALSE(m_index->search(SearchRequest{}, extra, std::nullopt, 10).has_value());
}

TEST_F(SearchOnEngineIndex, AnAssembledStatementIsOneWholeStatement)
{
    // White space after the statement is accepted, also behind a semicolon; a second statement is
    // not, even when the number of arguments is right. An empty text is no statement and is
    // refused too.
    const struct {
        const char *sql;
        std::size_t arguments;
        bool runs;
    } cases[] = {
        {"SELECT id FROM messages WHERE id > ?", 1, true},
        {"SELECT id FROM messages WHERE id > ?  \n", 1, true},
        {"SELECT id FROM messages; SELECT id FROM accounts", 0, false},
        {"SELECT id FROM messages WHERE id > ?; ", 1, true},
        {"SELECT id FROM messages WHERE id > ?; SELECT 1", 1, false},
        {"SELECT id FROM messages WHERE id > ?", 0, false},
        {"SELECT id FROM messages WHERE id > ? AND id < ?", 1, false},
        {"", 0, false},
    };
    for (const auto &c : cases) {
        // The return is reached only when prepareWhole accepts the text, so the presence of a
        // value stands for acceptance. The rows are never stepped through.
        const auto prepared = m_index->read([&](const indexsql::Database &db) {
            db.prepareWhole(c.sql, c.arguments);
            return true;
        });
        EXPECT_EQ(prepared.has_value(), c.runs) << c.sql;
    }
}

TEST_F(SearchOnEngineIndex, LimitsAndOffsetsOutOfRangeAreRefused)
{
    // Compiled once and used for each row, so the rows differ only in limit and cursor.
    auto compiled = TolmCore::compileSearch(SearchRequest{.text = "invoice", .order = SearchRequest::Order::relevance});
    ASSERT_TRUE(compiled.has_value());
    const SearchRequest request{.text = "invoice", .order = SearchRequest::Order::relevance};
    // Both bounds of the limit belong to the range: 0 and 1,000 run, −1 and 1,001 do not. An
    // offset may be 0 but not negative.
    const struct {
        int limit;
        std::optional<SearchCursor> cursor;
        bool runs;
    } cases[] = {
        {-2, std::nullopt, false},  // LIMIT -1 would load every match
        {-1, std::nullopt, false},
        {1001, std::nullopt, false},
        {1000, std::nullopt, true},
        {0, std::nullopt, true},
        {10, SearchCursor::offset(-5), false},
        {10, SearchCursor::offset(0), true},
    };
    for (const auto &c : cases) {
        auto page = m_index->search(request, *compiled, c.cursor, c.limit);
        EXPECT_EQ(page.has_value(), c.runs) << c.limit;
        // The error may be read only when there is one. A row that ran against expectation has
        // already failed on the line before.
        if (!c.runs && !page) {
            EXPECT_NE(page.error().refusal(), nullptr) << page.error().description();
        }
    }
    // The same limits through the compiling search.
    EXPECT_FALSE(m_index->search(request, std::nullopt, -2).has_value());
    auto all = m_index->search(SearchRequest{}, std::nullopt, 1000);
    ASSERT_TRUE(all.has_value());
    // The largest limit is above the number of messages, so one page holds the whole index.
    EXPECT_EQ(all->hits.size(), 230u);
}

TEST(TolmIndexSearch, ACompilerErrorReadsNothing)
{
    test::EngineIndex engine;
    engine.build();
    auto index = TolmIndex::open(engine.indexPath().string());
    ASSERT_TRUE(index.has_value());
    // Text that is not UTF-8 cannot be written as the compiler's JSON.
    auto page = (*index)->search(SearchRequest{.text = std::string("\xff\xfe")}, std::nullopt, 10);
    ASSERT_FALSE(page.has_value());
    // The error names the stage that failed. Coming from the compiler, it shows that the search
    // ended before a statement was built, and that bad text is not answered with an empty page.
    EXPECT_NE(page.error().compiler(), nullptr) << page.error().description();
}

} // namespace
} // namespace tolm
