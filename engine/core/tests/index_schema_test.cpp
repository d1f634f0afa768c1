// Schema migrations: every older file reaches the current version with the
// same shape as a fresh one, newer files are refused untouched, and the
// table checks hold.
#include "core/index/database.h"
#include "core/index/detail/rows.h"
#include "core/index/index.h"
#include "core/index/schema.h"
#include "index_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <iterator>
#include <map>
#include <optional>

namespace tolm::index {
namespace {

using testing::RawDb;
using testing::TempDir;

// Reads in binary mode so the bytes arrive unchanged. A file that cannot be opened gives an empty
// string.
std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Table name → its columns as "name type notnull default pk", in order.
std::map<std::string, std::vector<std::string>> shape(RawDb& db) {
  // table_info returns cid, name, type, notnull, default and pk; the cid is skipped, and the list
  // keeps the column order. Two files are equal only if their columns also stand in the same
  // order. No table is filtered out, so the full-text helper tables are compared as well.
  std::map<std::string, std::vector<std::string>> out;
  for (auto& table : db.rows("SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY name")) {
    std::vector<std::string> columns;
    for (auto& column : db.rows(fmt::format("PRAGMA table_info('{}')", table[0]))) {
      columns.push_back(fmt::format("{} {} {} {} {}", column[1], column[2], column[3], column[4], column[5]));
    }
    out[table[0]] = columns;
  }
  return out;
}

// Indexes that SQLite makes itself for UNIQUE and PRIMARY KEY have no SQL text, so the filter
// leaves only those created by name.
std::vector<std::string> index_names(RawDb& db) {
  std::vector<std::string> out;
  for (auto& row : db.rows("SELECT name FROM sqlite_schema WHERE type = 'index' AND sql IS NOT NULL ORDER BY name")) {
    out.push_back(row[0]);
  }
  return out;
}

std::vector<std::string> trigger_names(RawDb& db) {
  std::vector<std::string> out;
  for (auto& row : db.rows("SELECT name FROM sqlite_schema WHERE type = 'trigger' ORDER BY name")) out.push_back(row[0]);
  return out;
}

// Builds a database at `version` the way an older build left it.
void build_at_version(const std::filesystem::path& file, std::int64_t version) {
  RawDb db(file);
  // Runs steps 1 to version directly, without migrate(). Version 0 runs none and leaves a file
  // without tables. A failed ASSERT ends this helper only, and the calling test goes on.
  for (std::int64_t step = 1; step <= version; ++step) {
    ASSERT_EQ(db.exec(std::string(migration_script(step))), "") << "step " << step;
  }
  // The mark tells a later open where to continue: with 13 here, it starts at step 14.
  ASSERT_EQ(db.exec(fmt::format("PRAGMA user_version = {}", version)), "");
}

TEST(IndexSchema, FreshFileGetsEveryTableIndexTriggerAndMigrationEvent) {
  TempDir dir;
  std::vector<std::int64_t> events;
  auto index = Index::open(dir.path / "index.sqlite", [&](std::int64_t v) { events.push_back(v); });
  ASSERT_TRUE(index) << index.error().message();
  // A new file has no shortcut: it passes through each step from 1 to 17, and the callback hears
  // of each in order.
  EXPECT_EQ(events, (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}));

