// Search as the desktop runs it, on large indexes: the engine's compiler and
// the first page of 100 hits through TolmIndex::search (the compiling
// form, so each timing holds the compile, the statement assembly, the read
// and the hits), for a set of typical queries in the page's default date
// order and in relevance order; then the account page's statistics
// (TolmIndex::statistics) of an account holding half of the messages.
//
// The indexes have the engine's schema: the engine in this process makes an
// empty index, which is copied and filled through a connection of our own
// (five accounts, the first holding half of the mail, four folders each,
// Zipf-distributed words over a vocabulary of 50,000 with the query words at
// ranks that put each in a few per cent of the messages, 300 senders,
// 40-word bodies, dates over the last ten years stored roughly in date order
// in batches of 500 per account, a PDF on one message in twenty, 300 runs per account with their uploads, and the uploaded archive
// files). Filling 1,000,000 messages takes a few minutes; with "keep" the
// files stay in <folder>/tolm-search-bench and later runs reuse them, as
// long as their schema is the engine's (a kept file of an older schema is
// filled again, so that it has what the engine's triggers keep).
//
//   search_page_bench [sizes, default 100000,1000000] [folder, default /tmp] [keep] [date-index]
//
// "date-index" adds, after the measurement on the engine's schema, an index
// on messages(internal_date, id) to the file and measures again (a way to
// weigh an index before the engine makes it), and drops it afterwards.
#include "bridge/search_compile.h"
#include "index/tolm_index.h"
#include "tolm/tolm.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono;

// Each requested size goes through one pipeline: an empty index copied from the engine's own is
// filled through a raw SQLite connection, has its full-text segments merged, is renamed to its
// final name and is then timed through TolmIndex. The generator ties its tables together by
// number: the message number serves as row id in the message, full-text and attachment-name
// tables, and a folder id is its account times ten plus a position. Filling depends on order,
// since the uploaded-file rows are summed from messages already inserted. Failures end the process
// through one function, so there is no partial result to handle.
constexpr int kAccounts = 5;
constexpr int kFoldersPerAccount = 4;
constexpr int kRunsPerAccount = 300;
constexpr int kPage = 100;
// The most timed runs a query gets; measure() adds two warm-up runs on top.
constexpr int kRepeats = 25;
// The position here is the last digit of a folder's id, so folder 12 is account 1's "Archive".
// fill() indexes both arrays with it, so they need at least kFoldersPerAccount entries.
const char *const kFolderNames[] = {"INBOX", "Sent", "Archive", "Receipts"};
const char *const kSpecialUses[] = {nullptr, "sent", "archive", nullptr};

// Exits without unwinding the stack: no Db destructor runs and the clean-up at the end of main is
// skipped, so the working folder stays on disk after a failure.
[[noreturn]] void die(const std::string &what)
{
    std::fprintf(stderr, "search_page_bench: %s\n", what.c_str());
    std::exit(1);
}

// Owns one SQLite connection. Statements handed out by prepare() belong to the caller and must be
// finalized before the Db goes out of scope, because sqlite3_close refuses to close a connection
// that still has some.
class Db {
public:
    explicit Db(const fs::path &path)
    {
        // No SQLITE_OPEN_CREATE: a wrong path ends the program instead of quietly producing an
        // empty database without the engine's tables.
        if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            die("cannot open " + path.string());
        // Another connection, such as the engine's in this process, may hold a lock; SQLite then
        // retries for up to five seconds before it reports busy.
        sqlite3_busy_timeout(m_db, 5000);
    }
    ~Db() { sqlite3_close(m_db); }
    void exec(const std::string &sql)
    {
        char *message = nullptr;
        if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK)
            die(std::string(message ? message : "") + " in " + sql.substr(0, 200));
    }
    sqlite3_stmt *prepare(const char *sql)
    {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr) != SQLITE_OK)
            die(std::string(sqlite3_errmsg(m_db)) + " in " + sql);
        return statement;
    }
    // For statements that return no rows: a row counts as a failure here just like an error.
    void run(sqlite3_stmt *statement)
    {
        if (sqlite3_step(statement) != SQLITE_DONE)
            die(sqlite3_errmsg(m_db));
        sqlite3_reset(statement);
        // A reset keeps the bound values. Clearing them makes a parameter that the next row leaves
        // unbound NULL, which fill() relies on for attachment_kinds, deleted_on_server_at and
        // gone_at.
        sqlite3_clear_bindings(statement);
    }
    sqlite3 *raw() { return m_db; }

