// The archive on disk: appending, syncing, reading back with checks, tail
// scans and cuts, the identity file and owner-only permissions.
#include <dirent.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <csignal>
#include <cstring>

#include "core/store/fsperm.h"
#include "core/store/local_store.h"
#include "core/store/mboxrd.h"
#include "store_test_support.h"
#include "param_name.h"

namespace {

using namespace tolm::store;
using namespace tolm::store::testing_support;
using Kind = StoreError::Kind;

// The slug doubles as the directory name under accounts/. Several tests compare whole relative
// paths that contain it, so a change here has to be made in those literals too.
constexpr std::string_view kAccount = "alice-example-org";
constexpr std::string_view kFolder = "inbox";

class LocalStoreTest : public testing::Test {
 protected:
  // open returns either a store or an error. A fatal failure here keeps GoogleTest from running
  // the test body, so tests may dereference the optional without checking it. The optional lets
  // the fixture be constructed before a store exists.
  void SetUp() override {
    auto opened = LocalStore::open(dir.path / "store");
    ASSERT_TRUE(opened.has_value()) << opened.error().message();
    store.emplace(std::move(*opened));
  }

  // Hashes the raw message and hands the digest to the store along with the bytes. A failed append
  // is recorded as a non-fatal failure and yields an empty record, so a helper with a return value
  // can still report it. The streamed error() is evaluated only when the check fails.
  AppendedRecord append(const std::string& raw, std::chrono::sys_seconds when = date(2024, 3, 5),
                        std::string_view folder = kFolder) {
    auto appended = store->append_hashed(kAccount, folder, new_message(raw, when), sha256(raw));
    EXPECT_TRUE(appended.has_value()) << appended.error().message();
    return appended.value_or(AppendedRecord{});
  }

  // Record paths are relative to the store root, which is the "store" directory inside the
  // temporary one, not the temporary directory itself.
  stdfs::path file_of(const AppendedRecord& r) const { return dir.path / "store" / r.path; }

