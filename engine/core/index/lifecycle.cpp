// Account lifecycle: stop, resume, begin and carry out the deletion of an
// account's backup, in the orders the enforced foreign keys require.
#include "core/index/detail/guarded.h"
#include "core/index/detail/rows.h"
#include "core/index/index.h"

#include <fmt/format.h>

namespace tolm::index {

using detail::guarded;

// Takes an account from stopped, through marked for deletion, to gone, and looks up which remote
// objects belong to it. Deletion runs in stages: begin_account_deletion sets the mark,
// delete_account_data clears the mail and may spare one run, and delete_account_row removes the
// remains and the account itself. Remote objects are matched by the store prefix built from the
// slug, not by account id. Both delete stages work inside a transaction that counts only once
// commit() is reached.
std::string sink_caps_key(std::int64_t sink_id) { return fmt::format("sink_caps:{}", sink_id); }

std::string account_store_prefix(std::string_view slug) { return fmt::format("accounts/{}/", slug); }

// Test and change are one UPDATE, so the result is true only if this call resumed the account. An
// unknown account, one that is not stopped and one already marked for deletion all give false.
Result<bool> Index::resume_stopped_account(std::int64_t account_id) {
  return guarded([&] {
    return connection()
               .prepare("UPDATE accounts SET enabled = 1, stopped_at = NULL WHERE id = ?1 AND stopped_at IS NOT NULL "
                        "AND delete_started_at IS NULL")
               .bind_all(account_id)
               .execute() > 0;
  });
}

Result<void> Index::begin_account_deletion(std::int64_t account_id, Time now) {
  return guarded([&] {
    // coalesce keeps the first deletion time when the call is repeated. SQLite counts a matched
    // row as changed even if its values stay the same, so a repeat still succeeds and a count of 0
    // means an unknown id.
    auto changed = connection()
                       .prepare("UPDATE accounts SET enabled = 0, delete_started_at = coalesce(delete_started_at, ?2) "
                                "WHERE id = ?1")
                       .bind_all(account_id, format_time(now))
                       .execute();
    if (changed == 0) sql::fail(IndexError::not_found("account"));
  });
}

Result<std::vector<std::int64_t>> Index::sinks_holding(std::string_view slug) const {
  return guarded([&] {
    // Comparing with substr takes "%" and "_" in a slug literally, which LIKE would not. The
    // prefix ends in "/", so "accounts/work/" does not match the paths of "work2".
    auto statement = connection().prepare(
        "SELECT DISTINCT sink_id FROM remote_objects WHERE substr(local_path, 1, length(?1)) = ?1 ORDER BY sink_id");
    statement.bind_all(account_store_prefix(slug));
    std::vector<std::int64_t> out;
    while (statement.step()) out.push_back(statement.int64(0));
    return out;
  });
}

// Only reads: the rows stay until forget_remote_key drops them key by key.
Result<std::vector<std::string>> Index::account_remote_keys(std::int64_t sink_id, std::string_view slug) const {
  return guarded([&] {
    auto statement = connection().prepare(
        "SELECT DISTINCT key FROM remote_objects WHERE sink_id = ?1 AND substr(local_path, 1, length(?2)) = ?2 "
        "ORDER BY key");
    statement.bind_all(sink_id, account_store_prefix(slug));
    std::vector<std::string> out;
    while (statement.step()) out.push_back(statement.text(0));
    return out;
  });
}

// For "accounts/work/a.eml" the rest from position 10 is "work/a.eml", its first "/" is at 5, and
// the slug is the 4 characters before it. Requiring a position above 1 skips empty slugs and paths
// with no further "/".
Result<std::set<std::string, std::less<>>> Index::remote_account_slugs() const {
  return guarded([&] {
    // "accounts/" is 9 bytes: the slug starts at 10 and ends before the next "/".
    auto statement = connection().prepare(
        "SELECT DISTINCT substr(local_path, 10, instr(substr(local_path, 10), '/') - 1) FROM remote_objects "
        "WHERE substr(local_path, 1, 9) = 'accounts/' AND instr(substr(local_path, 10), '/') > 1");
    std::set<std::string, std::less<>> out;
    while (statement.step()) out.insert(statement.text(0));
    return out;
  });
}

Result<void> Index::forget_remote_key(std::int64_t sink_id, std::string_view key) {
  return guarded([&] {
    // A key with no row deletes nothing and is not an error.
    connection().prepare("DELETE FROM remote_objects WHERE sink_id = ?1 AND key = ?2").bind_all(sink_id, key).execute();
  });
}

namespace {

// Restore bookkeeping that points at the account from either side: rows of
// restores into it, and rows elsewhere whose message or run is the
// account's (its mail restored into another account). Both must go before
// the messages and runs they reference.
void delete_restored_rows(sql::Connection& db, std::int64_t account_id, std::int64_t keep_run_id) {
  // keep_run_id spares rows only in the last condition. A row restored into this account, or made
  // from one of its messages, goes even when it belongs to the kept run.
  db.prepare("DELETE FROM restored WHERE account_id = ?1 "
             "OR message_id IN (SELECT id FROM messages WHERE account_id = ?1) "
             "OR run_id IN (SELECT id FROM runs WHERE account_id = ?1 AND id <> ?2)")
      .bind_all(account_id, keep_run_id)
      .execute();
}

void delete_account_keys(sql::Connection& db, std::int64_t account_id) {
  auto exact = db.prepare("DELETE FROM schema_meta WHERE key = ?1");
  for (const char* family : {"metadata_backfill_after", "attachment_backfill_after", "pending_download",
                             "interrupted_saved"}) {
    exact.bind_all(fmt::format("{}:{}", family, account_id)).execute();
    // SQLite refuses new bindings on a statement that has been stepped until it is reset.
    exact.reset();
  }
  // A decimal id holds no LIKE wildcard, and the ":" after it keeps account 7
  // from matching the keys of account 70.
  db.prepare("DELETE FROM schema_meta WHERE key LIKE ?1").bind_all(fmt::format("import:{}:%", account_id)).execute();
}

}  // namespace

Result<AccountDataRemoval> Index::delete_account_data(std::int64_t account_id, std::optional<std::int64_t> keep_run) {
  return guarded([&] {
    auto& db = connection();
    // 0 stands for no run to keep: SQLite numbers rows from 1 by default, so "id <> 0" then spares
    // none.
    const std::int64_t keep = keep_run.value_or(0);
    sql::Transaction transaction(db);
    AccountDataRemoval removed;
    {
      // Counted before the deletes, while the messages still exist. sum over no rows is NULL,
      // which coalesce turns into 0.
      auto totals = db.prepare("SELECT count(*), coalesce(sum(size), 0) FROM messages WHERE account_id = ?1");
      totals.bind_all(account_id);
      totals.step();
      removed.messages = totals.get<std::uint64_t>(0);
      removed.bytes = totals.get<std::uint64_t>(1);
    }
    auto run = [&](const char* sql) { db.prepare(sql).bind_all(account_id).execute(); };
    // Separate from run because SQLite rejects a binding for a parameter the statement lacks; SQL
    // passed here must use ?2.
    auto run_keeping = [&](const char* sql) { db.prepare(sql).bind_all(account_id, keep).execute(); };
    // The search rows are found through messages, so they go first; once the messages are deleted,
    // the subquery would find nothing and the entries would stay behind.
    run("DELETE FROM messages_fts WHERE rowid IN (SELECT id FROM messages WHERE account_id = ?1)");
    run("DELETE FROM attachment_names_fts WHERE rowid IN (SELECT id FROM messages WHERE account_id = ?1)");
    delete_restored_rows(db, account_id, keep);
    run("DELETE FROM message_locations WHERE (folder_id IN (SELECT id FROM folders WHERE account_id = ?1) "
        "OR message_id IN (SELECT id FROM messages WHERE account_id = ?1))");
    run("DELETE FROM pending_vanish WHERE folder_id IN (SELECT id FROM folders WHERE account_id = ?1)");
    run("DELETE FROM errors WHERE account_id = ?1");
    run("DELETE FROM purged WHERE account_id = ?1");
    run_keeping("DELETE FROM progress WHERE account_id = ?1 AND run_id <> ?2");
    run("DELETE FROM messages WHERE account_id = ?1");
    // Must follow message_locations and pending_vanish, whose deletes find their rows through
    // folders.
    run("DELETE FROM folders WHERE account_id = ?1");
    run("DELETE FROM account_sinks WHERE account_id = ?1");
    // The added 10 is the 9 characters of "accounts/" plus the closing "/": slug "work" compares
    // the first 14 characters. The slug is read from the account row, which therefore has to exist
    // still.
    run("DELETE FROM mbox_hashes WHERE EXISTS (SELECT 1 FROM accounts a WHERE a.id = ?1 AND a.slug IS NOT NULL "
        "AND substr(mbox_hashes.path, 1, length(a.slug) + 10) = 'accounts/' || a.slug || '/')");
    detail::delete_run_children(db, account_id, keep);
    run_keeping("DELETE FROM runs WHERE account_id = ?1 AND id <> ?2");
    delete_account_keys(db, account_id);
    transaction.commit();
    return removed;
  });
}

// Does not touch messages or folders, so it relies on delete_account_data having cleared them. It
// keeps no run: one spared earlier goes here with its progress and children.
Result<void> Index::delete_account_row(std::int64_t account_id) {
  return guarded([&] {
    auto& db = connection();
    sql::Transaction transaction(db);
    // A table name cannot be a bound parameter, so it is formatted in; only the literals below
    // reach it.
    auto by_account = [&](const char* table) {
      db.prepare(fmt::format("DELETE FROM {} WHERE account_id = ?1", table)).bind_all(account_id).execute();
    };
    by_account("progress");
    by_account("errors");
    delete_restored_rows(db, account_id, 0);
    by_account("account_sinks");
    detail::delete_run_children(db, account_id, 0);
    by_account("runs");
    // An unknown id fails here, before commit().
    if (db.prepare("DELETE FROM accounts WHERE id = ?1").bind_all(account_id).execute() == 0) {
      sql::fail(IndexError::not_found("account"));
    }
    transaction.commit();
  });
}

Result<void> Index::set_sink_label(std::int64_t sink_id, std::string_view label) {
  return guarded([&] {
    if (connection().prepare("UPDATE sinks SET label = ?2 WHERE id = ?1").bind_all(sink_id, label).execute() == 0) {
      sql::fail(IndexError::not_found("sink"));
    }
  });
}

// Removing an absent key succeeds, unlike set_sink_label, which reports an unknown sink.
Result<void> Index::remove_meta(std::string_view key) {
  return guarded([&] { connection().prepare("DELETE FROM schema_meta WHERE key = ?1").bind_all(key).execute(); });
}

}  // namespace tolm::index
