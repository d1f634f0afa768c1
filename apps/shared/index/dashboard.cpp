// Reading the dashboard: the routing, then every account with its counters,
// runs, errors, progress and uploads, then every destination, all in one
// read transaction.
#include "index/dashboard.h"

#include "index/destination_routing.h"
#include "index/index_sql.h"
#include "index/tolm_index.h"

#include <algorithm>
#include <charconv>

namespace tolm {

namespace {

// Builds account and destination records from the index and derives account status from them. Both
// dashboard() and account() read the routing first, prepare one AccountQueries, then hand an
// accounts row to accountRecord, so an account is assembled the same way in either. The prepared
// statements are shared state, bound anew for each account and read out before the next one. The
// AccountRecord methods work afterwards on the plain values and need no database.
constexpr std::string_view kRunColumns =
    "id, account_id, kind, status, started_at, finished_at, new_messages, bytes_down, bytes_up";

// Returns a copy of the list under the key, or an empty one when the key is absent, so an account
// or destination without routing needs no special case.
template <typename Map>
auto listFor(const Map &map, std::int64_t key) -> typename Map::mapped_type
{
    const auto found = map.find(key);
    return found == map.end() ? typename Map::mapped_type{} : found->second;
}

// Null stays null instead of becoming 0, which keeps an unset schedule column distinct from one
// that holds zero.
std::optional<int> optInt(const std::optional<std::int64_t> &value)
{
    return value ? std::optional<int>(static_cast<int>(*value)) : std::nullopt;
}

// The per-account statements, prepared once per dashboard read.
struct AccountQueries {
    // "Newest" means the highest run id, not the latest date. With backup runs 7 ok, 8 failed and
    // 9 stopped, lastRun and lastCopy give 9, lastSettled gives 8 and lastGood gives 7. The sums
    // are coalesced because a sum over no rows is NULL. The size in tooLarge is cast so that 10000
    // sorts before 900, which text order would reverse.
    explicit AccountQueries(const indexsql::Database &db)
        : db(db),
          messages(db.prepare(TolmIndex::messageTotalsSQL(db))),
          lastRun(db.prepare("SELECT " + std::string(kRunColumns) +
                             " FROM runs WHERE account_id = ? AND kind IN ('backup', 'import') "
                             "ORDER BY id DESC LIMIT 1")),
          lastCopy(db.prepare("SELECT " + std::string(kRunColumns) +
                              " FROM runs WHERE account_id = ? AND kind IN ('backup', 'import') "
                              "AND status IN ('ok', 'partial', 'stopped') ORDER BY id DESC LIMIT 1")),
          lastSettled(db.prepare("SELECT " + std::string(kRunColumns) +
                                 " FROM runs WHERE account_id = ? AND kind IN ('backup', 'import') "
                                 "AND status IN ('ok', 'partial', 'failed') ORDER BY id DESC LIMIT 1")),
          lastGood(db.prepare("SELECT coalesce(finished_at, started_at) AS at FROM runs WHERE account_id = ? "
                              "AND kind = 'backup' AND status IN ('ok', 'partial') ORDER BY id DESC LIMIT 1")),
          firstStarted(db.prepare("SELECT min(started_at) AS at FROM runs WHERE account_id = ? "
                                  "AND kind IN ('backup', 'import')")),
          downloaded(db.prepare("SELECT coalesce(sum(bytes_down), 0) AS bytes, "
                                "coalesce(sum(new_messages), 0) AS messages FROM runs WHERE account_id = ? "
                                "AND kind IN ('backup', 'import')")),
          complete(db.prepare("SELECT EXISTS (SELECT 1 FROM runs WHERE account_id = ? AND kind IN "
                              "('backup', 'import') AND status = 'ok') AS present")),
          progress(db.prepare("SELECT phase, done, total, updated_at FROM progress WHERE account_id = ?")),
          errors(db.prepare("SELECT kind, detail, attempts, folder_id, last_at FROM errors WHERE account_id = ? "
                            "AND uid IS NULL AND kind <> 'restore' ORDER BY id")),
          fetchErrors(db.prepare("SELECT coalesce(sum(quarantined), 0) AS q, coalesce(sum(1 - quarantined), 0) AS r "
                                 "FROM errors WHERE account_id = ? AND uid IS NOT NULL AND kind = 'fetch'")),
          tooLarge(db.prepare("SELECT f.remote_name AS folder, e.detail AS detail FROM errors e JOIN folders f "
                              "ON f.id = e.folder_id WHERE e.account_id = ? AND e.kind = 'too_large' "
                              "AND e.uid IS NOT NULL ORDER BY CAST(e.detail AS INTEGER) DESC, e.id")),
          pending(db.prepare("SELECT value FROM schema_meta WHERE key = ?"))
    {
    }

