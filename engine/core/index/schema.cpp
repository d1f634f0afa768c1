// Schema of the index database. Every later column is added with ALTER
// TABLE … ADD COLUMN, so its position is the same in a migrated file and in
// a fresh one. Readers in the shared library rely on these names.
#include "core/index/schema.h"

#include "core/error/log.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string>

namespace tolm::index {

namespace {

constexpr std::string_view kStep1 = R"sql(
CREATE TABLE accounts (
  id INTEGER PRIMARY KEY,
  label TEXT NOT NULL,
  provider TEXT NOT NULL,
  auth_kind TEXT NOT NULL,
  host TEXT,
  port INTEGER,
  username TEXT NOT NULL,
  keyring_ref TEXT NOT NULL,
  schedule_minutes INTEGER NOT NULL DEFAULT 360 CHECK (schedule_minutes >= 60),
  enabled INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL
);
CREATE TABLE folders (
  id INTEGER PRIMARY KEY,
  account_id INTEGER NOT NULL REFERENCES accounts(id),
  remote_name TEXT NOT NULL,
  special_use TEXT,
  uidvalidity INTEGER,
  last_uid INTEGER NOT NULL DEFAULT 0,
  highest_modseq INTEGER,
  included INTEGER NOT NULL DEFAULT 1,
  UNIQUE (account_id, remote_name)
);
CREATE TABLE messages (
  id INTEGER PRIMARY KEY,
  account_id INTEGER NOT NULL REFERENCES accounts(id),
  sha256 BLOB NOT NULL CHECK (length(sha256) = 32),
  message_id TEXT,
  internal_date TEXT NOT NULL,
  size INTEGER NOT NULL,
  mbox_path TEXT NOT NULL,
  mbox_offset INTEGER NOT NULL,
  mbox_length INTEGER NOT NULL,
  subject TEXT,
  from_addr TEXT,
  to_addrs TEXT,
  has_attachments INTEGER,
  deleted_on_server_at TEXT,
  UNIQUE (account_id, sha256)
);
CREATE INDEX messages_by_date ON messages(account_id, internal_date);
CREATE INDEX messages_by_message_id ON messages(message_id) WHERE message_id IS NOT NULL;
CREATE TABLE message_locations (
  message_id INTEGER NOT NULL REFERENCES messages(id),
  folder_id INTEGER NOT NULL REFERENCES folders(id),
  uidvalidity INTEGER NOT NULL,
  uid INTEGER NOT NULL,
  flags TEXT NOT NULL DEFAULT '',
  gmail_labels TEXT,
  gone_at TEXT,
  PRIMARY KEY (folder_id, uidvalidity, uid)
);
CREATE INDEX locations_by_message ON message_locations(message_id);
CREATE TABLE pending_vanish (
  folder_id INTEGER NOT NULL REFERENCES folders(id),
  uidvalidity INTEGER NOT NULL,
  uid INTEGER NOT NULL,
  first_seen_run INTEGER NOT NULL,
  PRIMARY KEY (folder_id, uidvalidity, uid)
);
CREATE VIRTUAL TABLE messages_fts USING fts5(
  subject, from_addr, to_addrs, body_text,
  content = '', contentless_delete = 1, tokenize = 'unicode61 remove_diacritics 2'
);
CREATE TABLE sinks (
  id INTEGER PRIMARY KEY,
  kind TEXT NOT NULL,
  label TEXT NOT NULL,
  config_json TEXT NOT NULL,
  keyring_ref TEXT,
  encrypt INTEGER NOT NULL DEFAULT 0,
  enabled INTEGER NOT NULL DEFAULT 1
);
CREATE TABLE remote_objects (
  sink_id INTEGER NOT NULL REFERENCES sinks(id),
  key TEXT NOT NULL,
  local_path TEXT NOT NULL,
  sha256 BLOB NOT NULL CHECK (length(sha256) = 32),
  size INTEGER NOT NULL,
  version_id TEXT,
  uploaded_at TEXT NOT NULL,
  PRIMARY KEY (sink_id, key, sha256)
);
CREATE TABLE runs (
  id INTEGER PRIMARY KEY,
  account_id INTEGER NOT NULL REFERENCES accounts(id),
  kind TEXT NOT NULL DEFAULT 'backup',
  status TEXT NOT NULL,
  started_at TEXT NOT NULL,
  finished_at TEXT,
  new_messages INTEGER NOT NULL DEFAULT 0,
  bytes_down INTEGER NOT NULL DEFAULT 0,
  bytes_up INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE errors (
  id INTEGER PRIMARY KEY,
  run_id INTEGER REFERENCES runs(id),
  account_id INTEGER NOT NULL REFERENCES accounts(id),
  folder_id INTEGER REFERENCES folders(id),
  uidvalidity INTEGER,
  uid INTEGER,
  kind TEXT NOT NULL,
  detail TEXT NOT NULL,
  attempts INTEGER NOT NULL DEFAULT 1,
  quarantined INTEGER NOT NULL DEFAULT 0,
  first_at TEXT NOT NULL,
  last_at TEXT NOT NULL
);
CREATE UNIQUE INDEX errors_by_target
  ON errors(account_id, ifnull(folder_id, 0), ifnull(uidvalidity, 0), ifnull(uid, 0), kind);
CREATE TABLE progress (
  account_id INTEGER PRIMARY KEY REFERENCES accounts(id),
  run_id INTEGER NOT NULL REFERENCES runs(id),
  phase TEXT NOT NULL,
  done INTEGER NOT NULL DEFAULT 0,
  total INTEGER,
  updated_at TEXT NOT NULL
);
CREATE TABLE purged (
  account_id INTEGER NOT NULL REFERENCES accounts(id),
  sha256 BLOB NOT NULL,
  mbox_path TEXT NOT NULL,
  purged_at TEXT NOT NULL,
  run_id INTEGER NOT NULL REFERENCES runs(id),
  reason TEXT NOT NULL
);
CREATE TABLE schema_meta (
  key TEXT PRIMARY KEY,
  value TEXT
);
)sql";

constexpr std::string_view kStep2 = R"sql(
ALTER TABLE accounts ADD COLUMN slug TEXT;
CREATE UNIQUE INDEX accounts_by_slug ON accounts(slug) WHERE slug IS NOT NULL;
ALTER TABLE folders ADD COLUMN slug TEXT;
CREATE UNIQUE INDEX folders_by_slug ON folders(account_id, slug) WHERE slug IS NOT NULL;
ALTER TABLE folders ADD COLUMN flags_full_at TEXT;
)sql";

constexpr std::string_view kStep3 = R"sql(
ALTER TABLE accounts ADD COLUMN security TEXT NOT NULL DEFAULT 'tls';
)sql";

