// Files that must survive a crash, and the owner-only permissions every
// private file of the engine gets. Shared by the store, the local-folder
// destination, identity files and exports.
//
// Any thread may call these; they keep no state.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace tolm::fs {

// An owned file descriptor, closed when dropped.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();

  int get() const noexcept { return fd_; }
  explicit operator bool() const noexcept { return fd_ >= 0; }
  int release() noexcept { return std::exchange(fd_, -1); }
  // Closes now and reports a failing close (which can carry a deferred write error).
  std::error_code close() noexcept;

 private:
  int fd_ = -1;
};

inline constexpr unsigned kPrivateFileMode = 0600;
inline constexpr unsigned kPrivateDirMode = 0700;

// Flushes a file's data and metadata to stable storage, retrying interrupted calls.
std::error_code full_sync(int fd) noexcept;

// Flushes a directory's entries (after creating, renaming or removing in it).
std::error_code sync_directory(const std::filesystem::path& dir) noexcept;

// Writes all bytes, retrying short and interrupted writes.
std::error_code write_all(int fd, std::span<const std::byte> bytes) noexcept;
std::error_code write_all(int fd, std::string_view bytes) noexcept;

// Creates `dir` and any missing parents with mode 0700 (whatever the umask).
// Existing directories are left as they are. Returns the directories it
// created, outermost first, so the caller can sync their parents.
std::expected<std::vector<std::filesystem::path>, std::error_code>
create_private_directories(const std::filesystem::path& dir);

// Replaces `path` with `bytes` so that after a crash it holds either the old
// or the new content: writes `<path>.tmp` (mode `mode`, whatever the umask),
// syncs it, renames it over `path` and syncs the directory.
std::error_code write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                      unsigned mode = kPrivateFileMode);

// Opens (creating when missing) a file with exactly `mode` permission bits,
// independent of the process umask.
std::expected<UniqueFd, std::error_code> open_private(const std::filesystem::path& path, int flags,
                                                      unsigned mode = kPrivateFileMode);

}  // namespace tolm::fs
