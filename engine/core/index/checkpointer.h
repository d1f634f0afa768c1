// WAL checkpoints of the writer's database, copied into the database file on
// a thread of their own instead of inside the writer's commits.
//
// SQLite's automatic checkpoint runs inside the COMMIT that takes the WAL
// past its limit, so every thousand pages or so one commit also copies the
// WAL into the database file and waits for that file's fsync: the next
// batch of a backup waits behind it. Instead, the writer's commits only wake
// this thread, which checkpoints (PASSIVE: it never waits for or blocks the
// writer or readers) on a connection of its own. The writer still
// checkpoints itself once the WAL reaches a hard limit, which then has
// little left to copy, so the WAL stays bounded when this thread falls
// behind or cannot open its connection; the writer's next transaction after
// that starts the WAL file over.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

struct sqlite3;

namespace tolm::index {

class Checkpointer {
 public:
  // WAL growth (in pages) since the last wake-up that wakes the thread.
  static constexpr int kStep = 1000;
  // WAL size (in pages) at which the writer checkpoints in its own commit.
  static constexpr int kLimit = 4000;

  // Replaces `writer`'s automatic checkpoint for the database at `path`.
  // Starts no thread until the WAL first grows by `kStep` pages.
  Checkpointer(sqlite3* writer, std::filesystem::path path);
  // Stops and joins the thread and hands the writer back its automatic
  // checkpoint; called while the writer connection is still open.
  ~Checkpointer();
  Checkpointer(const Checkpointer&) = delete;
  Checkpointer& operator=(const Checkpointer&) = delete;

  // Hands the thread what the commits added to the WAL since its last
  // wake-up, without waiting for the next `kStep` pages: for a writer about
  // to fall quiet, so that what is left is copied now rather than by a
  // later writer. Nothing before the thread first started.
  // Called on the writer's thread.
  void catch_up();

  // Checkpoints the thread has run that copied frames (for tests).
  std::uint64_t runs() const;

 private:
  static int on_commit(void* self, sqlite3* db, const char* schema, int pages) noexcept;
  void wake(bool start);
  void run() noexcept;

  sqlite3* writer_;
  std::filesystem::path path_;
  // Touched by the writer's thread only (in on_commit and catch_up).
  int woken_at_ = 0;
  int pages_ = 0;  // the WAL's size after the last commit

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool due_ = false;
  bool stopping_ = false;
  std::uint64_t runs_ = 0;
  std::thread thread_;
};

}  // namespace tolm::index