constexpr std::string_view kStep4 = R"sql(
CREATE TABLE restored (
  account_id INTEGER NOT NULL REFERENCES accounts(id),
  dest_folder TEXT NOT NULL,
  dest_uidvalidity INTEGER NOT NULL,
  message_id INTEGER NOT NULL REFERENCES messages(id),
  run_id INTEGER NOT NULL REFERENCES runs(id),
  restored_at TEXT NOT NULL,
  PRIMARY KEY (account_id, dest_folder, dest_uidvalidity, message_id)
);
)sql";

constexpr std::string_view kStep5 = R"sql(
ALTER TABLE accounts ADD COLUMN schedule_kind TEXT NOT NULL DEFAULT 'interval'
  CHECK (schedule_kind IN ('manual', 'interval', 'daily', 'weekly', 'monthly'));
ALTER TABLE accounts ADD COLUMN schedule_time INTEGER CHECK (schedule_time BETWEEN 0 AND 1439);
ALTER TABLE accounts ADD COLUMN schedule_weekday INTEGER CHECK (schedule_weekday BETWEEN 1 AND 7);
ALTER TABLE accounts ADD COLUMN schedule_monthday INTEGER CHECK (schedule_monthday BETWEEN 1 AND 31);
)sql";

constexpr std::string_view kStep6 = R"sql(
ALTER TABLE accounts ADD COLUMN stopped_at TEXT;
ALTER TABLE accounts ADD COLUMN delete_started_at TEXT;
)sql";

constexpr std::string_view kStep7 = R"sql(
ALTER TABLE restored ADD COLUMN dest_uid INTEGER;
)sql";

constexpr std::string_view kStep8 = R"sql(
CREATE TABLE crypto_keys (
  id INTEGER PRIMARY KEY,
  role TEXT NOT NULL CHECK (role IN ('device', 'recovery')),
  recipient TEXT NOT NULL UNIQUE,
  keyring_ref TEXT,
  created_at TEXT NOT NULL,
  confirmed_at TEXT,
  retired_at TEXT,
  CHECK ((role = 'device') = (keyring_ref IS NOT NULL))
);
CREATE UNIQUE INDEX crypto_keys_current ON crypto_keys(role) WHERE retired_at IS NULL;
ALTER TABLE sinks ADD COLUMN recipients_json TEXT;
ALTER TABLE remote_objects ADD COLUMN stored_sha256 BLOB
  CHECK (stored_sha256 IS NULL OR length(stored_sha256) = 32);