  // Declared before the store on purpose: members are destroyed in reverse order, so the store is
  // gone before the directory that holds its files.
  TempDir dir;
  std::optional<LocalStore> store;
};

TEST_F(LocalStoreTest, AppendsConsecutiveRecordsThatReadBackByteForByte) {
  std::string first = sample_message(1);
  std::string second = sample_message(2, 50);
  auto a = append(first);
  auto b = append(second);
  // The path follows from the default date, 5 March 2024: a year directory, then one file per
  // month named year-month.
  EXPECT_EQ(a.path, "accounts/alice-example-org/folders/inbox/2024/2024-03.mbox");
  EXPECT_EQ(a.offset, 0u);
  // Records lie back to back, so the second starts at the exact end of the first. length covers
  // the record as stored, with its separator and header block, while size counts the raw message
  // alone.
  EXPECT_EQ(b.offset, a.offset + a.length);
  EXPECT_EQ(a.size, first.size());
  ASSERT_TRUE(store->sync().has_value());
  EXPECT_EQ(stdfs::file_size(file_of(b)), b.offset + b.length);

  auto read_a = store->read({a.path, a.offset, a.length, a.sha256});
  auto read_b = store->read({b.path, b.offset, b.length, b.sha256});
  ASSERT_TRUE(read_a.has_value()) << read_a.error().message();
  ASSERT_TRUE(read_b.has_value()) << read_b.error().message();
  EXPECT_EQ(*read_a, first);
  EXPECT_EQ(*read_b, second);
  EXPECT_TRUE(store->probe({b.path, b.offset, b.length, b.sha256}).has_value());
}

TEST_F(LocalStoreTest, FirstAppendOfANewYearDirtiesFolderAndYearDirectories) {
  // This append creates the whole tree, so only the number of files is checked for the first sync.
  // The exact directory counts below start from a folder that is already there.
  append(sample_message(1), date(2023, 12, 31));
  auto first_sync = store->sync();
  ASSERT_TRUE(first_sync.has_value());
  EXPECT_EQ(first_sync->files, 1u);

  append(sample_message(2), date(2024, 1, 1));
  auto next = store->sync();
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(next->files, 1u);
  EXPECT_EQ(next->dirs, 2u);  // the folder gained a year, the year gained a file

  // 2 January falls in the same month file, so no directory gains an entry. The zero also shows
  // that a sync clears the list of changed directories; otherwise the two from the previous step
  // would be counted again.
  append(sample_message(3), date(2024, 1, 2));
  auto same_file = store->sync();
  ASSERT_TRUE(same_file.has_value());
  EXPECT_EQ(same_file->files, 1u);
  EXPECT_EQ(same_file->dirs, 0u);
}

TEST_F(LocalStoreTest, EveryDirectoryIs0700AndEveryFile0600WhateverTheUmask) {
  // With 0277 a file requested as 0600 comes out as 0400 and a directory requested as 0700 as
  // 0500, so the mode passed at creation is not enough: the owner's write bit has to be set
  // explicitly. With 0 nothing is masked, so a creation mode that is too wide would show.
  for (mode_t mask : {mode_t{0}, mode_t{022}, mode_t{0277}}) {
    Umask umask(mask);
    TempDir fresh;
    auto opened = LocalStore::open(fresh.path / "data" / "store");
    ASSERT_TRUE(opened.has_value());
    std::string raw = sample_message(1);
    auto appended = opened->append_hashed(kAccount, kFolder, new_message(raw, date(2024, 3, 5)), sha256(raw));
    ASSERT_TRUE(appended.has_value()) << "umask " << mask << ": " << appended.error().message();
    ASSERT_TRUE(opened->create_store_id("0123456789abcdef0123456789abcdef").has_value());
    // Cutting at 0 makes the record just appended the tail. That puts a recovered copy and its
    // directories into the tree, so their modes are checked by the walk as well.
    ASSERT_TRUE(opened->truncate_tail(appended->path, 0).has_value());
    ASSERT_TRUE(opened->sync().has_value());

    int checked = 0;
    for (auto& entry : stdfs::recursive_directory_iterator(fresh.path / "data")) {
      unsigned expected = entry.is_directory() ? 0700u : 0600u;
      EXPECT_EQ(mode_of(entry.path()), expected) << entry.path() << " under umask " << mask;
      ++checked;
    }
    // The loop checks only what it finds. Without this floor, a tree that came out nearly empty
    // would pass.
    EXPECT_GE(checked, 10);
    EXPECT_EQ(mode_of(fresh.path / "data" / "store"), 0700u);
  }
}

TEST_F(LocalStoreTest, OpenTightensAnExistingLooseRoot) {
  stdfs::path root = dir.path / "loose";
  // create_directory is subject to the umask, so the chmod that follows sets 0755 exactly and the
  // starting state does not depend on the environment.
  stdfs::create_directory(root);
  ::chmod(root.c_str(), 0755);
  ASSERT_TRUE(LocalStore::open(root).has_value());
  EXPECT_EQ(mode_of(root), 0700u);
}

// One input with its expected outcome. A set path means success and error is then ignored; an
// empty path means mbox_path must refuse with the given error.
struct PathCase {
  std::string account;
  std::string folder;
  std::chrono::sys_seconds when;
  std::optional<std::string> path;
  Kind error = Kind::Io;
};

// GoogleTest finds this by argument-dependent lookup and prints account/folder@seconds for a
// failing case instead of a dump of the object's bytes.
void PrintTo(const PathCase& c, std::ostream* os) {
  *os << c.account << "/" << c.folder << "@" << c.when.time_since_epoch().count();
}

class MboxPath : public testing::TestWithParam<PathCase> {};

TEST_P(MboxPath, BuildsTheMonthFileOrRefuses) {
  const auto& c = GetParam();
  auto path = mbox_path(c.account, c.folder, c.when);
  if (c.path) {
    ASSERT_TRUE(path.has_value()) << path.error().message();
    EXPECT_EQ(*path, *c.path);
  } else {
    ASSERT_FALSE(path.has_value());
    EXPECT_EQ(path.error().kind, c.error);
  }
}

// The first case is the last second of year 9999, the end of the range; years 0 and 10000 are the
// nearest ones outside it. Year 5 shows the padding to four digits. "con" and the 65 letters both
// fit the slug pattern, so they are refused by further rules: a reserved name (a device name on
// Windows) and a length limit.
INSTANTIATE_TEST_SUITE_P(
    Paths, MboxPath,
    testing::Values(
        PathCase{"a", "inbox", date(9999, 12, 31, 23) + std::chrono::minutes(59) + std::chrono::seconds(59),
                 "accounts/a/folders/inbox/9999/9999-12.mbox"},
        PathCase{"a", "inbox", date(5, 1, 9), "accounts/a/folders/inbox/0005/0005-01.mbox"},
        PathCase{"a", "inbox", date(0, 12, 31), std::nullopt, Kind::YearOutOfRange},
        PathCase{"a", "inbox", date(10000, 1, 1), std::nullopt, Kind::YearOutOfRange},
        PathCase{"Inbox", "inbox", date(2024, 1, 1), std::nullopt, Kind::InvalidSlug},
        PathCase{"a", "-a", date(2024, 1, 1), std::nullopt, Kind::InvalidSlug},
        PathCase{"a", "a--b", date(2024, 1, 1), std::nullopt, Kind::InvalidSlug},
        PathCase{"con", "inbox", date(2024, 1, 1), std::nullopt, Kind::InvalidSlug},
        PathCase{std::string(65, 'a'), "inbox", date(2024, 1, 1), std::nullopt, Kind::InvalidSlug}),
    [](const auto& info) {
      const auto& c = info.param;
      // Four cases share the text "a inbox" and GoogleTest needs distinct names within a suite, so
      // the index is passed along with the text.
      return ::tolm::test::param_name(c.account + " " + c.folder, info.index);
    });

TEST_F(LocalStoreTest, RefusedAppendsWriteNothing) {
  std::string raw = sample_message(1);
  auto out_of_range = store->append_hashed(kAccount, kFolder, new_message(raw, date(10000, 1, 1)), sha256(raw));
  ASSERT_FALSE(out_of_range.has_value());
  EXPECT_EQ(out_of_range.error().message(), "INTERNALDATE year out of range (1..=9999)");
  auto bad_slug = store->append_hashed("Inbox", kFolder, new_message(raw, date(2024, 1, 1)), sha256(raw));
  ASSERT_FALSE(bad_slug.has_value());
  EXPECT_EQ(bad_slug.error().message(), "invalid slug (must match [a-z0-9]+(-[a-z0-9]+)*)");
  // The missing directory proves that the date and both slugs are checked before anything is
  // created on disk. Creating directories first would leave an empty tree behind after a refusal.
  EXPECT_FALSE(stdfs::exists(dir.path / "store" / "accounts"));
}

// Counts this process's descriptors through Linux's /proc. The iterator's own descriptor is in the
// count too, so a single result is one too high; only the difference between two calls is
// meaningful.
int open_descriptors() {
  int count = 0;
  for ([[maybe_unused]] auto& entry : stdfs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

TEST_F(LocalStoreTest, KeepsAtMostThirtyTwoFilesOpen) {
  std::string raw = sample_message(1);
  int before = open_descriptors();
  for (unsigned month = 1; month <= 32; ++month) {
    // Spreads 32 appends over 32 different month files: 1 gives 2000-01, 13 gives 2001-01 and 32
    // gives 2002-08 (31 / 12 = 2, 31 % 12 + 1 = 8).
    append(raw, date(2000 + static_cast<int>((month - 1) / 12), (month - 1) % 12 + 1, 1));
  }
  EXPECT_EQ(open_descriptors() - before, 32);
  append(raw, date(2010, 1, 1));  // the 33rd file closes the other 32
  EXPECT_EQ(open_descriptors() - before, 1);
  // Only one file is open at this point, yet all 33 need flushing, so the files awaiting a sync
  // have to be remembered apart from the open handles. The sync also leaves no handle open behind
  // it.
  auto synced = store->sync();
  ASSERT_TRUE(synced.has_value());
  EXPECT_EQ(synced->files, 33u);  // files no longer cached are reopened to be flushed
  EXPECT_EQ(open_descriptors() - before, 0);
}

TEST_F(LocalStoreTest, AlteredRecordsAreReportedAsDigestMismatchOrCorrupt) {
  std::string raw = sample_message(1);
  auto r = append(raw);
  ASSERT_TRUE(store->sync().has_value());
  // Each altered version is made from this untouched copy, so every read meets exactly one kind of
  // damage.
  const std::string original = slurp(file_of(r));
  StoredLocation where{r.path, r.offset, r.length, r.sha256};

  std::string body_changed = original;
  // Swaps one letter for another, so every length and header still fits and the digest is the only
  // thing left to notice it.
  body_changed[original.find("line 1")] = 'L';
  spit(file_of(r), body_changed);
  auto read = store->read(where);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().message(), "SHA-256 mismatch for record at offset 0");

  std::string block_changed = original;
  // The replacement has the same 12 characters in length, so the record keeps its place and size.
  // The failure comes from the header name alone, before any digest is compared.
  block_changed.replace(block_changed.find("X-Tolm-Size:"), 12, "X-Tolm-Sixe:");
  spit(file_of(r), block_changed);
  read = store->read(where);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().message(), "corrupt record at offset 0: bad X-Tolm header block");

  std::string separator_changed = original;
  separator_changed[0] = 'f';
  spit(file_of(r), separator_changed);
  read = store->read(where);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().message(), "corrupt record at offset 0: no From separator");

