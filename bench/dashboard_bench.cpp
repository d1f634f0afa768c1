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
#include "index/account_status.h"
#include "index/dashboard.h"
#include "index/tolm_index.h"
#include "lib/offline_index.h"
#include "services/calendar.h"
#include "tolm/tolm.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tolm::bench::die;
using tolm::bench::import;
using tolm::bench::waitUntilIdle;
using tolm::bench::writeMbox;

constexpr int kWriterMessages = 150'000;
constexpr const char *kWriterName = "Beside";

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
    const fs::path indexPath = data / "store" / "index.sqlite";
    const bool reuse = fs::exists(indexPath);
    fs::create_directories(data);
    tolm::bench::setProgramName("dashboard_bench");

    const auto engineStarted = Clock::now();
    if (tolm_init(data.c_str(), nullptr) != 0)
        die("engine start failed: " + tolm::bench::engineStatus().dump());
    // On a kept index from an older build this includes bringing it to the
    // current schema.
    std::printf("engine started in %.2f s\n", std::chrono::duration<double>(Clock::now() - engineStarted).count());

    std::int64_t writerAccount = 0;
    if (!reuse)
        tolm::bench::buildOfflineIndex(indexPath, work, total);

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