ALTER TABLE remote_objects ADD COLUMN stored_size INTEGER;
ALTER TABLE remote_objects ADD COLUMN enc_fp TEXT;
)sql";

// Before routing existed every destination received every account, so the
// upgrade routes each live account to each destination to keep that.
constexpr std::string_view kStep9 = R"sql(
CREATE TABLE account_sinks (
  account_id INTEGER NOT NULL REFERENCES accounts(id),
  sink_id INTEGER NOT NULL REFERENCES sinks(id),
  added_at TEXT NOT NULL,
  PRIMARY KEY (account_id, sink_id)
);
CREATE INDEX account_sinks_by_sink ON account_sinks(sink_id);
INSERT INTO account_sinks (account_id, sink_id, added_at)
  SELECT a.id, s.id, strftime('%Y-%m-%dT%H:%M:%SZ', 'now')
  FROM accounts a CROSS JOIN sinks s
  WHERE a.delete_started_at IS NULL;
CREATE TABLE run_sinks (
  run_id INTEGER NOT NULL REFERENCES runs(id),
  sink_id INTEGER NOT NULL,
  sink_label TEXT NOT NULL,
  sink_kind TEXT NOT NULL,
  status TEXT NOT NULL
    CHECK (status IN ('pending', 'uploading', 'ok', 'partial', 'failed', 'stopped', 'skipped')),
  files_total INTEGER NOT NULL DEFAULT 0,
  files_done INTEGER NOT NULL DEFAULT 0,
  files_unchanged INTEGER NOT NULL DEFAULT 0,
  files_failed INTEGER NOT NULL DEFAULT 0,
  bytes_total INTEGER NOT NULL DEFAULT 0,
  bytes_done INTEGER NOT NULL DEFAULT 0,
  error TEXT,
  started_at TEXT,
  finished_at TEXT,
  updated_at TEXT NOT NULL,
  PRIMARY KEY (run_id, sink_id)
);
CREATE INDEX run_sinks_live ON run_sinks(sink_id) WHERE status IN ('pending', 'uploading');
CREATE TABLE run_restores (
  run_id INTEGER PRIMARY KEY REFERENCES runs(id),
  source_kind TEXT NOT NULL CHECK (source_kind IN ('local', 'sink')),
  source_sink_id INTEGER,
  source_sink_label TEXT,
  source_account_id INTEGER NOT NULL,
  dest_account_id INTEGER,
  dest_account_label TEXT,
  to_folder TEXT NOT NULL,
  layout TEXT NOT NULL,
  selection TEXT NOT NULL,
  scope TEXT NOT NULL,
  CHECK ((source_kind = 'sink') = (source_sink_id IS NOT NULL))
);
CREATE INDEX run_restores_by_dest ON run_restores(dest_account_id);
)sql";

constexpr std::string_view kStep10 = R"sql(
ALTER TABLE messages ADD COLUMN attachment_kinds INTEGER;
CREATE VIRTUAL TABLE attachment_names_fts USING fts5(
  names,
  content = '', contentless_delete = 1, tokenize = 'unicode61 remove_diacritics 2'
);
CREATE INDEX messages_kinds_pending ON messages(account_id, id)
  WHERE has_attachments = 1 AND attachment_kinds IS NULL;
)sql";

constexpr std::string_view kStep11 = R"sql(
CREATE INDEX messages_by_mbox ON messages(mbox_path, mbox_offset, mbox_length);
)sql";

constexpr std::string_view kStep12 = R"sql(
CREATE TABLE mbox_hashes (
  path TEXT PRIMARY KEY,
  size INTEGER NOT NULL,
  mtime_ns INTEGER NOT NULL,
  sha256 BLOB NOT NULL CHECK (length(sha256) = 32),
  hashed_at TEXT NOT NULL
);
)sql";

// Per-account message totals, so that status reads need not scan every
// message row. The triggers keep them in the transaction of each write to
// `messages`, whichever code makes it; the step fills them from the rows
// already there.
constexpr std::string_view kStep13 = R"sql(
CREATE TABLE message_totals (
  account_id INTEGER PRIMARY KEY,
  messages INTEGER NOT NULL DEFAULT 0,
  bytes INTEGER NOT NULL DEFAULT 0,
  deleted_on_server INTEGER NOT NULL DEFAULT 0
);
INSERT INTO message_totals (account_id, messages, bytes, deleted_on_server)
  SELECT account_id, count(*), coalesce(sum(size), 0), count(deleted_on_server_at)
  FROM messages GROUP BY account_id;