  // With the file intact again, the caller's range is now what is wrong: one byte too few
  // contradicts the size in the record, one byte too many runs past the end of the file.
  spit(file_of(r), original);
  auto short_read = store->read_verified(r.path, r.offset, r.length - 1);
  ASSERT_FALSE(short_read.has_value());
  EXPECT_EQ(short_read.error().message(), "corrupt record at offset 0: size does not match record");
  auto past_end = store->read_verified(r.path, r.offset, r.length + 1);
  ASSERT_FALSE(past_end.has_value());
  EXPECT_EQ(past_end.error().message(), "corrupt record at offset 0: record extends past end of file");
  // In 64 bits 5 + UINT64_MAX wraps round to 4, which lies inside the file. A plain comparison of
  // the end with the file length would accept it, so the overflow has to be caught first.
  auto overflow = store->read_verified(r.path, 5, UINT64_MAX);
  ASSERT_FALSE(overflow.has_value());
  EXPECT_EQ(overflow.error().message(), "corrupt record at offset 5: offset + length overflows");

  Sha256 other = sha256("something else");
  // The record on disk is sound and agrees with its own header; the digest the caller expects is
  // the one that differs. It is reported as the same kind of error as a changed body.
  auto wrong_expectation = store->read({r.path, r.offset, r.length, other});
  ASSERT_FALSE(wrong_expectation.has_value());
  EXPECT_EQ(wrong_expectation.error().kind, Kind::DigestMismatch);
}

