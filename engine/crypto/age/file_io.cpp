// POSIX file access for the age streams.
#include "crypto/age/file_io.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolm::crypto {

// Wraps POSIX descriptors and turns errno into CryptoError values. FileHandle owns a descriptor,
// with -1 for none, while FileReader and BufferedFileWriter only borrow one that must stay open
// while they use it. HashingWriter forwards to another writer and records what that one accepted.
// BufferedFileWriter holds bytes until its buffer is full or flush is called, and its destructor
// does not write them, so flush must come before the descriptor is closed.
FileHandle::FileHandle(FileHandle&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  // Without this check, moving a handle onto itself would close its descriptor and lose it.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

FileHandle::~FileHandle() {
  // An error from close is lost here; callers that need it call close() first.
  if (fd_ >= 0) ::close(fd_);
}

std::expected<void, CryptoError> FileHandle::close() noexcept {
  if (fd_ < 0) return {};
  const int fd = fd_;
  // Cleared before the call so the destructor cannot close the same number again, which may by
  // then belong to another file.
  fd_ = -1;
  // Linux releases the descriptor even when close fails; never retry it.
  if (::close(fd) != 0 && errno != EINTR) return std::unexpected(CryptoError::io_from_errno(errno));
  return {};
}

std::expected<FileHandle, CryptoError> FileHandle::open_for_reading(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(CryptoError::io_from_errno(errno));
  return FileHandle(fd);
}

std::expected<FileHandle, CryptoError> FileHandle::create_new_private(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(CryptoError::io_from_errno(errno));
  FileHandle handle(fd);
  // The umask may have taken bits away; the file is ours alone either way.
  if (::fchmod(fd, 0600) != 0) {
    // Saved because close and unlink may overwrite errno.
    const int error = errno;
    handle.close();
    ::unlink(path.c_str());
    return std::unexpected(CryptoError::io_from_errno(error));
  }
  return handle;
}

// May return fewer bytes than asked for; zero means end of file, or an empty buffer.
std::expected<std::size_t, CryptoError> FileReader::read(std::span<std::uint8_t> buffer) {
  while (true) {
    const ssize_t got = ::read(fd_, buffer.data(), buffer.size());
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return std::unexpected(CryptoError::io_from_errno(errno));
  }
}

BufferedFileWriter::BufferedFileWriter(int fd) : fd_(fd), buffer_(kFileBufferSize) {}

BufferedFileWriter::~BufferedFileWriter() { detail::wipe(buffer_); }

namespace {

std::expected<void, CryptoError> write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(CryptoError::io_from_errno(errno));
    }
    // Treated as an error, since retrying a write that makes no progress could loop forever.
    if (written == 0) return std::unexpected(CryptoError::io(std::errc::no_space_on_device));
    // A short write is normal; the loop goes on with the remainder.
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace

// Accepts all bytes or fails; after an error, part of them may already be in the file.
std::expected<std::size_t, CryptoError> BufferedFileWriter::write(std::span<const std::uint8_t> bytes) {
  const std::size_t total = bytes.size();
  while (!bytes.empty()) {
    if (used_ == buffer_.size()) {
      if (auto flushed = flush(); !flushed) return std::unexpected(flushed.error());
    }
    // A write at least as large as the buffer skips it.
    if (used_ == 0 && bytes.size() >= buffer_.size()) {
      // Bypassing is allowed only while the buffer is empty, or these bytes would land ahead of
      // older ones.
      if (auto written = write_all(fd_, bytes); !written) return std::unexpected(written.error());
      break;
    }
    // Fills the free space and leaves the rest to the next round: with 1,000,000 bytes used,
    // 48,576 more fit.
    const std::size_t take = std::min(buffer_.size() - used_, bytes.size());
    std::copy_n(bytes.begin(), take, buffer_.begin() + static_cast<std::ptrdiff_t>(used_));
    used_ += take;
    bytes = bytes.subspan(take);
  }
  return total;
}

std::expected<void, CryptoError> BufferedFileWriter::flush() {
  auto written = write_all(fd_, std::span(buffer_).first(used_));
  // The buffer counts as empty even when the write failed, so a second flush cannot complete the
  // output.
  used_ = 0;
  return written;
}

std::expected<std::size_t, CryptoError> HashingWriter::write(std::span<const std::uint8_t> bytes) {
  auto accepted = inner_->write(bytes);
  if (!accepted) return accepted;
  // Only the accepted prefix is hashed and counted, which keeps both in step with the inner
  // writer.
  const auto taken = bytes.first(*accepted);
  hash_.update(taken);
  count_ += taken.size();
  return accepted;
}

}  // namespace tolm::crypto