CREATE TRIGGER message_totals_insert AFTER INSERT ON messages BEGIN
  INSERT INTO message_totals (account_id, messages, bytes, deleted_on_server)
    VALUES (new.account_id, 1, new.size, new.deleted_on_server_at IS NOT NULL)
    ON CONFLICT (account_id) DO UPDATE SET messages = messages + 1, bytes = bytes + excluded.bytes,
      deleted_on_server = deleted_on_server + excluded.deleted_on_server;
END;
CREATE TRIGGER message_totals_delete AFTER DELETE ON messages BEGIN
  UPDATE message_totals SET messages = messages - 1, bytes = bytes - old.size,
    deleted_on_server = deleted_on_server - (old.deleted_on_server_at IS NOT NULL)
  WHERE account_id = old.account_id;
END;
CREATE TRIGGER message_totals_update AFTER UPDATE OF account_id, size, deleted_on_server_at ON messages
  WHEN old.account_id IS NOT new.account_id OR old.size IS NOT new.size
    OR (old.deleted_on_server_at IS NULL) <> (new.deleted_on_server_at IS NULL)
BEGIN
  UPDATE message_totals SET messages = messages - 1, bytes = bytes - old.size,
    deleted_on_server = deleted_on_server - (old.deleted_on_server_at IS NOT NULL)
  WHERE account_id = old.account_id;
  INSERT INTO message_totals (account_id, messages, bytes, deleted_on_server)
    VALUES (new.account_id, 1, new.size, new.deleted_on_server_at IS NOT NULL)
    ON CONFLICT (account_id) DO UPDATE SET messages = messages + 1, bytes = bytes + excluded.bytes,
      deleted_on_server = deleted_on_server + excluded.deleted_on_server;
END;
CREATE TRIGGER message_totals_account_removed AFTER DELETE ON accounts BEGIN
  DELETE FROM message_totals WHERE account_id = old.id;
END;
)sql";

// Indexes for the readers of large indexes. Date order across accounts
// walks messages_by_time instead of sorting every message; the years of an
// account and the folder–message pairs of its folders are read from an index
// alone, without visiting the message rows.
constexpr std::string_view kStep14 = R"sql(
CREATE INDEX messages_by_time ON messages(internal_date, id);
DROP INDEX messages_by_date;
CREATE INDEX messages_by_date ON messages(account_id, internal_date, size);
CREATE INDEX locations_by_folder ON message_locations(folder_id, message_id);
)sql";

