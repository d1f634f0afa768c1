// Flag and label refreshes, disappearances from the server, the held-back
// mass deletion and stale UIDVALIDITY locations.
#include "core/index/index.h"
#include "index_test_support.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace tolm::index {
namespace {

using namespace std::chrono_literals;
using testing::RawDb;
using testing::TempDir;

// The expected strings below are written out from this instant, such as "2024-03-05T07:00:00Z",
// and kNow + 2h must read as 09:00:00Z. Moving it means changing those literals too.
const Time kNow = std::chrono::sys_days{std::chrono::year{2024} / 3 / 5} + 7h;

// Each test gets a new index file with one account and two empty folders. `db` is a second
// connection to the same file, used to read the stored rows and to plant values directly. The
// member order matters: `index` and `db` are initialised from `dir`, and they are destroyed before
// it.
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
      // The whole digest is filled with the seed, so one seed means one message. Committing seed 1
      // to INBOX and again to Archive gives a single row in messages with two locations, which the
      // deletion tests depend on.
      m.sha256.fill(seed);
      m.mbox_path = "accounts/a/folders/inbox/2024/2024-03.mbox";
      // Offsets are spaced by the record length so that different seeds never overlap: seed 1
      // covers bytes 100 to 199, seed 2 covers 200 to 299.
      m.mbox_offset = seed * 100u;
      m.mbox_length = 100;
      m.uid = uid;
      m.flags = {"\\Seen", "$Label1"};
      b.new_messages.push_back(m);
    }
    // A failed ASSERT leaves just this helper, not the calling test, so after a failed commit the
    // later checks of that test fail as well.
    ASSERT_TRUE(index.commit_batch(b));
  }
  std::string deleted_marks() {
    // The inner query puts the marks in the order of message ids. ifnull is needed because
    // group_concat skips NULL; with it a message still on the server shows as "-", as in
    // "-,2024-03-05T07:00:00Z".
    return db.value("SELECT group_concat(ifnull(deleted_on_server_at, '-')) FROM (SELECT * FROM messages ORDER BY id)");
  }
};

TEST_F(IndexVanished, FlagsAreRewrittenOnlyWhenTheTextChanges) {
  commit(inbox, 7, {{1, 1}});
  EXPECT_EQ(*index.update_flags(inbox, 7, {{1, {"\\Seen", "$Label1"}}}), 0u);
  // Flags are compared as the joined text, so the same two flags in another order count as a
  // change. UID 99 has no location and adds nothing, which makes the result 1 and not 2.
  EXPECT_EQ(*index.update_flags(inbox, 7, {{1, {"$Label1", "\\Seen"}}, {99, {"\\Seen"}}}), 1u);
  EXPECT_EQ(db.value("SELECT flags FROM message_locations"), "$Label1 \\Seen");
  EXPECT_EQ(*index.update_flags(inbox, 8, {{1, {}}}), 0u);  // another UIDVALIDITY: nothing
}

TEST_F(IndexVanished, EmptyLabelListDiffersFromUnknownLabels) {
  commit(inbox, 7, {{1, 1}});
  // commit() sets no labels, so the column starts as NULL, meaning not known. An empty list is
  // stored as "[]", which differs from NULL and counts as 1; sending it a second time finds equal
  // text and counts 0.
  EXPECT_EQ(*index.update_labels(inbox, 7, {{1, {}}}), 1u);
  EXPECT_EQ(db.value("SELECT gmail_labels FROM message_locations"), "[]");
  EXPECT_EQ(*index.update_labels(inbox, 7, {{1, {}}}), 0u);
  EXPECT_EQ(*index.update_labels(inbox, 7, {{1, {"Work"}}}), 1u);
}

// One refresh of a folder's flags or labels: the changes as the server sent
// them, how many the call reports, and each location of the folder under
// UIDVALIDITY 7 afterwards ("uid=value", NULL as "NULL").
struct RefreshCase {
  const char* name;
  // Chooses between update_labels and update_flags, and with that which column `after` describes;
  // the test expects the other column to stay as it was.
  bool labels;
  // A list of pairs and not a map, because the cases need the same UID twice and UIDs out of
  // order.
  std::vector<std::pair<std::uint32_t, std::vector<std::string>>> changes;
  // Counts changes that altered a value when their turn came, not locations that ended up
  // different. Setting UID 1 to "\Flagged" and back to "\Seen" counts 2 although the final text
  // equals the first.
  std::uint64_t changed;
  const char* after;
};