TEST_F(LocalStoreTest, ProbeChecksPlaceDigestAndNextBoundary) {
  auto a = append(sample_message(1));
  auto b = append(sample_message(2));
  ASSERT_TRUE(store->sync().has_value());
  EXPECT_TRUE(store->probe({a.path, a.offset, a.length, a.sha256}).has_value());

  // The place and length are right here and the digest belongs to the other record, so finding
  // some valid record at the offset is not enough for a probe to succeed.
  auto wrong_digest = store->probe({a.path, a.offset, a.length, b.sha256});
  ASSERT_FALSE(wrong_digest.has_value());
  EXPECT_EQ(wrong_digest.error().kind, Kind::DigestMismatch);

  auto not_at_start = store->probe({a.path, a.offset + 1, a.length, a.sha256});
  ASSERT_FALSE(not_at_start.has_value());
  EXPECT_EQ(not_at_start.error().message(), "corrupt record at offset 1: no From separator");

  auto wrong_length = store->probe({a.path, a.offset, a.length - 2, a.sha256});
  ASSERT_FALSE(wrong_length.has_value());
  EXPECT_EQ(wrong_length.error().message(), "corrupt record at offset 0: size does not match record");

  // b is the last record, so one byte more leaves the file. For a, the extra byte would belong to
  // the next record instead.
  auto past_end = store->probe({b.path, b.offset, b.length + 1, b.sha256});
  ASSERT_FALSE(past_end.has_value());
  EXPECT_EQ(past_end.error().message(),
            "corrupt record at offset " + std::to_string(b.offset) + ": record extends past end of file");

  auto missing = store->probe({"accounts/x/folders/y/2024/2024-01.mbox", 0, 10, a.sha256});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), "mbox file known to the index is missing");
}

class ResolveRefuses : public testing::TestWithParam<std::string> {};

TEST_P(ResolveRefuses, PathsOutsideTheLayout) {
  TempDir dir;
  auto store = LocalStore::open(dir.path);
  ASSERT_TRUE(store.has_value());
  auto resolved = store->resolve(GetParam());
  ASSERT_FALSE(resolved.has_value()) << GetParam();
  EXPECT_EQ(resolved.error().message(), "invalid mbox path (must be a relative store path ending in .mbox)");
}

// The rules apply to the text as given, not to a normalized path: "accounts/a/../b.mbox" would
// resolve to a place under accounts and is refused all the same. ".mbox/.." contains the ending
// without finishing on it.
INSTANTIATE_TEST_SUITE_P(Paths, ResolveRefuses,
                         testing::Values("accounts/a/../b.mbox", "/accounts/a.mbox", "accounts//a.mbox",
                                         "Accounts/a.mbox", "accounts/a.txt", "accounts/./a.mbox", "", ".mbox/..",
                                         "accounts/a b.mbox", "accounts\\a.mbox"),
                         [](const auto& info) { return ::tolm::test::param_name(info.param, info.index); });

TEST_F(LocalStoreTest, MboxFilesListsEveryArchiveFileSorted) {
  auto none = store->mbox_files();
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());

  append(sample_message(1), date(2024, 3, 1));
  append(sample_message(2), date(2023, 1, 1));
  append(sample_message(3), date(2024, 3, 1), "archive");
  // An empty .mbox file directly under accounts is listed, so neither content nor depth matters.
  // notes.txt drops out by its ending, and link.mbox because it is a symbolic link, even though
  // its target is listed.
  spit(dir.path / "store" / "accounts" / "x.mbox", "");
  spit(dir.path / "store" / "accounts" / "notes.txt", "");
  stdfs::create_symlink(dir.path / "store" / "accounts" / "x.mbox", dir.path / "store" / "accounts" / "link.mbox");
  auto files = store->mbox_files();
  ASSERT_TRUE(files.has_value());
  // The appends ran 2024, 2023, archive; the result is in path order, so callers can rely on a
  // stable order.
  EXPECT_EQ(*files, (std::vector<std::string>{
                        "accounts/alice-example-org/folders/archive/2024/2024-03.mbox",
                        "accounts/alice-example-org/folders/inbox/2023/2023-01.mbox",
                        "accounts/alice-example-org/folders/inbox/2024/2024-03.mbox",
                        "accounts/x.mbox",
                    }));
}

