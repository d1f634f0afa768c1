// Accounts and folders: creation, getters, administrative setters, and the
// removal of an account or a destination (children before parents, as the
// enforced foreign keys require).
#include "core/index/detail/guarded.h"
#include "core/index/detail/rows.h"
#include "core/index/index.h"

#include <fmt/format.h>

#include <variant>

namespace tolm::index {

using detail::guarded;

namespace {

// account_row reads these columns by position, from id at 0 to personal_prefix at 18, so the list
// and the indexes there must change together. A new column belongs at the end; put in the middle,
// it would shift every index after it.
constexpr const char* kAccountColumns =
    "id, label, provider, auth_kind, host, port, username, keyring_ref, schedule_minutes, enabled, slug, security, "
    "schedule_kind, schedule_time, schedule_weekday, schedule_monthday, stopped_at, delete_started_at, personal_prefix";

// Paired by position with folder_row in the same way: id is 0 and delimiter is 10.
constexpr const char* kFolderColumns =
    "id, account_id, remote_name, special_use, uidvalidity, last_uid, highest_modseq, included, slug, flags_full_at, "
    "delimiter";

// Reads the row the statement stands on and never steps it, so the caller must have had a
// successful step() first.
Account account_row(const sql::Statement& row) {
  Account account;
  account.id = row.int64(0);
  account.label = row.text(1);
  account.provider = row.text(2);
  account.auth_kind = row.text(3);
  account.host = row.optional_text(4);
  account.port = row.get_optional<std::uint16_t>(5);
  account.username = row.text(6);
  account.keyring_ref = row.text(7);
  // Read as a plain number, not an optional: add_account stores 360 when the schedule has no
  // interval, and set_account_schedule keeps the old number, so neither writes NULL here.
  auto minutes = row.get<std::uint32_t>(8);
  account.enabled = row.get<bool>(9);
  account.slug = row.optional_text(10);
  account.security = row.text(11);
  // The minutes come from column 8 and the other parts from 12 to 15, because the select list
  // keeps them apart. The kind word goes in first, and parts the kind does not use arrive empty,
  // as checked_columns left them.
  account.schedule = schedule::Schedule::from_columns(row.text(12), minutes, row.get_optional<std::uint16_t>(13),
                                                      row.get_optional<std::uint8_t>(14),
                                                      row.get_optional<std::uint8_t>(15));
  account.stopped_at = row.optional_text(16);
  account.delete_started_at = row.optional_text(17);
  account.personal_prefix = row.optional_text(18);
  return account;
}

// Like account_row, needs a statement already standing on a row selected with kFolderColumns.
Folder folder_row(const sql::Statement& row) {
  Folder folder;
  folder.id = row.int64(0);
  folder.account_id = row.int64(1);
  folder.remote_name = row.text(2);
  folder.special_use = row.optional_text(3);
  folder.uidvalidity = row.get_optional<std::uint32_t>(4);
  folder.last_uid = row.get<std::uint32_t>(5);
  folder.highest_modseq = row.get_optional<std::uint64_t>(6);
  folder.included = row.get<bool>(7);
  folder.slug = row.optional_text(8);
  folder.flags_full_at = row.optional_text(9);
  folder.delimiter = row.optional_text(10);
  return folder;
}

// The schedule columns of a valid schedule: kind, time, weekday, day and the
// interval's minutes (none for the other kinds).
struct ScheduleColumns {
  std::string kind;
  std::optional<std::uint16_t> time;
  std::optional<std::uint8_t> weekday;
  std::optional<std::uint8_t> monthday;
  // Empty for every kind but an interval, and the two writers treat that differently: add_account
  // falls back to 360, set_account_schedule leaves the stored number alone.
  std::optional<std::uint32_t> minutes;
};

// Validates before anything is filled in. An invalid schedule leaves through sql::fail, so both
// callers, which call this ahead of preparing their SQL, write nothing in that case.
ScheduleColumns checked_columns(const schedule::Schedule& schedule) {
  if (auto valid = schedule.validate(); !valid) sql::fail(IndexError::schedule(valid.error().text));
  ScheduleColumns columns;
  columns.kind = std::string(schedule.kind_word());
  // The variant holds one alternative at a time, so at most one of these four tests succeeds. A
  // weekly schedule, for example, fills time and weekday and leaves monthday and minutes empty.
  if (auto* interval = std::get_if<schedule::Interval>(&schedule.value)) columns.minutes = interval->minutes;
  if (auto* daily = std::get_if<schedule::Daily>(&schedule.value)) columns.time = daily->time;
  if (auto* weekly = std::get_if<schedule::Weekly>(&schedule.value)) {
    columns.time = weekly->time;
    columns.weekday = weekly->weekday;
  }
  if (auto* monthly = std::get_if<schedule::Monthly>(&schedule.value)) {
    columns.time = monthly->time;
    columns.monthday = monthly->day;
  }
  return columns;
}

// Shared by the setters of one row. The arguments are bound in order, so the id must come first to
// match "WHERE id = ?1" in the SQL. SQLite counts a matched row as changed even when the new value
// equals the old one, so a count of 0 means the id does not exist, not that nothing differed.
template <class... Args>
void update_by_id(sql::Connection& db, const char* subject, const std::string& sql, const Args&... args) {
  if (db.prepare(sql).bind_all(args...).execute() == 0) sql::fail(IndexError::not_found(subject));
}

}  // namespace

// Enabled, slug, security, the stop and delete times and the personal prefix are not in the
// INSERT, so a new account starts with whatever the table gives those columns by default.
Result<std::int64_t> Index::add_account(const NewAccount& account, Time now) {
  return guarded([&] {
    auto columns = checked_columns(account.schedule);
    auto& db = connection();
    db.prepare("INSERT INTO accounts (label, provider, auth_kind, host, port, username, keyring_ref, "
               "schedule_minutes, created_at, schedule_kind, schedule_time, schedule_weekday, schedule_monthday) "
               "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)")
        .bind_all(account.label, account.provider, account.auth_kind, account.host, account.port, account.username,
                  account.keyring_ref, columns.minutes.value_or(360), format_time(now), columns.kind, columns.time,
                  columns.weekday, columns.monthday)
        .execute();
    // Must be read on the same connection before any other insert, since it reports the latest
    // one.
    return db.last_insert_rowid();
  });
}

// An unknown id is an error here, while the lookups by slug or name return an empty optional for
// no match.
Result<Account> Index::account(std::int64_t id) const {
  return guarded([&] {
    auto statement = connection().prepare(fmt::format("SELECT {} FROM accounts WHERE id = ?1", kAccountColumns));
    statement.bind_all(id);
    if (!statement.step()) sql::fail(IndexError::not_found("account"));
    return account_row(statement);
  });
}

Result<std::vector<Account>> Index::accounts() const {
  return guarded([&] {
    auto statement = connection().prepare(fmt::format("SELECT {} FROM accounts ORDER BY id", kAccountColumns));
    std::vector<Account> out;
    while (statement.step()) out.push_back(account_row(statement));
    return out;
  });
}

// The return type is spelled out on the lambda because its two returns, nullopt and an integer,
// would not deduce to one type. The other optional lookups do the same.
Result<std::optional<std::int64_t>> Index::account_by_slug(std::string_view slug) const {
  return guarded([&]() -> std::optional<std::int64_t> {
    auto statement = connection().prepare("SELECT id FROM accounts WHERE slug = ?1");
    statement.bind_all(slug);
    if (!statement.step()) return std::nullopt;
    return statement.int64(0);
  });
}

// Adds a folder, or refreshes the one with the same account and remote name, which keeps its id
// and slug. On a refresh special_use is overwritten, even with NULL, but `included` is ignored, so
// a choice made through set_folder_included survives. The delimiter changes only when one is
// given: a stored "/" stays when the argument is absent.
Result<std::int64_t> Index::upsert_folder(std::int64_t account_id, std::string_view remote_name,
                                          const std::optional<std::string>& special_use, bool included,
                                          const std::optional<std::string>& delimiter) {
  return guarded([&] {
    auto statement = connection().prepare(
        "INSERT INTO folders (account_id, remote_name, special_use, included, delimiter) VALUES (?1, ?2, ?3, ?4, ?5) "
        "ON CONFLICT (account_id, remote_name) DO UPDATE SET special_use = excluded.special_use, "
        "delimiter = coalesce(excluded.delimiter, folders.delimiter) RETURNING id");
    statement.bind_all(account_id, remote_name, special_use, included, delimiter);
    // RETURNING yields a row for the insert and for the update alike, so having none means the
    // statement failed.
    if (!statement.step()) connection().fail_last("folder upsert returned no id");
    // Copied out first, because finishing the statement below moves it off this row.
    std::int64_t id = statement.int64(0);
    statement.execute();  // finish the statement so the write completes
    return id;
  });
}

Result<Folder> Index::folder(std::int64_t id) const {
  return guarded([&] {
    auto statement = connection().prepare(fmt::format("SELECT {} FROM folders WHERE id = ?1", kFolderColumns));
    statement.bind_all(id);
    if (!statement.step()) sql::fail(IndexError::not_found("folder"));
    return folder_row(statement);
  });
}

// An account without folders, or an unknown account id, gives an empty list and no error.
Result<std::vector<Folder>> Index::folders(std::int64_t account_id) const {
  return guarded([&] {
    auto statement =
        connection().prepare(fmt::format("SELECT {} FROM folders WHERE account_id = ?1 ORDER BY id", kFolderColumns));
    statement.bind_all(account_id);
    std::vector<Folder> out;
    while (statement.step()) out.push_back(folder_row(statement));
    return out;
  });
}

Result<std::optional<std::int64_t>> Index::folder_by_name(std::int64_t account_id, std::string_view remote_name) const {
  return guarded([&]() -> std::optional<std::int64_t> {
    auto statement = connection().prepare("SELECT id FROM folders WHERE account_id = ?1 AND remote_name = ?2");
    statement.bind_all(account_id, remote_name);
    if (!statement.step()) return std::nullopt;
    return statement.int64(0);
  });
}

// The slug is matched within one account, so folders of different accounts can share one;
// account_by_slug searches all accounts.
Result<std::optional<std::int64_t>> Index::folder_by_slug(std::int64_t account_id, std::string_view slug) const {
  return guarded([&]() -> std::optional<std::int64_t> {
    auto statement = connection().prepare("SELECT id FROM folders WHERE account_id = ?1 AND slug = ?2");
    statement.bind_all(account_id, slug);
    if (!statement.step()) return std::nullopt;
    return statement.int64(0);
  });
}

Result<void> Index::set_folder_slug(std::int64_t folder_id, std::string_view slug) {
  return guarded([&] { update_by_id(connection(), "folder", "UPDATE folders SET slug = ?2 WHERE id = ?1", folder_id, slug); });
}

Result<void> Index::set_folder_included(std::int64_t folder_id, bool included) {
  return guarded(
      [&] { update_by_id(connection(), "folder", "UPDATE folders SET included = ?2 WHERE id = ?1", folder_id, included); });
}

// UIDs and mod-sequences only have meaning under one UIDVALIDITY, so all three columns change in a
// single statement. If last_uid stayed at 500 after a change of validity, new messages numbered 1
// to 500 would look already seen. The reset happens even when the value passed equals the stored
// one.
Result<void> Index::reset_folder_uidvalidity(std::int64_t folder_id, std::uint32_t uidvalidity) {
  return guarded([&] {
    update_by_id(connection(), "folder",
                 "UPDATE folders SET uidvalidity = ?2, last_uid = 0, highest_modseq = NULL WHERE id = ?1", folder_id,
                 uidvalidity);
  });
}

Result<void> Index::set_account_label(std::int64_t account_id, std::string_view label) {
  return guarded(
      [&] { update_by_id(connection(), "account", "UPDATE accounts SET label = ?2 WHERE id = ?1", account_id, label); });
}

Result<void> Index::set_account_slug(std::int64_t account_id, std::string_view slug) {
  return guarded(
      [&] { update_by_id(connection(), "account", "UPDATE accounts SET slug = ?2 WHERE id = ?1", account_id, slug); });
}

// Touches only the enabled flag; a stopped_at set by stop_account stays.
Result<void> Index::set_account_enabled(std::int64_t account_id, bool enabled) {
  return guarded([&] {
    update_by_id(connection(), "account", "UPDATE accounts SET enabled = ?2 WHERE id = ?1", account_id, enabled);
  });
}

Result<void> Index::set_account_personal_prefix(std::int64_t account_id, std::string_view prefix) {
  return guarded([&] {
    update_by_id(connection(), "account", "UPDATE accounts SET personal_prefix = ?2 WHERE id = ?1", account_id,
                 prefix);
  });
}

// Parts the new kind does not use are overwritten with NULL, so nothing of the old schedule
// lingers, except the minutes. Going from an interval of 30 to a daily schedule sets the time,
// clears weekday and monthday, and keeps 30 in schedule_minutes.
Result<void> Index::set_account_schedule(std::int64_t account_id, const schedule::Schedule& schedule) {
  return guarded([&] {
    auto columns = checked_columns(schedule);
    update_by_id(connection(), "account",
                 "UPDATE accounts SET schedule_kind = ?2, schedule_time = ?3, schedule_weekday = ?4, "
                 "schedule_monthday = ?5, schedule_minutes = COALESCE(?6, schedule_minutes) WHERE id = ?1",
                 account_id, columns.kind, columns.time, columns.weekday, columns.monthday, columns.minutes);
  });
}

Result<void> Index::set_account_security(std::int64_t account_id, std::string_view security) {
  return guarded([&] {
    update_by_id(connection(), "account", "UPDATE accounts SET security = ?2 WHERE id = ?1", account_id, security);
  });
}

// Can be repeated: coalesce keeps the first stop time, so a second call does not move it.
Result<void> Index::stop_account(std::int64_t account_id, Time now) {
  return guarded([&] {
    update_by_id(connection(), "account",
                 "UPDATE accounts SET enabled = 0, stopped_at = coalesce(stopped_at, ?2) WHERE id = ?1", account_id,
                 format_time(now));
  });
}

// Looks the account up first, because the deletes below succeed on zero rows and an unknown id
// would otherwise be reported as removed. These first calls return a Result themselves, so their
// errors are passed on by hand, outside guarded.
Result<AccountRemoval> Index::remove_account(std::int64_t account_id, Time now) {
  auto found = account(account_id);
  if (!found) return std::unexpected(std::move(found.error()));
  auto count = message_count(account_id);
  if (!count) return std::unexpected(std::move(count.error()));
  // With 3 stored messages the account is only disabled and the answer is Stopped with 3; no row
  // is deleted. The deletion below is reached only with a count of 0.
  if (*count > 0) {
    if (auto stopped = stop_account(account_id, now); !stopped) return std::unexpected(std::move(stopped.error()));
    return AccountRemoval{AccountRemoval::Outcome::Stopped, *count};
  }
  return guarded([&] {
    auto& db = connection();
    // Every delete below takes effect together at commit; an error on the way undoes them all.
    sql::Transaction transaction(db);
    // A table name cannot be a bound parameter, so it is formatted into the SQL. Pass only
    // literals, as the calls below do.
    auto by_account = [&](const char* table) {
      db.prepare(fmt::format("DELETE FROM {} WHERE account_id = ?1", table)).bind_all(account_id).execute();
    };
    // Finds its rows through the account's folders, so it must run before those are deleted;
    // afterwards the subselect would be empty and the rows would stay.
    auto by_folder = [&](const char* table) {
      db.prepare(fmt::format("DELETE FROM {} WHERE folder_id IN (SELECT id FROM folders WHERE account_id = ?1)", table))
          .bind_all(account_id)
          .execute();
    };
    by_account("progress");
    by_account("errors");
    by_account("purged");
    by_account("restored");
    by_account("account_sinks");
    // Has to come before the runs are deleted, as rows that refer to a run would block that.
    detail::delete_run_children(db, account_id, 0);
    by_account("runs");
    by_folder("pending_vanish");
    by_folder("message_locations");
    by_account("folders");
    db.prepare("DELETE FROM accounts WHERE id = ?1").bind_all(account_id).execute();
    // These keys carry the account id inside their text, where no foreign key can reach, so they
    // are removed by name: for account 12, "metadata_backfill_after:12" and
    // "attachment_backfill_after:12".
    db.prepare("DELETE FROM schema_meta WHERE key IN (?1, ?2)")
        .bind_all(fmt::format("metadata_backfill_after:{}", account_id),
                  fmt::format("attachment_backfill_after:{}", account_id))
        .execute();
    // The id ends in ":" inside the pattern, so account 1 never matches the
    // keys of account 12; "%" and "_" cannot occur in a decimal id.
    db.prepare("DELETE FROM schema_meta WHERE key LIKE ?1")
        .bind_all(fmt::format("import:{}:%", account_id))
        .execute();
    transaction.commit();
    return AccountRemoval{AccountRemoval::Outcome::Removed, 0};
  });
}

// Deletes only what the index knows about the destination; nothing at the destination itself is
// touched. An unknown id shows up only at the last delete, since the earlier ones may rightly
// match no rows.
Result<void> Index::remove_sink(std::int64_t sink_id) {
  return guarded([&] {
    auto& db = connection();
    sql::Transaction transaction(db);
    db.prepare("DELETE FROM remote_objects WHERE sink_id = ?1").bind_all(sink_id).execute();
    db.prepare("DELETE FROM account_sinks WHERE sink_id = ?1").bind_all(sink_id).execute();
    db.prepare("DELETE FROM schema_meta WHERE key = ?1").bind_all(fmt::format("index_copy:{}", sink_id)).execute();
    // Dropping the transaction unfinished rolls everything back.
    if (db.prepare("DELETE FROM sinks WHERE id = ?1").bind_all(sink_id).execute() == 0) {
      sql::fail(IndexError::not_found("sink"));
    }
    transaction.commit();
  });
}

Result<std::optional<StoredMessage>> Index::stored_message(std::int64_t message_id) const {
  return guarded([&]() -> std::optional<StoredMessage> {
    // account_id follows the shared columns, so a change to kStoredColumns moves its position too.
    auto statement = connection().prepare(
        fmt::format("SELECT {}, account_id FROM messages WHERE id = ?1", detail::kStoredColumns));
    statement.bind_all(message_id);
    if (!statement.step()) return std::nullopt;
    return detail::stored_row(statement);
  });
}

// The latest run is the one with the highest id, whatever its start time or status, so it can be
// one still running. Empty when the account never had a run of this kind.
Result<std::optional<LastRun>> Index::last_run(std::int64_t account_id, RunKind kind) const {
  return guarded([&]() -> std::optional<LastRun> {
    auto statement = connection().prepare(
        "SELECT id, status, started_at, finished_at, new_messages, bytes_down FROM runs "
        "WHERE account_id = ?1 AND kind = ?2 ORDER BY id DESC LIMIT 1");
    statement.bind_all(account_id, word(kind));
    if (!statement.step()) return std::nullopt;
    LastRun run;
    run.id = statement.int64(0);
    run.status = statement.text(1);
    run.started_at = statement.text(2);
    run.finished_at = statement.optional_text(3);
    run.new_messages = statement.get<std::uint64_t>(4);
    run.bytes_down = statement.get<std::uint64_t>(5);
    return run;
  });
}

// Slugs of accounts whose deletion has begun while their row still exists. Accounts without a slug
// are filtered out in the SQL, as each value is read as plain text.
Result<std::set<std::string>> Index::deleting_slugs() const {
  return guarded([&] {
    auto statement = connection().prepare(
        "SELECT slug FROM accounts WHERE delete_started_at IS NOT NULL AND slug IS NOT NULL");
    std::set<std::string> out;
    while (statement.step()) out.insert(statement.text(0));
    return out;
  });
}

}  // namespace tolm::index