private:
    sqlite3 *m_db = nullptr;
};

// Reads the number stored in the database header, which main compares to decide whether a kept
// file can be reused. The file must exist.
std::int64_t schemaVersion(const fs::path &path)
{
    Db db(path);
    sqlite3_stmt *statement = db.prepare("PRAGMA user_version");
    const std::int64_t version = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : 0;
    sqlite3_finalize(statement);
    return version;
}

void text(sqlite3_stmt *statement, int index, const std::string &value)
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so callers may pass
    // temporaries such as the result of stamp().
    sqlite3_bind_text(statement, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
}

// Formats a UTC time at fixed width, such as 2024-03-05T07:08:09Z. Text order is therefore time
// order, and fill() can cut the year from the first 4 characters and the month from the first 7.
std::string stamp(sys_seconds when)
{
    // Flooring gives the midnight at or before the time, so the remainder handed to hh_mm_ss is
    // between zero and one day.
    const auto day = floor<days>(when);
    const year_month_day ymd(day);
    const hh_mm_ss hms(when - day);
    char out[64];
    std::snprintf(out, sizeof out, "%04d-%02u-%02uT%02ld:%02ld:%02ldZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<long>(hms.hours().count()), static_cast<long>(hms.minutes().count()),
                  static_cast<long>(hms.seconds().count()));
    return out;
}

// Words have 4 to 10 lowercase letters and may repeat. Each call advances the shared generator, so
// changing the count or the order of calls changes all data drawn afterwards.
std::vector<std::string> randomWords(std::mt19937_64 &random, std::size_t count)
{
    std::uniform_int_distribution<int> letter('a', 'z');
    std::uniform_int_distribution<int> length(4, 10);
    std::vector<std::string> words;
    words.reserve(count);
    while (words.size() < count) {
        std::string word;
        for (int i = length(random); i > 0; --i)
            word.push_back(static_cast<char>(letter(random)));
        words.push_back(std::move(word));
    }
    return words;
}

// Ranks 0..size-1 with a probability falling off as 1/rank, the shape of
// word and sender frequencies in real mail.
struct ZipfRank {
    double size;
    std::size_t operator()(std::mt19937_64 &random) const
    {
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        // With u in [0, 1), size^u lies between 1 and size, so the cast never yields 0 and the
        // subtraction cannot wrap. For 50,000 words, u = 0.5 gives 223.6, cut to 223, hence rank
        // 222. Rank r comes up with probability ln((r+2)/(r+1)) / ln(size): about 6.4% for rank 0.
        const auto rank = static_cast<std::size_t>(std::pow(size, unit(random))) - 1;
        // Keeps the index inside the list should rounding bring the power up to size itself.
        return std::min(rank, static_cast<std::size_t>(size) - 1);
    }
};