TEST_F(LocalStoreTest, ScanTailFindsCompleteRecordsAndStopsAtATornOne) {
  auto first = append(sample_message(1));
  auto second = append(sample_message(2));
  auto third = append(sample_message(3));
  ASSERT_TRUE(store->sync().has_value());
  std::string bytes = slurp(file_of(third));
  // Keeps the first two records whole and half of the third, as an interrupted write would leave
  // it.
  spit(file_of(third), bytes.substr(0, third.offset + third.length / 2));

  // The scan starts at the end of the first record, the part already known, so it returns just the
  // second one. The scan from 0 further down finds both.
  auto scan = store->scan_tail(first.path, first.offset + first.length);
  ASSERT_TRUE(scan.has_value()) << scan.error().message();
  ASSERT_EQ(scan->records.size(), 1u);
  const TailRecord& found = scan->records[0];
  EXPECT_EQ(found.offset, second.offset);
  EXPECT_EQ(found.length, second.length);
  EXPECT_EQ(found.sha256, second.sha256);
  EXPECT_EQ(found.size, second.size);
  // The append passed only the message and its date, so these values come from the shared
  // new_message helper and are read back out of the record itself. folder is the mailbox name
  // "INBOX", not the slug "inbox" used in the path.
  EXPECT_EQ(found.uid, 1u);
  EXPECT_EQ(found.uidvalidity, 7u);
  EXPECT_EQ(found.folder, "INBOX");
  EXPECT_EQ(found.flags, (std::vector<std::string>{"\\Seen"}));
  EXPECT_EQ(found.message_id, "<m2@example.org>");
  EXPECT_EQ(found.internal_date, date(2024, 3, 5));
  // valid_end is the end of the last complete record and so the place for a cut. The bytes between
  // it and file_length, here half of the third record, are the torn tail.
  EXPECT_EQ(scan->valid_end, third.offset);
  EXPECT_EQ(scan->file_length, third.offset + third.length / 2);

  auto from_start = store->scan_tail(first.path, 0);
  ASSERT_TRUE(from_start.has_value());
  EXPECT_EQ(from_start->records.size(), 2u);
}

TEST_F(LocalStoreTest, ScanTailRefusesACompleteRecordAfterATornOne) {
  auto first = append(sample_message(1));
  auto second = append(sample_message(2));
  ASSERT_TRUE(store->sync().has_value());
  std::string bytes = slurp(file_of(second));
  // Tear the first record in its block, keep the second whole behind it.
  std::string torn = bytes.substr(0, 60) + "\n" + bytes.substr(second.offset);
  spit(file_of(second), torn);
  // A cut at offset 0 would also discard the complete record behind the damage, so the scan fails
  // instead of returning 0 as valid_end. The newline added above puts that record's separator at
  // the start of a line.
  auto scan = store->scan_tail(first.path, 0);
  ASSERT_FALSE(scan.has_value());
  EXPECT_EQ(scan.error().message(), "invalid record at offset 0 followed by more data; refusing to cut");
}

TEST_F(LocalStoreTest, ScanTailTreatsAShortFromPrefixAsATornRecord) {
  auto first = append(sample_message(1));
  ASSERT_TRUE(store->sync().has_value());
  // Three bytes are too few to hold a whole "From " separator, but they could be the start of one.
  // They count as a torn tail and not as foreign data, and valid_end stays at the end of the first
  // record.
  append_bytes(file_of(first), "Fro");
  auto scan = store->scan_tail(first.path, first.length);
  ASSERT_TRUE(scan.has_value()) << scan.error().message();
  EXPECT_TRUE(scan->records.empty());
  EXPECT_EQ(scan->valid_end, first.length);
  EXPECT_EQ(scan->file_length, first.length + 3);
}

