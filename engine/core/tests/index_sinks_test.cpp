// Destination bookkeeping: uploaded objects per key and content, sizes held
// under a prefix, the archive digest cache and the index copy.
#include "core/index/index.h"
#include "index_test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

namespace tolm::index {
namespace {

using namespace std::chrono_literals;
using testing::RawDb;
using testing::TempDir;

// These tests check how the index tracks what each destination holds. Every test starts with a new
// database file, one sink added in SetUp, and a second raw connection to the same file. Rows go in
// through Index calls, with record() as the shortcut for uploads, and are read back through Index
// or with plain SQL. kNow is 07:00 UTC on 5 March 2024, so a row written at kNow + 1h must read
// "2024-03-05T08:00:00Z".
const Time kNow = std::chrono::sys_days{std::chrono::year{2024} / 3 / 5} + 7h;

// Fills every byte with the seed, so different seeds stand for different contents without hashing
// anything.
Sha256 digest(std::uint8_t seed) {
  Sha256 d{};
  d.fill(seed);
  return d;
}

struct IndexSinks : ::testing::Test {
  // Declaration order matters: the directory must exist before the index opens its file in it, and
  // both connections are closed before the directory object is destroyed.
  TempDir dir;
  Index index = testing::open_fresh(dir);
  RawDb db{dir.path / "index.sqlite"};
  std::int64_t sink = 0;

