/*
 * Builds a synthetic mail index by writing mbox files and importing them through the engine's C
 * interface, then inserting error rows directly with SQLite. Requests go out as encoded JSON, and
 * since an import runs on after its call returns, progress is followed by polling the engine's
 * status. One mbox file is rewritten for every import, so the engine has to be idle before each
 * rewrite and before the SQL step. For a desktop home the whole build runs in a forked child, and
 * a marker file records that it finished. Failures that are checked here end the process through
 * die().
 */
#include "offline_index.h"

#include "bridge/destination_records.h"
#include "bridge/import_records.h"
#include "bridge/json_io.h"
#include "tolm/tolm.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace tolm::bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

const char *programName = "bench";

const char *const kWords[] = {"archive", "backup", "invoice", "meeting", "report", "quarter", "numbers", "please",
                              "review",  "thanks", "budget",  "travel",  "draft",  "final",   "factura", "reunión"};
const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

template <typename Record>
std::string encoded(const Record &record)
{
    auto text = tolm::encodeRecord(record);
    if (!text)
        die("cannot encode a request");
    return text->reveal();
}

// Calls an engine function taking a JSON request; the reply (dies on an
// error).
nlohmann::json call(std::int32_t (*function)(const char *, char **), const std::string &request)
{
    // Stays null if the function sets no text. The text is copied and released before the code is
    // checked, because die() does not return.
    char *out = nullptr;
    const std::int32_t code = function(request.c_str(), &out);
    const std::string text = out ? out : "";
    tolm_free_string(out);
    if (code != 0)
        die("engine call failed: " + text);
    // With exceptions off, malformed JSON gives a discarded value instead of a parse error.
    // Callers read fields with value(), which needs an object.
    return nlohmann::json::parse(text, nullptr, false);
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
    // Waits up to five seconds for a lock that one of the engine's connections may still hold.
    sqlite3_busy_timeout(db, 5000);
    // One transaction, so the rows appear together. The second and third inserts work per folder:
    // n counts 1 to 200 and n.i % 2 quarantines the odd uids, 100 of 200. The per-account figures
    // therefore hold while an account has one folder.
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

} // namespace

// Keeps the pointer, not a copy, so the string must outlive every later die().
void setProgramName(const char *name) { programName = name; }

void die(const std::string &what)
{
    std::fprintf(stderr, "%s: %s\n", programName, what.c_str());
    std::exit(1);
}

nlohmann::json engineStatus()
{
    char *out = nullptr;
    if (tolm_status(&out) != 0)
        die("status failed");
    // The parsed value owns its strings, so the engine's text can be freed right after.
    auto parsed = nlohmann::json::parse(out ? out : "", nullptr, false);
    tolm_free_string(out);
    return parsed;
}

void waitUntilIdle()
{
    // A reply without "busy" counts as busy, so the wait goes on. There is no time limit.
    while (engineStatus().value("busy", true))
        std::this_thread::sleep_for(20ms);
}

// Replaces any file at the path. The same count, tag and seed repeat the same file with the same
// standard library.
void writeMbox(const fs::path &path, std::size_t count, const std::string &tag, std::uint32_t seed)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        die("cannot write " + path.string());
    std::mt19937 rng(seed);
    // Both ends are included, so the upper bound must stay the last index of kWords.
    std::uniform_int_distribution<int> word(0, 15);
    std::uniform_int_distribution<std::size_t> size(800, 4'000);
    std::string entry;
    for (std::size_t n = 0; n < count; ++n) {
        // Integer division puts 24 messages on each day: n = 50 gives 50 / 24 = 2, which is 3
        // January 2015.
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
        // Measured from the end of the headers, so the body gets at least the drawn number of
        // bytes. Whole lines of 12 words are added, so it may run over by part of a line.
        const std::size_t until = entry.size() + size(rng);
        while (entry.size() < until) {
            for (int w = 0; w < 12; ++w) {
                entry += kWords[word(rng)];
                entry += ' ';
            }
            entry += '\n';
        }
        // The blank line sets the message apart from the next "From " line. No vocabulary word is
        // "From", so body lines need no quoting.
        entry += '\n';
        out << entry;
    }
    // Brings out write errors that buffering would hide, before an import reads the file.
    if (!out.flush())
        die("cannot write " + path.string());
}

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
    // Destinations are named only when the account is created; no value becomes an explicit empty
    // list. Later imports leave the field unset and only say whether to upload.
    if (accountId == 0)
        request.sinkIds = sinkIds.value_or(std::vector<std::int64_t>{});
    const nlohmann::json started = call(&tolm_import, encoded(request));
    return started.value("account_id", accountId);
}