// Fills an empty engine-made index with `total` messages.
void fill(const fs::path &path, std::size_t total)
{
    const auto started = Clock::now();
    Db db(path);
    db.exec("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; PRAGMA cache_size = -400000; BEGIN");

    // The fixed seed repeats the same draws on each run; only the dates move, as they count back
    // from the current time.
    std::mt19937_64 random(42);
    std::vector<std::string> words = randomWords(random, 50000);
    // The position sets the frequency. "invoice" at rank 150 has a chance of about 0.06% per drawn
    // word, so with some 43 words in subject and body it lands in roughly 2.6% of messages. Moving
    // a word changes how many hits its query has.
    words[90] = "report";
    words[120] = "meeting";
    words[150] = "invoice";
    words[300] = "budget";
    words[400] = "quarterly";
    words[600] = "receipt";
    words[40000] = "zanzibar";  // about one message in ten thousand
    std::vector<std::string> senders = randomWords(random, 300);
    senders[10] = "ana";
    senders[20] = "bob";
    const ZipfRank wordRank{static_cast<double>(words.size())};
    const ZipfRank senderRank{static_cast<double>(senders.size())};
    // Returns a reference into words, which must not grow or shrink from here on.
    auto word = [&]() -> const std::string & { return words[wordRank(random)]; };
    std::uniform_int_distribution<int> hundred(0, 99);
    const sys_seconds now = floor<seconds>(system_clock::now());
    const sys_seconds first = now - days(3652);
    std::uniform_int_distribution<long long> jitter(0, 2 * 86400);

    for (int a = 1; a <= kAccounts; ++a) {
        db.exec("INSERT INTO accounts (id, label, provider, auth_kind, username, keyring_ref, created_at, slug) "
                "VALUES (" + std::to_string(a) + ", 'Account " + std::to_string(a) + "', 'imap', 'password', 'me" +
                std::to_string(a) + "', 'ref', '" + stamp(first) + "', 'account-" + std::to_string(a) + "')");
        for (int f = 0; f < kFoldersPerAccount; ++f) {
            // NULL goes into the SQL unquoted, so folders without a special use get a real NULL
            // and not the text 'NULL'.
            std::string special = "NULL";
            if (kSpecialUses[f]) {
                special = "'";
                special += kSpecialUses[f];
                special += "'";
            }
            db.exec("INSERT INTO folders (id, account_id, remote_name, special_use) VALUES (" +
                    std::to_string(a * 10 + f) + ", " + std::to_string(a) + ", '" + kFolderNames[f] + "', " +
                    special + ")");
        }
    }
    db.exec("INSERT INTO sinks (id, kind, label, config_json) VALUES (1, 'local', 'Disk', '{\"path\":\"/media/disk\"}'), "
            "(2, 's3', 'Cloud', '{\"bucket\":\"mail\"}')");
    db.exec("INSERT INTO schema_meta (key, value) VALUES ('sink_caps:2', '{\"object_lock\":null,\"tested_at\":"
            "\"2025-01-01T00:00:00Z\",\"versioning\":\"enabled\",\"warnings\":[]}')");

    sqlite3_stmt *message = db.prepare(
        "INSERT INTO messages (id, account_id, sha256, message_id, internal_date, size, mbox_path, mbox_offset, "
        "mbox_length, subject, from_addr, to_addrs, has_attachments, attachment_kinds, deleted_on_server_at) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    sqlite3_stmt *fts = db.prepare(
        "INSERT INTO messages_fts (rowid, subject, from_addr, to_addrs, body_text) VALUES (?, ?, ?, ?, ?)");
    sqlite3_stmt *names = db.prepare("INSERT INTO attachment_names_fts (rowid, names) VALUES (?, ?)");
    sqlite3_stmt *location = db.prepare(
        "INSERT INTO message_locations (message_id, folder_id, uidvalidity, uid, gone_at) VALUES (?, ?, 1, ?, ?)");

    std::string body;
    for (std::size_t n = 1; n <= total; ++n) {
        // Mail arrives in batches of 500 per account, half of the batches for
        // the first account, and is stored roughly in date order (a message
        // may be up to two days older than the one stored before it).
        const std::size_t batch = n / 500;
        // Even batches go to account 1, odd ones to accounts 2 to 5 in turn: batch 1 to account 2,
        // 3 to 3, 5 to 4, 7 to 5, and 9 to 2 again.
        const int account = batch % 2 == 0 ? 1 : 2 + static_cast<int>((batch / 2) % (kAccounts - 1));
        // The first matching divisor wins: message 35 is divisible by 7 and 5 and goes to Sent, 55
        // to Archive, 22 to Receipts, and 23 to INBOX.
        const int folder = account * 10 + static_cast<int>(n % 7 == 0 ? 1 : n % 5 == 0 ? 2 : n % 11 == 0 ? 3 : 0);
        const auto along = static_cast<long long>(static_cast<double>(n) / static_cast<double>(total) *
                                                  static_cast<double>((now - first).count()));
        // The position in the sequence gives the date, less the jitter; the maximum keeps the
        // earliest messages from falling before the start of the period.
        const sys_seconds date = std::max(first, first + seconds(along) - seconds(jitter(random)));
        // One subject in a hundred carries the phrase, so that the quoted-phrase query has hits
        // beyond chance neighbours.
        const std::string subject = hundred(random) == 0 ? "Quarterly report " + word()
                                                         : word() + " " + word() + " " + word();
        const std::string &sender = senders[senderRank(random)];
        const std::string from = sender + " " + word() + " <" + sender + "@example.com>";
        const std::string to = senders[senderRank(random)] + "@example.org";
        body.clear();
        for (int k = 0; k < 40; ++k) {
            body += word();
            body += ' ';
        }
        const bool pdf = hundred(random) < 5;
        // The second draw happens only without a PDF, which makes about 24% of messages carry
        // attachments: 5% plus a fifth of the other 95%.
        const bool attached = pdf || hundred(random) < 20;
        // 32 bytes standing in place of a digest. The first eight are the message number, so no
        // two messages share a value.
        std::uint64_t sha[4] = {n, n * 0x9e3779b97f4a7c15ULL, ~n, 42};
        // Messages of one folder and month share a path, such as
        // accounts/account-1/folders/INBOX/2024/2024-03.mbox; the uploaded files are later grouped
        // by it.
        const std::string mbox = "accounts/account-" + std::to_string(account) + "/folders/" +
                                 kFolderNames[folder % 10] + "/" + stamp(date).substr(0, 4) + "/" +
                                 stamp(date).substr(0, 7) + ".mbox";
        const auto id = static_cast<sqlite3_int64>(n);
        sqlite3_bind_int64(message, 1, id);
        sqlite3_bind_int(message, 2, account);
        sqlite3_bind_blob(message, 3, sha, sizeof sha, SQLITE_TRANSIENT);
        text(message, 4, "<" + std::to_string(n) + "@example.com>");
        text(message, 5, stamp(date));
        sqlite3_bind_int(message, 6, 2000 + static_cast<int>(n % 30000));
        text(message, 7, mbox);
        // Offsets step by the length bound below, so ranges never overlap: message 3 covers bytes
        // 6000 to 7999.
        sqlite3_bind_int64(message, 8, id * 2000);
        sqlite3_bind_int(message, 9, 2000);
        text(message, 10, subject);
        text(message, 11, from);
        text(message, 12, to);
        sqlite3_bind_int(message, 13, attached ? 1 : 0);
        if (attached)
            sqlite3_bind_int(message, 14, pdf ? 1 : 1 << (1 + hundred(random) % 5));
        if (n % 20 == 0)
            text(message, 15, stamp(date + days(30)));
        db.run(message);

        // The same id as in messages, which is what links a full-text row to its message; the
        // attachment names below use it too.
        sqlite3_bind_int64(fts, 1, id);
        text(fts, 2, subject);
        text(fts, 3, from);
        text(fts, 4, to);
        text(fts, 5, body);
        db.run(fts);
        if (attached) {
            sqlite3_bind_int64(names, 1, id);
            text(names, 2, word() + (pdf ? ".pdf" : ".docx"));
            db.run(names);
        }
        sqlite3_bind_int64(location, 1, id);
        sqlite3_bind_int(location, 2, folder);
        sqlite3_bind_int64(location, 3, id);
        // Same condition and time as deleted_on_server_at above, so the message and its location
        // agree about the deletion.
        if (n % 20 == 0)
            text(location, 4, stamp(date + days(30)));
        db.run(location);
        // One in ten is also in the archive folder.
        if (n % 10 == 3 && folder % 10 != 2) {
            // A second location for the same message. Its number ends in 3, so it is never one of
            // the deleted ones, and gone_at stays NULL.
            sqlite3_bind_int64(location, 1, id);
            sqlite3_bind_int(location, 2, account * 10 + 2);
            sqlite3_bind_int64(location, 3, id);
            db.run(location);
        }
        if (n % 200000 == 0) {
            std::printf("  %zu messages, %.0f s\n", n, duration<double>(Clock::now() - started).count());
            std::fflush(stdout);
        }
    }
    // Must happen before db is destroyed, or its connection would not close.
    for (sqlite3_stmt *statement : {message, fts, names, location})
        sqlite3_finalize(statement);

    // Runs with their uploads, and the archive files on both destinations.
    for (int a = 1; a <= kAccounts; ++a) {
        const std::string account = std::to_string(a);
        // One run every 12 days from the start of the period: the 300th falls on day 3,600 of
        // 3,652, still in the past. Every 17th is partial, 17 per account.
        db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                std::to_string(kRunsPerAccount) + ") INSERT INTO runs (account_id, kind, status, started_at, "
                "finished_at, new_messages, bytes_down, bytes_up) SELECT " + account +
                ", 'backup', CASE WHEN i % 17 = 0 THEN 'partial' ELSE 'ok' END, strftime('%Y-%m-%dT%H:%M:%SZ', '" +
                stamp(first) + "', '+' || (i * 12) || ' days'), strftime('%Y-%m-%dT%H:%M:%SZ', '" + stamp(first) +
                "', '+' || (i * 12) || ' days', '+300 seconds'), 40, 400000, 300000 FROM n");
        // Reads back the runs just inserted and pairs each with both destinations: 600 rows per
        // account.
        db.exec("INSERT INTO run_sinks (run_id, sink_id, sink_label, sink_kind, status, files_total, files_done, "
                "bytes_total, bytes_done, updated_at) SELECT r.id, s.id, s.label, s.kind, 'ok', 3, 3, 300000, "
                "300000, r.finished_at FROM runs r CROSS JOIN sinks s WHERE r.account_id = " + account);
        // One row per mbox file and destination, its size being the sum of the file's messages.
        // The messages must be in place by now.
        db.exec("INSERT INTO remote_objects (sink_id, key, local_path, sha256, size, uploaded_at) "
                "SELECT s.id, p.mbox_path, p.mbox_path, randomblob(32), p.bytes, '2025-01-01T00:00:00Z' "
                "FROM (SELECT mbox_path, sum(size) AS bytes FROM messages WHERE account_id = " + account +
                " GROUP BY mbox_path) p CROSS JOIN sinks s");
    }
    db.exec("COMMIT");
    std::printf("  filled in %.0f s\n", duration<double>(Clock::now() - started).count());
}

