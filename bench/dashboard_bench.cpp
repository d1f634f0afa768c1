// The dashboard read on a large index: 10 offline accounts filled by the
// engine in this process (mbox imports of small synthetic messages, five
// import runs per account and a stopped one for some, most accounts
// uploading to a local-folder destination, and the errors a mail server
// would leave added through SQL), then the read the
// desktop repeats after every commit (TolmIndex::dashboard() and the status
// of every account) timed over and over from another thread, once on a quiet
// index and once while an import into another account commits its batches
// beside it. Prints the median, 95th percentile and maximum per read and the
// size of the index.
//
//   dashboard_bench [messages, default 500000] [folder to work in, default /tmp] [keep] [covering]
//
// With "keep" the index stays in <folder>/tolm-dashboard-bench and a later
// run on the same folder reuses it instead of importing again (the writer's
// account then already holds the messages of the earlier runs). With
// "covering" the quiet read is measured a second time after this bench adds
// an index covering the per-account message totals, and the writer runs on
// that index: a way to weigh that index before the engine makes it.
#include "bridge/destination_records.h"
#include "bridge/import_records.h"
#include "bridge/json_io.h"
#include "index/account_status.h"
#include "index/dashboard.h"
#include "index/tolm_index.h"
#include "services/calendar.h"
#include "tolm/tolm.h"

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kAccounts = 10;
constexpr int kRunsPerAccount = 5;
constexpr int kWriterMessages = 150'000;
constexpr const char *kWriterName = "Beside";

const char *const kWords[] = {"archive", "backup", "invoice", "meeting", "report", "quarter", "numbers", "please",
                              "review",  "thanks", "budget",  "travel",  "draft",  "final",   "factura", "reunión"};
const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

[[noreturn]] void die(const std::string &what)
{
    std::fprintf(stderr, "dashboard_bench: %s\n", what.c_str());
    std::exit(1);
}

nlohmann::json status()
{
    char *out = nullptr;
    if (tolm_status(&out) != 0)
        die("status failed");
    auto parsed = nlohmann::json::parse(out ? out : "", nullptr, false);
    tolm_free_string(out);
    return parsed;
}

bool busy() { return status().value("busy", true); }

void waitUntilIdle()
{
    while (busy())
        std::this_thread::sleep_for(20ms);
}

template <typename Record>
std::string encoded(const Record &record)
{
    auto text = tolm::encodeRecord(record);
    if (!text)
        die("cannot encode a request");
    return text->reveal();
}

// Calls an engine function taking a JSON request; the reply, or the error
// envelope with ok = false.
nlohmann::json call(std::int32_t (*function)(const char *, char **), const std::string &request, bool *ok = nullptr)
{
    char *out = nullptr;
    const std::int32_t code = function(request.c_str(), &out);
    const std::string text = out ? out : "";
    tolm_free_string(out);
    if (ok)
        *ok = code == 0;
    else if (code != 0)
        die("engine call failed: " + text);
    return nlohmann::json::parse(text, nullptr, false);
}

// Small mail, dated in order from 2015 on, about 24 a day; `tag` keeps the
// Message-IDs of different files and accounts apart.
void writeMbox(const fs::path &path, std::size_t count, const std::string &tag, std::uint32_t seed)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        die("cannot write " + path.string());
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> word(0, 15);
    std::uniform_int_distribution<std::size_t> size(800, 4'000);
    std::string entry;
    for (std::size_t n = 0; n < count; ++n) {
        const auto day = std::chrono::sys_days(std::chrono::year(2015) / 1 / 1) + std::chrono::days(n / 24);
        const std::chrono::year_month_day ymd(day);
        const int month = static_cast<int>(static_cast<unsigned>(ymd.month())) - 1;
        const int year = static_cast<int>(ymd.year());
        const unsigned d = static_cast<unsigned>(ymd.day());
        entry.clear();
        entry += "From sender" + std::to_string(n % 300) + "@example.com Mon " + kMonths[month] + " " +
                 std::to_string(d) + " 10:00:00 " + std::to_string(year) + "\n";
        entry += "From: Sender <sender" + std::to_string(n % 300) + "@example.com>\nTo: You <you@example.org>\n";
        entry += std::string("Subject: ") + kWords[word(rng)] + " " + kWords[word(rng)] + " " + std::to_string(n) +
                 "\n";
        entry += "Date: Mon, " + std::to_string(d) + " " + kMonths[month] + " " + std::to_string(year) +
                 " 10:00:00 +0000\n";
        entry += "Message-ID: <" + std::to_string(n) + "." + tag + "@example.com>\n";
        entry += "MIME-Version: 1.0\nContent-Type: text/plain; charset=utf-8\n\n";
        const std::size_t until = entry.size() + size(rng);
        while (entry.size() < until) {
            for (int w = 0; w < 12; ++w) {
                entry += kWords[word(rng)];
                entry += ' ';
            }
            entry += '\n';
        }
        entry += '\n';
        out << entry;
    }
    if (!out.flush())
        die("cannot write " + path.string());
}

