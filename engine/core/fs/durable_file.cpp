// Crash-safe writes and owner-only permissions (see durable_file.h).
#include "core/fs/durable_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace tolm::fs {

namespace {
// Replaces a file by filling a .tmp sibling, syncing it, renaming it over the target and syncing
// the folder. The order matters: a rename that reached the disk before the data could leave an
// incomplete file after a crash. UniqueFd closes descriptors on early returns, and failures travel
// as error codes taken from errno, which must be read before another call changes it.
std::error_code last_error() { return {errno, std::generic_category()}; }
}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    // The descriptor held so far would leak without this; setting other to -1 keeps two owners
    // from closing the same one.
    close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

UniqueFd::~UniqueFd() { close(); }

std::error_code UniqueFd::close() noexcept {
  // After an explicit close the destructor finds -1 here and does nothing.
  if (fd_ < 0) return {};
  // Linux releases the descriptor even when close fails; never retry it.
  int rc = ::close(std::exchange(fd_, -1));
  return rc == 0 ? std::error_code{} : last_error();
}

std::error_code full_sync(int fd) noexcept {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return last_error();
  }
  return {};
}

std::error_code sync_directory(const std::filesystem::path& dir) noexcept {
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return last_error();
  return full_sync(fd.get());
}

std::error_code write_all(int fd, std::span<const std::byte> bytes) noexcept {
  const auto* data = reinterpret_cast<const char*>(bytes.data());
  std::size_t left = bytes.size();
  while (left > 0) {
    // A write may take fewer bytes than asked: if 4096 of 10000 go out, the next round sends the
    // remaining 5904.
    ssize_t written = ::write(fd, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  return {};
}

std::error_code write_all(int fd, std::string_view bytes) noexcept {
  return write_all(fd, std::as_bytes(std::span(bytes.data(), bytes.size())));
}

std::expected<std::vector<std::filesystem::path>, std::error_code>
create_private_directories(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> missing;
  // Walks up to the nearest existing folder. With only /a present, /a/b/c collects c, then b; the
  // reverse loop below makes b before c.
  for (auto p = dir; !p.empty(); p = p.parent_path()) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return std::unexpected(std::make_error_code(std::errc::not_a_directory));
      break;
    }
    if (errno != ENOENT) return std::unexpected(last_error());
    missing.push_back(p);
    // The root is its own parent, so the walk would not end without this.
    if (p == p.parent_path()) break;
  }
  std::vector<std::filesystem::path> created;
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), kPrivateDirMode) != 0) {
      if (errno == EEXIST) continue;  // made by someone else meanwhile
      return std::unexpected(last_error());
    }
    // mkdir applies the umask; set the exact bits.
    if (::chmod(it->c_str(), kPrivateDirMode) != 0) return std::unexpected(last_error());
    created.push_back(*it);
  }
  return created;
}

std::expected<UniqueFd, std::error_code> open_private(const std::filesystem::path& path, int flags,
                                                      unsigned mode) {
  UniqueFd fd(::open(path.c_str(), flags | O_CLOEXEC, mode));
  if (!fd) return std::unexpected(last_error());
  // open uses the mode only for a new file, and cuts it by the umask. An existing 0644 file opened
  // with mode 0600 is therefore corrected here, if this user owns it.
  if ((flags & O_CREAT) != 0) {
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(last_error());
    if ((st.st_mode & 07777) != mode && st.st_uid == ::geteuid() && ::fchmod(fd.get(), mode) != 0) {
      return std::unexpected(last_error());
    }
  }
  return fd;
}

std::error_code write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                      unsigned mode) {
  auto tmp = path;
  tmp += ".tmp";
  {
    auto fd = open_private(tmp, O_WRONLY | O_CREAT | O_TRUNC, mode);
    if (!fd) return fd.error();
    if (auto ec = write_all(fd->get(), bytes)) return ec;
    if (auto ec = full_sync(fd->get())) return ec;
    // Closed by hand because the destructor would drop an error that shows up only at close.
    if (auto ec = fd->close()) return ec;
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    // Saved before unlink, which may overwrite errno.
    auto ec = last_error();
    ::unlink(tmp.c_str());
    return ec;
  }
  auto dir = path.parent_path();
  // A bare file name has an empty parent, hence ".". If this sync fails, the new content is
  // already in place under its final name.
  return sync_directory(dir.empty() ? std::filesystem::path(".") : dir);
}

}  // namespace tolm::fs