TEST_F(LocalStoreTest, ScanAndCutRefuseBadKnownEnds) {
  auto first = append(sample_message(1));
  ASSERT_TRUE(store->sync().has_value());
  // The file is shorter than the index says, so records the index knows of are missing. Scanning
  // on from there would hide the loss.
  auto too_far = store->scan_tail(first.path, first.length + 10);
  ASSERT_FALSE(too_far.has_value());
  EXPECT_EQ(too_far.error().message(),
            "mbox file is " + std::to_string(first.length) + " bytes but the index expects at least " +
                std::to_string(first.length + 10));
  // Offset 7 lies inside the first record's separator line. A cut there would destroy a good
  // record, so both the scan and the cut refuse, and the size check below confirms that nothing
  // was removed.
  auto mid_record = store->scan_tail(first.path, 7);
  ASSERT_FALSE(mid_record.has_value());
  EXPECT_EQ(mid_record.error().message(), "offset 7 is not a record boundary; refusing to truncate");
  auto cut_mid_record = store->truncate_tail(first.path, 7);
  ASSERT_FALSE(cut_mid_record.has_value());
  EXPECT_EQ(cut_mid_record.error().kind, Kind::NotBoundary);
  EXPECT_EQ(stdfs::file_size(file_of(first)), first.length);

  // A missing file is an error when 5 bytes of it are expected. With an expected end of 0 there is
  // nothing to lose, so the call succeeds with an empty result.
  auto missing = store->truncate_tail("accounts/a/folders/b/2024/2024-01.mbox", 5);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, Kind::MissingFile);
  auto missing_empty = store->truncate_tail("accounts/a/folders/b/2024/2024-01.mbox", 0);
  ASSERT_TRUE(missing_empty.has_value());
  EXPECT_FALSE(missing_empty->has_value());
}

TEST_F(LocalStoreTest, CuttingKeepsADurableCopyAndASecondCopyGetsASuffix) {
  auto first = append(sample_message(1));
  ASSERT_TRUE(store->sync().has_value());
  // A full separator line followed by a header name broken off in the middle: 44 + 11 = 55 bytes
  // that begin like a record but never become one.
  const std::string tail = "From MAILER-DAEMON Tue Mar  5 12:00:00 2024\nX-Tolm-Sha2";
  append_bytes(file_of(first), tail);

  auto cut = store->truncate_tail(first.path, first.length);
  ASSERT_TRUE(cut.has_value()) << cut.error().message();
  ASSERT_TRUE(cut->has_value());
  // The name holds the store path and the byte range that was cut. If the first record were 500
  // bytes long, the copy would end in ".500-555.tail".
  std::string expected_name = "recovered/" + first.path + "." + std::to_string(first.length) + "-" +
                              std::to_string(first.length + tail.size()) + ".tail";
  EXPECT_EQ((*cut)->copy_path, expected_name);
  EXPECT_EQ((*cut)->bytes, tail.size());
  EXPECT_EQ(slurp(dir.path / "store" / expected_name), tail);
  EXPECT_EQ(mode_of(dir.path / "store" / expected_name), 0600u);
  EXPECT_EQ(stdfs::file_size(file_of(first)), first.length);

  // The same tail at the same offset leads to the same name. The earlier copy must not be
  // overwritten, so the new one gets "-1" before ".tail"; the 5 below is the length of that
  // ending.
  append_bytes(file_of(first), tail);
  auto again = store->truncate_tail(first.path, first.length);
  ASSERT_TRUE(again.has_value() && again->has_value());
  EXPECT_EQ((*again)->copy_path, expected_name.substr(0, expected_name.size() - 5) + "-1.tail");

  // The file already ends at the given offset. The call succeeds with an empty result, so
  // repeating a cut does no harm.
  auto nothing = store->truncate_tail(first.path, first.length);
  ASSERT_TRUE(nothing.has_value());
  EXPECT_FALSE(nothing->has_value());
  auto read = store->read({first.path, first.offset, first.length, first.sha256});
  EXPECT_TRUE(read.has_value());
}

TEST_F(LocalStoreTest, StoreIdentityFile) {
  auto none = store->store_id();
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());

  // The id is written as given and lowered to small letters only when read, so callers compare one
  // form whatever the file contains.
  ASSERT_TRUE(store->create_store_id("0123456789ABCDEF0123456789abcdef").has_value());
  EXPECT_EQ(slurp(dir.path / "store" / "store-id"), "0123456789ABCDEF0123456789abcdef\n");
  EXPECT_FALSE(stdfs::exists(dir.path / "store" / "store-id.tmp"));
  auto read = store->store_id();
  ASSERT_TRUE(read.has_value() && read->has_value());
  EXPECT_EQ(**read, "0123456789abcdef0123456789abcdef");

  auto twice = store->create_store_id("0123456789abcdef0123456789abcdef");
  ASSERT_FALSE(twice.has_value());
  EXPECT_EQ(twice.error().message(), "store I/O error: store id exists");

  // This id has 31 digits. A store id already exists, yet the error is about the format, so the
  // format is checked before the existing file.
  auto invalid = store->create_store_id("0123456789abcdef0123456789abcde");
  ASSERT_FALSE(invalid.has_value());
  EXPECT_EQ(invalid.error().message(), "invalid store identity file");

  // The contents include 31 and 33 digits on either side of the required 32, and a text of exactly
  // 32 characters that are not hexadecimal, so a check of the length alone would not do.
  for (std::string content : {"0123456789abcdef0123456789abcde\n", "not hex at all, not hex at all!!\n", "",
                              "0123456789abcdef0123456789abcdef0\n"}) {
    spit(dir.path / "store" / "store-id", content);
    auto bad = store->store_id();
    ASSERT_FALSE(bad.has_value()) << content;
    EXPECT_EQ(bad.error().kind, Kind::InvalidStoreId) << content;
  }
  spit(dir.path / "store" / "store-id", "  0123456789abcdef0123456789abcdef \r\n");
  EXPECT_EQ(store->store_id().value(), "0123456789abcdef0123456789abcdef");
}

