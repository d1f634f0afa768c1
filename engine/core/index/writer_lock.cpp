// tolm.lock and the owner-only database files.
#include "core/index/writer_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace tolm::index {

namespace {

IndexError io_error(int error_number) { return IndexError::io(std::generic_category().message(error_number)); }

// Tightens one entry to owner-only when it is ours and too open; anything
// else is left alone, and a failure here is not worth failing the open.
void restrict_entry(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return;
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return;
  if ((st.st_mode & 077) == 0) return;
  (void)::chmod(path.c_str(), st.st_mode & 0700);
}

}  // namespace

std::expected<WriterLock, IndexError> WriterLock::acquire(const std::filesystem::path& directory) {
  auto path = directory / kLockFileName;
  auto fd = fs::open_private(path, O_WRONLY | O_CREAT);
  if (!fd) return std::unexpected(IndexError::io(fd.error().message()));
  int rc;
  do {
    rc = ::flock(fd->get(), LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    int error_number = errno;
    if (error_number == EWOULDBLOCK) return std::unexpected(IndexError::locked());
    return std::unexpected(io_error(error_number));
  }
  return WriterLock(std::move(*fd));
}

std::expected<void, IndexError> make_private(const std::filesystem::path& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(io_error(errno));
  ::close(fd);
  for (const char* suffix : {"", "-wal", "-shm"}) {
    auto entry = path;
    entry += suffix;
    restrict_entry(entry);
  }
  return {};
}

}  // namespace tolm::index
