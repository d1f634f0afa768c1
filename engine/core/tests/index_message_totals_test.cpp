// The per-account message totals and the per-folder and per-year totals:
// after every kind of write to the messages and their locations they equal
// a count over the rows, and a file from before they existed gets them
// filled when it is migrated.
#include "core/index/index.h"
#include "core/index/schema.h"
#include "core/index/snapshot.h"
#include "index_test_support.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace tolm::index {
namespace {

using namespace std::chrono_literals;
using testing::RawDb;
using testing::TempDir;

const Time kNow = std::chrono::sys_days{std::chrono::year{2024} / 3 / 5} + 7h;

// Per account "id:messages/bytes/deleted", from the kept totals (0 where
// the account has no row) ...
std::string kept(RawDb& db) {
  return db.value(
      "SELECT group_concat(line, ' ') FROM (SELECT a.id || ':' || coalesce(t.messages, 0) || '/' || "
      "coalesce(t.bytes, 0) || '/' || coalesce(t.deleted_on_server, 0) AS line FROM accounts a "
      "LEFT JOIN message_totals t ON t.account_id = a.id ORDER BY a.id)");
}

// ... and counted over the message rows.
std::string counted(RawDb& db) {
  return db.value(
      "SELECT group_concat(line, ' ') FROM (SELECT a.id || ':' || "
      "(SELECT count(*) FROM messages m WHERE m.account_id = a.id) || '/' || "
      "(SELECT coalesce(sum(size), 0) FROM messages m WHERE m.account_id = a.id) || '/' || "
      "(SELECT count(deleted_on_server_at) FROM messages m WHERE m.account_id = a.id) AS line "
      "FROM accounts a ORDER BY a.id)");
}

std::string orphans(RawDb& db) {
  return db.value("SELECT count(*) FROM message_totals WHERE account_id NOT IN (SELECT id FROM accounts)");
}

// Per folder "id:messages/bytes", from the kept totals (0 where the folder
// has no row) ...
std::string kept_folders(RawDb& db) {
  return db.value(
      "SELECT group_concat(line, ' ') FROM (SELECT f.id || ':' || coalesce(t.messages, 0) || '/' || "
      "coalesce(t.bytes, 0) AS line FROM folders f LEFT JOIN folder_totals t ON t.folder_id = f.id ORDER BY f.id)");
}

// ... and counted: each message once per folder however many locations it
// has there, gone ones included.
std::string counted_folders(RawDb& db) {
  return db.value(
      "SELECT group_concat(line, ' ') FROM (SELECT f.id || ':' || count(m.id) || '/' || coalesce(sum(m.size), 0) "
      "AS line FROM folders f LEFT JOIN (SELECT DISTINCT folder_id, message_id FROM message_locations) l "
      "ON l.folder_id = f.id LEFT JOIN messages m ON m.id = l.message_id GROUP BY f.id ORDER BY f.id)");
}

// Per account and year "account:year:messages/bytes", kept (the years that
// hold messages) and counted.
std::string kept_years(RawDb& db) {
  return db.value(
      "SELECT group_concat(line, ' ') FROM (SELECT account_id || ':' || year || ':' || messages || '/' || bytes "
      "AS line FROM year_totals WHERE messages > 0 ORDER BY account_id, year)");
}

std::string counted_years(RawDb& db) {
  return db.value(
      "SELECT group_concat(line, ' ') FROM (SELECT account_id || ':' || y || ':' || count(*) || '/' || sum(size) "
      "AS line FROM (SELECT account_id, CAST(substr(internal_date, 1, 4) AS INTEGER) AS y, size FROM messages) "
      "GROUP BY account_id, y ORDER BY account_id, y)");
}

// Both kinds equal their counts, and no row is negative, left with bytes
// but no messages, or left for a folder or account that is gone.
void expect_breakdown(RawDb& db, const std::string& when) {
  SCOPED_TRACE(when);
  EXPECT_EQ(kept_folders(db), counted_folders(db));
  EXPECT_EQ(kept_years(db), counted_years(db));
  EXPECT_EQ(db.value("SELECT count(*) FROM folder_totals WHERE messages < 0 OR (messages = 0 AND bytes <> 0) "
                     "OR folder_id NOT IN (SELECT id FROM folders)"),
            "0");
  EXPECT_EQ(db.value("SELECT count(*) FROM year_totals WHERE messages < 0 OR (messages = 0 AND bytes <> 0) "
                     "OR account_id NOT IN (SELECT id FROM accounts)"),
            "0");
}

struct IndexMessageTotals : ::testing::Test {
  TempDir dir;
  Index index = testing::open_fresh(dir);
  RawDb db{dir.path / "index.sqlite"};
  std::int64_t a = 0, b = 0, inbox = 0, archive = 0, other = 0;