// Per-folder and per-year message totals, for an account's statistics
// without a pass over its messages. A folder counts each message once
// however many locations it has there, gone ones included; a year is the
// number in the first four characters of the stored internal date. Like the
// account totals, triggers keep them in the transaction of each write. The
// folder triggers fire on the locations: foreign keys (on in every
// connection) make a location come after its message and go before it, so
// the message's size is there to add or take away; without the message the
// pair counts nowhere, as in a count joined to the messages.
constexpr std::string_view kStep15 = R"sql(
CREATE TABLE folder_totals (
  folder_id INTEGER PRIMARY KEY,
  messages INTEGER NOT NULL DEFAULT 0,
  bytes INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE year_totals (
  account_id INTEGER NOT NULL,
  year INTEGER NOT NULL,
  messages INTEGER NOT NULL DEFAULT 0,
  bytes INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (account_id, year)
) WITHOUT ROWID;
INSERT INTO folder_totals (folder_id, messages, bytes)
  SELECT l.folder_id, count(*), sum(m.size)
  FROM (SELECT DISTINCT folder_id, message_id FROM message_locations) l JOIN messages m ON m.id = l.message_id
  GROUP BY l.folder_id;
INSERT INTO year_totals (account_id, year, messages, bytes)
  SELECT account_id, CAST(substr(internal_date, 1, 4) AS INTEGER) AS y, count(*), sum(size)
  FROM messages GROUP BY account_id, y;
CREATE TRIGGER year_totals_insert AFTER INSERT ON messages BEGIN
  INSERT INTO year_totals (account_id, year, messages, bytes)
    VALUES (new.account_id, CAST(substr(new.internal_date, 1, 4) AS INTEGER), 1, new.size)
    ON CONFLICT (account_id, year) DO UPDATE SET messages = messages + 1, bytes = bytes + excluded.bytes;
END;
CREATE TRIGGER year_totals_delete AFTER DELETE ON messages BEGIN
  UPDATE year_totals SET messages = messages - 1, bytes = bytes - old.size
  WHERE account_id = old.account_id AND year = CAST(substr(old.internal_date, 1, 4) AS INTEGER);
END;
CREATE TRIGGER year_totals_update AFTER UPDATE OF account_id, internal_date, size ON messages
  WHEN old.account_id IS NOT new.account_id OR old.size IS NOT new.size
    OR CAST(substr(old.internal_date, 1, 4) AS INTEGER) IS NOT CAST(substr(new.internal_date, 1, 4) AS INTEGER)
BEGIN
  UPDATE year_totals SET messages = messages - 1, bytes = bytes - old.size
  WHERE account_id = old.account_id AND year = CAST(substr(old.internal_date, 1, 4) AS INTEGER);
  INSERT INTO year_totals (account_id, year, messages, bytes)
    VALUES (new.account_id, CAST(substr(new.internal_date, 1, 4) AS INTEGER), 1, new.size)
    ON CONFLICT (account_id, year) DO UPDATE SET messages = messages + 1, bytes = bytes + excluded.bytes;
END;
CREATE TRIGGER year_totals_account_removed AFTER DELETE ON accounts BEGIN
  DELETE FROM year_totals WHERE account_id = old.id;
END;
CREATE TRIGGER folder_totals_location_insert AFTER INSERT ON message_locations
  WHEN NOT EXISTS (SELECT 1 FROM message_locations WHERE folder_id = new.folder_id
                   AND message_id = new.message_id AND rowid <> new.rowid)
BEGIN
  INSERT INTO folder_totals (folder_id, messages, bytes)
    SELECT new.folder_id, 1, size FROM messages WHERE id = new.message_id
    ON CONFLICT (folder_id) DO UPDATE SET messages = messages + 1, bytes = bytes + excluded.bytes;
END;
CREATE TRIGGER folder_totals_location_delete AFTER DELETE ON message_locations
  WHEN NOT EXISTS (SELECT 1 FROM message_locations WHERE folder_id = old.folder_id AND message_id = old.message_id)
BEGIN
  UPDATE folder_totals SET messages = messages - 1,
    bytes = bytes - (SELECT size FROM messages WHERE id = old.message_id)
  WHERE folder_id = old.folder_id AND EXISTS (SELECT 1 FROM messages WHERE id = old.message_id);
END;
CREATE TRIGGER folder_totals_location_update AFTER UPDATE OF folder_id, message_id ON message_locations
  WHEN old.folder_id IS NOT new.folder_id OR old.message_id IS NOT new.message_id
BEGIN
  UPDATE folder_totals SET messages = messages - 1,
    bytes = bytes - (SELECT size FROM messages WHERE id = old.message_id)
  WHERE folder_id = old.folder_id AND EXISTS (SELECT 1 FROM messages WHERE id = old.message_id)
    AND NOT EXISTS (SELECT 1 FROM message_locations WHERE folder_id = old.folder_id AND message_id = old.message_id);
  INSERT INTO folder_totals (folder_id, messages, bytes)
    SELECT new.folder_id, 1, size FROM messages WHERE id = new.message_id
      AND NOT EXISTS (SELECT 1 FROM message_locations WHERE folder_id = new.folder_id
                      AND message_id = new.message_id AND rowid <> new.rowid)
    ON CONFLICT (folder_id) DO UPDATE SET messages = messages + 1, bytes = bytes + excluded.bytes;
END;
CREATE TRIGGER folder_totals_message_size AFTER UPDATE OF size ON messages WHEN old.size IS NOT new.size BEGIN
  UPDATE folder_totals SET bytes = bytes - old.size + new.size
  WHERE folder_id IN (SELECT folder_id FROM message_locations WHERE message_id = new.id);
END;
CREATE TRIGGER folder_totals_folder_removed AFTER DELETE ON folders BEGIN
  DELETE FROM folder_totals WHERE folder_id = old.id;
END;
)sql";

// The metadata backfill looks for the account's messages still without
// their extracted metadata on every run; with this index it reads only
// those, in id order, instead of every message of the account.
constexpr std::string_view kStep16 = R"sql(
CREATE INDEX messages_metadata_pending ON messages(account_id, id) WHERE has_attachments IS NULL;
)sql";