// Needs a started engine and positive counts in the shape, since their product is a divisor.
void buildOfflineIndex(const fs::path &indexPath, const fs::path &work, std::size_t total, OfflineIndexShape shape)
{
    const auto started = Clock::now();
    const fs::path disk = work / "disk";
    fs::create_directories(disk);
    tolm::SinkRequest sink = tolm::SinkRequest::Local{.label = "Backup disk", .path = disk.string()};
    const std::int64_t sinkId = call(&tolm_sink_add, encoded(sink)).value("sink_id", std::int64_t{0});
    if (sinkId <= 0)
        die("no destination");
    // The remainder is dropped: 1,030 messages over 10 accounts of 5 runs give 20 per run, 1,000
    // in all.
    const std::size_t perRun = total / static_cast<std::size_t>(shape.accounts * shape.runsPerAccount);
    const fs::path mbox = work / "part.mbox";
    for (int a = 0; a < shape.accounts; ++a) {
        // Two accounts keep their mail only on this computer.
        const auto sinks =
            a < shape.accounts - 2 ? std::optional(std::vector<std::int64_t>{sinkId}) : std::nullopt;
        // Zero makes the first import create the account; the id it returns sends the later runs
        // to the same one.
        std::int64_t account = 0;
        for (int r = 0; r < shape.runsPerAccount; ++r) {
            std::string tag = std::to_string(a);
            tag += 'r';
            tag += std::to_string(r);
            // The seed differs per run, for example 203 for a = 2, r = 3. The stopped import below
            // uses 99 in place of r, so runs must stay below that to keep seeds distinct.
            writeMbox(mbox, perRun, tag, static_cast<std::uint32_t>(a * 100 + r));
            std::string name = "Account ";
            name += std::to_string(a + 1);
            account = import(mbox, account, name, sinks);
            // The import still reads the mbox file after import() returns, and the next round
            // overwrites it.
            waitUntilIdle();
        }
        // Every third account gets one more import stopped part-way, so its
        // newest run is not its last copy.
        if (a % 3 == 0) {
            writeMbox(mbox, perRun, std::to_string(a) + "stopped", static_cast<std::uint32_t>(a * 100 + 99));
            import(mbox, account, {}, sinks);
            // Gives the import time to get going before it is cancelled. How much it copies
            // depends on the machine, and the progress line below leaves these messages out.
            std::this_thread::sleep_for(100ms);
            tolm_cancel(account);
            waitUntilIdle();
        }
        std::printf("account %d: %zu messages in %d runs, %.0f s so far\n", a + 1, perRun * shape.runsPerAccount,
                    shape.runsPerAccount, std::chrono::duration<double>(Clock::now() - started).count());
        std::fflush(stdout);
    }
    fs::remove(mbox);
    // Comes last because the rows are selected from the accounts and folders the imports created.
    addErrors(indexPath);
    std::printf("index built in %.0f s\n", std::chrono::duration<double>(Clock::now() - started).count());
    std::fflush(stdout);
}

DesktopHome prepareDesktopHome(const fs::path &folder, std::size_t messages)
{
    DesktopHome home;
    home.folder = folder;
    const fs::path root = folder / "home";
    home.variables = {{"HOME", (root / "home").string()},          {"XDG_DATA_HOME", (root / "data").string()},
                      {"XDG_CONFIG_HOME", (root / "config").string()}, {"XDG_CACHE_HOME", (root / "cache").string()},
                      {"XDG_RUNTIME_DIR", (root / "run").string()}};
    home.dataDirectory = root / "data" / "tolm" / "data";
    // The message count is part of the name, so asking for another size finds no marker and
    // rebuilds.
    const fs::path marker = folder / ("index-of-" + std::to_string(messages));
    if (fs::exists(marker))
        return home;

    std::error_code ec;
    // Empties the whole folder, including a half-built index, so it must hold nothing else worth
    // keeping.
    fs::remove_all(folder, ec);
    for (const char *dir : {"home", "data", "config", "cache", "run"})
        fs::create_directories(root / dir);
    fs::create_directories(home.dataDirectory);
    // Owner-only access, which the XDG rules require of the runtime folder; replace also clears
    // group and other bits.
    for (const fs::path &dir : {root / "run", root / "data" / "tolm", home.dataDirectory})
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
    std::printf("building an index of %zu messages in %s (a few minutes)\n", messages, home.dataDirectory.c_str());
    // Flushed before the fork, or the child would inherit the buffered text and print it again.
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child < 0)
        die("fork failed");
    // A die() in the child exits with status 1, which the parent turns into its own failure below.
    // _exit skips the stdio flush, hence the explicit one before it.
    if (child == 0) {
        if (tolm_init(home.dataDirectory.c_str(), nullptr) != 0)
            die("engine start failed: " + engineStatus().dump());
        buildOfflineIndex(home.dataDirectory / "store" / "index.sqlite", folder, messages);
        std::fflush(stdout);
        ::_exit(0);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        die("building the index failed");
    // Written only after the child succeeded, so an interrupted or failed build is started afresh
    // next time.
    std::ofstream(marker) << messages << "\n";
    return home;
}

// Overwrites existing values. Call it before anything reads these variables and before other
// threads start, as setenv is not thread-safe.
void useDesktopHome(const DesktopHome &home)
{
    for (const auto &[name, value] : home.variables)
        ::setenv(name.c_str(), value.c_str(), 1);
}

} // namespace tolm::bench
