// The index reader: the read-only connection, the light overview and the
// diagnostic queries.
#include "index/tolm_index.h"

#include <sqlite3.h>

namespace tolm {

namespace {

// Opens an index file for reading only and answers small queries on it as results that hold either
// a value or an error. Opening sets the connection up and proves that the file is readable before
// any object exists; from then on the object owns the connection and closes it. Queries are passed
// as callbacks to read(), and begin() and end() bracket a transaction, reporting trouble by
// throwing. SQLite's codes and texts are turned into IndexReadError in one place, this function.
IndexReadError errorOf(sqlite3 *db, int code, const std::string &doing)
{
    // The connection's own extended code is more exact than the one passed in, which serves only
    // when SQLite could not provide a handle.
    if (db)
        return IndexReadError{sqlite3_extended_errcode(db), doing + ": " + sqlite3_errmsg(db)};
    return IndexReadError{code, doing + ": " + sqlite3_errstr(code)};
}

} // namespace

IndexResult<std::shared_ptr<TolmIndex>> TolmIndex::open(const std::string &path)
{
    sqlite3 *db = nullptr;
    // Without the create flag a missing file is an error and is not made. NOMUTEX turns off
    // SQLite's own locking of the connection, so two threads must not use it at the same time.
    const int code = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    auto fail = [&](int failed, const std::string &doing) {
        // The error is built before the close because its text is read from the connection. SQLite
        // usually provides a handle even when opening fails, so it has to be closed on that path
        // too; closing null does nothing.
        IndexReadError error = errorOf(db, failed, doing);
        sqlite3_close_v2(db);
        return std::unexpected(std::move(error));
    };
    if (code != SQLITE_OK)
        return fail(code, "cannot open the index " + path);
    int on = 0;
    // Defensive mode turns off SQL features that could deliberately corrupt the database file.
    if (const int set = sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, &on); set != SQLITE_OK)
        return fail(set, "cannot make the index connection defensive");
    sqlite3_extended_result_codes(db, 1);
    // Lets a locked file be retried for up to 5000 ms before a call fails as busy. It is set
    // before the catalogue is read, so opening waits as well.
    sqlite3_busy_timeout(db, 5000);
    // Opening is lazy in SQLite: read the catalogue once so that a file
    // that is not a database fails here, not at the first read.
    if (const int checked = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
        checked != SQLITE_OK)
        return fail(checked, "cannot read the index " + path);
    // From here the object owns the connection; the failure paths above have to close it
    // themselves.
    return std::shared_ptr<TolmIndex>(new TolmIndex(path, db));
}

TolmIndex::~TolmIndex()
{
    // The v2 form puts off the real close while prepared statements are still open, instead of
    // failing.
    sqlite3_close_v2(m_db);
}

// A plain BEGIN takes no lock yet. The first read fixes the state of the file, and later reads in
// the same transaction see that same state.
void TolmIndex::begin() const
{
    if (const int code = sqlite3_exec(m_db, "BEGIN", nullptr, nullptr, nullptr); code != SQLITE_OK)
        throw indexsql::Failure{errorOf(m_db, code, "cannot begin a read")};
}

void TolmIndex::end(bool commit) const
{
    // Autocommit being on means that no transaction is open, for instance because SQLite rolled it
    // back itself after an error. A COMMIT or ROLLBACK would then fail.
    if (sqlite3_get_autocommit(m_db))
        return;
    const int code = sqlite3_exec(m_db, commit ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr);
    if (code != SQLITE_OK && commit) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw indexsql::Failure{errorOf(m_db, code, "cannot end a read")};
    }
}

// Looks for a table of exactly this name; a view does not count. It lets the queries adapt to
// indexes with and without a given table.
bool TolmIndex::hasTable(const indexsql::Database &db, const std::string &name)
{
    auto statement =
        db.prepare("SELECT EXISTS (SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?) AS present");
    statement.bindAll(name);
    return statement.step() && statement.boolean("present");
}