  void SetUp() override { sink = *index.add_sink({"s3", "Bucket", R"({"bucket":"b"})", std::string("sink-1"), true, std::nullopt}); }
  // The local path is the same for every upload, so tests differ only in key, content, size,
  // stored copy and time. A failed ASSERT here returns from the helper alone; the calling test
  // carries on.
  void record(const char* key, std::uint8_t seed, std::uint64_t size, std::optional<StoredCopy> stored = std::nullopt,
              Time when = kNow) {
    ASSERT_TRUE(index.record_remote_object({sink, key, "accounts/a/f.mbox", digest(seed), size, std::nullopt, stored},
                                           when));
  }
};

TEST_F(IndexSinks, DestinationRowsReadBack) {
  auto rows = *index.sinks();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (SinkRow{sink, "s3", "Bucket", R"({"bucket":"b"})", std::string("sink-1"), true, true, std::nullopt}));
  ASSERT_TRUE(index.set_sink_enabled(sink, false));
  // Switching an id that no sink has still reports success.
  ASSERT_TRUE(index.set_sink_enabled(999, false));
  EXPECT_FALSE(index.sinks()->at(0).enabled);
}

TEST_F(IndexSinks, RecordingTheSameContentAgainMovesItToTheTop) {
  record("k", 1, 10, StoredCopy{"fp-a", digest(9), 42});
  record("k", 2, 20);
  // Same key and digest as the first call, so its row is updated rather than a third one added:
  // the time moves to 08:00 and the stored copy is cleared.
  record("k", 1, 10, std::nullopt, kNow + 1h);
  EXPECT_EQ(db.value("SELECT count(*) FROM remote_objects"), "2");
  auto latest = *index.latest_remote_object(sink, "k");
  ASSERT_TRUE(latest);
  EXPECT_EQ(latest->sha256, digest(1));
  EXPECT_EQ(latest->uploaded_at, "2024-03-05T08:00:00Z");
  EXPECT_EQ(latest->stored, std::nullopt);
  // The older content keeps its row, so it still counts as uploaded although it is no longer the
  // latest.
  EXPECT_TRUE(*index.has_remote_object(sink, "k", digest(2), std::nullopt));
  // An unknown key is a successful call holding an empty optional, not an error.
  EXPECT_EQ(*index.latest_remote_object(sink, "other"), std::nullopt);
}

TEST_F(IndexSinks, FingerprintsMustMatchExactly) {
  record("plain", 1, 10);
  record("sealed", 1, 10, StoredCopy{"a", digest(9), 42});
  EXPECT_TRUE(*index.has_remote_object(sink, "plain", digest(1), std::nullopt));
  // The mismatch counts in both directions: a plain upload does not satisfy a request for a
  // fingerprint, nor a fingerprinted one a request for none.
  EXPECT_FALSE(*index.has_remote_object(sink, "plain", digest(1), std::string("a")));
  EXPECT_FALSE(*index.has_remote_object(sink, "sealed", digest(1), std::nullopt));
  EXPECT_FALSE(*index.has_remote_object(sink, "sealed", digest(1), std::string("b")));
  EXPECT_TRUE(*index.has_remote_object(sink, "sealed", digest(1), std::string("a")));
  auto sealed = *index.latest_remote_object(sink, "sealed");
  EXPECT_EQ(sealed->stored, (std::optional<StoredCopy>(StoredCopy{"a", digest(9), 42})));
}

TEST_F(IndexSinks, HeldSizesMatchWholePathSegments) {
  record("accounts/a/one.mbox", 1, 10);
  record("accounts/a/one.mbox", 2, 15, StoredCopy{"fp", digest(9), 99});  // latest, encrypted
  record("accounts/ab/two.mbox", 3, 20);
  record("accounts/a", 4, 5);
  using Held = std::vector<std::pair<std::string, std::uint64_t>>;
  // With the trailing slash the key "accounts/a" itself is left out. The size is 99, that of the
  // stored copy in the latest row, not the 15 of its content.
  EXPECT_EQ(*index.held_sizes(sink, "accounts/a/"), (Held{{"accounts/a/one.mbox", 99}}));
  // Without the slash the key itself matches too, but "accounts/ab/two.mbox" does not, because a
  // match must end at a path separator.
  EXPECT_EQ(*index.held_sizes(sink, "accounts/a"), (Held{{"accounts/a", 5}, {"accounts/a/one.mbox", 99}}));
  EXPECT_EQ(*index.held_sizes(sink, "accounts/ab"), (Held{{"accounts/ab/two.mbox", 20}}));
  // An empty prefix takes in the whole sink: four rows, but three keys.
  EXPECT_EQ(index.held_sizes(sink, "")->size(), 3u);
  EXPECT_TRUE(index.held_sizes(sink, "accounts/c")->empty());
}

TEST_F(IndexSinks, ForgettingKeysCountsTheirRows) {
  record("k", 1, 10);
  record("k", 2, 10);
  record("j", 3, 10);
  // The result counts rows, not keys: "k" has two contents and "unknown" adds nothing.
  EXPECT_EQ(*index.forget_remote_keys(sink, {"k", "unknown"}), 2u);
  EXPECT_EQ(*index.forget_remote_keys(sink, {}), 0u);
  EXPECT_EQ(db.value("SELECT group_concat(key) FROM remote_objects"), "j");
}

TEST_F(IndexSinks, HashCacheRemovalsRunBeforeUpserts) {
  ASSERT_TRUE(index.update_mbox_hashes({{"a.mbox", {10, 100, digest(1)}}, {"b.mbox", {20, 200, digest(2)}}}, {}, kNow));
  // "a.mbox" is both removed and written in one call. If removals ran last, the map below would be
  // empty.
  ASSERT_TRUE(index.update_mbox_hashes({{"a.mbox", {11, 101, digest(3)}}}, {"a.mbox", "b.mbox"}, kNow + 1h));
  EXPECT_EQ(*index.mbox_hashes(), (std::map<std::string, MboxHash>{{"a.mbox", {11, 101, digest(3)}}}));
  EXPECT_EQ(db.value("SELECT hashed_at FROM mbox_hashes"), "2024-03-05T08:00:00Z");
  EXPECT_TRUE(index.update_mbox_hashes({}, {}, kNow));
}

TEST_F(IndexSinks, MessagesWithinCountsWholeRecords) {
  NewAccount a{"A", "imap", "password", "u", "r", std::nullopt, std::nullopt, {schedule::Interval{360}}};
  auto account = *index.add_account(a, kNow);
  Batch batch;
  batch.folder_id = *index.upsert_folder(account, "INBOX", std::nullopt, true);
  batch.uidvalidity = 1;
  // The records cover bytes 0-100, 100-200 and 200-300. A limit of 250 cuts through the third, so
  // two count; 300 ends exactly on its edge, so all three do.
  for (std::uint8_t i = 0; i < 3; ++i) {
    NewMessage m;
    m.sha256 = digest(i);
    m.mbox_path = "accounts/a/folders/b/2024/2024-01.mbox";
    m.mbox_offset = i * 100u;
    m.mbox_length = 100;
    m.uid = i + 1u;
    batch.new_messages.push_back(m);
  }
  ASSERT_TRUE(index.commit_batch(batch));
  EXPECT_EQ(*index.messages_within("accounts/a/folders/b/2024/2024-01.mbox", 0), 0u);
  EXPECT_EQ(*index.messages_within("accounts/a/folders/b/2024/2024-01.mbox", 250), 2u);
  EXPECT_EQ(*index.messages_within("accounts/a/folders/b/2024/2024-01.mbox", 300), 3u);
}

TEST_F(IndexSinks, SnapshotIsAnOwnerOnlySelfContainedCopy) {
  record("k", 1, 10);
  auto copy = dir.path / "copy.sqlite";
  auto made = index.snapshot_to(copy);
  ASSERT_TRUE(made) << made.error().message();
  struct stat st {};
  ASSERT_EQ(::stat(copy.c_str(), &st), 0);
  // The mask drops the file type bits and leaves only the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  RawDb snapshot(copy);
  // In "delete" mode the copy does not depend on a separate write-ahead log file.
  EXPECT_EQ(snapshot.value("PRAGMA journal_mode"), "delete");
  EXPECT_EQ(snapshot.value("PRAGMA user_version"), "17");
  EXPECT_EQ(snapshot.value("SELECT key FROM remote_objects"), "k");
  EXPECT_EQ(snapshot.value("SELECT label FROM sinks"), "Bucket");

  // The temporary stream closes at the end of this statement, so the text is on file before the
  // snapshot is tried. An existing target must be refused and keep its content.
  std::ofstream(dir.path / "taken") << "mine";
  auto refused = index.snapshot_to(dir.path / "taken");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), IndexError::Kind::Io);
  std::ifstream in(dir.path / "taken");
  std::string kept;
  in >> kept;
  EXPECT_EQ(kept, "mine");
  // The byte 0xFF never occurs in valid UTF-8.
  EXPECT_EQ(index.snapshot_to(dir.path / "bad\xff").error().message(), "not found: snapshot path is not UTF-8");
}

}  // namespace
}  // namespace tolm::index