TEST_F(LocalStoreTest, RemoveAccountCountsAndDeletesItsTree) {
  // An account without a directory counts as removed, with zeros as the result. A malformed slug
  // is still an error.
  auto missing = store->remove_account("nobody");
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(missing->files, 0u);
  EXPECT_EQ(missing->bytes, 0u);
  EXPECT_EQ(store->remove_account("Bad_Slug").error().kind, Kind::InvalidSlug);

  auto a = append(sample_message(1), date(2024, 1, 1));
  auto b = append(sample_message(2), date(2024, 2, 1));
  auto other = store->append_hashed("bob", kFolder, new_message(sample_message(3), date(2024, 1, 1)),
                                    sha256(sample_message(3)));
  ASSERT_TRUE(other.has_value());
  auto removed = store->remove_account(kAccount);  // before any sync: cached handles go too
  ASSERT_TRUE(removed.has_value()) << removed.error().message();
  EXPECT_EQ(removed->files, 2u);
  EXPECT_EQ(removed->bytes, a.length + b.length);
  EXPECT_FALSE(stdfs::exists(dir.path / "store" / "accounts" / std::string(kAccount)));
  // Nothing was synced before the removal, so the account's two files were still waiting to be
  // flushed. They must be dropped from that list, or the sync would try to reopen deleted files;
  // only bob's file is left.
  auto synced = store->sync();
  ASSERT_TRUE(synced.has_value()) << synced.error().message();
  EXPECT_EQ(synced->files, 1u);
  EXPECT_TRUE(store->read({other->path, other->offset, other->length, other->sha256}).has_value());
}

TEST_F(LocalStoreTest, RemoveIfEmptyOnlyRemovesEmptyRegularFiles) {
  auto a = append(sample_message(1));
  ASSERT_TRUE(store->sync().has_value());
  // false means that nothing was removed, both for a file with content here and for one that is
  // already gone in the last check. value() throws on an error, so these lines also show that
  // neither case is one.
  EXPECT_FALSE(store->remove_if_empty(a.path).value());
  std::string empty_path = "accounts/alice-example-org/folders/inbox/2024/2024-04.mbox";
  spit(dir.path / "store" / empty_path, "");
  EXPECT_TRUE(store->remove_if_empty(empty_path).value());
  EXPECT_FALSE(stdfs::exists(dir.path / "store" / empty_path));
  EXPECT_FALSE(store->remove_if_empty(empty_path).value());
}

// restrict returns true only when it changed a mode. Entries that are already private, symbolic
// links, files of another owner and missing paths all give false and stay as they are.
TEST(Fsperm, RestrictTightensOwnEntriesOnly) {
  TempDir dir;
  CapturedEvents log("tolm_core::fsperm");

  stdfs::path file = dir.path / "f";
  spit(file, "x");
  ::chmod(file.c_str(), 0644);
  EXPECT_TRUE(tolm::fsperm::restrict(file));
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_FALSE(tolm::fsperm::restrict(file));  // already private

  stdfs::path sub = dir.path / "d";
  stdfs::create_directory(sub);
  ::chmod(sub.c_str(), 02755);
  EXPECT_TRUE(tolm::fsperm::restrict(sub));
  EXPECT_EQ(mode_of(sub), 02700u);  // the set-group-ID bit stays

  stdfs::path target = dir.path / "t";
  spit(target, "x");
  ::chmod(target.c_str(), 0644);
  stdfs::path link = dir.path / "l";
  stdfs::create_symlink(target, link);
  // Following the link would change the mode of a file elsewhere, so the target has to keep its
  // 0644.
  EXPECT_FALSE(tolm::fsperm::restrict(link));
  EXPECT_EQ(mode_of(target), 0644u);

  // Giving a file to another user takes root, so this part is left out in an ordinary run.
  if (::geteuid() == 0) {
    stdfs::path foreign = dir.path / "foreign";
    spit(foreign, "x");
    ::chmod(foreign.c_str(), 0644);
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(tolm::fsperm::restrict(foreign));
    EXPECT_EQ(mode_of(foreign), 0644u);
  }
  EXPECT_FALSE(tolm::fsperm::restrict(dir.path / "missing"));
  // Two events for the whole test, one for the file and one for the directory. The calls that
  // returned false must not log anything.
  const std::pair<std::string, tolm::log::Level> closed{"closed a file or directory of the local store to other users",
                                                      tolm::log::Level::Info};
  EXPECT_EQ(log.events, (std::vector{closed, closed}));
}

