// Opening the index: owner-only files, the single-writer lock across
// processes and within one, read-only handles, and schema_meta.
#include "core/index/index.h"
#include "index_test_support.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <vector>

namespace tolm::index {
namespace {

using testing::RawDb;
using testing::TempDir;

// Masking with 07777 drops the file type bits, so the result compares directly with 0600. If stat
// fails, the expectation is recorded but the function goes on and returns 0 from the zeroed
// struct, which matches no mode the tests expect.
unsigned mode_of(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Runs `child` in a forked process and returns its exit status.
template <class F>
int in_child(F&& child) {
  pid_t pid = ::fork();
  // The child leaves through _exit, so neither destructors of objects copied from the parent nor
  // exit handlers run there. A gtest failure in the child would not reach the parent's results, so
  // callers return a number instead.
  if (pid == 0) ::_exit(child());
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal gives 100, which stays apart from the codes 0 to 4 that the callers
  // return.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

// Whether tolm.lock is currently held by anyone (tried from a new open file).
bool lock_is_held(const std::filesystem::path& dir) {
  // An flock lock belongs to the open file description, so this fresh open conflicts even with a
  // lock held by the same process. A lock file that can't be opened counts as not held.
  int fd = ::open((dir / "tolm.lock").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // LOCK_NB returns at once instead of waiting. If the probe does get the lock, the close below
  // gives it up again.
  bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  ::close(fd);
  return held;
}

TEST(IndexOpen, FreshPathCreatesOwnerOnlyFilesInWalMode) {
  TempDir dir;
  auto index = Index::open(dir.path / "index.sqlite");
  ASSERT_TRUE(index) << index.error().message();
  EXPECT_TRUE(index->is_writer());
  EXPECT_EQ(mode_of(dir.path / "index.sqlite"), 0600u);
  EXPECT_EQ(mode_of(dir.path / "tolm.lock"), 0600u);
  EXPECT_EQ(std::filesystem::file_size(dir.path / "tolm.lock"), 0u);
  RawDb db(dir.path / "index.sqlite", SQLITE_OPEN_READONLY);
  // The number is the schema step: the older-schema test further down sets it to 5 after running
  // steps 1 to 5.
  EXPECT_EQ(db.value("PRAGMA user_version"), "17");
  EXPECT_EQ(db.value("PRAGMA journal_mode"), "wal");
}

TEST(IndexOpen, ExistingFilesOpenToOthersAreMadeOwnerOnly) {
  TempDir dir;
  auto file = dir.path / "index.sqlite";
  { auto index = Index::open(file); ASSERT_TRUE(index); }
  for (const char* suffix : {"", "-wal", "-shm"}) {
    auto entry = file;
    entry += suffix;
    // SQLite normally removes the -wal and -shm files when the last connection closes, so an
    // absent one is made here to give chmod something to widen. Unlike the mode passed to open,
    // chmod ignores the umask, so the starting mode is exactly 0644.
    if (!std::filesystem::exists(entry)) ::close(::open(entry.c_str(), O_CREAT | O_WRONLY, 0600));
    ASSERT_EQ(::chmod(entry.c_str(), 0644), 0);
  }
  auto index = Index::open(file);
  ASSERT_TRUE(index) << index.error().message();
  EXPECT_EQ(mode_of(file), 0600u);
  // Checked while the index is still open, since closing it may take the side files away.
  EXPECT_EQ(mode_of(file.string() + "-wal"), 0600u);
  EXPECT_EQ(mode_of(file.string() + "-shm"), 0600u);
}

TEST(IndexOpen, SecondWriterInTheSameProcessIsRefusedUntilTheFirstIsDropped) {
  TempDir dir;
  auto file = dir.path / "index.sqlite";
  auto first = Index::open(file);
  ASSERT_TRUE(first);
  auto second = Index::open(file);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind(), IndexError::Kind::Locked);
  // The wording is the same when the holder is in this very process.
  EXPECT_EQ(second.error().message(), "another Tolm process is writing to this index");
  *first = std::move(*Index::open_read_only(file));  // drops the writer handle
  EXPECT_FALSE(first->is_writer());
  // The temporary writer is dropped at the end of this statement.
  EXPECT_TRUE(Index::open(file));
}

TEST(IndexOpen, WriterInAnotherProcessGetsTheBusyErrorAtOnceWhileReadersProceed) {
  TempDir dir;
  auto file = dir.path / "index.sqlite";
  auto writer = Index::open(file);
  ASSERT_TRUE(writer);
  // Written before the fork so that the child's reader has a value to find while this writer is
  // still open.
  ASSERT_TRUE(writer->set_meta("store_id", "abc"));

  // Each nonzero code names the step that failed: 1 for the wrong outcome of the second open, 2
  // for waiting, 3 for the reader's open, 4 for the value read.
  int status = in_child([&] {
    auto start = std::chrono::steady_clock::now();
    auto second = Index::open(file);
    auto waited = std::chrono::steady_clock::now() - start;
    if (second || second.error().kind() != IndexError::Kind::Locked) return 1;
    if (waited > std::chrono::seconds(1)) return 2;  // refused at once, not after a wait
    auto reader = Index::open_read_only(file);
    if (!reader) return 3;
    auto value = reader->meta("store_id");
    // There are two layers: the call may fail, and the key may be absent. An absent value compares
    // unequal to "abc", so both end in 4.
    if (!value || *value != "abc") return 4;
    return 0;
  });
  EXPECT_EQ(status, 0);

  // A reader takes no lock: with only readers about, a writer opens.
  writer = Index::open_read_only(file);
  ASSERT_TRUE(writer);
  // Replacing the writer handle has released the lock, although this process still has the index
  // open as a reader.
  EXPECT_FALSE(lock_is_held(dir.path));
  EXPECT_EQ(in_child([&] { return Index::open(file) ? 0 : 1; }), 0);
}

TEST(IndexOpen, LockHeldByAnotherProcessRefusesThisOne) {
  TempDir dir;
  // The ready pipe tells the parent how the child's open went, and the release pipe keeps the
  // child, and so its lock, alive until the parent has been refused.
  int ready[2];
  int release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    // The handle is never destroyed, because _exit skips destructors; the kernel frees the lock
    // when it closes the process's descriptors.
    auto held = Index::open(dir.path / "index.sqlite");
    char byte = held ? 'y' : 'n';
    (void)::write(ready[1], &byte, 1);
    (void)::read(release[0], &byte, 1);
    ::_exit(0);
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ASSERT_EQ(byte, 'y');
  auto refused = Index::open(dir.path / "index.sqlite");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), IndexError::Kind::Locked);
  (void)::write(release[1], "x", 1);
  // The child must be reaped before the next open, as its lock is sure to be gone only once it has
  // ended.
  int status = 0;
  ::waitpid(pid, &status, 0);
  // The lock died with the process.
  EXPECT_TRUE(Index::open(dir.path / "index.sqlite"));
  for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
}

TEST(IndexOpen, MissingDirectoryFailsWithIoAndCreatesNothing) {
  TempDir dir;
  auto file = dir.path / "absent" / "index.sqlite";
  auto index = Index::open(file);
  ASSERT_FALSE(index);
  EXPECT_EQ(index.error().kind(), IndexError::Kind::Io);
  // Finding the prefix at position 0 is a starts-with test, which leaves the system's own error
  // text unpinned.
  EXPECT_EQ(index.error().message().rfind("lock file error: ", 0), 0u) << index.error().message();
  EXPECT_FALSE(std::filesystem::exists(dir.path / "absent"));
}

TEST(IndexOpen, ReadOnlyOfAMissingFileFailsAndCreatesNothing) {
  TempDir dir;
  auto index = Index::open_read_only(dir.path / "index.sqlite");
  ASSERT_FALSE(index);
  EXPECT_EQ(index.error().kind(), IndexError::Kind::Sqlite);
  EXPECT_FALSE(std::filesystem::exists(dir.path / "index.sqlite"));
  // Unlike a writer, a reader leaves no lock file behind.
  EXPECT_FALSE(std::filesystem::exists(dir.path / "tolm.lock"));
}

// A store whose archive holds saved mail but whose index file is gone (a
// cleaner, a sync tool) is no fresh start: an empty index made there would
// hide every saved message. What the archive folder holds decides.
TEST(IndexOpen, AMissingFileBesideAnArchiveWithMailIsRefusedAndNothingIsMade) {
  // Two expectations are needed because the creation choice is passed to the writer only: with
  // allow_over_archive the reader is still refused as Missing while the writer succeeds.
  struct Case {
    const char* name;
    std::vector<const char*> files;  // store-relative, each written with a line
    Index::Creation creation;
    bool beside_mail;  // the archive holds mail: a reader is refused as Missing
    bool refused;      // the writer is refused as Missing
  };
  const std::vector<Case> cases{
      {"empty store", {}, Index::Creation::refuse_over_archive, false, false},
      {"an mbox file", {"accounts/a-1/folders/inbox/2024/2024-03.mbox"}, Index::Creation::refuse_over_archive, true,
       true},
      {"only other files", {"accounts/a-1/notes.txt", "store_id"}, Index::Creation::refuse_over_archive, false,
       false},
      {"told to make one", {"accounts/a-1/folders/inbox/2024/2024-03.mbox"}, Index::Creation::allow_over_archive,
       true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (const char* relative : c.files) {
      std::filesystem::create_directories((dir.path / relative).parent_path());
      std::ofstream(dir.path / relative) << "From x\n";
    }
    const auto file = dir.path / "index.sqlite";
    // This check and the reader's come before the writer, because a writer that succeeds creates
    // the file and would change both answers.
    EXPECT_EQ(Index::missing_beside_archive(file), c.beside_mail);
    auto reader = Index::open_read_only(file);
    ASSERT_FALSE(reader);
    // The reader fails in all the cases; only the kind of error depends on the mail.
    EXPECT_EQ(reader.error().missing(), c.beside_mail) << reader.error().debug();
    auto writer = Index::open(file, {}, c.creation);
    if (!c.refused) {
      ASSERT_TRUE(writer) << writer.error().message();
      continue;
    }
    ASSERT_FALSE(writer);
    EXPECT_TRUE(writer.error().missing()) << writer.error().debug();
    EXPECT_EQ(writer.error().message(), "the index file " + file.string() +
                                            " is missing; the archive beside it is untouched, and no new, empty "
                                            "index is made over it");
    // The lock file is in the list too, so a refused open must leave no trace at all.
    for (const char* made : {"index.sqlite", "index.sqlite-wal", "index.sqlite-shm", "tolm.lock"})
      EXPECT_FALSE(std::filesystem::exists(dir.path / made)) << made;
  }
}

// The file deleted while a reader has it open (its -wal and -shm with it):
// the next writer refuses too, while the one open before keeps its file.
TEST(IndexOpen, AnIndexDeletedBesideItsArchiveIsNotMadeAgain) {
  TempDir dir;
  const auto file = dir.path / "index.sqlite";
  { ASSERT_TRUE(Index::open(file)); }
  auto reader = Index::open_read_only(file);
  ASSERT_TRUE(reader);
  // The mail is added after the index exists, so the first open above is a plain fresh start.
  std::filesystem::create_directories(dir.path / "accounts/a-1/folders/inbox/2024");
  std::ofstream(dir.path / "accounts/a-1/folders/inbox/2024/2024-03.mbox") << "From x\n";
  ASSERT_TRUE(Index::open(file)) << "an index that is there opens beside its archive";
  // Removing a file that is already gone returns false without throwing, so it doesn't matter
  // which side files exist.
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(file.string() + suffix);
  auto writer = Index::open(file);
  ASSERT_FALSE(writer);
  EXPECT_EQ(writer.error().kind(), IndexError::Kind::Missing);
  EXPECT_FALSE(std::filesystem::exists(file));
  // On POSIX an unlinked file lives on while a descriptor is open. Only the success of the call is
  // checked, as this test stores no store_id.
  EXPECT_TRUE(reader->meta("store_id")) << "the reader opened before still reads its own file";
}

TEST(IndexOpen, ReadOnlyOfAnOlderSchemaReadsItWithoutMigrating) {
  TempDir dir;
  auto file = dir.path / "index.sqlite";
  {
    // The inner scope closes this connection before the index is opened. An empty string from exec
    // means success.
    RawDb db(file);
    for (std::int64_t step = 1; step <= 5; ++step) ASSERT_EQ(db.exec(std::string(migration_script(step))), "");
    ASSERT_EQ(db.exec("PRAGMA user_version = 5; INSERT INTO schema_meta VALUES ('k', 'v')"), "");
  }
  auto index = Index::open_read_only(file);
  ASSERT_TRUE(index) << index.error().message();
  EXPECT_FALSE(index->is_writer());
  EXPECT_EQ(*index->meta("k"), std::optional<std::string>("v"));
  EXPECT_FALSE(index->set_meta("k", "w"));  // a reader cannot write
  RawDb db(file);
  EXPECT_EQ(db.value("PRAGMA user_version"), "5");
}

TEST(IndexMeta, AbsentAndNullReadAsNothingAndSetReplaces) {
  TempDir dir;
  auto index = testing::open_fresh(dir);
  // The dereference unwraps the call's success; what is compared is the optional inside.
  EXPECT_EQ(*index.meta("missing"), std::nullopt);
  RawDb db(dir.path / "index.sqlite");
  ASSERT_EQ(db.exec("INSERT INTO schema_meta (key, value) VALUES ('nulled', NULL)"), "");
  EXPECT_EQ(*index.meta("nulled"), std::nullopt);
  ASSERT_TRUE(index.set_meta("store_id", "first"));
  ASSERT_TRUE(index.set_meta("store_id", "second"));
  EXPECT_EQ(*index.meta("store_id"), std::optional<std::string>("second"));
  // A single row shows that the second set_meta replaced the first instead of adding to it.
  EXPECT_EQ(db.value("SELECT count(*) FROM schema_meta WHERE key = 'store_id'"), "1");
}

TEST(IndexMeta, SqliteVersionIsTheLinkedLibrary) {
  EXPECT_EQ(sqlite_version(), sqlite3_libversion());
  // SQLite encodes its version as major * 1000000 + minor * 1000 + patch, so 3043000 demands at
  // least 3.43.0.
  EXPECT_GE(sqlite3_libversion_number(), 3043000);
}

}  // namespace
}  // namespace tolm::index
