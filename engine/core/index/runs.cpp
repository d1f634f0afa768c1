// Runs, per-target failures with their quarantine count, and the live
// progress row that the windows poll.
#include "core/index/detail/guarded.h"
#include "core/index/detail/rows.h"
#include "core/index/index.h"

namespace tolm::index {

using detail::guarded;

namespace {

// Matches a target the way the unique index errors_by_target does.
constexpr const char* kTargetMatch =
    "account_id = ?1 AND ifnull(folder_id, 0) = ifnull(?2, 0) AND ifnull(uidvalidity, 0) = ifnull(?3, 0) "
    "AND ifnull(uid, 0) = ifnull(?4, 0) AND kind = ?5";

}  // namespace

// Opens the run as 'running'. The id returned is what finish_run, set_progress and the upload
// records need to refer to it.
Result<std::int64_t> Index::start_run(std::int64_t account_id, RunKind kind, Time now) {
  return guarded([&] {
    auto& db = connection();
    db.prepare("INSERT INTO runs (account_id, kind, status, started_at) VALUES (?1, ?2, 'running', ?3)")
        .bind_all(account_id, word(kind), format_time(now))
        .execute();
    // Belongs to the latest insert on this connection, so no other insert may come between.
    return db.last_insert_rowid();
  });
}

// Stores the counters as final totals, replacing what the row held. An unknown run id changes no
// row and is not reported as an error.
Result<void> Index::finish_run(std::int64_t run_id, RunStatus status, const RunCounters& counters, Time now) {
  return guarded([&] {
    auto& db = connection();
    // Closing the run and removing its progress commit together, so a poll does not find progress
    // for a run already closed.
    sql::Transaction transaction(db);
    db.prepare("UPDATE runs SET status = ?2, finished_at = ?3, new_messages = ?4, bytes_down = ?5, bytes_up = ?6 "
               "WHERE id = ?1")
        .bind_all(run_id, word(status), format_time(now), counters.new_messages, counters.bytes_down,
                  counters.bytes_up)
        .execute();
    // Only this run's row: a newer run of the account may have taken it over.
    db.prepare("DELETE FROM progress WHERE run_id = ?1").bind_all(run_id).execute();
    transaction.commit();
  });
}

// `status` is written as given to both runs and run_sinks, so it should be a word both know, such
// as "failed" or "stopped". It closes the runs of all accounts and must not be called while one is
// really working.
Result<std::uint64_t> Index::close_running_runs(std::string_view status, Time now) {
  return guarded([&] {
    auto& db = connection();
    auto stamp = format_time(now);
    sql::Transaction transaction(db);
    // Read before the rows go: what a backup whose process died had saved
    // ("interrupted_saved:<account id>") is counted by the backup that goes
    // on after it, which does not fetch those again.
    if (status == "failed") {
      // The join looks for status 'running', so this has to come before the update below as well
      // as before the delete. A backup of account 7 that had reached 120 leaves the key
      // 'interrupted_saved:7' with 120, replacing an older value.
      db.prepare("INSERT INTO schema_meta (key, value) SELECT 'interrupted_saved:' || p.account_id, p.done "
                 "FROM progress p JOIN runs r ON r.id = p.run_id WHERE r.status = 'running' AND r.kind = 'backup' "
                 "ON CONFLICT (key) DO UPDATE SET value = excluded.value")
          .execute();
    }
    auto closed = db.prepare("UPDATE runs SET status = ?1, finished_at = ?2 WHERE status = 'running'")
                      .bind_all(status, stamp)
                      .execute();
    // Closes open upload rows of every run. They are not part of the result, which counts runs
    // only.
    db.prepare("UPDATE run_sinks SET status = ?1, finished_at = ?2, updated_at = ?2 "
               "WHERE status IN ('pending', 'uploading')")
        .bind_all(status, stamp)
        .execute();
    // Empties the whole table, since no run is left running after the update above.
    db.exec("DELETE FROM progress");
    transaction.commit();
    return static_cast<std::uint64_t>(closed);
  });
}

// Keeps one row per target and kind and counts repeats in it. Lookup and write share a
// transaction, so the count read is the one being raised.
Result<ErrorState> Index::record_error(std::optional<std::int64_t> run_id, const ErrorTarget& target,
                                       std::string_view kind, std::string_view detail, Time now,
                                       bool quarantine_now) {
  return guarded([&] {
    auto& db = connection();
    auto stamp = format_time(now);
    sql::Transaction transaction(db);
    // kTargetMatch fixes the binding order: account, folder, UIDVALIDITY, UID, kind. Absent parts
    // match as 0, so an account-wide failure finds its own row again; a plain = would never match
    // NULL.
    auto lookup = db.prepare(std::string("SELECT id, attempts FROM errors WHERE ") + kTargetMatch);
    lookup.bind_all(target.account_id, target.folder_id, target.uidvalidity, target.uid, kind);
    ErrorState state;
    if (lookup.step()) {
      std::int64_t id = lookup.int64(0);
      state.attempts = lookup.int64(1) + 1;
      // With 4 attempts stored, this failure makes 5 and reaches kQuarantineAttempts.
      // quarantine_now skips the count and does it at once.
      state.quarantined = quarantine_now || state.attempts >= kQuarantineAttempts;
      // Ends the read before the same row is updated; id and attempts have been taken from it by
      // then.
      lookup.reset();
      // first_at is not in the list, so the time of the first failure survives while run, detail
      // and last_at follow the latest one.
      db.prepare("UPDATE errors SET attempts = ?2, run_id = ?3, detail = ?4, last_at = ?5, quarantined = ?6 "
                 "WHERE id = ?1")
          .bind_all(id, state.attempts, run_id, detail, stamp, state.quarantined)
          .execute();
    } else {
      // ?8 serves as both first_at and last_at. attempts is left to the column's default, which
      // has to be 1 to agree with the state returned below and let the next failure count to 2.
      db.prepare("INSERT INTO errors (run_id, account_id, folder_id, uidvalidity, uid, kind, detail, first_at, "
                 "last_at, quarantined) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8, ?9)")
          .bind_all(run_id, target.account_id, target.folder_id, target.uidvalidity, target.uid, kind, detail, stamp,
                    quarantine_now)
          .execute();
      state.attempts = 1;
      state.quarantined = quarantine_now;
    }
    transaction.commit();
    return state;
  });
}

// Deletes the row, so the count and any quarantine go with it and a later failure starts again at
// 1. Other kinds on the same target stay, and having nothing to delete is no error.
Result<void> Index::clear_error(const ErrorTarget& target, std::string_view kind) {
  return guarded([&] {
    connection()
        .prepare(std::string("DELETE FROM errors WHERE ") + kTargetMatch)
        .bind_all(target.account_id, target.folder_id, target.uidvalidity, target.uid, kind)
        .execute();
  });
}

// nullopt means that no failure of this kind is on record for the target.
Result<std::optional<ErrorState>> Index::error_state(const ErrorTarget& target, std::string_view kind) const {
  return guarded([&]() -> std::optional<ErrorState> {
    auto statement = connection().prepare(std::string("SELECT attempts, quarantined FROM errors WHERE ") + kTargetMatch);
    statement.bind_all(target.account_id, target.folder_id, target.uidvalidity, target.uid, kind);
    if (!statement.step()) return std::nullopt;
    return ErrorState{statement.int64(0), statement.get<bool>(1)};
  });
}

Result<std::optional<std::string>> Index::error_detail(const ErrorTarget& target, std::string_view kind) const {
  return guarded([&]() -> std::optional<std::string> {
    auto statement = connection().prepare(std::string("SELECT detail FROM errors WHERE ") + kTargetMatch);
    statement.bind_all(target.account_id, target.folder_id, target.uidvalidity, target.uid, kind);
    if (!statement.step()) return std::nullopt;
    // A row without a detail gives an empty string, which keeps it apart from the nullopt of a
    // missing row.
    return statement.optional_text(0).value_or(std::string());
  });
}

// UIDs that failed with this kind but are not yet quarantined. Failures of a folder as a whole
// carry no UID and are left out.
Result<std::set<std::uint32_t>> Index::errored_uids(std::int64_t folder_id, std::uint32_t uidvalidity,
                                                    std::string_view kind) const {
  return guarded([&] {
    auto statement = connection().prepare(
        "SELECT uid FROM errors WHERE folder_id = ?1 AND uidvalidity = ?2 AND kind = ?3 AND quarantined = 0 "
        "AND uid IS NOT NULL");
    statement.bind_all(folder_id, uidvalidity, kind);
    std::set<std::uint32_t> out;
    while (statement.step()) out.insert(statement.get<std::uint32_t>(0));
    return out;
  });
}

// Takes no kind: quarantine under any one is enough, and the set lists a UID once even if several
// kinds hold it. The same UID can also be in errored_uids for another kind.
Result<std::set<std::uint32_t>> Index::quarantined_uids(std::int64_t folder_id, std::uint32_t uidvalidity) const {
  return guarded([&] {
    auto statement = connection().prepare(
        "SELECT uid FROM errors WHERE folder_id = ?1 AND uidvalidity = ?2 AND quarantined = 1 AND uid IS NOT NULL");
    statement.bind_all(folder_id, uidvalidity);
    std::set<std::uint32_t> out;
    while (statement.step()) out.insert(statement.get<std::uint32_t>(0));
    return out;
  });
}

// There is one row per account, so the latest call wins and a newer run takes the row over from an
// older one. `done` is stored as given, not added up.
Result<void> Index::set_progress(std::int64_t account_id, std::int64_t run_id, std::string_view phase,
                                 std::uint64_t done, std::optional<std::uint64_t> total, Time now) {
  return guarded([&] {
    connection()
        .prepare("INSERT INTO progress (account_id, run_id, phase, done, total, updated_at) "
                 "VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT (account_id) DO UPDATE SET run_id = excluded.run_id, "
                 "phase = excluded.phase, done = excluded.done, total = excluded.total, "
                 "updated_at = excluded.updated_at")
        .bind_all(account_id, run_id, phase, done, total, format_time(now))
        .execute();
  });
}

}  // namespace tolm::index