// Both forms take the account id as their one parameter and name their columns n, bytes and
// deleted, so the caller can read either alike. The counting form always gives a row, while the
// table gives none for an account it does not hold.
std::string TolmIndex::messageTotalsSQL(const indexsql::Database &db)
{
    if (hasTable(db, "message_totals"))
        return "SELECT messages AS n, bytes, deleted_on_server AS deleted FROM message_totals WHERE account_id = ?";
    // sum() over no rows is NULL, hence the coalesce to 0; count() of a column skips NULLs, so
    // only messages with a deletion time are counted as deleted.
    return "SELECT count(*) AS n, coalesce(sum(size), 0) AS bytes, count(deleted_on_server_at) AS deleted "
           "FROM messages WHERE account_id = ?";
}

IndexResult<std::vector<AccountOverview>> TolmIndex::overview() const
{
    return read([](const indexsql::Database &db) {
        std::vector<AccountOverview> accounts;
        // The engine keeps each account's message count; an index from
        // before it did is counted.
        const std::string messages =
            hasTable(db, "message_totals")
                ? "coalesce((SELECT t.messages FROM message_totals t WHERE t.account_id = a.id), 0)"
                : "(SELECT count(*) FROM messages m WHERE m.account_id = a.id)";
        // Only the fixed SQL fragment chosen above is joined in. An account without a row in
        // message_totals still appears, with 0 messages.
        auto rows = db.prepare("SELECT a.id, a.label, a.provider, a.username, a.enabled, a.schedule_minutes, " +
                               messages + " AS messages FROM accounts a ORDER BY a.id");
        // The highest id counts as the latest run, whatever its dates say. Only backups qualify,
        // so an account that has just imported mail has no last backup.
        auto latest = db.prepare("SELECT id, account_id, kind, status, started_at, finished_at, new_messages, "
                                 "bytes_down, bytes_up FROM runs WHERE account_id = ? AND kind = 'backup' "
                                 "ORDER BY id DESC LIMIT 1");
        auto progress = db.prepare("SELECT phase, done, total, updated_at FROM progress WHERE account_id = ?");
        while (rows.step()) {
            AccountOverview account{rows.int64("id"),
                                    rows.text("label"),
                                    rows.text("provider"),
                                    rows.text("username"),
                                    rows.boolean("enabled"),
                                    static_cast<int>(rows.int64("schedule_minutes")),
                                    static_cast<int>(rows.int64("messages")),
                                    std::nullopt,
                                    std::nullopt};
            // The two inner statements are prepared once and bound anew for each account. If a
            // step finds no row, the optional field stays empty.
            latest.bindAll(account.id);
            if (latest.step())
                account.lastBackup = RunSummary::read(latest);
            progress.bindAll(account.id);
            if (progress.step())
                account.progress = ProgressSummary::read(progress);
            accounts.push_back(std::move(account));
        }
        return accounts;
    });
}

IndexResult<std::vector<SinkSummary>> TolmIndex::sinks() const
{
    return read([](const indexsql::Database &db) {
        std::vector<SinkSummary> sinks;
        // The CASE has no ELSE, so other kinds get a NULL path, read as an empty optional, and
        // their configuration is not parsed.
        auto rows = db.prepare("SELECT id, kind, label, enabled, CASE WHEN kind = 'local' "
                               "THEN json_extract(config_json, '$.path') END AS path FROM sinks ORDER BY id");
        while (rows.step())
            sinks.push_back(SinkSummary{rows.int64("id"), rows.text("kind"), rows.text("label"),
                                        rows.boolean("enabled"), rows.optText("path")});
        return sinks;
    });
}

IndexResult<std::string> TolmIndex::sqliteVersion() const
{
    return read([](const indexsql::Database &db) {
        auto row = db.prepare("SELECT sqlite_version() AS version");
        return row.step() ? row.text("version") : std::string();
    });
}

IndexResult<bool> TolmIndex::compileOptionUsed(const std::string &option) const
{
    return read([&](const indexsql::Database &db) {
        auto row = db.prepare("SELECT sqlite_compileoption_used(?) AS used");
        row.bindAll(option);
        return row.step() && row.boolean("used");
    });
}

IndexResult<std::int64_t> TolmIndex::dataVersion() const
{
    return read([](const indexsql::Database &db) {
        // SQLite changes this number when another connection commits to the file, so a caller can
        // compare two readings to learn whether to read again. Values from different connections
        // cannot be compared.
        auto row = db.prepare("PRAGMA data_version");
        return row.step() ? row.int64("data_version") : std::int64_t{0};
    });
}

} // namespace tolm