// Imports one generated file; a new account when `accountId` is 0. Returns
// the account.
std::int64_t import(const fs::path &mbox, std::int64_t accountId, const std::string &name,
                    const std::optional<std::vector<std::int64_t>> &sinkIds)
{
    tolm::ImportRequest request;
    if (accountId > 0)
        request.accountId = accountId;
    else
        request.accountName = name;
    request.paths = {mbox.string()};
    request.upload = sinkIds.has_value() && !sinkIds->empty();
    if (accountId == 0)
        request.sinkIds = sinkIds.value_or(std::vector<std::int64_t>{});
    const nlohmann::json started = call(&tolm_import, encoded(request));
    return started.value("account_id", accountId);
}

// The errors a mail server leaves behind, which an import never writes:
// per account two account-level errors and 200 per-message fetch errors, half
// of them quarantined, written through a connection of our own while the
// engine is idle.
void addErrors(const fs::path &indexPath)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(indexPath.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        die("cannot open the index to add errors");
    sqlite3_busy_timeout(db, 5000);
    const char *sql =
        "BEGIN;"
        "INSERT INTO errors (account_id, kind, detail, attempts, first_at, last_at) "
        "  SELECT id, 'connect', 'unreachable', 3, '2025-06-01T10:00:00Z', '2025-06-01T12:00:00Z' FROM accounts;"
        "INSERT INTO errors (account_id, folder_id, kind, detail, attempts, first_at, last_at) "
        "  SELECT a.id, f.id, 'folder', 'server_refused', 1, '2025-06-01T10:00:00Z', '2025-06-01T12:00:00Z' "
        "  FROM accounts a JOIN folders f ON f.account_id = a.id;"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
        "INSERT INTO errors (account_id, folder_id, uidvalidity, uid, kind, detail, attempts, quarantined, first_at, "
        "  last_at) SELECT f.account_id, f.id, 1, n.i, 'fetch', 'message too large', 3, n.i % 2, "
        "  '2025-06-01T10:00:00Z', '2025-06-01T12:00:00Z' FROM folders f JOIN n;"
        "COMMIT;";
    char *message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK)
        die(std::string("cannot add errors: ") + (message ? message : ""));
    sqlite3_close(db);
}

struct Read {
    double millis = 0;
    int accounts = 0;
    std::int64_t writerMessages = -1;
};

// One dashboard read as the desktop makes it: the snapshot and the status of
// every account.
Read readOnce(const tolm::TolmIndex &index, const tolm::Calendar &calendar)
{
    const auto started = Clock::now();
    auto snapshot = index.dashboard();
    if (!snapshot)
        die("dashboard read failed");
    const tolm::Instant now = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
    const std::optional<std::vector<tolm::SinkRecord>> sinks = snapshot->sinks;
    int issues = 0;
    for (const tolm::AccountRecord &record : snapshot->accounts) {
        const tolm::AccountStatus status(record, true, now, calendar, sinks, false, tolm::HealthContext{});
        issues += static_cast<int>(status.issues.size());
    }
    Read read;
    read.millis = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    read.accounts = static_cast<int>(snapshot->accounts.size()) + (issues < 0 ? 1 : 0);
    for (const tolm::AccountRecord &record : snapshot->accounts)
        if (record.label == kWriterName)
            read.writerMessages = record.messages;
    return read;
}