// GoogleTest finds this by the argument's type and prints the case name in failure messages;
// without it the struct would be dumped as raw bytes.
void PrintTo(const RefreshCase& c, std::ostream* os) { *os << c.name; }

// Before each case, INBOX under UIDVALIDITY 7: UID 1 "\Seen" without labels,
// UID 2 no flags with ["Work"], UID 3 gone with "\Seen" and [], UID 5
// "\Flagged" without labels; UID 4 has no location.
constexpr const char* kFlagsBefore = "1=\\Seen 2= 3=\\Seen 5=\\Flagged";
constexpr const char* kLabelsBefore = "1=NULL 2=[\"Work\"] 3=[] 5=NULL";

class FolderRefresh : public IndexVanished, public ::testing::WithParamInterface<RefreshCase> {
 protected:
  void SetUp() override {
    // The base step has to run first, since it creates the account and the folders whose ids are
    // used below.
    IndexVanished::SetUp();
    commit(inbox, 7, {{1, 1}, {2, 2}, {3, 3}, {5, 5}});
    commit(archive, 7, {{1, 1}, {2, 2}});
    ASSERT_TRUE(index.mark_vanished(inbox, 7, {3}, kNow));
    // The UPDATE statements do not filter by folder, so UIDs 1 and 2 of Archive get the same
    // values as in INBOX. The last statement then copies the INBOX rows to UIDVALIDITY 8 without
    // naming gone_at or gmail_labels, so UID 3 is gone under 7 but live under 8, and the count of
    // gone rows stays 1.
    ASSERT_EQ(db.exec("UPDATE message_locations SET flags = '\\Seen' WHERE uid IN (1, 3);"
                      "UPDATE message_locations SET flags = '' WHERE uid = 2;"
                      "UPDATE message_locations SET flags = '\\Flagged' WHERE uid = 5;"
                      "UPDATE message_locations SET gmail_labels = '[\"Work\"]' WHERE uid = 2;"
                      "UPDATE message_locations SET gmail_labels = '[]' WHERE uid = 3;"
                      "INSERT INTO message_locations (message_id, folder_id, uidvalidity, uid, flags) "
                      "SELECT message_id, folder_id, 8, uid, flags FROM message_locations WHERE folder_id = " +
                      std::to_string(inbox)),
              "");
  }
  std::string column(std::int64_t folder, std::uint32_t uidvalidity, const char* name) {
    std::string out;
    // `name` goes into the query as it stands, so callers can pass an expression such as
    // ifnull(gmail_labels, 'NULL') as well as a column. Sorting by UID gives a fixed string like
    // "1=\Seen 2= 3=\Seen 5=\Flagged"; "2=" is an empty value, not NULL.
    for (auto& row : db.rows(fmt::format("SELECT uid, {} FROM message_locations WHERE folder_id = {} AND "
                                         "uidvalidity = {} ORDER BY uid",
                                         name, folder, uidvalidity))) {
      out += (out.empty() ? "" : " ") + row[0] + "=" + row[1];
    }
    return out;
  }
  // Every location outside INBOX under UIDVALIDITY 7, both columns.
  std::string elsewhere() {
    return column(inbox, 8, "flags || '|' || ifnull(gmail_labels, 'NULL')") + " / " +
           column(archive, 7, "flags || '|' || ifnull(gmail_labels, 'NULL')");
  }
};

