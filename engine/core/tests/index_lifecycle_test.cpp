// Stopping, resuming and deleting an account's backup in the index.
#include "core/index/index.h"
#include "index_test_support.h"

#include <gtest/gtest.h>

namespace tolm::index {
namespace {

using namespace std::chrono_literals;
using testing::RawDb;
using testing::TempDir;

// Fixed clock for every test here: 2024-03-05T07:00:00Z, so stored times can be compared as exact
// text, e.g. kNow + 2h reads back as 09:00:00Z.
const Time kNow = std::chrono::sys_days{std::chrono::year{2024} / 3 / 5} + 7h;

// Member order matters: the directory must exist before the index opens in it, and destruction
// runs in reverse, so both connections close before the directory goes. `db` is a second
// connection to the index file, used to read and alter rows directly.
struct IndexLifecycle : ::testing::Test {
  TempDir dir;
  Index index = testing::open_fresh(dir);
  RawDb db{dir.path / "index.sqlite"};

  // NewAccount is given no slug, so a wanted one is written by SQL afterwards; a null `slug`
  // leaves the account as add_account made it.
  std::int64_t add(const char* slug) {
    NewAccount a{"A", "imap", "password", "u", "r", std::nullopt, std::nullopt, {schedule::Interval{360}}};
    auto id = *index.add_account(a, kNow);
    if (slug) {
      EXPECT_EQ(db.exec(std::string("UPDATE accounts SET slug = '") + slug + "' WHERE id = " + std::to_string(id)), "");
    }
    return id;
  }
  // Stores messages of the given sizes in a folder of the account.
  std::int64_t fill(std::int64_t account, std::vector<std::uint64_t> sizes, std::uint8_t seed = 1) {
    auto folder = *index.upsert_folder(account, "INBOX", std::nullopt, true);
    Batch batch;
    batch.folder_id = folder;
    batch.uidvalidity = 1;
    std::uint32_t uid = 0;
    for (auto size : sizes) {
      NewMessage m;
      // Every message gets its own digest, counting up from `seed`, because equal digests within
      // an account share one row. Sizes {10, 20, 30} with seed 1 give digests filled with 1, 2 and
      // 3.
      m.sha256.fill(seed++);
      m.size = size;
      m.mbox_path = "accounts/x/folders/inbox/2024/2024-03.mbox";
      m.subject = "hello";
      m.attachment_names = "a.pdf";
      m.uid = ++uid;
      batch.new_messages.push_back(m);
    }
    // EXPECT rather than ASSERT: a gtest ASSERT returns without a value, which does not compile in
    // a function that returns one.
    EXPECT_TRUE(index.commit_batch(batch));
    return folder;
  }
  // `sql` is a table name, optionally followed by a WHERE clause; the count comes back as text,
  // hence comparisons with "0" and "1".
  std::string count(const std::string& sql) { return db.value("SELECT count(*) FROM " + sql); }
};

TEST_F(IndexLifecycle, StopResumeAndDeletionMarksKeepTheirFirstTime) {
  auto account = add("a");
  ASSERT_TRUE(index.stop_account(account, kNow));
  // Stopping twice succeeds, but the later time must not replace the first.
  ASSERT_TRUE(index.stop_account(account, kNow + 1h));
  EXPECT_EQ(index.account(account)->stopped_at, std::optional<std::string>("2024-03-05T07:00:00Z"));
  EXPECT_TRUE(*index.resume_stopped_account(account));
  EXPECT_FALSE(*index.resume_stopped_account(account));  // active: nothing to resume
  EXPECT_TRUE(index.account(account)->enabled);

  ASSERT_TRUE(index.stop_account(account, kNow));
  ASSERT_TRUE(index.begin_account_deletion(account, kNow + 2h));
  ASSERT_TRUE(index.begin_account_deletion(account, kNow + 3h));
  // The account is stopped as well, but a begun deletion wins: resuming changes nothing and
  // reports false.
  EXPECT_FALSE(*index.resume_stopped_account(account));
  auto row = *index.account(account);
  EXPECT_EQ(row.delete_started_at, std::optional<std::string>("2024-03-05T09:00:00Z"));
  EXPECT_FALSE(row.enabled);
  EXPECT_EQ(index.begin_account_deletion(999, kNow).error().message(), "not found: account");
}

TEST_F(IndexLifecycle, DestinationsAndKeysOfAnAccountMatchWholeSlugs) {
  auto sink1 = *index.add_sink({"local", "one", "{}", std::nullopt, false, std::nullopt});
  auto sink2 = *index.add_sink({"local", "two", "{}", std::nullopt, false, std::nullopt});
  auto object = [&](std::int64_t sink, const char* key, const char* path) {
    NewRemoteObject o{sink, key, path, {}, 1, std::nullopt, std::nullopt};
    ASSERT_TRUE(index.record_remote_object(o, kNow));
  };
  // "a" is a prefix of both "ab" and "a_", so a lookup that ignored the slash after the slug would
  // mix up the three accounts.
  object(sink1, "p/accounts/a/f.mbox", "accounts/a/f.mbox");
  object(sink2, "p/accounts/ab/f.mbox", "accounts/ab/f.mbox");
  object(sink2, "p/accounts/a_/f.mbox", "accounts/a_/f.mbox");
  EXPECT_EQ(*index.sinks_holding("a"), (std::vector<std::int64_t>{sink1}));
  EXPECT_EQ(*index.account_remote_keys(sink2, "ab"), (std::vector<std::string>{"p/accounts/ab/f.mbox"}));
  EXPECT_TRUE(index.account_remote_keys(sink2, "a")->empty());
  // Neither of these two objects yields a slug: one path lies outside accounts/, the other has
  // nothing below accounts/odd.
  object(sink1, "p/index.sqlite.zst", "index.sqlite");
  object(sink1, "p/accounts/odd", "accounts/odd");
  EXPECT_EQ(*index.remote_account_slugs(), (std::set<std::string, std::less<>>{"a", "a_", "ab"}));
  // This was the only object under "a", so the slug disappears from both lookups.
  ASSERT_TRUE(index.forget_remote_key(sink1, "p/accounts/a/f.mbox"));
  EXPECT_TRUE(index.sinks_holding("a")->empty());
  EXPECT_EQ(*index.remote_account_slugs(), (std::set<std::string, std::less<>>{"a_", "ab"}));
}

TEST_F(IndexLifecycle, DeletingDataCountsMessagesAndKeepsTheDeletionRun) {
  auto account = add("x");
  auto other = add("y");
  auto folder = fill(account, {10, 20, 30});
  // Digests start at 100 here. This one message of the other account must outlive the deletion,
  // which is why the full-text counts below end at 1 and not 0.
  fill(other, {5}, 100);
  auto old_run = *index.start_run(account, RunKind::Backup, kNow);
  auto keep = *index.start_run(account, RunKind::Delete, kNow);
  auto sink = *index.add_sink({"local", "d", "{}", std::nullopt, false, std::nullopt});
  // Both runs get a destination row, so the check on run_sinks shows that only the kept run's row
  // stays.
  for (auto run : {old_run, keep}) ASSERT_TRUE(index.start_run_sink(run, sink, RunSinkStatus::Ok, {}, kNow));
  ASSERT_TRUE(index.set_progress(account, keep, "delete", 0, std::nullopt, kNow));
  ASSERT_TRUE(index.record_error(old_run, {account, folder, 1, 1}, "fetch", "x", kNow));
  ASSERT_TRUE(index.set_account_sinks(account, {sink}, kNow));
  // accounts/xy starts with the same letters as accounts/x but belongs to another slug, so its
  // hash must stay.
  ASSERT_TRUE(index.update_mbox_hashes({{"accounts/x/f.mbox", {1, 1, {}}}, {"accounts/xy/f.mbox", {1, 1, {}}}}, {},
                                       kNow));
  // Five of these keys carry an account id. Those for id 1 must go, while import:12:done, which
  // merely begins like import:1, and store_id must stay.
  for (const char* key : {"metadata_backfill_after:1", "attachment_backfill_after:1", "pending_download:1",
                          "import:1:done", "import:12:done", "store_id"}) {
    ASSERT_TRUE(index.set_meta(key, "v"));
  }
  // The keys above and the queries below spell the id out as 1, so the test stops here if the
  // account got another one.
  ASSERT_EQ(account, 1);
  ASSERT_TRUE(index.begin_account_deletion(account, kNow));

  auto removed = index.delete_account_data(account, keep);
  ASSERT_TRUE(removed) << removed.error().message();
  // Three messages of 10 + 20 + 30 = 60 bytes.
  EXPECT_EQ(*removed, (AccountDataRemoval{3, 60}));
  EXPECT_EQ(count("messages WHERE account_id = 1"), "0");
  EXPECT_EQ(count("messages_fts"), "1");
  EXPECT_EQ(count("attachment_names_fts"), "1");
  EXPECT_EQ(count("folders WHERE account_id = 1"), "0");
  EXPECT_EQ(count("errors"), "0");
  EXPECT_EQ(count("account_sinks"), "0");
  EXPECT_EQ(db.value("SELECT group_concat(id) FROM runs WHERE account_id = 1"), std::to_string(keep));
  EXPECT_EQ(db.value("SELECT group_concat(run_id) FROM run_sinks"), std::to_string(keep));
  EXPECT_EQ(count("progress"), "1");
  EXPECT_EQ(db.value("SELECT group_concat(path) FROM mbox_hashes"), "accounts/xy/f.mbox");
  EXPECT_EQ(db.value("SELECT group_concat(key) FROM (SELECT key FROM schema_meta ORDER BY key)"),
            "import:12:done,store_id");
  // Repeating the deletion succeeds and reports zeros.
  EXPECT_EQ(*index.delete_account_data(account, keep), (AccountDataRemoval{0, 0}));

  ASSERT_TRUE(index.delete_account_row(account));
  EXPECT_EQ(index.account(account).error().message(), "not found: account");
  EXPECT_EQ(count("messages"), "1");
}

TEST_F(IndexLifecycle, AccountRowWithMailLeftCannotGo) {
  auto account = add("x");
  fill(account, {10});
  // The refusal comes from SQLite while messages still belong to the account, and it leaves both
  // rows in place. An unknown id gives a not-found error instead.
  auto refused = index.delete_account_row(account);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), IndexError::Kind::Sqlite);
  EXPECT_EQ(count("accounts"), "1");
  EXPECT_EQ(count("messages"), "1");
  EXPECT_EQ(index.delete_account_row(999).error().message(), "not found: account");
}