  void SetUp() override {
    NewAccount account{"A", "imap", "password", "u", "r", std::nullopt, std::nullopt, {schedule::Interval{360}}};
    a = *index.add_account(account, kNow);
    b = *index.add_account(account, kNow);
    inbox = *index.upsert_folder(a, "INBOX", std::nullopt, true);
    archive = *index.upsert_folder(a, "Archive", std::nullopt, true);
    other = *index.upsert_folder(b, "INBOX", std::nullopt, true);
  }

  static NewMessage message(std::uint8_t seed, std::uint64_t size, std::uint32_t uid, int year = 2024) {
    NewMessage m;
    m.internal_date = std::chrono::sys_days{std::chrono::year{year} / 6 / 30} + 23h;
    m.sha256.fill(seed);
    m.size = size;
    m.mbox_path = "accounts/a/folders/inbox/2024/2024-03.mbox";
    m.mbox_offset = seed * 1000u;
    m.mbox_length = size;
    m.subject = "hello";
    m.uid = uid;
    return m;
  }

  void commit(std::int64_t folder, std::vector<NewMessage> fresh, std::vector<KnownMessage> known = {}) {
    Batch batch;
    batch.folder_id = folder;
    batch.uidvalidity = 1;
    batch.new_messages = std::move(fresh);
    batch.known_messages = std::move(known);
    auto committed = index.commit_batch(batch);
    ASSERT_TRUE(committed) << committed.error().message();
  }
};

TEST_F(IndexMessageTotals, EveryWriteToTheMessagesKeepsThem) {
  EXPECT_EQ(kept(db), "1:0/0/0 2:0/0/0");

  // Backup batches, a duplicate among them.
  commit(inbox, {message(1, 100, 1), message(2, 200, 2), message(3, 300, 3), message(1, 100, 4)});
  commit(other, {message(10, 50, 1), message(11, 60, 2)});
  EXPECT_EQ(counted(db), "1:3/600/0 2:2/110/0");
  EXPECT_EQ(kept(db), counted(db));

  // Records adopted by store recovery, one of them already known.
  ASSERT_TRUE(index.adopt_messages({{message(4, 400, 0), archive, std::nullopt}, {message(1, 100, 0), inbox, 1}}));
  EXPECT_EQ(counted(db), "1:4/1000/0 2:2/110/0");
  EXPECT_EQ(kept(db), counted(db));

  // Gone from the server: message 1 only once its second location is gone too.
  EXPECT_EQ(*index.mark_vanished(inbox, 1, {2, 3}, kNow), 2u);
  EXPECT_EQ(*index.mark_vanished(inbox, 1, {1}, kNow), 0u);
  EXPECT_EQ(*index.mark_vanished(inbox, 1, {4}, kNow), 1u);
  EXPECT_EQ(counted(db), "1:4/1000/3 2:2/110/0");
  EXPECT_EQ(kept(db), counted(db));

  // Back: a gone UID listed again, and known bytes seen at a new UID.
  EXPECT_EQ(*index.revive_locations(inbox, 1, {2}), (RevivedCounts{1, 1}));
  commit(inbox, {}, {KnownMessage{message(3, 300, 0).sha256, 9, {}, std::nullopt}});
  EXPECT_EQ(counted(db), "1:4/1000/1 2:2/110/0");
  EXPECT_EQ(kept(db), counted(db));

  // Writes no code makes today are kept right as well: a size changed, a
  // deletion time moved, a row moved to another account.
  ASSERT_EQ(db.exec("UPDATE messages SET size = size + 5 WHERE size = 100"), "");
  ASSERT_EQ(db.exec("UPDATE messages SET deleted_on_server_at = '2025-01-01T00:00:00Z' "
                    "WHERE deleted_on_server_at IS NOT NULL"),
            "");
  ASSERT_EQ(db.exec("UPDATE messages SET account_id = 2 WHERE size = 400"), "");
  EXPECT_EQ(counted(db), "1:3/605/1 2:3/510/0");
  EXPECT_EQ(kept(db), counted(db));
  ASSERT_EQ(db.exec("UPDATE messages SET account_id = 1 WHERE size = 400"), "");

  // The copy for a destination that receives account b only.
  auto copy = dir.path / "copy.sqlite";
  ASSERT_TRUE(index.snapshot_to(copy));
  ASSERT_TRUE(snapshot::filter_snapshot(copy, {b}));
  {
    RawDb snapshot(copy);
    EXPECT_EQ(counted(snapshot), "2:2/110/0");
    EXPECT_EQ(kept(snapshot), counted(snapshot));
    EXPECT_EQ(orphans(snapshot), "0");
  }

  // The account's backup deleted, then its row.
  auto run = *index.start_run(a, RunKind::Delete, kNow);
  ASSERT_TRUE(index.begin_account_deletion(a, kNow));
  auto removed = index.delete_account_data(a, run);
  ASSERT_TRUE(removed) << removed.error().message();
  EXPECT_EQ(*removed, (AccountDataRemoval{4, 1005}));
  EXPECT_EQ(counted(db), "1:0/0/0 2:2/110/0");
  EXPECT_EQ(kept(db), counted(db));
  ASSERT_TRUE(index.delete_account_row(a));
  EXPECT_EQ(orphans(db), "0");
  EXPECT_EQ(kept(db), "2:2/110/0");
}

// A file as an older build left it: every step up to `version`.
void build_at_version(const std::filesystem::path& file, std::int64_t version) {
  RawDb db(file);
  for (std::int64_t step = 1; step <= version; ++step) {
    ASSERT_EQ(db.exec(std::string(migration_script(step))), "") << "step " << step;
  }
  ASSERT_EQ(db.exec(fmt::format("PRAGMA user_version = {}", version)), "");
}

TEST(IndexMessageTotalsMigration, AnOlderFileGetsThemFilledFromItsRows) {
  TempDir dir;
  auto file = dir.path / "index.sqlite";
  build_at_version(file, 12);
  {
    RawDb db(file);
    const std::string account =
        "INSERT INTO accounts (id, label, provider, auth_kind, username, keyring_ref, created_at) "
        "VALUES ({}, 'A', 'imap', 'password', 'u', 'r', '2024-01-01T00:00:00Z');";
    const std::string row =
        "INSERT INTO messages (account_id, sha256, internal_date, size, mbox_path, mbox_offset, mbox_length, "
        "deleted_on_server_at) VALUES ({}, randomblob(32), '2024-01-01T00:00:00Z', {}, 'p', 0, 1, {});";
    std::string sql = "BEGIN;";
    for (int id : {3, 5, 9}) sql += fmt::format(fmt::runtime(account), id);
    for (int n = 1; n <= 40; ++n) {
      sql += fmt::format(fmt::runtime(row), 3, n, n % 4 == 0 ? "'2024-02-01T00:00:00Z'" : "NULL");
    }
    sql += fmt::format(fmt::runtime(row), 9, 7000000000LL, "NULL");
    sql += "COMMIT;";
    ASSERT_EQ(db.exec(sql), "");
  }
  {
    // A reader of the file as it is counts the rows.
    auto reader = Index::open_read_only(file);
    ASSERT_TRUE(reader) << reader.error().message();
    EXPECT_EQ(*reader->total_messages(), 41u);
    EXPECT_EQ(*reader->message_count(3), 40u);
  }
  {
    std::vector<std::int64_t> events;
    auto index = Index::open(file, [&](std::int64_t v) { events.push_back(v); });
    ASSERT_TRUE(index) << index.error().message();
    EXPECT_EQ(events, (std::vector<std::int64_t>{13, 14, 15, 16, 17}));
    NewMessage m;
    m.sha256.fill(1);
    m.size = 10;
    m.mbox_path = "p";
    m.uid = 1;
    auto folder = *index->upsert_folder(5, "INBOX", std::nullopt, true);
    ASSERT_TRUE(index->commit_batch(Batch{folder, 1, 1, std::nullopt, {m}, {}, std::nullopt}));
    EXPECT_EQ(*index->total_messages(), 42u);
    EXPECT_EQ(*index->message_count(3), 40u);
    EXPECT_EQ(*index->message_count(5), 1u);
    EXPECT_EQ(*index->message_count(4), 0u) << "no such account";
  }
  RawDb db(file);
  EXPECT_EQ(counted(db), "3:40/820/10 5:1/10/0 9:1/7000000000/0");
  EXPECT_EQ(kept(db), counted(db));
  EXPECT_EQ(db.value("SELECT count(*) FROM message_totals"), "3") << "account 5 got its row with its first message";
}

TEST_F(IndexMessageTotals, EveryWriteToTheMessagesAndTheirLocationsKeepsFolderAndYearTotals) {
  const auto folders = [&](int in_inbox, int inbox_bytes, int in_archive, int archive_bytes, int in_other,
                           int other_bytes) {
    return fmt::format("{}:{}/{} {}:{}/{} {}:{}/{}", inbox, in_inbox, inbox_bytes, archive, in_archive, archive_bytes,
                       other, in_other, other_bytes);
  };
  expect_breakdown(db, "no messages");
  EXPECT_EQ(kept_folders(db), folders(0, 0, 0, 0, 0, 0));

  // A backup batch in which one message is at two UIDs of the folder: it
  // counts once there.
  commit(inbox, {message(1, 100, 1, 2023), message(2, 200, 2), message(3, 300, 3), message(1, 100, 4, 2023)});
  commit(other, {message(10, 50, 1, 2019)});
  expect_breakdown(db, "after the first batches");
  EXPECT_EQ(kept_folders(db), folders(3, 600, 0, 0, 1, 50));
  EXPECT_EQ(kept_years(db), "1:2023:1/100 1:2024:2/500 2:2019:1/50");

  // Known bytes found in another folder, and a record adopted by store
  // recovery without a UID (no location: a year, but no folder).
  commit(archive, {}, {KnownMessage{message(1, 100, 0).sha256, 7, {}, std::nullopt}});
  ASSERT_TRUE(index.adopt_messages({{message(4, 400, 0, 2020), archive, std::nullopt}}));
  expect_breakdown(db, "after a copy in another folder and an adopted record");
  EXPECT_EQ(kept_folders(db), folders(3, 600, 1, 100, 1, 50));
  EXPECT_EQ(kept_years(db), "1:2020:1/400 1:2023:1/100 1:2024:2/500 2:2019:1/50");

  // Gone from the server (message 1 is still in the archive folder) and
  // back: the folders keep what vanished.
  EXPECT_EQ(*index.mark_vanished(inbox, 1, {1, 2, 3, 4}, kNow), 2u);
  expect_breakdown(db, "after the messages vanished");
  EXPECT_EQ(kept_folders(db), folders(3, 600, 1, 100, 1, 50));
  EXPECT_EQ(*index.revive_locations(inbox, 1, {2}), (RevivedCounts{1, 1}));
  expect_breakdown(db, "after one came back");

  // A UID of the folder re-pointed at another message: the one it held
  // leaves the folder.
  commit(inbox, {message(5, 500, 2, 2025)});
  expect_breakdown(db, "after a UID was re-pointed");
  EXPECT_EQ(kept_folders(db), folders(3, 900, 1, 100, 1, 50));

  // Writes no code makes today are kept right as well: a location moved to
  // another folder, one of two locations of a pair removed, then the other;
  // a size, a date and an account changed.
  ASSERT_EQ(db.exec(fmt::format("UPDATE message_locations SET folder_id = {} WHERE folder_id = {} AND uid = 3",
                                archive, inbox)),
            "");
  expect_breakdown(db, "after a location moved between folders");
  EXPECT_EQ(kept_folders(db), folders(2, 600, 2, 400, 1, 50));
  ASSERT_EQ(db.exec(fmt::format("DELETE FROM message_locations WHERE folder_id = {} AND uid = 4", inbox)), "");
  EXPECT_EQ(kept_folders(db), folders(2, 600, 2, 400, 1, 50)) << "the message is still at UID 1";
  ASSERT_EQ(db.exec(fmt::format("DELETE FROM message_locations WHERE folder_id = {} AND uid = 1", inbox)), "");
  EXPECT_EQ(kept_folders(db), folders(1, 500, 2, 400, 1, 50));
  ASSERT_EQ(db.exec("UPDATE messages SET size = size + 5 WHERE size IN (100, 300)"), "");
  ASSERT_EQ(db.exec("UPDATE messages SET internal_date = '2018-01-01T00:00:00Z' WHERE size = 400"), "");
  ASSERT_EQ(db.exec("UPDATE messages SET internal_date = '2024-12-31T00:00:00-05:00' WHERE size = 305"), "");
  ASSERT_EQ(db.exec("UPDATE messages SET account_id = 2 WHERE size = 500"), "");
  expect_breakdown(db, "after sizes, dates and an account changed");
  EXPECT_EQ(kept_folders(db), folders(1, 500, 2, 410, 1, 50));
  EXPECT_EQ(kept_years(db), "1:2018:1/400 1:2023:1/105 1:2024:2/505 2:2019:1/50 2:2025:1/500");
  ASSERT_EQ(db.exec("UPDATE messages SET account_id = 1 WHERE size = 500"), "");

  // The copy for a destination that receives account b only.
  auto copy = dir.path / "copy.sqlite";
  ASSERT_TRUE(index.snapshot_to(copy));
  ASSERT_TRUE(snapshot::filter_snapshot(copy, {b}));
  {
    RawDb snapshot(copy);
    expect_breakdown(snapshot, "in the copy for account b");
    EXPECT_EQ(kept_folders(snapshot), fmt::format("{}:1/50", other));
    EXPECT_EQ(kept_years(snapshot), "2:2019:1/50");
  }

  // The account's backup deleted, then its row.
  auto run = *index.start_run(a, RunKind::Delete, kNow);
  ASSERT_TRUE(index.begin_account_deletion(a, kNow));
  ASSERT_TRUE(index.delete_account_data(a, run));
  expect_breakdown(db, "after the account's backup was deleted");
  EXPECT_EQ(kept_folders(db), fmt::format("{}:1/50", other));
  ASSERT_TRUE(index.delete_account_row(a));
  expect_breakdown(db, "after the account's row was deleted");
  EXPECT_EQ(kept_years(db), "2:2019:1/50");
}

TEST(IndexMessageTotalsMigration, AFileFromBeforeTheFolderAndYearTotalsGetsThemFilled) {
  TempDir dir;
  auto file = dir.path / "index.sqlite";
  build_at_version(file, 14);
  {
    // Account 3: folders 30 (a message at two UIDs, one gone; another
    // message), 31 (the first message again), 32 (empty); account 4: one
    // message without a location.
    RawDb db(file);
    ASSERT_EQ(db.exec(
                  "INSERT INTO accounts (id, label, provider, auth_kind, username, keyring_ref, created_at) VALUES "
                  "(3, 'A', 'imap', 'password', 'u', 'r', '2024-01-01T00:00:00Z'), "
                  "(4, 'B', 'imap', 'password', 'u', 'r', '2024-01-01T00:00:00Z');"
                  "INSERT INTO folders (id, account_id, remote_name) VALUES (30, 3, 'INBOX'), (31, 3, 'Archive'), "
                  "(32, 3, 'Empty');"
                  "INSERT INTO messages (id, account_id, sha256, internal_date, size, mbox_path, mbox_offset, "
                  "mbox_length) VALUES (1, 3, randomblob(32), '2021-05-01T00:00:00Z', 10, 'p', 0, 1), "
                  "(2, 3, randomblob(32), '2022-01-01T00:00:00+01:00', 20, 'p', 0, 1), "
                  "(3, 3, randomblob(32), '2022-07-01T00:00:00Z', 7000000000, 'p', 0, 1), "
                  "(4, 4, randomblob(32), '2021-01-01T00:00:00Z', 40, 'p', 0, 1);"
                  "INSERT INTO message_locations (message_id, folder_id, uidvalidity, uid, gone_at) VALUES "
                  "(1, 30, 1, 1, NULL), (1, 30, 2, 1, '2024-02-01T00:00:00Z'), (2, 30, 1, 2, NULL), "
                  "(1, 31, 1, 1, NULL), (3, 31, 1, 2, NULL);"),
              "");
  }
  {
    std::vector<std::int64_t> events;
    auto index = Index::open(file, [&](std::int64_t v) { events.push_back(v); });
    ASSERT_TRUE(index) << index.error().message();
    EXPECT_EQ(events, (std::vector<std::int64_t>{15, 16, 17}));
  }
  RawDb db(file);
  expect_breakdown(db, "after the migration");
  EXPECT_EQ(kept_folders(db), "30:2/30 31:2/7000000010 32:0/0");
  EXPECT_EQ(kept_years(db), "3:2021:1/10 3:2022:2/7000000020 4:2021:1/40");

  // The triggers carry on from the filled rows.
  ASSERT_EQ(db.exec("INSERT INTO message_locations (message_id, folder_id, uidvalidity, uid) VALUES (2, 31, 1, 3);"
                    "DELETE FROM message_locations WHERE message_id = 3;"
                    "DELETE FROM messages WHERE id = 3;"),
            "");
  expect_breakdown(db, "after writes to the migrated file");
  EXPECT_EQ(kept_folders(db), "30:2/30 31:2/30 32:0/0");
  EXPECT_EQ(kept_years(db), "3:2021:1/10 3:2022:1/20 4:2021:1/40");
}

}  // namespace
}  // namespace tolm::index