TEST_P(FolderRefresh, WritesOnlyWhatDiffersAndCountsEveryChangeThatAlteredAValue) {
  const auto& c = GetParam();
  // Taken before the refresh and compared afterwards. The same UIDs exist under UIDVALIDITY 8 and
  // in Archive, so an update that matched on the UID alone would show up here.
  const std::string others = elsewhere();
  Result<std::uint64_t> changed = 0u;
  if (c.labels) {
    std::vector<LabelChange> changes;
    for (const auto& [uid, values] : c.changes) changes.push_back({uid, values});
    changed = index.update_labels(inbox, 7, changes);
  } else {
    std::vector<FlagChange> changes;
    for (const auto& [uid, values] : c.changes) changes.push_back({uid, values});
    changed = index.update_flags(inbox, 7, changes);
  }
  ASSERT_TRUE(changed) << changed.error().message();
  EXPECT_EQ(*changed, c.changed);
  EXPECT_EQ(column(inbox, 7, c.labels ? "ifnull(gmail_labels, 'NULL')" : "flags"), c.after);
  // The other column of the folder, its other UIDVALIDITY and other folders
  // are left as they were.
  EXPECT_EQ(column(inbox, 7, c.labels ? "flags" : "ifnull(gmail_labels, 'NULL')"),
            c.labels ? kFlagsBefore : kLabelsBefore);
  EXPECT_EQ(elsewhere(), others);
  // A refresh may rewrite the values of a gone location, as the cases for UID 3 do, but it must
  // neither bring that location back nor mark another one gone.
  EXPECT_EQ(db.value("SELECT count(*) FROM message_locations WHERE gone_at IS NOT NULL"), "1");
}