// Mail of one account restored into another: the restore rows point at the
// deleted account's messages and runs, and must not block its deletion.
TEST_F(IndexLifecycle, DeletionCompletesWhenTheAccountsMailWasRestoredElsewhere) {
  auto source = add("src");
  auto target = add("dst");
  fill(source, {10, 20});
  fill(target, {7}, 50);
  // The run belongs to the source although the mail lands in the target, so the target's restore
  // rows depend on both the source's messages and its run.
  auto restore_run = *index.start_run(source, RunKind::Restore, kNow);
  auto messages = *index.stored_messages(source);
  ASSERT_TRUE(index.record_restored_many(target, "INBOX", 9, {{messages[0].id, 1}, {messages[1].id, 2}}, {}, "restore",
                                         restore_run, kNow));
  auto target_run = *index.start_run(target, RunKind::Restore, kNow);
  auto own = *index.stored_messages(target);
  // The target's own message, restored under its own run, depends on nothing of the source and is
  // the one row expected to survive.
  ASSERT_TRUE(index.record_restored_many(target, "Archive", 3, {{own[0].id, 5}}, {}, "restore", target_run, kNow));

  ASSERT_TRUE(index.begin_account_deletion(source, kNow));
  // No run is kept this time, so the restore run goes too and the account row can be deleted next.
  auto removed = index.delete_account_data(source, std::nullopt);
  ASSERT_TRUE(removed) << removed.error().message();
  EXPECT_EQ(removed->messages, 2u);
  ASSERT_TRUE(index.delete_account_row(source));
  EXPECT_EQ(count("accounts"), "1");
  // The target's own restore bookkeeping stays.
  EXPECT_EQ(db.rows("SELECT dest_folder, message_id FROM restored"),
            (std::vector<std::vector<std::string>>{{"Archive", std::to_string(own[0].id)}}));
}

TEST_F(IndexLifecycle, LabelsAndMetaKeys) {
  auto sink = *index.add_sink({"local", "old", "{}", std::nullopt, false, std::nullopt});
  ASSERT_TRUE(index.set_sink_label(sink, "new"));
  EXPECT_EQ(index.sinks()->at(0).label, "new");
  EXPECT_EQ(index.set_sink_label(99, "x").error().message(), "not found: sink");
  ASSERT_TRUE(index.set_meta(sink_caps_key(sink), "{}"));
  EXPECT_EQ(sink_caps_key(sink), "sink_caps:" + std::to_string(sink));
  ASSERT_TRUE(index.remove_meta(sink_caps_key(sink)));
  // Removing a key that was never set is not an error.
  ASSERT_TRUE(index.remove_meta("absent"));
  EXPECT_EQ(*index.meta(sink_caps_key(sink)), std::nullopt);
  // The closing slash keeps "work" from also matching a longer slug such as "workshop".
  EXPECT_EQ(account_store_prefix("work"), "accounts/work/");
}

}  // namespace
}  // namespace tolm::index