// How the server named each folder's levels, and where its own folders
// live, so that a restore can rebuild the names on a server that names them
// otherwise. Both stay NULL until a backup lists the folders again: a folder's
// hierarchy delimiter as listed ("" when the server names none), and the
// account's personal namespace prefix ("" when there is none).
constexpr std::string_view kStep17 = R"sql(
ALTER TABLE folders ADD COLUMN delimiter TEXT;
ALTER TABLE accounts ADD COLUMN personal_prefix TEXT;
)sql";

constexpr std::array<std::string_view, kSchemaVersion> kSteps = {
    kStep1,  kStep2,  kStep3,  kStep4,  kStep5,  kStep6,  kStep7,  kStep8,  kStep9,
    kStep10, kStep11, kStep12, kStep13, kStep14, kStep15, kStep16, kStep17,
};

template <class F>
std::expected<void, IndexError> guarded(F&& body) {
  try {
    body();
    return {};
  } catch (sql::Failure& failure) {
    return std::unexpected(std::move(failure.error));
  }
}

// The integer value of a PRAGMA that reads a setting.
std::int64_t read_pragma(sql::Connection& connection, std::string_view name) {
  const std::string query = fmt::format("PRAGMA {}", name);
  auto statement = connection.prepare(query);
  if (!statement.step()) connection.fail_last(query + " returned no row");
  return statement.int64(0);
}

// Lowers a connection's synchronous setting to NORMAL for the steps before
// the last and puts the caller's setting back for the last one, or on the
// way out when a step fails.
class SyncedLastStep {
 public:
  SyncedLastStep(sql::Connection& connection, bool lower) : connection_(connection) {
    if (!lower) return;
    setting_ = read_pragma(connection_, "synchronous");
    if (setting_ <= kNormal) return;
    set(kNormal);
    lowered_ = true;
  }
  ~SyncedLastStep() {
    // On the way out of a failed step: that step's failure is the one told.
    try {
      restore();
    } catch (...) {
    }
  }
  SyncedLastStep(const SyncedLastStep&) = delete;
  SyncedLastStep& operator=(const SyncedLastStep&) = delete;

  void restore() {
    if (!lowered_) return;
    set(setting_);
    lowered_ = false;
  }

 private:
  static constexpr std::int64_t kNormal = 1;
  void set(std::int64_t value) { connection_.exec(fmt::format("PRAGMA synchronous = {}", value)); }

  sql::Connection& connection_;
  std::int64_t setting_ = 0;
  bool lowered_ = false;
};

std::int64_t read_version(sql::Connection& connection) { return read_pragma(connection, "user_version"); }

}  // namespace

std::string_view migration_script(std::int64_t step) {
  if (step < 1 || step > kSchemaVersion) return {};
  return kSteps[static_cast<std::size_t>(step - 1)];
}

std::expected<void, IndexError> configure(sql::Connection& connection) {
  return guarded([&] {
    connection.set_busy_timeout(10'000);
    connection.exec("PRAGMA foreign_keys = ON");
  });
}

std::expected<std::int64_t, IndexError> schema_version(sql::Connection& connection) {
  try {
    return read_version(connection);
  } catch (sql::Failure& failure) {
    return std::unexpected(std::move(failure.error));
  }
}

std::expected<void, IndexError> migrate(sql::Connection& connection, const MigrationListener& on_migrated) {
  try {
    std::int64_t version = read_version(connection);
    if (version > kSchemaVersion) return std::unexpected(IndexError::schema_too_new(version));
    // A negative version is not one of ours; step 1 then meets whatever the
    // file holds and fails on it rather than being skipped.
    const std::int64_t first = std::max<std::int64_t>(version, 0) + 1;
    // Every step but the last commits without waiting for the disk: the
    // last step's commit syncs the WAL, and with it every step before it. A
    // crash before that leaves the file at an earlier complete step (the WAL
    // is read back up to its last whole commit), which the next open resumes.
    SyncedLastStep synced(connection, first < kSchemaVersion);
    for (std::int64_t step = first; step <= kSchemaVersion; ++step) {
      if (step == kSchemaVersion) synced.restore();
      {
        sql::Transaction transaction(connection);
        connection.exec(std::string(migration_script(step)));
        connection.exec(fmt::format("PRAGMA user_version = {}", step));
        transaction.commit();
      }
      log::event(log::Level::Info, "tolm_core::index", "index schema migrated", {{"version", step}});
      if (on_migrated) on_migrated(step);
    }
    return {};
  } catch (sql::Failure& failure) {
    return std::unexpected(std::move(failure.error));
  }
}

}  // namespace tolm::index
