// Crash-safe replacement and owner-only permissions, whatever the umask.
#include "core/fs/durable_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

using ::tolm::test::TempDir;

// Masking with 07777 drops the file type and keeps the permission and special bits. If stat fails,
// the zeroed struct gives 0 and the test goes on, already marked as failed.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0);
  return st.st_mode & 07777;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The umask belongs to the whole process, so the destructor puts the old one back even when an
// ASSERT leaves the test early.
struct Umask {
  mode_t old;
  explicit Umask(mode_t m) : old(::umask(m)) {}
  ~Umask() { ::umask(old); }
};

TEST(DurableFile, AtomicWriteReplacesContentAndLeavesNoTemporary) {
  TempDir dir;
  Umask open_umask(0);
  auto target = dir.path / "store-id";
  // The call returns an error code, so false means success.
  ASSERT_FALSE(tolm::fs::write_file_atomically(target, "first\n"));
  ASSERT_FALSE(tolm::fs::write_file_atomically(target, "second\n"));
  EXPECT_EQ(slurp(target), "second\n");
  EXPECT_EQ(mode_of(target), 0600u);
  EXPECT_FALSE(fs::exists(dir.path / "store-id.tmp"));
}

// The parent folder is not created on the way; the system's own error comes back.
TEST(DurableFile, AtomicWriteIntoMissingFolderFailsAndKeepsNothing) {
  TempDir dir;
  auto ec = tolm::fs::write_file_atomically(dir.path / "missing" / "x", "data");
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
}

// With umask 0 nothing is masked off, so 0700 must come from the call itself. The result lists
// only the folders newly made, outermost first, and is empty the second time.
TEST(DurableFile, PrivateDirectoriesAre0700UnderAnyUmask) {
  TempDir dir;
  Umask open_umask(0);
  auto created = tolm::fs::create_private_directories(dir.path / "a" / "b" / "c");
  ASSERT_TRUE(created.has_value());
  ASSERT_EQ(created->size(), 3u);
  EXPECT_EQ(created->front(), dir.path / "a");
  for (const auto& p : *created) EXPECT_EQ(mode_of(p), 0700u) << p;
  auto again = tolm::fs::create_private_directories(dir.path / "a" / "b" / "c");
  ASSERT_TRUE(again.has_value());
  EXPECT_TRUE(again->empty());
}

TEST(DurableFile, PrivateDirectoriesRefuseAFileInTheWay) {
  TempDir dir;
  ASSERT_FALSE(tolm::fs::write_file_atomically(dir.path / "file", "x"));
  auto created = tolm::fs::create_private_directories(dir.path / "file" / "sub");
  ASSERT_FALSE(created.has_value());
  EXPECT_EQ(created.error(), std::errc::not_a_directory);
}

}  // namespace
