// The writer's WAL checkpoints on a thread of their own: what the commits
// wrote reaches the database file without a commit copying it, the WAL stays
// bounded whether or not that thread keeps up, and nothing written is lost.
#include "core/index/checkpointer.h"
#include "core/index/index.h"
#include "index_test_support.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <optional>
#include <filesystem>
#include <string>
#include <thread>

namespace tolm::index {
namespace {

using testing::RawDb;
using testing::TempDir;

constexpr int kPageSize = 512;
// A WAL frame: its header and one page.
constexpr std::uintmax_t kFrame = 24 + kPageSize;

// A raw writer connection in WAL mode with small pages, so that a few
// megabytes make thousands of WAL pages.
struct WalFile {
  TempDir dir{"tolm-checkpoint"};
  std::filesystem::path file = dir.path / "wal.sqlite";
  RawDb db{file};

  WalFile() {
    EXPECT_EQ(db.exec("PRAGMA page_size = " + std::to_string(kPageSize) +
                      "; PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL; CREATE TABLE t (x BLOB)"),
              "");
  }

  // `commits` transactions that each add a row of about `pages` pages.
  void write(int commits, int pages) {
    for (int i = 0; i < commits; ++i) {
      ASSERT_EQ(db.exec("INSERT INTO t VALUES (randomblob(" + std::to_string(pages * (kPageSize - 40)) + "))"), "");
    }
  }