void summary(const char *what, std::vector<Read> reads)
{
    if (reads.empty()) {
        std::printf("%s: no reads\n", what);
        return;
    }
    std::vector<double> ms;
    for (const Read &r : reads)
        ms.push_back(r.millis);
    std::sort(ms.begin(), ms.end());
    auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * (ms.size() - 1) + 0.5))]; };
    std::printf("%s: %zu reads of %d accounts, median %.2f ms, p95 %.2f ms, max %.2f ms\n", what, ms.size(),
                reads.front().accounts, at(0.5), at(0.95), ms.back());
}

std::uint64_t fileSize(const fs::path &path)
{
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    return ec ? 0 : size;
}

} // namespace

int main(int argc, char **argv)
{
    const std::size_t total = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 500'000;
    const fs::path base = argc > 2 ? argv[2] : "/tmp";
    bool keep = false, covering = false;
    for (int i = 3; i < argc; ++i) {
        keep = keep || std::string(argv[i]) == "keep";
        covering = covering || std::string(argv[i]) == "covering";
    }
    const fs::path work = base / "tolm-dashboard-bench";
    const fs::path data = work / "data";
    const fs::path disk = work / "disk";
    const fs::path indexPath = data / "store" / "index.sqlite";
    const bool reuse = fs::exists(indexPath);
    fs::create_directories(data);
    fs::create_directories(disk);

    const auto engineStarted = Clock::now();
    if (tolm_init(data.c_str(), nullptr) != 0)
        die("engine start failed: " + status().dump());
    // On a kept index from an older build this includes bringing it to the
    // current schema.
    std::printf("engine started in %.2f s\n", std::chrono::duration<double>(Clock::now() - engineStarted).count());

    std::int64_t writerAccount = 0;
    if (!reuse) {
        const auto started = Clock::now();
        tolm::SinkRequest sink = tolm::SinkRequest::Local{.label = "Backup disk", .path = disk.string()};
        const std::int64_t sinkId = call(&tolm_sink_add, encoded(sink)).value("sink_id", std::int64_t{0});
        if (sinkId <= 0)
            die("no destination");
        const std::size_t perRun = total / kAccounts / kRunsPerAccount;
        const fs::path mbox = work / "part.mbox";
        for (int a = 0; a < kAccounts; ++a) {
            // Two accounts keep their mail only on this computer.
            const auto sinks = a < kAccounts - 2 ? std::optional(std::vector<std::int64_t>{sinkId}) : std::nullopt;
            std::int64_t account = 0;
            for (int r = 0; r < kRunsPerAccount; ++r) {
                std::string tag = std::to_string(a);
                tag += 'r';
                tag += std::to_string(r);
                writeMbox(mbox, perRun, tag, static_cast<std::uint32_t>(a * 100 + r));
                std::string name = "Account ";
                name += std::to_string(a + 1);
                account = import(mbox, account, name, sinks);
                waitUntilIdle();
            }
            // Every third account gets a sixth import stopped part-way, so its
            // newest run is not its last copy.
            if (a % 3 == 0) {
                writeMbox(mbox, perRun, std::to_string(a) + "stopped", static_cast<std::uint32_t>(a * 100 + 99));
                import(mbox, account, {}, sinks);
                std::this_thread::sleep_for(100ms);
                tolm_cancel(account);
                waitUntilIdle();
            }
            std::printf("account %d: %zu messages in %d runs, %.0f s so far\n", a + 1, perRun * kRunsPerAccount,
                        kRunsPerAccount, std::chrono::duration<double>(Clock::now() - started).count());
            std::fflush(stdout);
        }
        fs::remove(mbox);
        addErrors(indexPath);
        std::printf("index built in %.0f s\n", std::chrono::duration<double>(Clock::now() - started).count());
    }

    auto opened = tolm::TolmIndex::open(indexPath.string());
    if (!opened)
        die("cannot open the index read-only");
    const std::shared_ptr<tolm::TolmIndex> index = *opened;
    const tolm::Calendar calendar = tolm::Calendar::system();

    {
        auto snapshot = index->dashboard();
        if (!snapshot)
            die("dashboard read failed");
        std::int64_t messages = 0;
        for (const auto &record : snapshot->accounts) {
            messages += record.messages;
            if (record.label == kWriterName)
                writerAccount = record.id;
        }
        std::printf("index: %lld messages in %zu accounts, %zu destinations, %.1f MB (+ %.1f MB WAL)\n",
                    static_cast<long long>(messages), snapshot->accounts.size(), snapshot->sinks.size(),
                    fileSize(indexPath) / 1e6, fileSize(fs::path(indexPath.string() + "-wal")) / 1e6);
    }

    // Quiet: nothing writes.
    std::vector<Read> quiet;
    for (int i = 0; i < 5; ++i)
        readOnce(*index, calendar);
    for (int i = 0; i < 300; ++i)
        quiet.push_back(readOnce(*index, calendar));
    summary("without a writer", quiet);
    std::fflush(stdout);

    if (covering) {
        sqlite3 *db = nullptr;
        if (sqlite3_open_v2(indexPath.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            die("cannot open the index to add the covering index");
        sqlite3_busy_timeout(db, 5000);
        const auto started = Clock::now();
        if (sqlite3_exec(db,
                         "CREATE INDEX IF NOT EXISTS messages_totals ON messages(account_id, size, "
                         "deleted_on_server_at)",
                         nullptr, nullptr, nullptr) != SQLITE_OK)
            die("cannot add the covering index");
        sqlite3_close(db);
        std::printf("covering index on messages(account_id, size, deleted_on_server_at) made in %.1f s; index "
                    "%.1f MB (+ %.1f MB WAL)\n",
                    std::chrono::duration<double>(Clock::now() - started).count(), fileSize(indexPath) / 1e6,
                    fileSize(fs::path(indexPath.string() + "-wal")) / 1e6);
        std::vector<Read> indexed;
        for (int i = 0; i < 5; ++i)
            readOnce(*index, calendar);
        for (int i = 0; i < 300; ++i)
            indexed.push_back(readOnce(*index, calendar));
        summary("without a writer, covering index", indexed);
        std::fflush(stdout);
    }

    // Beside a writer: an import into another account commits its batches
    // while another thread reads the dashboard every 5 ms.
    const fs::path mbox = work / "writer.mbox";
    const auto tag = "w" + std::to_string(std::chrono::system_clock::now().time_since_epoch().count());
    writeMbox(mbox, kWriterMessages, tag, 7);
    std::atomic<bool> done{false};
    std::vector<Read> beside;
    std::thread reader([&] {
        while (!done.load()) {
            beside.push_back(readOnce(*index, calendar));
            std::this_thread::sleep_for(5ms);
        }
    });
    const auto started = Clock::now();
    import(mbox, writerAccount, kWriterName, std::nullopt);
    waitUntilIdle();
    const double writerSeconds = std::chrono::duration<double>(Clock::now() - started).count();
    done = true;
    reader.join();
    fs::remove(mbox);

    std::int64_t seenLow = -1, seenHigh = -1;
    std::size_t distinct = 0;
    std::int64_t previous = -2;
    for (const Read &r : beside) {
        if (r.writerMessages != previous)
            ++distinct;
        previous = r.writerMessages;
        if (r.writerMessages >= 0 && seenLow < 0)
            seenLow = r.writerMessages;
        seenHigh = std::max(seenHigh, r.writerMessages);
    }
    std::printf("writer: %d messages imported into \"%s\" in %.1f s; the reads saw its count change %zu times "
                "(%lld to %lld)\n",
                kWriterMessages, kWriterName, writerSeconds, distinct > 0 ? distinct - 1 : 0,
                static_cast<long long>(seenLow), static_cast<long long>(seenHigh));
    summary("beside an import committing", beside);
    std::printf("index after: %.1f MB (+ %.1f MB WAL)\n", fileSize(indexPath) / 1e6,
                fileSize(fs::path(indexPath.string() + "-wal")) / 1e6);

    if (!keep) {
        std::error_code ec;
        fs::remove_all(work, ec);
    }
    return 0;
}
