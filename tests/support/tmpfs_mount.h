// A tmpfs of a chosen size on a folder of the test's own: the disk that
// fills up. It is mounted in a mount namespace private to this process (the
// programs it starts inherit it), so a test that ends in any way leaves no
// mount behind for the rest of the machine. Growing it (`resize`) is the
// room that comes back: a remount, with nothing written to fill it.
//
// Needs root (CAP_SYS_ADMIN). `mount` fails with a reason otherwise.
// `fill` leaves it with no room, or with as little as a test asks for.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <string.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <utility>

namespace tolm::test {

// Once per process: a mount namespace of its own whose mounts do not travel
// back to the parent's (the programs the test starts share it).
inline std::expected<void, std::string> own_mount_namespace() {
  static const std::string failure = [] {
    if (::unshare(CLONE_NEWNS) != 0) return std::string("unshare(CLONE_NEWNS): ") + ::strerror(errno);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return std::string("make / private: ") + ::strerror(errno);
    return std::string();
  }();
  if (!failure.empty()) return std::unexpected(failure);
  return {};
}

class TmpfsMount {
 public:
  static std::expected<TmpfsMount, std::string> mount(const std::filesystem::path& where, std::uint64_t bytes) {
    if (auto isolated = own_mount_namespace(); !isolated) return std::unexpected(isolated.error());
    std::error_code ignored;
    std::filesystem::create_directories(where, ignored);
    if (::mount("tolm-test", where.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options(bytes).c_str()) != 0)
      return std::unexpected("mount tmpfs on " + where.string() + ": " + ::strerror(errno));
    return TmpfsMount(where);
  }

  TmpfsMount(TmpfsMount&& other) noexcept : where_(std::exchange(other.where_, {})) {}
  TmpfsMount& operator=(TmpfsMount&&) = delete;
  ~TmpfsMount() {
    if (!where_.empty()) ::umount2(where_.c_str(), MNT_DETACH);
  }

  // Grows (or shrinks) the disk; what it holds stays.
  bool resize(std::uint64_t bytes) const {
    return ::mount("tolm-test", where_.c_str(), "tmpfs", MS_REMOUNT | MS_NOSUID | MS_NODEV, options(bytes).c_str()) ==
           0;
  }

  const std::filesystem::path& path() const { return where_; }

  // Fills the disk with the file `name` until no byte more fits (writes
  // halved down to one byte until the system answers ENOSPC), then gives
  // back `leave` bytes of it; false when the disk never said it was full.
  bool fill(const std::string& name = "filler", std::uint64_t leave = 0) const {
    const int fd = ::open((where_ / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const std::string chunk(std::size_t{1} << 16, 'x');
    bool full = true;
    for (std::size_t size = chunk.size(); size >= 1 && full;) {
      if (::write(fd, chunk.data(), size) >= 0) continue;  // all or part of it fitted: more may
      if (errno != ENOSPC) full = false;
      size /= 2;
    }
    if (full && leave > 0) {
      const off_t end = ::lseek(fd, 0, SEEK_END);
      full = end > static_cast<off_t>(leave) && ::ftruncate(fd, end - static_cast<off_t>(leave)) == 0;
    }
    ::close(fd);
    return full;
  }

 private:
  explicit TmpfsMount(std::filesystem::path where) : where_(std::move(where)) {}

  static std::string options(std::uint64_t bytes) { return "size=" + std::to_string(bytes) + ",mode=0700"; }

  std::filesystem::path where_;
};

}  // namespace tolm::test