// A write that fails half way through a record (the file may not grow past
// a limit, as on a full disk) leaves the file as it was and the store usable.
TEST_F(LocalStoreTest, AFailedWriteLeavesTheFileAtItsPreviousLength) {
  auto first = append(sample_message(1));
  ASSERT_TRUE(store->sync().has_value());

  std::string big = sample_message(2, 20000);  // several 64 KiB buffers
  {
    // By default SIGXFSZ ends the process when a write passes the size limit. With the signal
    // ignored, the write fails with EFBIG instead, and the store gets to handle it.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction old_action {};
    ::sigaction(SIGXFSZ, &ignore, &old_action);
    rlimit old_limit{};
    ::getrlimit(RLIMIT_FSIZE, &old_limit);
    rlimit limit = old_limit;
    // Leaves room for 100000 bytes after the first record, so the failure comes after part of the
    // big one could be written. Only the soft limit is lowered, which lets the process raise it
    // again without privileges.
    limit.rlim_cur = first.length + 100000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    auto failed = store->append_hashed(kAccount, kFolder, new_message(big, date(2024, 3, 6)), sha256(big));
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    ::sigaction(SIGXFSZ, &old_action, nullptr);
    // The limit and the signal handler are restored before this check, because a failed ASSERT
    // leaves the function at once and would otherwise carry the limit into later tests.
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind, Kind::Io);
    EXPECT_EQ(failed.error().message(), "store I/O error: " + std::make_error_code(std::errc::file_too_large).message());
  }
  EXPECT_EQ(stdfs::file_size(file_of(first)), first.length);

  auto next = append(sample_message(3));
  // The file length and the store's own idea of where to append both have to be set back. A stale
  // offset would leave a gap or point the record at the wrong place.
  EXPECT_EQ(next.offset, first.length);
  ASSERT_TRUE(store->sync().has_value());
  EXPECT_TRUE(store->read({first.path, first.offset, first.length, first.sha256}).has_value());
  EXPECT_TRUE(store->read({next.path, next.offset, next.length, next.sha256}).has_value());
}

// The same on a real full file system: a small tmpfs (needs root).
TEST(LocalStoreDiskFull, AppendOnAFullDiskFailsWithTheStorageErrorAndKeepsTheStoreReadable) {
  TempDir dir;
  stdfs::path mount_point = dir.path / "small";
  stdfs::create_directory(mount_point);
  if (::mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=256k,mode=0700") != 0) {
    GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
  }
  // Detaches the mount on every way out of the test, including a failed ASSERT. It is declared
  // after dir and before store, so the store is destroyed first, then the mount goes, then the
  // directory. MNT_DETACH works even if something in it is still open.
  struct Unmount {
    stdfs::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{mount_point};

  auto store = LocalStore::open(mount_point / "store");
  ASSERT_TRUE(store.has_value());
  std::vector<AppendedRecord> kept;
  std::optional<StoreError> failure;
  // The bound of 200 keeps the loop from running on if the mount turns out larger than asked; the
  // check after the loop then reports it.
  for (int i = 0; i < 200 && !failure; ++i) {
    std::string raw = sample_message(i, 400);
    auto appended = store->append_hashed("a", "inbox", new_message(raw, date(2024, 3, 5)), sha256(raw));
    if (appended) {
      kept.push_back(*appended);
    } else {
      failure = appended.error();
    }
  }
  ASSERT_TRUE(failure.has_value()) << "the small file system never filled up";
  EXPECT_EQ(failure->message(), "store I/O error: " + std::make_error_code(std::errc::no_space_on_device).message());
  ASSERT_FALSE(kept.empty());
  // The file ends exactly at the last record that was accepted, so nothing of the failed append
  // remains.
  EXPECT_EQ(stdfs::file_size(mount_point / "store" / kept.back().path), kept.back().offset + kept.back().length);
  ASSERT_TRUE(store->sync().has_value());
  for (const auto& r : kept) {
    auto read = store->read({r.path, r.offset, r.length, r.sha256});
    EXPECT_TRUE(read.has_value()) << "record at " << r.offset;
  }
  auto scan = store->scan_tail(kept.back().path, kept.back().offset + kept.back().length);
  ASSERT_TRUE(scan.has_value());
  EXPECT_TRUE(scan->records.empty());
}

}  // namespace