  RawDb db(dir.path / "index.sqlite");
  // The version is written out here and in other tests of this file, as 17 for the current one and
  // 18 for a newer one. Adding a migration step means changing those literals together with
  // kSchemaVersion and the event list above.
  EXPECT_EQ(db.value("PRAGMA user_version"), "17");
  EXPECT_EQ(db.value("PRAGMA journal_mode"), "wal");
  std::vector<std::string> tables;
  // In LIKE an underscore stands for any one character, so '%fts_%' needs something after "fts".
  // It drops helper tables such as messages_fts_data but keeps messages_fts itself, which ends
  // there.
  for (auto& row : db.rows("SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE '%fts_%' "
                           "AND name NOT LIKE 'sqlite_%' ORDER BY name")) {
    tables.push_back(row[0]);
  }
  // ElementsAre wants exactly these names in this order, so a new table has to be added here at
  // its sorted place. The index and trigger lists below work the same way.
  EXPECT_THAT(tables, ::testing::ElementsAre("account_sinks", "accounts", "attachment_names_fts", "crypto_keys",
                                             "errors", "folder_totals", "folders", "mbox_hashes", "message_locations",
                                             "message_totals", "messages", "messages_fts", "pending_vanish", "progress", "purged", "remote_objects",
                                             "restored", "run_restores", "run_sinks", "runs", "schema_meta", "sinks",
                                             "year_totals"));
  EXPECT_THAT(index_names(db),
              ::testing::ElementsAre("account_sinks_by_sink", "accounts_by_slug", "crypto_keys_current",
                                     "errors_by_target", "folders_by_slug", "locations_by_folder",
                                     "locations_by_message", "messages_by_date", "messages_by_mbox", "messages_by_message_id", "messages_by_time",
                                     "messages_kinds_pending", "messages_metadata_pending", "run_restores_by_dest", "run_sinks_live"));
  EXPECT_THAT(trigger_names(db),
              ::testing::ElementsAre("folder_totals_folder_removed", "folder_totals_location_delete",
                                     "folder_totals_location_insert", "folder_totals_location_update",
                                     "folder_totals_message_size", "message_totals_account_removed",
                                     "message_totals_delete", "message_totals_insert", "message_totals_update",
                                     "year_totals_account_removed", "year_totals_delete", "year_totals_insert",
                                     "year_totals_update"));
  // Both full-text tables are contentless with deletes allowed.
  for (const char* table : {"messages_fts", "attachment_names_fts"}) {
    // These options do not appear among a table's columns, so the stored CREATE statement is
    // searched for them.
    std::string sql = db.value(fmt::format("SELECT sql FROM sqlite_schema WHERE name = '{}'", table));
    EXPECT_THAT(sql, ::testing::HasSubstr("content = ''")) << table;
    EXPECT_THAT(sql, ::testing::HasSubstr("contentless_delete = 1")) << table;
    EXPECT_THAT(sql, ::testing::HasSubstr("remove_diacritics 2")) << table;
  }
}

// The parameter is the version the file is built at before it is opened.
class EveryOlderVersion : public ::testing::TestWithParam<std::int64_t> {};

TEST_P(EveryOlderVersion, MigratesToTheCurrentShapeKeepingRows) {
  const std::int64_t version = GetParam();
  TempDir fresh_dir;
  { auto fresh = Index::open(fresh_dir.path / "index.sqlite"); ASSERT_TRUE(fresh); }
  // A freshly created file is the reference, so the expected shape need not be written out for
  // each step.
  RawDb fresh(fresh_dir.path / "index.sqlite");

  TempDir dir;
  auto file = dir.path / "index.sqlite";
  build_at_version(file, version);
  // A version 0 file has no tables to insert into. The columns used here must already exist after
  // step 1, because the same statement runs for each later version too.
  if (version >= 1) {
    RawDb db(file);
    ASSERT_EQ(db.exec("INSERT INTO accounts (id, label, provider, auth_kind, username, keyring_ref, created_at) "
                      "VALUES (7, 'Work', 'imap', 'password', 'me', 'account-1', '2024-01-01T00:00:00Z');"
                      "INSERT INTO sinks (id, kind, label, config_json) VALUES (3, 'local', 'Disk', '{}');"),
              "");
    // delete_started_at can be used from version 6 on. Account 8 has it set, so it is an account
    // being deleted when routing is filled in.
    if (version >= 6) {
      ASSERT_EQ(db.exec("INSERT INTO accounts (id, label, provider, auth_kind, username, keyring_ref, created_at, "
                        "delete_started_at) VALUES (8, 'Old', 'imap', 'password', 'x', 'account-2', "
                        "'2024-01-01T00:00:00Z', '2024-02-01T00:00:00Z')"),
                "");
    }
  }
  std::vector<std::int64_t> events;
  {
    // The index lives only in this block and is closed before the raw connection below inspects
    // the file.
    auto index = Index::open(file, [&](std::int64_t v) { events.push_back(v); });
    ASSERT_TRUE(index) << index.error().message();
  }
  std::vector<std::int64_t> expected;
  // Only the steps still to run are announced: 16 and 17 for a file at version 15, none for one at
  // 17.
  for (std::int64_t v = version + 1; v <= kSchemaVersion; ++v) expected.push_back(v);
  EXPECT_EQ(events, expected);

  RawDb db(file);
  EXPECT_EQ(db.value("PRAGMA user_version"), "17");
  EXPECT_EQ(shape(db), shape(fresh));
  EXPECT_EQ(index_names(db), index_names(fresh));
  EXPECT_EQ(trigger_names(db), trigger_names(fresh));
  if (version >= 1) {
    // The insert above gave neither security nor schedule_kind, so these values come from the
    // schema's defaults and hold for rows older than the columns.
    EXPECT_EQ(db.value("SELECT label || '/' || security || '/' || schedule_kind FROM accounts WHERE id = 7"),
              "Work/tls/interval");
  }
  // Routing arrived with step 9: a file from before it routes every account
  // not being deleted to every destination; a newer file is left as it was.
  auto routes = db.rows("SELECT account_id, sink_id FROM account_sinks ORDER BY account_id");
  if (version >= 1 && version < 9) {
    // Account 7 is routed to sink 3. In files from versions 6 to 8 account 8 exists too, and it is
    // missing here because it is being deleted.
    EXPECT_EQ(routes, (std::vector<std::vector<std::string>>{{"7", "3"}}));
    // The stamp is set while migrating, so only its form can be checked, not its value.
    EXPECT_THAT(db.value("SELECT added_at FROM account_sinks"),
                ::testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z"));
  } else {
    EXPECT_TRUE(routes.empty());
  }
}

// Range leaves out its end, so the + 1 brings in the current version itself, where opening must
// run no step and change nothing.
INSTANTIATE_TEST_SUITE_P(IndexSchema, EveryOlderVersion, ::testing::Range<std::int64_t>(0, kSchemaVersion + 1),
                         [](const auto& info) { return "version_" + std::to_string(info.param); });

// Sorted by seqno, the column's position in the index. That order decides which lookups and sorts
// an index can serve, so the tests compare it exactly.
std::vector<std::string> index_columns(RawDb& db, const std::string& index) {
  std::vector<std::string> out;
  for (auto& row : db.rows(fmt::format("SELECT name FROM pragma_index_info('{}') ORDER BY seqno", index))) {
    out.push_back(row[0]);
  }
  return out;
}

// Column 3 of each EXPLAIN QUERY PLAN row is the readable description of the step; the others are
// ids. The query is planned but not run.
std::string plan(RawDb& db, const std::string& query) {
  std::string out;
  for (auto& row : db.rows("EXPLAIN QUERY PLAN " + query)) out += row[3] + "\n";
  return out;
}

// A version 13 file with messages gets the reading indexes with the rows
// already in them, and the readers' statements use them.
TEST(IndexSchema, ReadingIndexesArriveOnAFileWithMessages) {
  TempDir dir;
  auto file = dir.path / "index.sqlite";
  build_at_version(file, 13);
  {
    RawDb db(file);
    // Makes 300 messages dated January 1 of 2000 to 2029. As i % 30 repeats, ten messages share
    // each date, so ordering by time needs the id to break ties. Each message also gets one
    // location in folder 4.
    ASSERT_EQ(db.exec("INSERT INTO accounts (id, label, provider, auth_kind, username, keyring_ref, created_at) "
                      "VALUES (1, 'Work', 'imap', 'password', 'me', 'account-1', '2024-01-01T00:00:00Z');"
                      "INSERT INTO folders (id, account_id, remote_name) VALUES (4, 1, 'INBOX');"
                      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
                      "INSERT INTO messages (id, account_id, sha256, internal_date, size, mbox_path, mbox_offset, "
                      "mbox_length) SELECT i, 1, randomblob(32), printf('20%02d-01-01T00:00:00Z', i % 30), i, 'x', "
                      "0, 1 FROM n;"
                      "INSERT INTO message_locations (message_id, folder_id, uidvalidity, uid) "
                      "SELECT id, 4, 1, id FROM messages;"),
              "");
  }
  { auto index = Index::open(file); ASSERT_TRUE(index) << index.error().message(); }

  RawDb db(file);
  EXPECT_EQ(db.value("PRAGMA user_version"), "17");
  EXPECT_EQ(index_columns(db, "messages_by_time"), (std::vector<std::string>{"internal_date", "id"}));
  EXPECT_EQ(index_columns(db, "messages_by_date"),
            (std::vector<std::string>{"account_id", "internal_date", "size"}));
  EXPECT_EQ(index_columns(db, "locations_by_folder"), (std::vector<std::string>{"folder_id", "message_id"}));
  EXPECT_EQ(db.value("PRAGMA integrity_check"), "ok");
  // INDEXED BY makes SQLite use that index or refuse the statement, so a count of 300 shows that
  // the rows from before the migration are in it.
  EXPECT_EQ(db.value("SELECT count(*) FROM messages INDEXED BY messages_by_time WHERE internal_date >= '2000'"),
            "300");
  EXPECT_EQ(db.value("SELECT count(*) FROM message_locations INDEXED BY locations_by_folder WHERE folder_id = 4"),
            "300");

  // Gathers statistics first, so the plans below are chosen with the real table sizes known.
  ASSERT_EQ(db.exec("ANALYZE"), "");
  // A covering index holds all the columns the statement needs, so the table is not read. Ordering
  // by both columns descending is the same index read backwards.
  EXPECT_THAT(plan(db, "SELECT id FROM messages ORDER BY internal_date DESC, id DESC LIMIT 101"),
              ::testing::HasSubstr("USING COVERING INDEX messages_by_time"));
  // size is the last column of this index so that the sum can be taken from it. Dropping it would
  // force a read of the table for each message.
  EXPECT_THAT(plan(db, "SELECT substr(internal_date, 1, 4) AS y, count(*), sum(size) FROM messages "
                       "WHERE account_id = 1 GROUP BY y"),
              ::testing::HasSubstr("USING COVERING INDEX messages_by_date"));
  EXPECT_THAT(plan(db, "SELECT DISTINCT folder_id, message_id FROM message_locations WHERE folder_id = 4"),
              ::testing::HasSubstr("USING COVERING INDEX locations_by_folder"));
}

// The metadata backfill's page on a version 15 file: the index of the
// messages still lacking metadata arrives with those rows in it, and the
// page reads them through it in id order (no sort), with the same rows a
// pass over every message finds.
TEST(IndexSchema, MetadataPendingIndexServesTheBackfillPage) {
  TempDir dir;
  auto file = dir.path / "index.sqlite";
  build_at_version(file, 15);
  {
    RawDb db(file);
    // Even ids go to account 1 and odd ids to account 2. Each third message has has_attachments
    // NULL, meaning it still lacks metadata; the others have 0 or 1, which must keep them out of
    // the page.
    ASSERT_EQ(db.exec("INSERT INTO accounts (id, label, provider, auth_kind, username, keyring_ref, created_at) "
                      "VALUES (1, 'Work', 'imap', 'password', 'me', 'account-1', '2024-01-01T00:00:00Z'), "
                      "(2, 'Home', 'imap', 'password', 'me', 'account-2', '2024-01-01T00:00:00Z');"
                      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400) "
                      "INSERT INTO messages (id, account_id, sha256, internal_date, size, mbox_path, mbox_offset, "
                      "mbox_length, has_attachments) SELECT i, 1 + i % 2, randomblob(32), '2024-01-01T00:00:00Z', "
                      "i, 'x', i, 1, CASE WHEN i % 3 = 0 THEN NULL ELSE i % 5 = 0 END FROM n;"),
              "");
  }
  std::optional<Index> index;
  {
    auto opened = Index::open(file);
    ASSERT_TRUE(opened) << opened.error().message();
    // The index is moved out of the block because it is needed below to read the pages.
    index.emplace(std::move(*opened));
  }
  RawDb db(file);
  EXPECT_EQ(index_columns(db, "messages_metadata_pending"), (std::vector<std::string>{"account_id", "id"}));
  // Account 1 has the even ids and NULL falls on multiples of 3, so its pending messages are the
  // multiples of 6 up to 400: 6, 12, and so on to 396, which is 66.
  EXPECT_EQ(db.value("SELECT count(*) FROM messages INDEXED BY messages_metadata_pending "
                     "WHERE account_id = 1 AND has_attachments IS NULL"),
            "66");

  // Takes the statement from the code itself, so the plan checked here cannot drift away from a
  // copy of its text.
  const std::string query = detail::missing_metadata_query();
  // The planner may choose differently once statistics exist, so the index has to win both before
  // and after ANALYZE.
  for (bool analyzed : {false, true}) {
    if (analyzed) {
      ASSERT_EQ(db.exec("ANALYZE"), "");
    }
    const std::string steps = plan(db, query);
    EXPECT_THAT(steps, ::testing::HasSubstr("USING INDEX messages_metadata_pending (account_id=? AND id>?)"))
        << (analyzed ? "analyzed" : "not analyzed");
    // A temporary B-tree in the plan would mean the rows are sorted after reading; the index must
    // already deliver them in id order.
    EXPECT_THAT(steps, ::testing::Not(::testing::HasSubstr("TEMP B-TREE"))) << steps;
  }

  for (std::int64_t account : {1, 2}) {
    // The start is exclusive. After 0 the limit of 50 cuts the page short; after 150 account 1 has
    // only 41 left (156 to 396). Id 399 is itself pending, for account 2, and only 400 follows it,
    // which has its metadata, so both pages are empty.
    for (std::int64_t after : {0, 150, 399}) {
      std::vector<std::string> expected;
      // NOT INDEXED bars the pending index from this query, so the expected rows do not depend on
      // the index being tested.
      for (auto& row : db.rows(fmt::format("SELECT id FROM messages NOT INDEXED WHERE account_id = {} AND id > {} "
                                           "AND has_attachments IS NULL ORDER BY id LIMIT 50",
                                           account, after))) {
        expected.push_back(row[0]);
      }
      auto page = index->messages_missing_metadata(account, after, 50);
      ASSERT_TRUE(page) << page.error().message();
      std::vector<std::string> got;
      for (auto& message : *page) got.push_back(std::to_string(message.id));
      EXPECT_EQ(got, expected) << "account " << account << " after " << after;
      EXPECT_EQ(got.empty(), after == 399);
    }
  }
}

TEST(IndexSchema, NewerFileIsRefusedByBothOpensAndLeftUntouched) {
  TempDir dir;
  auto file = dir.path / "index.sqlite";
  {
    RawDb db(file);
    // One version above the current one, with a table this build knows nothing about. The block
    // closes the connection before the bytes are read for comparison.
    ASSERT_EQ(db.exec("CREATE TABLE future (x); INSERT INTO future VALUES (1); PRAGMA user_version = 18;"), "");
  }
  std::string before = file_bytes(file);

  auto writer = Index::open(file);
  ASSERT_FALSE(writer);
  EXPECT_EQ(writer.error().kind(), IndexError::Kind::SchemaTooNew);
  EXPECT_EQ(writer.error().message(), "index schema v18 is newer than this build (v17); update Tolm");
  EXPECT_EQ(writer.error().debug(), "SchemaTooNew { found: 18, supported: 17 }");
  // Reading alone does not get round the check: a read-only open gives the same refusal.
  auto reader = Index::open_read_only(file);
  ASSERT_FALSE(reader);
  EXPECT_EQ(reader.error().message(), "index schema v18 is newer than this build (v17); update Tolm");

  // Comparing inside EXPECT_TRUE keeps two whole binary files out of the message if they differ.
  EXPECT_TRUE(file_bytes(file) == before) << "the refused file was changed";
  // The refused writer let go of the lock.
  EXPECT_TRUE(WriterLock::acquire(dir.path));
}

TEST(IndexSchema, FailingStepLeavesTheLastCommittedVersion) {
  TempDir dir;
  auto file = dir.path / "index.sqlite";
  build_at_version(file, 3);
  {
    // Something in the way of step 4.
    RawDb db(file);
    // Step 4 creates a table of this name, so it fails on the one already there.
    ASSERT_EQ(db.exec("CREATE TABLE restored (x)"), "");
  }
  auto index = Index::open(file);
  ASSERT_FALSE(index);
  EXPECT_EQ(index.error().kind(), IndexError::Kind::Sqlite);
  EXPECT_EQ(index.error().message(), "database error: table restored already exists");
  RawDb db(file);
  // The steps before the failure stay: the version is still 3 and accounts keeps its security
  // column. crypto_keys, which comes with step 4 or later, must not be there.
  EXPECT_EQ(db.value("PRAGMA user_version"), "3");
  EXPECT_EQ(db.value("SELECT count(*) FROM pragma_table_info('accounts') WHERE name = 'security'"), "1");
  EXPECT_EQ(db.value("SELECT count(*) FROM sqlite_schema WHERE name = 'crypto_keys'"), "0");
}

// The steps before the last commit without syncing; whatever happens, the
// connection leaves the migration with the synchronous setting it came with.
TEST(IndexSchema, MigrationHandsBackTheConnectionsSyncSetting) {
  struct Case {
    std::int64_t built_at;  // -1: a file in the way of step 4
    const char* setting;
    const char* expected;   // PRAGMA synchronous afterwards
  };
  // Covers a migration from nothing, from the middle, by a single step, with no step to run, and
  // one that fails. In SQLite's numbering OFF is 0, FULL is 2 and EXTRA is 3.
  for (const Case& c : {Case{0, "FULL", "2"}, Case{0, "EXTRA", "3"}, Case{0, "OFF", "0"}, Case{14, "FULL", "2"},
                        Case{kSchemaVersion - 1, "FULL", "2"}, Case{kSchemaVersion, "FULL", "2"},
                        Case{-1, "FULL", "2"}}) {
    SCOPED_TRACE(::testing::Message() << "built at " << c.built_at << ", synchronous " << c.setting);
    TempDir dir;
    auto file = dir.path / "index.sqlite";
    if (c.built_at >= 0) {
      build_at_version(file, c.built_at);
    } else {
      // Stops at version 3 with a table in the way, so step 4 fails and the setting has to be
      // restored on the error path too.
      build_at_version(file, 3);
      RawDb db(file);
      ASSERT_EQ(db.exec("CREATE TABLE restored (x)"), "");
    }
    // Opens a connection directly and calls migrate() on it, so the setting it arrives with is the
    // test's choice.
    auto connection = sql::Connection::open(file, SQLITE_OPEN_READWRITE);
    connection.exec("PRAGMA journal_mode = WAL");
    connection.exec(std::string("PRAGMA synchronous = ") + c.setting);
    auto migrated = migrate(connection, {});
    // Only the case marked -1 may fail; the others must migrate, including the one already at the
    // current version.
    EXPECT_EQ(migrated.has_value(), c.built_at >= 0);
    auto setting = connection.prepare("PRAGMA synchronous");
    ASSERT_TRUE(setting.step());
    EXPECT_EQ(std::to_string(setting.int64(0)), c.expected);
    auto version = connection.prepare("PRAGMA user_version");
    ASSERT_TRUE(version.step());
    // After the failure the version stays at 3, so the setting was checked on a connection whose
    // migration really stopped partway.
    EXPECT_EQ(version.int64(0), c.built_at >= 0 ? kSchemaVersion : 3);
  }
}

// The setup must succeed and the statement must fail. Keep other faults out of the statement,
// because the test accepts any error and would also pass on a misspelled column.
struct ConstraintCase {
  const char* name;
  const char* setup;
  const char* statement;
};

// GoogleTest finds this by its name and the parameter's namespace, and prints the case name
// instead of the struct's raw bytes.
void PrintTo(const ConstraintCase& c, std::ostream* os) { *os << c.name; }

class TableChecks : public ::testing::TestWithParam<ConstraintCase> {};

TEST_P(TableChecks, RefuseRowsTheSchemaForbids) {
  TempDir dir;
  { auto index = Index::open(dir.path / "index.sqlite"); ASSERT_TRUE(index); }
  RawDb db(dir.path / "index.sqlite");
  // SQLite enforces foreign keys per connection and normally starts with them off. Without this
  // line, deleting an account that still has children would succeed.
  ASSERT_EQ(db.exec("PRAGMA foreign_keys = ON"), "");
  ASSERT_EQ(db.exec(GetParam().setup), "");
  EXPECT_NE(db.exec(GetParam().statement), "") << GetParam().statement;
}

// All rows use id 1, which the statements below refer to as account or run. That way a refusal
// comes from the rule being tested and not from a missing parent row.
constexpr const char* kAccountWithFolder =
    "INSERT INTO accounts (id, label, provider, auth_kind, username, keyring_ref, created_at) "
    "VALUES (1, 'a', 'imap', 'password', 'u', 'account-1', '2024-01-01T00:00:00Z');"
    "INSERT INTO folders (id, account_id, remote_name) VALUES (1, 1, 'INBOX');"
    "INSERT INTO runs (id, account_id, status, started_at) VALUES (1, 1, 'ok', '2024-01-01T00:00:00Z');";

// Each row breaks one rule by a small margin where it can: 59 minutes is one short of an hour, and
// x'00' is a digest of one byte. The names become part of the test names, so they must be unique
// and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    IndexSchema, TableChecks,
    ::testing::Values(
        ConstraintCase{"DeviceKeyWithoutKeyringRef", "",
                       "INSERT INTO crypto_keys (role, recipient, created_at) VALUES ('device', 'age1x', 't')"},
        ConstraintCase{"RecoveryKeyWithKeyringRef", "",
                       "INSERT INTO crypto_keys (role, recipient, keyring_ref, created_at) "
                       "VALUES ('recovery', 'age1x', 'key-1', 't')"},
        ConstraintCase{"SecondCurrentKeyOfARole",
                       "INSERT INTO crypto_keys (role, recipient, keyring_ref, created_at) "
                       "VALUES ('device', 'age1a', 'key-1', 't')",
                       "INSERT INTO crypto_keys (role, recipient, keyring_ref, created_at) "
                       "VALUES ('device', 'age1b', 'key-2', 't')"},
        ConstraintCase{"RunSinkStatusOutsideTheSevenWords", kAccountWithFolder,
                       "INSERT INTO run_sinks (run_id, sink_id, sink_label, sink_kind, status, updated_at) "
                       "VALUES (1, 1, 'x', 'local', 'done', 't')"},
        ConstraintCase{"RunRestoreFromSinkWithoutSinkId", kAccountWithFolder,
                       "INSERT INTO run_restores (run_id, source_kind, source_account_id, to_folder, layout, "
                       "selection, scope) VALUES (1, 'sink', 1, 'INBOX', 'keep_folders', 'all', '{}')"},
        ConstraintCase{"AccountRowWithChildren", kAccountWithFolder, "DELETE FROM accounts WHERE id = 1"},
        ConstraintCase{"IntervalBelowAnHour", "",
                       "INSERT INTO accounts (label, provider, auth_kind, username, keyring_ref, created_at, "
                       "schedule_minutes) VALUES ('a', 'imap', 'password', 'u', 'r', 't', 59)"},
        ConstraintCase{"DigestOfTheWrongLength", kAccountWithFolder,
                       "INSERT INTO messages (account_id, sha256, internal_date, size, mbox_path, mbox_offset, "
                       "mbox_length) VALUES (1, x'00', 't', 1, 'p', 0, 1)"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tolm::index
