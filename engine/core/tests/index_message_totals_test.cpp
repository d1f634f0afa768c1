// The per-account message totals: after every kind of write to the messages
// they equal a count over the rows, and a file from before they existed gets
// them filled when it is migrated.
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

  static NewMessage message(std::uint8_t seed, std::uint64_t size, std::uint32_t uid) {
    NewMessage m;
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

// A file as a build before the totals left it: every step up to 12.
void build_before_totals(const std::filesystem::path& file) {
  RawDb db(file);
  for (std::int64_t step = 1; step <= 12; ++step) {
    ASSERT_EQ(db.exec(std::string(migration_script(step))), "") << "step " << step;
  }
  ASSERT_EQ(db.exec("PRAGMA user_version = 12"), "");
}

TEST(IndexMessageTotalsMigration, AnOlderFileGetsThemFilledFromItsRows) {
  TempDir dir;
  auto file = dir.path / "index.sqlite";
  build_before_totals(file);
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
    EXPECT_EQ(events, (std::vector<std::int64_t>{13, 14}));
    NewMessage m;
    m.sha256.fill(1);
    m.size = 10;
    m.mbox_path = "p";
    m.uid = 1;
    auto folder = *index->upsert_folder(5, "INBOX", std::nullopt, true);
    ASSERT_TRUE(index->commit_batch(Batch{folder, 1, 1, std::nullopt, {m}, {}}));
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

}  // namespace
}  // namespace tolm::index