// Changes take effect in the order given. In FlagsOutOfUidOrder UID 5 is emptied (1), UID 2
// becomes "a" (2), UID 1 already matches, UID 2 becomes "b" (3) and UID 4 has no location, so 3 is
// reported. The case names become part of the test names and so must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    IndexVanished, FolderRefresh,
    ::testing::Values(
        RefreshCase{"FlagsNoChange", false, {}, 0, kFlagsBefore},
        RefreshCase{"FlagsUnchanged", false, {{1, {"\\Seen"}}, {2, {}}, {3, {"\\Seen"}}, {5, {"\\Flagged"}}}, 0,
                    kFlagsBefore},
        RefreshCase{"FlagsChanged", false, {{1, {"\\Seen", "\\Flagged"}}, {2, {}}, {5, {}}}, 2,
                    "1=\\Seen \\Flagged 2= 3=\\Seen 5="},
        RefreshCase{"FlagsOfAGoneLocation", false, {{3, {"\\Deleted"}}}, 1, "1=\\Seen 2= 3=\\Deleted 5=\\Flagged"},
        RefreshCase{"FlagsOfUnknownUids", false, {{4, {"\\Seen"}}, {6, {}}, {0, {"x"}}}, 0, kFlagsBefore},
        RefreshCase{"FlagsOfFarApartUids", false, {{1, {"\\Answered"}}, {4'000'000'000u, {"x"}}}, 1,
                    "1=\\Answered 2= 3=\\Seen 5=\\Flagged"},
        RefreshCase{"FlagsOfFarApartUidsUnchanged", false, {{5, {"\\Flagged"}}, {4'000'000'000u, {"x"}}}, 0,
                    kFlagsBefore},
        RefreshCase{"FlagsTwiceForOneUidBackToTheStart", false, {{1, {"\\Flagged"}}, {1, {"\\Seen"}}}, 2,
                    kFlagsBefore},
        RefreshCase{"FlagsTwiceForOneUidTheSame", false, {{2, {"a"}}, {2, {"a"}}, {5, {"\\Flagged"}}}, 1,
                    "1=\\Seen 2=a 3=\\Seen 5=\\Flagged"},
        RefreshCase{"FlagsTwiceForOneUidLastWins", false, {{2, {"a"}}, {2, {"b"}}}, 2,
                    "1=\\Seen 2=b 3=\\Seen 5=\\Flagged"},
        RefreshCase{"FlagsOutOfUidOrder", false, {{5, {}}, {2, {"a"}}, {1, {"\\Seen"}}, {2, {"b"}}, {4, {}}}, 3,
                    "1=\\Seen 2=b 3=\\Seen 5="},
        RefreshCase{"LabelsUnchanged", true, {{2, {"Work"}}, {3, {}}}, 0, kLabelsBefore},
        RefreshCase{"LabelsFromNoneToEmpty", true, {{1, {}}}, 1, "1=[] 2=[\"Work\"] 3=[] 5=NULL"},
        RefreshCase{"LabelsFromNoneToSome", true, {{5, {"Work", "Home"}}, {1, {}}}, 2,
                    "1=[] 2=[\"Work\"] 3=[] 5=[\"Work\",\"Home\"]"},
        RefreshCase{"LabelsChanged", true, {{2, {"Home"}}}, 1, "1=NULL 2=[\"Home\"] 3=[] 5=NULL"},
        RefreshCase{"LabelsOfAGoneLocation", true, {{3, {"Work"}}}, 1, "1=NULL 2=[\"Work\"] 3=[\"Work\"] 5=NULL"},
        RefreshCase{"LabelsOfUnknownUids", true, {{4, {"Work"}}, {99, {}}}, 0, kLabelsBefore},
        RefreshCase{"LabelsOfFarApartUids", true, {{1, {"Work"}}, {3'000'000'000u, {}}}, 1,
                    "1=[\"Work\"] 2=[\"Work\"] 3=[] 5=NULL"},
        RefreshCase{"LabelsTwiceForOneUid", true, {{5, {"A"}}, {5, {"A"}}, {2, {"Work"}}}, 1,
                    "1=NULL 2=[\"Work\"] 3=[] 5=[\"A\"]"}),
    [](const auto& info) { return std::string(info.param.name); });

// A stored value that is not a text differs from every new value, as it
// does for `IS NOT`, and is replaced by the text.
TEST_F(IndexVanished, RefreshReplacesAValueStoredAsBytes) {
  commit(inbox, 7, {{1, 1}});
  // The cast keeps the bytes and changes just the storage type. SQLite never treats a BLOB as
  // equal to a TEXT, so the refreshes below each count 1 even though the contents read the same.
  ASSERT_EQ(db.exec("UPDATE message_locations SET flags = CAST('\\Seen' AS BLOB), "
                    "gmail_labels = CAST('[]' AS BLOB)"),
            "");
  EXPECT_EQ(index.update_flags(inbox, 7, {{1, {"\\Seen"}}}), Result<std::uint64_t>(1u));
  EXPECT_EQ(index.update_labels(inbox, 7, {{1, {}}}), Result<std::uint64_t>(1u));
  EXPECT_EQ(db.value("SELECT typeof(flags) || ' ' || flags || ' ' || typeof(gmail_labels) || ' ' || gmail_labels "
                     "FROM message_locations"),
            "text \\Seen text []");
  EXPECT_EQ(index.update_flags(inbox, 7, {{1, {"\\Seen"}}}), Result<std::uint64_t>(0u));
}

// A refresh where nothing differs writes nothing: it goes through while
// another connection holds the write lock.
TEST_F(IndexVanished, RefreshWithNothingToChangeNeedsNoWriteLock) {
  commit(inbox, 7, {{1, 1}, {2, 2}});
  // Labels are still NULL after the commit, so they are set before the lock is taken. Otherwise
  // the empty list for UID 2 would be a real change further down and would need a write.
  ASSERT_TRUE(index.update_labels(inbox, 7, {{1, {"Work"}}, {2, {}}}));
  // IMMEDIATE takes the write lock at once; a plain BEGIN would wait for the first write and leave
  // the lock free during the two refreshes.
  ASSERT_EQ(db.exec("BEGIN IMMEDIATE"), "");
  EXPECT_EQ(index.update_flags(inbox, 7, {{1, {"\\Seen", "$Label1"}}, {2, {"\\Seen", "$Label1"}}, {9, {}}}),
            Result<std::uint64_t>(0u));
  EXPECT_EQ(index.update_labels(inbox, 7, {{1, {"Work"}}, {2, {}}}), Result<std::uint64_t>(0u));
  ASSERT_EQ(db.exec("ROLLBACK"), "");
}

TEST_F(IndexVanished, MessageIsDeletedOnTheServerOnlyWhenNoLiveLocationIsLeft) {
  commit(inbox, 7, {{1, 1}, {2, 2}});
  commit(archive, 3, {{1, 10}});
  // The result counts messages that lost their last live location, not the locations marked. Both
  // UIDs are marked gone here, but just message 2 is newly deleted on the server.
  EXPECT_EQ(*index.mark_vanished(inbox, 7, {1, 2}, kNow), 1u);  // message 1 still lives in Archive
  EXPECT_EQ(deleted_marks(), "-,2024-03-05T07:00:00Z");
  EXPECT_EQ(db.value("SELECT count(*) FROM message_locations WHERE gone_at IS NOT NULL"), "2");
  EXPECT_EQ(*index.mark_vanished(inbox, 7, {1, 2}, kNow + 1h), 0u);  // already gone
  // Message 1 loses its last live location here, so it carries the time of this call, 09:00.
  // Message 2 keeps 07:00, because the repeated call an hour later found nothing live to mark.
  EXPECT_EQ(*index.mark_vanished(archive, 3, {10}, kNow + 2h), 1u);
  EXPECT_EQ(deleted_marks(), "2024-03-05T09:00:00Z,2024-03-05T07:00:00Z");
  // Nothing leaves the backup.
  EXPECT_EQ(db.value("SELECT count(*) FROM messages") + db.value("SELECT count(*) FROM messages_fts"), "22");
  EXPECT_EQ(*index.mark_vanished(inbox, 7, {}, kNow), 0u);
}

TEST_F(IndexVanished, HeldBackDisappearancesAreConfirmedByALaterRun) {
  commit(inbox, 7, {{1, 1}, {2, 2}, {3, 3}});
  // The last argument identifies the run. UIDs are held on first report and returned as confirmed
  // once a run with a different number reports them again, so a repeat within run 100 still
  // returns an empty set.
  EXPECT_TRUE(index.defer_vanished(inbox, 7, {1, 2, 3}, 100)->empty());
  EXPECT_TRUE(index.defer_vanished(inbox, 7, {1, 2, 3}, 100)->empty());  // same run: nothing confirmed
  EXPECT_EQ(*index.pending_vanish_count(inbox), 3u);
  EXPECT_EQ(*index.defer_vanished(inbox, 7, {1, 2}, 101), (std::set<std::uint32_t>{1, 2}));
  // UID 3 came back; 1 and 2 stay held until they are marked gone.
  EXPECT_EQ(db.value("SELECT group_concat(uid) FROM (SELECT uid FROM pending_vanish ORDER BY uid)"), "1,2");
  ASSERT_TRUE(index.mark_vanished(inbox, 7, {1, 2}, kNow));
  EXPECT_EQ(*index.pending_vanish_count(inbox), 0u);

  // UID 3 was dropped from the held rows when run 101 did not list it, so it starts afresh and is
  // not confirmed, although run 100 had once reported it.
  EXPECT_TRUE(index.defer_vanished(inbox, 7, {3}, 102)->empty());
  EXPECT_TRUE(index.defer_vanished(inbox, 8, {3}, 102)->empty());
  // The pending count covers the folder under both UIDVALIDITY values, while forgetting is limited
  // to the one named: of the two held rows, the one under 7 goes and the one under 8 stays.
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
  // The test does not rely on the order in which the index returns locations.
  std::sort(stale.begin(), stale.end(), [](auto& a, auto& b) { return a.uid < b.uid; });
  // The last field tells whether the message is also present under the current UIDVALIDITY.
  // Message 1 was committed again at UID 50, so it is true; message 2 was not. UID 3 is missing
  // from the list because it is already marked gone.
  EXPECT_EQ(stale, (std::vector<StaleLocation>{{7, 1, true}, {7, 2, false}}));
}

TEST_F(IndexVanished, FolderMarks) {
  commit(inbox, 7, {{1, 1}});
  ASSERT_TRUE(index.set_highest_modseq(inbox, 7, 1234));
  // A value for a UIDVALIDITY other than the folder's current one is accepted without an error but
  // not stored, so 1234 survives the 99.
  ASSERT_TRUE(index.set_highest_modseq(inbox, 6, 99));
  EXPECT_EQ(index.folder(inbox)->highest_modseq, std::optional<std::uint64_t>(1234));
  ASSERT_TRUE(index.set_highest_modseq(inbox, 7, std::nullopt));
  EXPECT_EQ(index.folder(inbox)->highest_modseq, std::nullopt);
  // 2^63 is one more than the largest signed 64-bit integer, the widest integer SQLite stores, so
  // it is refused and not wrapped to a negative number.
  EXPECT_FALSE(index.set_highest_modseq(inbox, 7, std::uint64_t{1} << 63));
  ASSERT_TRUE(index.set_flags_full_at(inbox, kNow));
  EXPECT_EQ(index.folder(inbox)->flags_full_at, std::optional<std::string>("2024-03-05T07:00:00Z"));
}

}  // namespace
}  // namespace tolm::index
