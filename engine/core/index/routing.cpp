// Which destinations back up which account, and what each run uploaded to
// each destination. The upload history outlives the destination.
#include "core/index/detail/guarded.h"
#include "core/index/index.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <set>

namespace tolm::index {

using detail::guarded;
using detail::take;

namespace {

// The position of each word is the numeric value of its RunSinkStatus, so "partial" at index 3 is
// Partial. A new state needs its word at the same position here. Some queries below spell these
// words out in their SQL and have to change along with the array.
constexpr std::array<std::string_view, 7> kRunSinkWords = {"pending", "uploading", "ok",     "partial",
                                                           "failed",  "stopped",   "skipped"};

// The order matters, because run_sink_row reads these columns by number. A query using them must
// name run_sinks `rs` and runs `r`; the account id comes from the run, as the upload row is
// written without one.
constexpr const char* kRunSinkColumns =
    "rs.run_id, r.account_id, rs.sink_id, rs.sink_label, rs.sink_kind, rs.status, rs.files_total, rs.files_done, "
    "rs.files_unchanged, rs.files_failed, rs.bytes_total, rs.bytes_done, rs.error, rs.started_at, rs.finished_at, "
    "rs.updated_at";

// Expects a statement that is standing on a row and selected exactly kRunSinkColumns. Inserting a
// column in the middle of that list shifts every index after it.
RunSinkRow run_sink_row(const sql::Statement& row) {
  RunSinkRow out;
  out.run_id = row.int64(0);
  out.account_id = row.int64(1);
  out.sink_id = row.int64(2);
  out.sink_label = row.text(3);
  out.sink_kind = row.text(4);
  out.status = run_sink_status_from_word(row.text(5));
  out.files_total = row.get<std::uint64_t>(6);
  out.files_done = row.get<std::uint64_t>(7);
  out.files_unchanged = row.get<std::uint64_t>(8);
  out.files_failed = row.get<std::uint64_t>(9);
  out.bytes_total = row.get<std::uint64_t>(10);
  out.bytes_done = row.get<std::uint64_t>(11);
  out.error = row.optional_text(12);
  out.started_at = row.optional_text(13);
  out.finished_at = row.optional_text(14);
  out.updated_at = row.text(15);
  return out;
}

// `sql` must take one id as ?1 and return an integer in its first column. No matching rows give an
// empty set.
std::set<std::int64_t> id_set(sql::Connection& db, const char* sql, std::int64_t id) {
  auto statement = db.prepare(sql);
  statement.bind_all(id);
  std::set<std::int64_t> out;
  while (statement.step()) out.insert(statement.int64(0));
  return out;
}

// Replaces the partners of `owner` in account_sinks with `wanted`; rows
// that stay keep their added_at.
void replace_routes(sql::Connection& db, bool owner_is_account, std::int64_t owner,
                    const std::set<std::int64_t>& wanted, const std::string& stamp) {
  // The read, the deletes and the inserts belong to one transaction, so a half-replaced set of
  // routes is not committed.
  sql::Transaction transaction(db);
  // Both loops compare against this one snapshot. With current {1, 2, 3} and wanted {2, 3, 4}, the
  // first loop deletes 1, the second inserts 4, and the rows of 2 and 3 are not touched.
  auto current = id_set(db,
                        owner_is_account ? "SELECT sink_id FROM account_sinks WHERE account_id = ?1"
                                         : "SELECT account_id FROM account_sinks WHERE sink_id = ?1",
                        owner);
  // Either form takes the owner as ?1 and the partner as ?2, so the loop binds the same way for
  // both directions.
  auto remove = db.prepare(owner_is_account ? "DELETE FROM account_sinks WHERE account_id = ?1 AND sink_id = ?2"
                                            : "DELETE FROM account_sinks WHERE sink_id = ?1 AND account_id = ?2");
  for (auto partner : current) {
    if (wanted.contains(partner)) continue;
    remove.bind_all(owner, partner).execute();
    // The statement is prepared once and used for each partner, so it has to be reset before the
    // next bind.
    remove.reset();
  }
  auto insert = db.prepare("INSERT INTO account_sinks (account_id, sink_id, added_at) VALUES (?1, ?2, ?3)");
  for (auto partner : wanted) {
    if (current.contains(partner)) continue;
    // The insert has a fixed order of account, then sink. The owner therefore goes first only when
    // it is the account.
    if (owner_is_account) {
      insert.bind_all(owner, partner, stamp).execute();
    } else {
      insert.bind_all(partner, owner, stamp).execute();
    }
    insert.reset();
  }
  transaction.commit();
}

}  // namespace

// Indexes the array without a range check, so `status` must be one of the enumerators.
std::string_view word(RunSinkStatus status) { return kRunSinkWords[static_cast<std::size_t>(status)]; }

// Inverse of word(): the index of the matching word is cast back to the enum, so "uploading" at
// index 1 gives Uploading. The match is exact, including case.
RunSinkStatus run_sink_status_from_word(std::string_view text) {
  for (std::size_t i = 0; i < kRunSinkWords.size(); ++i) {
    if (kRunSinkWords[i] == text) return static_cast<RunSinkStatus>(i);
  }
  // Failed is a final state, so a row with an unknown word does not look like an upload still
  // going on.
  return RunSinkStatus::Failed;
}

// Names the two open states, so a state added to the enum counts as final unless it is listed
// here. update_run_sink makes the same test for its `open` flag.
bool is_final(RunSinkStatus status) {
  return status != RunSinkStatus::Pending && status != RunSinkStatus::Uploading;
}

// Tests only that the row exists. A disabled destination passes, so accounts can be routed to it.
Result<void> Index::check_sink(std::int64_t sink_id) const {
  return guarded([&] {
    auto statement = connection().prepare("SELECT 1 FROM sinks WHERE id = ?1");
    statement.bind_all(sink_id);
    if (!statement.step()) sql::fail(IndexError::not_found("sink"));
  });
}

// An account can be given routes only while it exists and its deletion has not begun. A missing
// account is reported as not found, one being deleted as a conflict.
Result<void> Index::check_mappable(std::int64_t account_id) const {
  return guarded([&] {
    auto statement = connection().prepare("SELECT delete_started_at FROM accounts WHERE id = ?1");
    statement.bind_all(account_id);
    if (!statement.step()) sql::fail(IndexError::not_found("account"));
    // Reads column 0 of the row found above, so it depends on sql::fail not returning when there
    // was no row.
    if (!statement.is_null(0)) sql::fail(IndexError::conflict("the account's backup is being deleted"));
  });
}

// A destination counts when it is enabled and at least one of its accounts is not being deleted.
// EXISTS lists it once however many accounts it has: with three live accounts its id still appears
// a single time.
Result<std::vector<std::int64_t>> Index::sinks_in_use() const {
  return guarded([&] {
    auto statement = connection().prepare(
        "SELECT s.id FROM sinks s WHERE s.enabled = 1 AND EXISTS (SELECT 1 FROM account_sinks m "
        "JOIN accounts a ON a.id = m.account_id WHERE m.sink_id = s.id AND a.delete_started_at IS NULL) "
        "ORDER BY s.id");
    std::vector<std::int64_t> out;
    while (statement.step()) out.push_back(statement.int64(0));
    return out;
  });
}

// Gives the routes as stored, including those to disabled destinations. An unknown account yields
// an empty list, not an error.
Result<std::vector<std::int64_t>> Index::account_sinks(std::int64_t account_id) const {
  return guarded([&] {
    auto statement = connection().prepare("SELECT sink_id FROM account_sinks WHERE account_id = ?1 ORDER BY sink_id");
    statement.bind_all(account_id);
    std::vector<std::int64_t> out;
    while (statement.step()) out.push_back(statement.int64(0));
    return out;
  });
}

// Leaves out accounts whose deletion has begun, but does not look at whether the destination is
// enabled. The query sets no order, so callers must not rely on one.
Result<std::vector<std::int64_t>> Index::sink_live_accounts(std::int64_t sink_id) const {
  return guarded([&] {
    auto statement = connection().prepare(
        "SELECT m.account_id FROM account_sinks m JOIN accounts a ON a.id = m.account_id "
        "WHERE m.sink_id = ?1 AND a.delete_started_at IS NULL");
    statement.bind_all(sink_id);
    std::vector<std::int64_t> out;
    while (statement.step()) out.push_back(statement.int64(0));
    return out;
  });
}

// Looks only for the mapping row, so the answer is true even when the destination is disabled or
// the account is being deleted.
Result<bool> Index::is_account_on_sink(std::int64_t account_id, std::int64_t sink_id) const {
  return guarded([&] {
    auto statement = connection().prepare("SELECT 1 FROM account_sinks WHERE account_id = ?1 AND sink_id = ?2");
    statement.bind_all(account_id, sink_id);
    return statement.step();
  });
}

// The list is the complete new set: an empty one removes all routes of the account, and a repeated
// id collapses in the set, so {4, 4} makes one row.
Result<void> Index::set_account_sinks(std::int64_t account_id, const std::vector<std::int64_t>& sink_ids, Time now) {
  return guarded([&] {
    take(check_mappable(account_id));
    // Every destination is checked before anything is written, so one unknown id refuses the whole
    // change and the old routes stay.
    for (auto sink : sink_ids) take(check_sink(sink));
    replace_routes(connection(), true, account_id, {sink_ids.begin(), sink_ids.end()}, format_time(now));
  });
}

// Mirror of set_account_sinks, with the destination as owner. One account that is missing or being
// deleted refuses the whole list, even if that account was already mapped; an empty list unmaps
// every account.
Result<void> Index::set_sink_accounts(std::int64_t sink_id, const std::vector<std::int64_t>& account_ids, Time now) {
  return guarded([&] {
    take(check_sink(sink_id));
    for (auto account : account_ids) take(check_mappable(account));
    replace_routes(connection(), false, sink_id, {account_ids.begin(), account_ids.end()}, format_time(now));
  });
}

// Creates the upload row, or resets it when this run already has one for the destination. Label
// and kind are stored in the row itself, so the history can still name a destination that is gone.
Result<void> Index::start_run_sink(std::int64_t run_id, std::int64_t sink_id, RunSinkStatus status,
                                   const RunSinkCounts& counts, Time now) {
  return guarded([&] {
    auto& db = connection();
    auto sink = db.prepare("SELECT label, kind FROM sinks WHERE id = ?1");
    sink.bind_all(sink_id);
    if (!sink.step()) sql::fail(IndexError::not_found("sink"));
    auto label = sink.text(0);
    auto kind = sink.text(1);
    // Ends the read before the write below. Label and kind have to be taken first, since they
    // belong to the current row.
    sink.reset();
    auto stamp = format_time(now);
    std::optional<std::string> finished;
    // A row that begins in a final state, such as Skipped, is finished at once with the same stamp
    // as updated_at. Pending and Uploading leave finished_at NULL.
    if (is_final(status)) finished = stamp;
    // started_at is NULL on insert and on conflict alike, whatever the status; the first
    // update_run_sink with a status other than Pending fills it in. A repeated start thus also
    // drops the old start time, counts and error.
    db.prepare("INSERT INTO run_sinks (run_id, sink_id, sink_label, sink_kind, status, files_total, files_done, "
               "files_unchanged, files_failed, bytes_total, bytes_done, error, started_at, finished_at, updated_at) "
               "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, NULL, ?13, ?14) "
               "ON CONFLICT (run_id, sink_id) DO UPDATE SET sink_label = excluded.sink_label, "
               "sink_kind = excluded.sink_kind, status = excluded.status, files_total = excluded.files_total, "
               "files_done = excluded.files_done, files_unchanged = excluded.files_unchanged, "
               "files_failed = excluded.files_failed, bytes_total = excluded.bytes_total, "
               "bytes_done = excluded.bytes_done, error = excluded.error, started_at = NULL, "
               "finished_at = excluded.finished_at, updated_at = excluded.updated_at")
        .bind_all(run_id, sink_id, label, kind, word(status), counts.files_total, counts.files_done,
                  counts.files_unchanged, counts.files_failed, counts.bytes_total, counts.bytes_done, counts.error,
                  finished, stamp)
        .execute();
  });
}

// Overwrites the counts with the totals given, it does not add to them. Label and kind stay as
// start_run_sink stored them.
Result<void> Index::update_run_sink(std::int64_t run_id, std::int64_t sink_id, RunSinkStatus status,
                                    const RunSinkCounts& counts, Time now) {
  return guarded([&] {
    const bool pending = status == RunSinkStatus::Pending;
    const bool open = pending || status == RunSinkStatus::Uploading;
    // Pending keeps started_at as it is; any other status sets it once through coalesce. An update
    // to Uploading at 10:05 and to Ok at 10:20 leaves started_at 10:05 and finished_at 10:20.
    // Going straight from Pending to Failed gives both the same time, and a return to an open
    // status clears finished_at.
    auto changed = connection()
                       .prepare("UPDATE run_sinks SET status = ?3, files_total = ?4, files_done = ?5, "
                                "files_unchanged = ?6, files_failed = ?7, bytes_total = ?8, bytes_done = ?9, "
                                "error = ?10, started_at = CASE WHEN ?11 THEN started_at "
                                "ELSE coalesce(started_at, ?13) END, "
                                "finished_at = CASE WHEN ?12 THEN NULL ELSE ?13 END, updated_at = ?13 "
                                "WHERE run_id = ?1 AND sink_id = ?2")
                       .bind_all(run_id, sink_id, word(status), counts.files_total, counts.files_done,
                                 counts.files_unchanged, counts.files_failed, counts.bytes_total, counts.bytes_done,
                                 counts.error, pending, open, format_time(now))
                       .execute();
    // No row matched, so start_run_sink has not been called for this pair. The update never
    // creates one.
    if (changed == 0) sql::fail(IndexError::not_found("run on destination"));
  });
}

// Adds to the stored total: 1000 plus a call with 500 gives 1500. finish_run overwrites bytes_up
// with its own counter, so bytes added before it are replaced and only those added after it count
// on top. An unknown run changes nothing and is not reported.
Result<void> Index::add_run_bytes_up(std::int64_t run_id, std::uint64_t bytes) {
  return guarded([&] {
    connection().prepare("UPDATE runs SET bytes_up = bytes_up + ?2 WHERE id = ?1").bind_all(run_id, bytes).execute();
  });
}

Result<std::vector<RunSinkRow>> Index::run_sinks(std::int64_t run_id) const {
  return guarded([&] {
    // Only the constant column list is formatted into the text; the run id is bound. The inner
    // join supplies account_id and drops upload rows that have no run. An unknown run gives an
    // empty list.
    auto statement = connection().prepare(fmt::format(
        "SELECT {} FROM run_sinks rs JOIN runs r ON r.id = rs.run_id WHERE rs.run_id = ?1 ORDER BY rs.sink_id",
        kRunSinkColumns));
    statement.bind_all(run_id);
    std::vector<RunSinkRow> out;
    while (statement.step()) out.push_back(run_sink_row(statement));
    return out;
  });
}

// Returns the longest current streak of failed or partial uploads among the account's enabled
// destinations. Streaks of 2 and 5 give 5, so one healthy destination does not hide a failing one.
// No destination or no history gives 0.
Result<std::uint32_t> Index::upload_failures(std::int64_t account_id) const {
  return guarded([&] {
    auto& db = connection();
    auto sinks = db.prepare(
        "SELECT m.sink_id FROM account_sinks m JOIN sinks s ON s.id = m.sink_id WHERE m.account_id = ?1 "
        "AND s.enabled = 1");
    sinks.bind_all(account_id);
    std::vector<std::int64_t> sink_ids;
    while (sinks.step()) sink_ids.push_back(sinks.int64(0));
    // A higher run id counts as newer. Only backup and upload runs are looked at, and the limit
    // means a streak never reads higher than kUploadFailureWindow.
    auto statuses = db.prepare(
        "SELECT rs.status FROM run_sinks rs JOIN runs r ON r.id = rs.run_id WHERE rs.sink_id = ?2 "
        "AND r.account_id = ?1 AND r.kind IN ('backup', 'upload') ORDER BY rs.run_id DESC LIMIT ?3");
    std::uint32_t worst = 0;
    for (auto sink : sink_ids) {
      statuses.bind_all(account_id, sink, kUploadFailureWindow);
      std::uint32_t streak = 0;
      while (statuses.step()) {
        auto status = statuses.text(0);
        // Counts from the newest run back to the first other word: failed, partial, ok, failed
        // gives 2. Stopped, skipped and still open uploads end the streak as well.
        if (status != "partial" && status != "failed") break;
        ++streak;
      }
      // The loop may break with rows left, so the statement is reset before it is bound for the
      // next destination.
      statuses.reset();
      worst = std::max(worst, streak);
    }
    return worst;
  });
}

// Picks rows by status alone, so it must not run while an upload is in progress, which it would
// mark failed too. The result adds both tables: three upload rows and one run give 4.
Result<std::uint64_t> Index::close_abandoned_uploads(Time now) {
  return guarded([&] {
    auto& db = connection();
    auto stamp = format_time(now);
    sql::Transaction transaction(db);
    auto uploads = db.prepare("UPDATE run_sinks SET status = 'failed', finished_at = ?1, updated_at = ?1 "
                              "WHERE status IN ('pending', 'uploading')")
                       .bind_all(stamp)
                       .execute();
    // Only runs of kind 'upload' are closed here. A running backup keeps its status, although its
    // open upload rows were closed above.
    auto runs = db.prepare("UPDATE runs SET status = 'failed', finished_at = ?1 WHERE kind = 'upload' "
                           "AND status = 'running'")
                    .bind_all(stamp)
                    .execute();
    transaction.commit();
    return static_cast<std::uint64_t>(uploads + runs);
  });
}

Result<void> Index::record_run_restore(const NewRunRestore& record) {
  return guarded([&] {
    // Both stay empty or are filled together. Without a source destination the row says 'local'
    // and neither an id nor a label is given.
    std::optional<std::int64_t> sink_id;
    std::optional<std::string> sink_label;
    if (record.source_sink) {
      sink_id = record.source_sink->id;
      sink_label = record.source_sink->label;
    }
    connection()
        .prepare("INSERT INTO run_restores (run_id, source_kind, source_sink_id, source_sink_label, "
                 "source_account_id, dest_account_id, dest_account_label, to_folder, layout, selection, scope) "
                 "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)")
        .bind_all(record.run_id, record.source_sink ? "sink" : "local", sink_id, sink_label,
                  record.source_account_id, record.dest_account_id, record.dest_account_label, record.to_folder,
                  record.layout, record.selection, record.scope)
        .execute();
  });
}

}  // namespace tolm::index