  std::uintmax_t wal_frames() const { return (std::filesystem::file_size(file.string() + "-wal") - 32) / kFrame; }
  std::uintmax_t database_pages() const { return std::filesystem::file_size(file) / kPageSize; }
};

bool wait_for(const std::function<bool()>& done) {
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

TEST(IndexCheckpoint, TheThreadCopiesTheWalIntoTheDatabaseWhileTheWriterGoesOn) {
  WalFile wal;
  Checkpointer checkpointer(wal.db.db, wal.file);
  const auto pages_before = wal.database_pages();
  // Past the wake-up step, below the writer's own limit.
  wal.write(Checkpointer::kStep / 10 + 5, 10);
  ASSERT_LT(wal.wal_frames(), static_cast<std::uintmax_t>(Checkpointer::kLimit));
  ASSERT_TRUE(wait_for([&] { return checkpointer.runs() > 0; }));
  // Most of the rows' pages are in the database file now (the frames
  // include pages written more than once; commits after the wake-up may
  // still be in the WAL only).
  EXPECT_GE(wal.database_pages(), pages_before + Checkpointer::kStep / 2);
  EXPECT_EQ(wal.db.value("SELECT count(*) FROM t"), std::to_string(Checkpointer::kStep / 10 + 5));
}

// A writer falling quiet hands the thread what its last commits left in the
// WAL, short of a wake-up step; before the thread ever started (a small
// WAL), that starts nothing.
TEST(IndexCheckpoint, CatchingUpCopiesTheRestOfTheWal) {
  WalFile wal;
  Checkpointer checkpointer(wal.db.db, wal.file);
  wal.write(5, 10);
  checkpointer.catch_up();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(checkpointer.runs(), 0u);

  // One wake-up step, copied by the thread.
  wal.write(Checkpointer::kStep / 10, 10);
  ASSERT_TRUE(wait_for([&] { return checkpointer.runs() == 1; }));
  const auto pages = wal.database_pages();
  // Less than another step: no wake-up of its own.
  wal.write(30, 10);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(checkpointer.runs(), 1u);
  checkpointer.catch_up();
  // The database file grows while the checkpoint copies, before the run
  // counts: the count is waited for, then the copied pages are read.
  EXPECT_TRUE(wait_for([&] { return checkpointer.runs() == 2; }));
  EXPECT_GE(wal.database_pages(), pages + 250);
  EXPECT_EQ(wal.db.value("SELECT count(*) FROM t"), std::to_string(35 + Checkpointer::kStep / 10));
}

// Written far past the limit: the WAL file never holds much more than the
// limit, with the thread checkpointing or without one at all (its
// connection cannot be opened), and every row is there.
TEST(IndexCheckpoint, TheWalStaysBoundedWithOrWithoutTheThread) {
  for (const bool thread_can_open : {true, false}) {
    SCOPED_TRACE(thread_can_open ? "with the thread" : "without it");
    WalFile wal;
    Checkpointer checkpointer(wal.db.db, thread_can_open ? wal.file : wal.dir.path / "missing" / "wal.sqlite");
    const int commits = 3 * Checkpointer::kLimit / 20;
    wal.write(commits, 20);
    EXPECT_LE(wal.wal_frames(), static_cast<std::uintmax_t>(Checkpointer::kLimit + 2 * 20 + 10));
    if (!thread_can_open) {
      EXPECT_EQ(checkpointer.runs(), 0u);
    }
    EXPECT_EQ(wal.db.value("SELECT count(*) FROM t"), std::to_string(commits));
    EXPECT_EQ(wal.db.value("PRAGMA integrity_check"), "ok");
  }
}

// Dropped while its thread may be copying, the checkpointer stops cleanly;
// the writer goes on with SQLite's own checkpoints and loses nothing.
TEST(IndexCheckpoint, DroppedWhileCopyingTheWriterGoesOn) {
  WalFile wal;
  {
    Checkpointer checkpointer(wal.db.db, wal.file);
    wal.write(Checkpointer::kStep / 10 + 5, 10);
  }
  wal.write(300, 10);
  EXPECT_LE(wal.wal_frames(), static_cast<std::uintmax_t>(Checkpointer::kLimit + 20));
  EXPECT_EQ(wal.db.value("SELECT count(*) FROM t"), std::to_string(Checkpointer::kStep / 10 + 305));
  EXPECT_EQ(wal.db.value("PRAGMA integrity_check"), "ok");
}

// The index's writer checkpoints this way, and its close copies nothing:
// the database file is left as the last checkpoint made it, with the rest in
// the WAL, which a reader and the next writer read in full; that writer's
// checkpoint thread copies it on.
TEST(IndexCheckpoint, AWriterIndexClosesLeavingTheWalToTheNextOne) {
  TempDir dir;
  const auto file = dir.path / "index.sqlite";
  const std::string value(60'000, 'x');
  auto write = [&](int from, int to) {
    auto index = testing::open_fresh(dir);
    for (int i = from; i < to; ++i) EXPECT_TRUE(index.set_meta("big:" + std::to_string(i), value));
    return std::filesystem::file_size(file);
  };
  const auto before_close = write(0, 12);
  EXPECT_EQ(std::filesystem::file_size(file), before_close);
  ASSERT_TRUE(std::filesystem::exists(file.string() + "-wal"));
  EXPECT_GT(std::filesystem::file_size(file.string() + "-wal"), 12 * value.size());
  auto read_all = [&](int count) {
    auto reader = Index::open_read_only(file);
    ASSERT_TRUE(reader) << reader.error().message();
    for (int i = 0; i < count; ++i) {
      auto stored = reader->meta("big:" + std::to_string(i));
      ASSERT_TRUE(stored);
      EXPECT_EQ(*stored, std::optional<std::string>(value)) << i;
    }
    EXPECT_EQ(*reader->quick_check(), std::vector<std::string>{});
  };
  read_all(12);
  // Writer after writer goes on in the same WAL, which stays bounded (the
  // writer checkpoints itself at the limit) and loses nothing.
  constexpr int kWriters = 30;
  for (int writer = 1; writer < kWriters; ++writer) write(12 * writer, 12 * (writer + 1));
  ASSERT_GT(kWriters * 12 * value.size() / 4096, static_cast<std::size_t>(Checkpointer::kLimit));
  EXPECT_LE((std::filesystem::file_size(file.string() + "-wal") - 32) / (24 + 4096),
            static_cast<std::uintmax_t>(Checkpointer::kLimit + 100));
  EXPECT_GT(std::filesystem::file_size(file), before_close + 12 * value.size());
  read_all(kWriters * 12);
}

}  // namespace
}  // namespace tolm::index
