// Flag and label refreshes, disappearances from the server, the held-back
// mass deletion and stale UIDVALIDITY locations.
#include "core/index/index.h"
#include "index_test_support.h"

#include <gtest/gtest.h>

namespace tolm::index {
namespace {

using namespace std::chrono_literals;
using testing::RawDb;
using testing::TempDir;

const Time kNow = std::chrono::sys_days{std::chrono::year{2024} / 3 / 5} + 7h;

struct IndexVanished : ::testing::Test {
  TempDir dir;
  Index index = testing::open_fresh(dir);
  RawDb db{dir.path / "index.sqlite"};
  std::int64_t account = 0;
  std::int64_t inbox = 0;
  std::int64_t archive = 0;

  void SetUp() override {
    NewAccount a{"A", "gmail", "app_password", "u", "r", std::nullopt, std::nullopt, {schedule::Interval{360}}};
    account = *index.add_account(a, kNow);
    inbox = *index.upsert_folder(account, "INBOX", std::nullopt, true);
    archive = *index.upsert_folder(account, "Archive", std::nullopt, true);
  }

  // Commits messages with the given digest seeds at UIDs of a folder.
  void commit(std::int64_t folder, std::uint32_t uidvalidity, std::vector<std::pair<std::uint8_t, std::uint32_t>> items) {
    Batch b;
    b.folder_id = folder;
    b.uidvalidity = uidvalidity;
    for (auto [seed, uid] : items) {
      NewMessage m;
      m.sha256.fill(seed);
      m.mbox_path = "accounts/a/folders/inbox/2024/2024-03.mbox";
      m.mbox_offset = seed * 100u;
      m.mbox_length = 100;
      m.uid = uid;
      m.flags = {"\\Seen", "$Label1"};
      b.new_messages.push_back(m);
    }
    ASSERT_TRUE(index.commit_batch(b));
  }
  std::string deleted_marks() {
    return db.value("SELECT group_concat(ifnull(deleted_on_server_at, '-')) FROM (SELECT * FROM messages ORDER BY id)");
  }
};

TEST_F(IndexVanished, FlagsAreRewrittenOnlyWhenTheTextChanges) {
  commit(inbox, 7, {{1, 1}});
  EXPECT_EQ(*index.update_flags(inbox, 7, {{1, {"\\Seen", "$Label1"}}}), 0u);
  EXPECT_EQ(*index.update_flags(inbox, 7, {{1, {"$Label1", "\\Seen"}}, {99, {"\\Seen"}}}), 1u);
  EXPECT_EQ(db.value("SELECT flags FROM message_locations"), "$Label1 \\Seen");
  EXPECT_EQ(*index.update_flags(inbox, 8, {{1, {}}}), 0u);  // another UIDVALIDITY: nothing
}

TEST_F(IndexVanished, EmptyLabelListDiffersFromUnknownLabels) {
  commit(inbox, 7, {{1, 1}});
  EXPECT_EQ(*index.update_labels(inbox, 7, {{1, {}}}), 1u);
  EXPECT_EQ(db.value("SELECT gmail_labels FROM message_locations"), "[]");
  EXPECT_EQ(*index.update_labels(inbox, 7, {{1, {}}}), 0u);
  EXPECT_EQ(*index.update_labels(inbox, 7, {{1, {"Work"}}}), 1u);
}

TEST_F(IndexVanished, MessageIsDeletedOnTheServerOnlyWhenNoLiveLocationIsLeft) {
  commit(inbox, 7, {{1, 1}, {2, 2}});
  commit(archive, 3, {{1, 10}});
  EXPECT_EQ(*index.mark_vanished(inbox, 7, {1, 2}, kNow), 1u);  // message 1 still lives in Archive
  EXPECT_EQ(deleted_marks(), "-,2024-03-05T07:00:00Z");
  EXPECT_EQ(db.value("SELECT count(*) FROM message_locations WHERE gone_at IS NOT NULL"), "2");
  EXPECT_EQ(*index.mark_vanished(inbox, 7, {1, 2}, kNow + 1h), 0u);  // already gone
  EXPECT_EQ(*index.mark_vanished(archive, 3, {10}, kNow + 2h), 1u);
  EXPECT_EQ(deleted_marks(), "2024-03-05T09:00:00Z,2024-03-05T07:00:00Z");
  // Nothing leaves the backup.
  EXPECT_EQ(db.value("SELECT count(*) FROM messages") + db.value("SELECT count(*) FROM messages_fts"), "22");
  EXPECT_EQ(*index.mark_vanished(inbox, 7, {}, kNow), 0u);
}

TEST_F(IndexVanished, HeldBackDisappearancesAreConfirmedByALaterRun) {
  commit(inbox, 7, {{1, 1}, {2, 2}, {3, 3}});
  EXPECT_TRUE(index.defer_vanished(inbox, 7, {1, 2, 3}, 100)->empty());
  EXPECT_TRUE(index.defer_vanished(inbox, 7, {1, 2, 3}, 100)->empty());  // same run: nothing confirmed
  EXPECT_EQ(*index.pending_vanish_count(inbox), 3u);
  EXPECT_EQ(*index.defer_vanished(inbox, 7, {1, 2}, 101), (std::set<std::uint32_t>{1, 2}));
  // UID 3 came back; 1 and 2 stay held until they are marked gone.
  EXPECT_EQ(db.value("SELECT group_concat(uid) FROM (SELECT uid FROM pending_vanish ORDER BY uid)"), "1,2");
  ASSERT_TRUE(index.mark_vanished(inbox, 7, {1, 2}, kNow));
  EXPECT_EQ(*index.pending_vanish_count(inbox), 0u);

  EXPECT_TRUE(index.defer_vanished(inbox, 7, {3}, 102)->empty());
  EXPECT_TRUE(index.defer_vanished(inbox, 8, {3}, 102)->empty());
  EXPECT_EQ(*index.pending_vanish_count(inbox), 2u);
  EXPECT_EQ(*index.forget_pending_vanish(inbox, 7), 1u);
  EXPECT_EQ(*index.pending_vanish_count(inbox), 1u);
}

TEST_F(IndexVanished, StaleLocationsAreTheLiveOnesOfOtherUidvalidities) {
  commit(inbox, 7, {{1, 1}, {2, 2}, {3, 3}});
  EXPECT_TRUE(index.stale_locations(inbox, 7)->empty());
  ASSERT_TRUE(index.reset_folder_uidvalidity(inbox, 8));
  commit(inbox, 8, {{1, 50}});  // message 1 reappears under the new UIDVALIDITY
  ASSERT_TRUE(index.mark_vanished(inbox, 7, {3}, kNow));
  auto stale = *index.stale_locations(inbox, 8);
  std::sort(stale.begin(), stale.end(), [](auto& a, auto& b) { return a.uid < b.uid; });
  EXPECT_EQ(stale, (std::vector<StaleLocation>{{7, 1, true}, {7, 2, false}}));
}

TEST_F(IndexVanished, FolderMarks) {
  commit(inbox, 7, {{1, 1}});
  ASSERT_TRUE(index.set_highest_modseq(inbox, 7, 1234));
  ASSERT_TRUE(index.set_highest_modseq(inbox, 6, 99));
  EXPECT_EQ(index.folder(inbox)->highest_modseq, std::optional<std::uint64_t>(1234));
  ASSERT_TRUE(index.set_highest_modseq(inbox, 7, std::nullopt));
  EXPECT_EQ(index.folder(inbox)->highest_modseq, std::nullopt);
  EXPECT_FALSE(index.set_highest_modseq(inbox, 7, std::uint64_t{1} << 63));
  ASSERT_TRUE(index.set_flags_full_at(inbox, kNow));
  EXPECT_EQ(index.folder(inbox)->flags_full_at, std::optional<std::string>("2024-03-05T07:00:00Z"));
}

}  // namespace
}  // namespace tolm::index
