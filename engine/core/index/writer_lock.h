// The single-writer lock of an index: an exclusive flock on `tolm.lock`
// beside the database. flock belongs to the open file, so two openings in
// one process exclude each other as two processes do, and the lock ends when
// the file is closed or the process dies.
#pragma once

#include "core/fs/durable_file.h"
#include "core/index/index_error.h"

#include <expected>
#include <filesystem>

namespace tolm::index {

inline constexpr const char* kLockFileName = "tolm.lock";

class WriterLock {
 public:
  // Opens (creating, mode 0600, never truncating) `<directory>/tolm.lock` and
  // takes the lock without waiting: Locked when another open file holds it,
  // Io for any other failure.
  static std::expected<WriterLock, IndexError> acquire(const std::filesystem::path& directory);

 private:
  explicit WriterLock(fs::UniqueFd fd) : fd_(std::move(fd)) {}
  fs::UniqueFd fd_;
};

// Creates the database file owner-only when missing (an existing file is
// left as it is), then removes group and other access from it and from its
// -wal and -shm companions (missing files, symbolic links and files of other
// users are left alone).
std::expected<void, IndexError> make_private(const std::filesystem::path& path);

}  // namespace tolm::index
