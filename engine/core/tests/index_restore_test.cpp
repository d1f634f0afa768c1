// Restore queries, restored-message bookkeeping and revived locations.
#include "core/index/index.h"
#include "index_test_support.h"

#include <gtest/gtest.h>

namespace tolm::index {
namespace {

using namespace std::chrono_literals;
using testing::RawDb;
using testing::TempDir;

// This is 2024-03-05 07:00 UTC, the source of the "2024-03-05T07:00:00Z" strings expected below.
const Time kNow = std::chrono::sys_days{std::chrono::year{2024} / 3 / 5} + 7h;

// Member order matters: the index needs the directory, and db opens the file that the index has
// created. Destruction runs in reverse, so both connections close before the directory object
// goes.
struct IndexRestore : ::testing::Test {
  TempDir dir;
  Index index = testing::open_fresh(dir);
  RawDb db{dir.path / "index.sqlite"};
  std::int64_t account = 0;
  std::int64_t inbox = 0;
  std::int64_t trash = 0;

  void SetUp() override {
    NewAccount a{"A", "gmail", "app_password", "u", "r", std::nullopt, std::nullopt, {schedule::Interval{360}}};
    account = *index.add_account(a, kNow);
    inbox = *index.upsert_folder(account, "INBOX", std::nullopt, true);
    trash = *index.upsert_folder(account, "Trash", std::string("trash"), true);
  }
  // Stores one message in one folder. The seed fills the whole digest, so the same seed committed
  // twice is one message with two locations, and a new seed is a new message.
  void commit(std::int64_t folder, std::uint32_t uidvalidity, std::uint8_t seed, std::uint32_t uid,
              std::chrono::sys_days day = std::chrono::sys_days{std::chrono::year{2024} / 2 / 10}) {
    NewMessage m;
    m.sha256.fill(seed);
    // At 23:00 UTC, a conversion to a zone east of UTC could move a month's last day into the next
    // month, which the month filter test would catch.
    m.internal_date = day + 23h;
    m.mbox_path = "accounts/a/f.mbox";
    m.mbox_offset = seed * 10u;
    m.uid = uid;
    m.flags = {"\\Seen", "\\Flagged"};
    m.gmail_labels = std::vector<std::string>{"Work"};
    Batch b;
    b.folder_id = folder;
    b.uidvalidity = uidvalidity;
    b.new_messages = {m};
    ASSERT_TRUE(index.commit_batch(b));
  }
  // Unwraps both the result and the optional, so the seed must have been committed before.
  std::int64_t id_of(std::uint8_t seed) {
    Sha256 d{};
    d.fill(seed);
    return **index.message_by_sha(account, d);
  }
};

TEST_F(IndexRestore, OneCandidatePerMessagePreferringTheLiveNewestLocation) {
  commit(inbox, 5, 1, 40);
  // Uid 40 under UIDVALIDITY 5 is now gone, and the next commit brings the same message back as
  // uid 3 under 9. The two locations must fold into one candidate.
  ASSERT_TRUE(index.mark_vanished(inbox, 5, {40}, kNow));
  commit(inbox, 9, 1, 3);
  auto candidates = *index.restore_candidates(inbox, std::nullopt);
  ASSERT_EQ(candidates.size(), 1u);
  const auto& c = candidates[0];
  EXPECT_EQ(c.uidvalidity, 9u);
  EXPECT_EQ(c.uid, 3u);
  EXPECT_TRUE(c.present);
  EXPECT_TRUE(c.live);
  EXPECT_FALSE(c.live_in_trash_or_junk);
  EXPECT_EQ(c.flags, (std::vector<std::string>{"\\Seen", "\\Flagged"}));
  EXPECT_EQ(c.gmail_labels, (std::vector<std::string>{"Work"}));
  EXPECT_EQ(c.folder_id, inbox);
  EXPECT_EQ(c.internal_date, std::chrono::sys_days{std::chrono::year{2024} / 2 / 10} + 23h);
}

TEST_F(IndexRestore, MonthFilterUsesTheStoredUtcDate) {
  commit(inbox, 1, 1, 1, std::chrono::sys_days{std::chrono::year{2024} / 1 / 31});
  commit(inbox, 1, 2, 2, std::chrono::sys_days{std::chrono::year{2024} / 2 / 29});
  commit(inbox, 1, 3, 3, std::chrono::sys_days{std::chrono::year{2024} / 3 / 1});
  // Of January 31, February 29 and March 1, only the middle one, uid 2, falls in the month.
  auto february = *index.restore_candidates(inbox, std::string("2024-02"));
  ASSERT_EQ(february.size(), 1u);
  EXPECT_EQ(february[0].uid, 2u);
  EXPECT_EQ(index.restore_candidates(inbox, std::nullopt)->size(), 3u);
}

TEST_F(IndexRestore, TrashLivenessAndUnreadableLabels) {
  commit(inbox, 1, 1, 1);
  commit(trash, 1, 1, 7);
  ASSERT_TRUE(index.mark_vanished(inbox, 1, {1}, kNow));
  // Valid JSON of the wrong shape, an object where a list belongs. It must read as no labels and
  // not fail the query.
  ASSERT_EQ(db.exec("UPDATE message_locations SET gmail_labels = '{\"not\": \"a list\"}'"), "");
  auto c = index.restore_candidates(inbox, std::nullopt)->at(0);
  // Presence is about the location in the folder asked for, which has vanished, while liveness
  // also counts the copy in the trash.
  EXPECT_FALSE(c.present);
  EXPECT_TRUE(c.live);
  EXPECT_TRUE(c.live_in_trash_or_junk);
  EXPECT_TRUE(c.gmail_labels.empty());
  EXPECT_EQ(c.gone_at, std::optional<std::string>("2024-03-05T07:00:00Z"));
}

TEST_F(IndexRestore, UnparsableDateFailsTheWholeList) {
  commit(inbox, 1, 1, 1);
  // One bad row is enough: the call returns an error and no partial list.
  ASSERT_EQ(db.exec("UPDATE messages SET internal_date = 'yesterday'"), "");
  EXPECT_EQ(index.restore_candidates(inbox, std::nullopt).error().message(), "not found: valid internal_date");
}

TEST_F(IndexRestore, HomeIsALiveLocationElseTheLatestGone) {
  auto folder4 = *index.upsert_folder(account, "F4", std::nullopt, true);
  auto folder2 = trash;
  commit(folder2, 1, 1, 1);
  commit(folder4, 1, 1, 2);
  ASSERT_TRUE(index.mark_vanished(folder2, 1, {1}, kNow + 2h));   // 09:00
  ASSERT_TRUE(index.mark_vanished(folder4, 1, {2}, kNow + 3h));   // 10:00
  auto id = id_of(1);
  auto homes = *index.restore_homes(account, {id, id, 424242});
  // The repeated id gives one pair and the unknown 424242 gives none. Both locations are gone, so
  // the one that went at 10:00 wins over the one from 09:00.
  EXPECT_EQ(homes, (std::vector<std::pair<std::int64_t, std::int64_t>>{{id, folder4}}));
  EXPECT_EQ(*index.folders_of_locations(account, {id}), (std::vector<std::int64_t>{folder2, folder4}));
  EXPECT_EQ(*index.folders_with_messages(account), (std::vector<std::int64_t>{folder2, folder4}));
}

TEST_F(IndexRestore, RestoredUidsNeverLoseAKnownUid) {
  commit(inbox, 1, 1, 1);
  auto id = id_of(1);
  auto run = *index.start_run(account, RunKind::Restore, kNow);
  // This error has the same account, folder, UIDVALIDITY and uid as the key passed to the next
  // call, which must clear it while recording the restore.
  ASSERT_TRUE(index.record_error(run, {account, inbox, 1, 1}, "restore", "x", kNow));
  ASSERT_TRUE(index.record_restored_many(account, "Restored", 4, {{id, 17}}, {{account, inbox, 1, 1}}, "restore", run,
                                         kNow));
  EXPECT_EQ(db.value("SELECT count(*) FROM errors"), "0");
  // A restore without a known uid must keep the 17 already stored; the later call with 20 does
  // replace it.
  ASSERT_TRUE(index.record_restored_many(account, "Restored", 4, {{id, std::nullopt}}, {}, "restore", run, kNow + 1h));
  EXPECT_EQ(*index.restored_uids(account, "Restored", 4),
            (std::map<std::int64_t, std::optional<std::uint32_t>>{{id, 17}}));
  ASSERT_TRUE(index.record_restored_many(account, "Restored", 4, {{id, 20}}, {}, "restore", run, kNow + 2h));
  EXPECT_EQ(index.restored_uids(account, "Restored", 4)->at(id), std::optional<std::uint32_t>(20));
  // The time of the first restore stays, although the later calls came one and two hours after it.
  EXPECT_EQ(db.value("SELECT restored_at FROM restored"), "2024-03-05T07:00:00Z");
  // With nothing to record the call succeeds, even for a run id that was never started.
  EXPECT_TRUE(index.record_restored_many(account, "Restored", 4, {}, {}, "restore", 999999, kNow));
}

TEST_F(IndexRestore, ErrorUidsNeedAUidAndUidvalidity) {
  ASSERT_TRUE(index.record_error(std::nullopt, {account, inbox, 3, 8}, "restore", "x", kNow));
  ASSERT_TRUE(index.record_error(std::nullopt, {account, inbox, std::nullopt, std::nullopt}, "restore", "x", kNow));
  ASSERT_TRUE(index.record_error(std::nullopt, {account, inbox, 3, 9}, "fetch", "x", kNow));
  // Only the first error qualifies: the second has no uid or UIDVALIDITY, and the third belongs to
  // the "fetch" stage.
  EXPECT_EQ(*index.error_uids(inbox, "restore"), (std::set<std::pair<std::uint32_t, std::uint32_t>>{{3, 8}}));
}

TEST_F(IndexRestore, RevivingReturnedUids) {
  commit(inbox, 1, 1, 1);
  commit(trash, 1, 1, 2);
  commit(inbox, 1, 2, 3);
  EXPECT_EQ(*index.revive_locations(inbox, 1, {}), (RevivedCounts{0, 0}));
  // After these two calls both messages are gone everywhere: seed 1 from the inbox and the trash,
  // seed 2 from the inbox.
  ASSERT_TRUE(index.mark_vanished(inbox, 1, {1, 3}, kNow));
  ASSERT_TRUE(index.mark_vanished(trash, 1, {2}, kNow));
  EXPECT_EQ(*index.revive_locations(inbox, 2, {1, 3}), (RevivedCounts{0, 0}));  // other UIDVALIDITY
  // Uid 99 was never stored and adds nothing to the counts.
  EXPECT_EQ(*index.revive_locations(inbox, 1, {1, 3, 99}), (RevivedCounts{2, 2}));
  // One revived location is enough to clear the mark on a message: seed 1 is still gone from the
  // trash.
  EXPECT_EQ(db.value("SELECT count(*) FROM messages WHERE deleted_on_server_at IS NOT NULL"), "0");
  EXPECT_EQ(*index.live_uids(inbox, 1), (std::set<std::uint32_t>{1, 3}));
}

TEST_F(IndexRestore, StoredByFileIsInOffsetOrder) {
  // Offset 50 is committed before offset 20, so plain insertion order would fail the checks below.
  commit(inbox, 1, 5, 1);
  commit(inbox, 1, 2, 2);
  auto files = *index.stored_by_file(account);
  // There is one entry because commit gives each message the same mbox_path.
  ASSERT_EQ(files.size(), 1u);
  const auto& file = files.begin()->second;
  ASSERT_EQ(file.size(), 2u);
  EXPECT_EQ(file[0].mbox_offset, 20u);
  EXPECT_EQ(file[1].mbox_offset, 50u);
}

}  // namespace
}  // namespace tolm::index