struct Query {
    // Labels the result line and also any error message.
    const char *name;
    tolm::SearchRequest request;
};

std::vector<Query> queries()
{
    using Order = tolm::SearchRequest::Order;
    // Taken anew on each call, so the relative date range ends at the time of measuring.
    const auto now = system_clock::now();
    std::vector<Query> set = {
        {"everything, newest first", {}},
        {"one word", {.text = "invoice"}},
        {"a word being typed", {.text = "invo", .typing = true}},
        {"two words", {.text = "meeting budget"}},
        {"phrase", {.text = "\"quarterly report\""}},
        {"rare word", {.text = "zanzibar"}},
        {"from:ana", {.text = "from:ana"}},
        {"has:pdf", {.text = "has:pdf"}},
        {"word OR clause", {.text = "invoice OR has:pdf"}},
        {"-is:deleted word", {.text = "-is:deleted meeting"}},
        {"before:", {.text = "before:2020-01-01"}},
        {"newer_than:30d", {.text = "newer_than:30d"}},
        {"Spanish operators", {.text = "de:bob tiene:hoja antes:2024"}},
        {"sender filter", {.fromText = "ana"}},
        {"word in one account", {.text = "invoice", .accountID = 1}},
        {"word in one folder", {.text = "receipt", .folderID = 12}},
        {"last year", {.from = now - days(365), .until = now}},
        {"word, best match", {.text = "invoice", .order = Order::relevance}},
        {"two words OR, best match", {.text = "meeting OR report", .order = Order::relevance}},
        {"word OR clause, best match", {.text = "invoice OR has:pdf", .order = Order::relevance}},
    };
    return set;
}

