// TolmIndex: the one way the application and the agent read the engine's
// index (store/index.sqlite). It opens the file read-only on the process's
// one SQLite, never writes, creates or migrates anything, and serialises
// every read of the instance over its single connection, each read one
// transaction (one consistent snapshot).
//
// Threads: every operation blocks until its read is done and may be called
// from any thread, but keep it off the GUI thread: a read waits up to 5 s
// for a lock the engine holds before it fails as busy. Share one instance
// through std::shared_ptr; it closes when the last owner lets it go.
#pragma once

#include "bridge/account_records.h"
#include "destinations/destination_entry.h"
#include "index/account_statistics.h"
#include "index/destination_usage.h"
#include "index/index_read_error.h"
#include "index/index_sql.h"
#include "index/run_summary.h"
#include "index/search_filters.h"
#include "index/search_query.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

struct sqlite3;

namespace tolm {

struct AccountRecord;
struct DashboardSnapshot;

// One account as the light overview lists it.
struct AccountOverview {
    std::int64_t id = 0;
    std::string label{};
    std::string provider{};
    std::string username{};
    bool enabled = false;
    int scheduleMinutes = 0;
    int messages = 0;
    std::optional<RunSummary> lastBackup{};  // newest run of kind "backup"
    std::optional<ProgressSummary> progress{};

    bool operator==(const AccountOverview &) const = default;
};

// One destination as the light overview lists it.
struct SinkSummary {
    std::int64_t id = 0;
    std::string kind{};  // "local", "s3"
    std::string label{};
    bool enabled = false;
    std::optional<std::string> path{};  // a local destination's folder

    bool operator==(const SinkSummary &) const = default;
};

class TolmIndex {
public:
    // Opens `path` read-only (busy wait 5 s, defensive mode). A missing,
    // unreadable or non-database file is an error; nothing is created.
    static IndexResult<std::shared_ptr<TolmIndex>> open(const std::string &path);
    ~TolmIndex();
    TolmIndex(const TolmIndex &) = delete;
    TolmIndex &operator=(const TolmIndex &) = delete;

    const std::string &path() const { return m_path; }

    IndexResult<std::vector<AccountOverview>> overview() const;
    IndexResult<std::vector<SinkSummary>> sinks() const;
    // Every account and destination with all the status logic needs
    // (dashboard.h).
    IndexResult<DashboardSnapshot> dashboard() const;
    // One account as the dashboard reads it; nothing when there is no
    // account with that id.
    IndexResult<std::optional<AccountRecord>> account(std::int64_t accountID) const;

    // One account's archive statistics, in three reads: the slug, the
    // destination usage, then totals, folders, years and run history as one
    // snapshot (account_statistics.h).
    IndexResult<AccountStatistics> statistics(std::int64_t accountID) const;
    // The account's progress row while it is in the phase "delete".
    IndexResult<std::optional<ProgressSummary>> deletionProgress(std::int64_t accountID) const;
    // Every folder of the account, included or not, by ascending id.
    IndexResult<std::vector<AccountAdded::Folder>> folders(std::int64_t accountID) const;
    // What the account with this slug occupies on each destination that
    // holds any of its files, ascending destination id.
    IndexResult<std::vector<DestinationUsage>> destinationUsage(const std::string &accountSlug) const;
    // Every destination with its routing, place, capabilities and holdings,
    // ascending id, read in one snapshot (destination_entry.h).
    IndexResult<std::vector<DestinationEntry>> destinationLibrary() const;
    // The accounts whose deletion has not started, ascending.
    IndexResult<std::vector<std::int64_t>> mappableAccountIDs() const;
    // The account's run history inside the caller's read: its own runs and
    // the restores into it from other accounts, newest first, at most
    // AccountStatistics::runLimit.
    static std::vector<AccountStatistics::Run> runs(const indexsql::Database &db, std::int64_t accountID);

    // One page of a search (search_query.h). The compiled search must come
    // from TolmCore::compileSearch in this process; `limit` is 0 to
    // SearchSQL::maxLimit.
    SearchResult<SearchPage> search(const SearchRequest &request, const CompiledSearch &compiled,
                                    const std::optional<SearchCursor> &cursor, int limit) const;
    // The same after compiling the request with the engine's compiler on
    // this thread; a compiler error reads nothing.
    SearchResult<SearchPage> search(const SearchRequest &request, const std::optional<SearchCursor> &cursor,
                                    int limit) const;

    // The search page's filter choices (search_filters.h): folders that are
    // backed up or hold any location, and every account's label.
    IndexResult<std::vector<FolderChoice>> folders() const;
    IndexResult<std::vector<AccountLabel>> accountLabels() const;
    // Messages with attachments whose kinds are not classified yet, of one
    // account or of all.
    IndexResult<std::int64_t> attachmentKindsPending(std::optional<std::int64_t> accountID) const;

    IndexResult<std::string> sqliteVersion() const;           // "" when NULL
    IndexResult<bool> compileOptionUsed(const std::string &option) const;
    // Changes whenever another connection has committed since this
    // connection's previous reading.
    IndexResult<std::int64_t> dataVersion() const;

    // Whether the catalogue lists a table of that name; used by the read
    // models to tolerate an index made before a table existed.
    static bool hasTable(const indexsql::Database &db, const std::string &name);
    // The statement giving an account's messages (n), bytes and deletions
    // on the server (deleted), one `?` for the account: the totals the engine
    // keeps with every message write, or, in an index from before them, a
    // count over its message rows.
    static std::string messageTotalsSQL(const indexsql::Database &db);

    // Runs `body(const indexsql::Database &)` inside one read transaction
    // of this instance's connection. Its failure (an indexsql::Failure thrown
    // inside) rolls back and comes back as the error; nothing partial.
    template <typename Body>
    auto read(Body &&body) const -> IndexResult<std::invoke_result_t<Body, const indexsql::Database &>>
    {
        using T = std::invoke_result_t<Body, const indexsql::Database &>;
        std::lock_guard lock(m_mutex);
        try {
            begin();
            if constexpr (std::is_void_v<T>) {
                body(indexsql::Database(m_db));
                end(true);
                return {};
            } else {
                T value = body(indexsql::Database(m_db));
                end(true);
                return value;
            }
        } catch (indexsql::Failure &failure) {
            end(false);
            return std::unexpected(std::move(failure.error));
        } catch (...) {
            end(false);
            throw;
        }
    }

private:
    TolmIndex(std::string path, sqlite3 *db) : m_path(std::move(path)), m_db(db) {}
    void begin() const;
    void end(bool commit) const;

    std::string m_path{};
    sqlite3 *m_db = nullptr;
    mutable std::mutex m_mutex;
};

} // namespace tolm