    // Takes the first row only, so the statement itself must order and limit the runs. Nothing is
    // returned when the account has no matching run.
    std::optional<RunSummary> run(indexsql::Statement &statement, std::int64_t account)
    {
        statement.bindAll(account);
        return statement.step() ? std::optional(RunSummary::read(statement)) : std::nullopt;
    }

    // The statement must name its column "at". No row and a null value both come back as nothing:
    // lastGood yields no row without a match, while min() in firstStarted still yields one row,
    // holding NULL.
    std::optional<std::string> text(indexsql::Statement &statement, std::int64_t account)
    {
        statement.bindAll(account);
        return statement.step() ? statement.optText("at") : std::nullopt;
    }

    // Held by reference, so the database must outlive this struct; accountRecord passes it on to
    // uploadFailures.
    const indexsql::Database &db;
    indexsql::Statement messages, lastRun, lastCopy, lastSettled, lastGood, firstStarted, downloaded, complete,
        progress, errors, fetchErrors, tooLarge, pending;
};

// Has no WHERE or ORDER BY because each caller appends its own. accountRecord reads these columns
// by name, so a column it uses must stay in this list.
constexpr std::string_view kAccountSelect =
    "SELECT id, label, provider, auth_kind, username, host, enabled, schedule_minutes, schedule_kind, "
    "schedule_time, schedule_weekday, schedule_monthday, stopped_at, delete_started_at, slug, created_at "
    "FROM accounts";

// The row belongs to the caller's own statement. The queries here run on other statements, so
// stepping them does not move the caller off its account.
AccountRecord accountRecord(AccountQueries &q, const indexsql::Statement &row, const DestinationRouting &routing)
{
    AccountRecord a;
    a.id = row.int64("id");
    const std::int64_t id = a.id;

    q.messages.bindAll(id);
    if (q.messages.step()) {
        a.messages = static_cast<int>(q.messages.int64("n"));
        a.bytes = q.messages.int64("bytes");
        a.deletedOnServer = static_cast<int>(q.messages.int64("deleted"));
    }
    // These three differ only in the statuses they admit: any status, then those that may have
    // left a copy, then those that ended without being stopped.
    a.lastRun = q.run(q.lastRun, id);
    a.lastCopy = q.run(q.lastCopy, id);
    a.lastSettled = q.run(q.lastSettled, id);
    // A run without a finish time is dated by its start.
    a.lastGoodBackup = rfc3339(q.text(q.lastGood, id));
    a.firstRunStarted = rfc3339(q.text(q.firstStarted, id));
    // Adds up every backup and import run whatever its status, so these totals are independent of
    // the message totals read above.
    q.downloaded.bindAll(id);
    if (q.downloaded.step()) {
        a.bytesDownloaded = q.downloaded.int64("bytes");
        a.messagesDownloaded = static_cast<int>(q.downloaded.int64("messages"));
    }
    q.complete.bindAll(id);
    // One run that ended "ok" is enough, however long ago, and later failures do not take it back.
    a.hasCompleteCopy = q.complete.step() && q.complete.boolean("present");
    q.progress.bindAll(id);
    if (q.progress.step())
        a.progress = ProgressSummary::read(q.progress);
    // Only rows without a uid come here, and "restore" errors are left out. Errors about single
    // messages are counted or listed by the next two queries.
    q.errors.bindAll(id);
    while (q.errors.step())
        a.errors.push_back(ErrorRecord{q.errors.text("kind"), q.errors.text("detail"),
                                       static_cast<int>(q.errors.int64("attempts")), q.errors.optInt64("folder_id"),
                                       rfc3339(q.errors.optText("last_at"))});
    // The quarantined flag splits the fetch errors: three rows flagged 1, 0 and 0 give one
    // quarantined and two retrying.
    q.fetchErrors.bindAll(id);
    if (q.fetchErrors.step()) {
        a.quarantined = static_cast<int>(q.fetchErrors.int64("q"));
        a.retrying = static_cast<int>(q.fetchErrors.int64("r"));
    }
    // The detail column holds the size for this kind. The join drops a row whose folder is no
    // longer in the folders table.
    q.tooLarge.bindAll(id);
    while (q.tooLarge.step())
        a.tooLarge.push_back(TooLargeRecord{q.tooLarge.text("folder"), q.tooLarge.int64("detail")});
    // Account 12 looks up the key "pending_download:12". A missing row and a value that does not
    // parse both leave the field empty.
    q.pending.bindAll("pending_download:" + std::to_string(id));
    if (q.pending.step())
        a.pendingDownload = parsePendingDownload(q.pending.optText("value"));
    a.uploadFailures = uploadFailures(q.db, id);

    a.label = row.text("label");
    a.provider = row.text("provider");
    a.authKind = row.text("auth_kind");
    a.username = row.text("username");
    a.host = row.optText("host").value_or(std::string());
    a.enabled = row.boolean("enabled");
    // The last three columns may be null and are passed on as such, so fromColumns sees which
    // parts of the schedule are set.
    a.schedule = BackupSchedule::fromColumns(row.optText("schedule_kind"), static_cast<int>(row.int64("schedule_minutes")),
                                     optInt(row.optInt64("schedule_time")), optInt(row.optInt64("schedule_weekday")),
                                     optInt(row.optInt64("schedule_monthday")));
    a.stoppedAt = rfc3339(row.optText("stopped_at"));
    a.deleteStartedAt = rfc3339(row.optText("delete_started_at"));
    a.slug = row.optText("slug");
    a.createdAt = rfc3339(row.optText("created_at"));
    a.destinationIDs = listFor(routing.destinationsByAccount, id);
    a.liveUploads = listFor(routing.liveByAccount, id);
    a.currentUploads = listFor(routing.currentByAccount, id);
    a.lastUploads = listFor(routing.lastByAccount, id);
    return a;
}

} // namespace

// The order of the tests is the precedence: deletion outranks a stop, and both outrank the enabled
// flag. An account that is enabled but has a stop date is therefore stopped, not active.
AccountLifecycle AccountRecord::lifecycle() const
{
    if (deleteStartedAt)
        return AccountLifecycle::deleting;
    if (stoppedAt)
        return AccountLifecycle::stopped;
    return enabled ? AccountLifecycle::active : AccountLifecycle::paused;
}

std::vector<std::int64_t> AccountRecord::effectiveDestinationIDs(const std::vector<SinkRecord> &sinks) const
{
    std::vector<std::int64_t> ids;
    for (const std::int64_t id : destinationIDs) {
        // An id that is missing from the sinks counts as not enabled. Routed to 2, 5 and 7 with 5
        // disabled and 7 not listed, the account keeps only 2.
        const bool enabledThere =
            std::ranges::any_of(sinks, [&](const SinkRecord &sink) { return sink.id == id && sink.enabled; });
        if (enabledThere)
            ids.push_back(id);
    }
    return ids;
}

// The answer depends on the sinks passed in: with an empty list it is true for every account that
// is not being deleted.
bool AccountRecord::onlyOnThisMac(const std::vector<SinkRecord> &sinks) const
{
    if (lifecycle() == AccountLifecycle::deleting)
        return false;
    return effectiveDestinationIDs(sinks).empty();
}

std::optional<RunSinkRecord> AccountRecord::copiesLeftOut(const std::vector<SinkRecord> &sinks) const
{
    // A backup being deleted sends nothing more.
    if (lifecycle() == AccountLifecycle::deleting)
        return std::nullopt;
    // lastUploads has one entry per destination, its newest finished upload, so a later "ok" there
    // already hides an earlier failure.
    const std::vector<std::int64_t> routed = effectiveDestinationIDs(sinks);
    std::optional<RunSinkRecord> newest;
    for (const RunSinkRecord &upload : lastUploads) {
        const bool leftOut = upload.status == "failed" || upload.status == "partial";
        // Run ids decide which is newest: a failure in run 8 and a partial upload in run 11 give
        // run 11. The comparison is strict, so when one run left copies out on two destinations,
        // the first in the list is kept.
        if (leftOut && std::ranges::find(routed, upload.sinkID) != routed.end() && (!newest || upload.runID > newest->runID))
            newest = upload;
    }
    return newest;
}

std::optional<std::int64_t> parsePendingDownload(const std::optional<std::string> &value)
{
    if (!value || value->empty())
        return std::nullopt;
    std::string_view text = *value;
    bool negative = false;
    // The sign is taken off by hand because from_chars accepts a leading minus but not a plus.
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Refuses a sign with nothing after it, a second sign, spaces and any other character, so
    // "+12" passes and "--5" does not.
    if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::int64_t number = 0;
    // The minus goes back on before the conversion instead of negating the result, because the
    // smallest 64-bit value has no positive counterpart.
    const std::string digits = negative ? "-" + std::string(text) : std::string(text);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // A number beyond 64 bits is reported as an error by from_chars and reads as no value, not as
    // a clipped one.
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return number;
}

IndexResult<DashboardSnapshot> TolmIndex::dashboard() const
{
    return read([](const indexsql::Database &db) {
        DashboardSnapshot snapshot;
        const DestinationRouting routing = DestinationRouting::read(db);

        // Prepared once here and reused by every account in the loop below.
        AccountQueries queries(db);
        auto accounts = db.prepare(std::string(kAccountSelect) + " ORDER BY id");
        while (accounts.step())
            snapshot.accounts.push_back(accountRecord(queries, accounts, routing));

        // The path is extracted for local destinations only and is null for others. The object
        // count takes every record, so a key recorded twice counts as 2 here, whereas
        // destinationLibrary() counts it once.
        auto sinks = db.prepare(
            "SELECT s.id, s.kind, s.label, s.enabled, s.encrypt, CASE WHEN s.kind = 'local' "
            "THEN json_extract(s.config_json, '$.path') END AS path, "
            "(SELECT max(o.uploaded_at) FROM remote_objects o WHERE o.sink_id = s.id) AS last_upload, "
            "(SELECT count(*) FROM remote_objects o WHERE o.sink_id = s.id) AS objects "
            "FROM sinks s ORDER BY s.id");
        while (sinks.step()) {
            const std::int64_t id = sinks.int64("id");
            // The values are matched by position, so they must follow the order of the fields in
            // SinkRecord.
            snapshot.sinks.push_back(SinkRecord{id, sinks.text("kind"), sinks.text("label"), sinks.boolean("enabled"),
                                                sinks.optText("path"), rfc3339(sinks.optText("last_upload")),
                                                static_cast<int>(sinks.int64("objects")),
                                                listFor(routing.accountsBySink, id), sinks.boolean("encrypt")});
        }
        return snapshot;
    });
}

// An unknown id is a successful read holding no account, distinct from a read that fails. The
// routing is read whole even for one account, since accountRecord looks its lists up there.
IndexResult<std::optional<AccountRecord>> TolmIndex::account(std::int64_t accountID) const
{
    return read([accountID](const indexsql::Database &db) -> std::optional<AccountRecord> {
        const DestinationRouting routing = DestinationRouting::read(db);
        AccountQueries queries(db);
        auto row = db.prepare(std::string(kAccountSelect) + " WHERE id = ?");
        row.bindAll(accountID);
        if (!row.step())
            return std::nullopt;
        return accountRecord(queries, row, routing);
    });
}

} // namespace tolm