struct Timing {
    std::string name;
    double median = 0;
    double worst = 0;
    std::size_t hits = 0;
};

// Takes a copy, so the caller's values keep their order. The list must not be empty. An even count
// yields the upper middle value: 1, 2, 3, 4 gives 3.
double medianOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Reads account 1, the largest, seven times. No warm-up is set aside, so a slow first read shows
// up in the worst figure.
void measureStatistics(const tolm::TolmIndex &index)
{
    std::vector<double> reads;
    std::int64_t messages = 0;
    for (int i = 0; i < 7; ++i) {
        const auto started = Clock::now();
        auto statistics = index.statistics(1);
        reads.push_back(duration<double, std::milli>(Clock::now() - started).count());
        if (!statistics)
            die("statistics: " + statistics.error().message);
        messages = statistics->messages;
    }
    std::printf("  statistics of an account of %lld messages: median %.1f ms, worst %.1f ms [< 200 ms]\n",
                static_cast<long long>(messages), medianOf(reads), *std::max_element(reads.begin(), reads.end()));
    std::fflush(stdout);
}

void measure(const fs::path &path, std::size_t total, const char *label)
{
    auto opened = tolm::TolmIndex::open(path.string());
    if (!opened)
        die("cannot open " + path.string() + ": " + opened.error().message);
    const auto &index = *opened;
    std::printf("\n%zu messages, %s (%.0f MB)\n", total, label, static_cast<double>(fs::file_size(path)) / 1e6);

    std::vector<Timing> timings;
    // Every timed run of all queries together, for the slowest single search in the summary.
    std::vector<double> all;
    for (const Query &query : queries()) {
        Timing timing{query.name};
        std::vector<double> runs;
        // Slow queries are timed fewer times: at least three, then until
        // five seconds were spent on the query.
        double spent = 0;
        // The first two runs are warm-ups: they count towards the time spent but aren't recorded.
        // A 2 s query stops after 5 runs with 3 recorded, a 600 ms one after 9 with 7, and a fast
        // one records all 25.
        for (int i = 0; i < kRepeats + 2 && (i < 5 || spent < 5000); ++i) {
            const auto started = Clock::now();
            auto page = index->search(query.request, std::nullopt, kPage);
            // The clock stops before the result is checked, so error handling is outside the
            // measurement.
            const double ms = duration<double, std::milli>(Clock::now() - started).count();
            if (!page)
                die(std::string(query.name) + ": " + page.error().description());
            timing.hits = page->hits.size();
            spent += ms;
            if (i >= 2)
                runs.push_back(ms);
        }
        timing.median = medianOf(runs);
        timing.worst = *std::max_element(runs.begin(), runs.end());
        all.insert(all.end(), runs.begin(), runs.end());
        timings.push_back(timing);
        std::printf("  %-28s %3zu hits  median %8.2f ms  worst %8.2f ms\n", query.name, timing.hits, timing.median,
                    timing.worst);
        std::fflush(stdout);
    }
    double worstMedian = 0;
    for (const Timing &timing : timings)
        worstMedian = std::max(worstMedian, timing.median);
    std::vector<double> medians;
    for (const Timing &timing : timings)
        medians.push_back(timing.median);
    // The limits in brackets are printed for comparison only; exceeding them changes neither the
    // control flow nor the exit code.
    std::printf("  %zu queries: median of their medians %.2f ms [< 5 ms]; slowest query's median %.2f ms, slowest "
                "search %.2f ms [< 50 ms]\n",
                timings.size(), medianOf(medians), worstMedian, *std::max_element(all.begin(), all.end()));
    measureStatistics(*index);
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<std::size_t> sizes{100'000, 1'000'000};
    fs::path base = "/tmp";
    bool keep = false, dateIndex = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "keep")
            keep = true;
        else if (arg == "date-index")
            dateIndex = true;
        else if (std::isdigit(static_cast<unsigned char>(arg[0]))) {
            // A list replaces the default sizes. Any argument starting with a digit is taken as
            // one, so a folder with such a name has to be given as ./2024 or by its full path.
            sizes.clear();
            std::stringstream list(arg);
            for (std::string item; std::getline(list, item, ',');)
                sizes.push_back(std::strtoull(item.c_str(), nullptr, 10));
        } else
            base = arg;
    }
    // Everything is written below this subfolder, because the clean-up at the end deletes it whole
    // and must not touch the folder given by the user.
    const fs::path work = base / "tolm-search-bench";
    const fs::path data = work / "data";
    fs::create_directories(data);
    // Has to come before the schema is read: the engine makes the index there, and Db does not
    // create missing files.
    if (tolm_init(data.c_str(), nullptr) != 0)
        die("the engine did not start");
    const fs::path empty = work / "empty.sqlite";
    const std::int64_t engineSchema = schemaVersion(data / "store" / "index.sqlite");
    // VACUUM INTO refuses a target that already has content, so an outdated template must go
    // first.
    if (fs::exists(empty) && schemaVersion(empty) != engineSchema)
        fs::remove(empty);
    if (!fs::exists(empty)) {
        Db engineMade(data / "store" / "index.sqlite");
        // Writes a complete single-file copy, including user_version, even though the engine has
        // the source open. A plain file copy could miss changes still in a write-ahead log.
        engineMade.exec("VACUUM INTO '" + empty.string() + "'");
    }

    for (const std::size_t total : sizes) {
        const fs::path path = work / ("search-" + std::to_string(total) + ".sqlite");
        if (fs::exists(path) && schemaVersion(path) != engineSchema) {
            std::printf("the kept index of %zu messages has schema %lld, the engine %lld\n", total,
                        static_cast<long long>(schemaVersion(path)), static_cast<long long>(engineSchema));
            fs::remove(path);
        }
        if (!fs::exists(path)) {
            std::printf("filling an index of %zu messages\n", total);
            std::fflush(stdout);
            const fs::path partial = work / "filling.sqlite";
            // Overwrites whatever an interrupted fill left under this name.
            fs::copy_file(empty, partial, fs::copy_options::overwrite_existing);
            fill(partial, total);
            {
                // The end of the import or backup run that wrote them, as the
                // engine's writer does: the full-text segments left on a level
                // are merged.
                Db db(partial);
                // A command to FTS5 and not a row: the number bounds how many pages this call may
                // write while merging.
                db.exec("INSERT INTO messages_fts (messages_fts, rank) VALUES ('merge', 100000)");
                sqlite3_stmt *segments = db.prepare("SELECT count(DISTINCT segid) FROM messages_fts_idx");
                if (sqlite3_step(segments) == SQLITE_ROW)
                    std::printf("  %lld full-text segments\n",
                                static_cast<long long>(sqlite3_column_int64(segments, 0)));
                sqlite3_finalize(segments);
            }
            // Only a completely filled and merged index gets the name that later runs look for.
            // The connection above is already closed by its block.
            fs::rename(partial, path);
        }
        measure(path, total, "the engine's schema");
        if (dateIndex) {
            Db db(path);
            db.exec("CREATE INDEX IF NOT EXISTS messages_by_internal_date ON messages(internal_date, id)");
            measure(path, total, "with an index on messages(internal_date, id)");
            // Adding an index leaves user_version unchanged, so the schema check could not tell a
            // kept file that still had it.
            db.exec("DROP INDEX messages_by_internal_date");
        }
    }
    if (!keep) {
        std::error_code ignored;
        // The error_code form does not throw; a failed deletion leaves the exit code at 0.
        fs::remove_all(work, ignored);
    }
    return 0;
}
