// File readers and writers for the age streams, and the hashing writer that
// sees every byte written to an encrypted file. Each object belongs to one
// thread at a time.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "crypto/age/crypto_error.h"
#include "crypto/age/primitives.h"
#include "crypto/age/stream.h"

namespace tolm::crypto {

inline constexpr std::size_t kFileBufferSize = 1024 * 1024;

// An owned file descriptor.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(int fd) noexcept : fd_(fd) {}
  FileHandle(FileHandle&& other) noexcept;
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle();

  int get() const noexcept { return fd_; }
  // Closes now; an error from close (a late write error) is reported.
  std::expected<void, CryptoError> close() noexcept;

  static std::expected<FileHandle, CryptoError> open_for_reading(const std::filesystem::path& path);
  // Creates a new file, mode 0600 whatever the umask; an existing file is
  // never opened (`Io` with kind file_exists).
  static std::expected<FileHandle, CryptoError> create_new_private(const std::filesystem::path& path);

 private:
  int fd_ = -1;
};

// Reads a file, retrying reads interrupted by a signal.
class FileReader final : public Reader {
 public:
  explicit FileReader(int fd) noexcept : fd_(fd) {}
  std::expected<std::size_t, CryptoError> read(std::span<std::uint8_t> buffer) override;

 private:
  int fd_;
};

// Collects writes in a 1 MiB buffer and writes it out when full or flushed.
class BufferedFileWriter final : public Writer {
 public:
  explicit BufferedFileWriter(int fd);
  ~BufferedFileWriter() override;  // wipes the buffer (it may hold plaintext)
  std::expected<std::size_t, CryptoError> write(std::span<const std::uint8_t> bytes) override;
  std::expected<void, CryptoError> flush();

 private:
  int fd_;
  std::vector<std::uint8_t> buffer_;
  std::size_t used_ = 0;
};

// Passes writes on to another writer and keeps a SHA-256 and a count of
// exactly the bytes that writer accepted.
class HashingWriter final : public Writer {
 public:
  explicit HashingWriter(Writer& inner) noexcept : inner_(&inner) {}
  std::expected<std::size_t, CryptoError> write(std::span<const std::uint8_t> bytes) override;
  std::uint64_t count() const noexcept { return count_; }
  // The digest of everything written so far; call once, at the end.
  std::array<std::uint8_t, 32> finish() { return hash_.finish(); }

 private:
  Writer* inner_;
  detail::Sha256 hash_;
  std::uint64_t count_ = 0;
};

// Collects everything written into memory (tests, small outputs).
class MemoryWriter final : public Writer {
 public:
  std::expected<std::size_t, CryptoError> write(std::span<const std::uint8_t> bytes) override {
    data.insert(data.end(), bytes.begin(), bytes.end());
    return bytes.size();
  }
  std::vector<std::uint8_t> data;
};

// Reads from a byte buffer the caller keeps alive.
class MemoryReader final : public Reader {
 public:
  explicit MemoryReader(std::span<const std::uint8_t> bytes) noexcept : bytes_(bytes) {}
  std::expected<std::size_t, CryptoError> read(std::span<std::uint8_t> buffer) override {
    const std::size_t take = std::min(buffer.size(), bytes_.size());
    std::copy_n(bytes_.begin(), take, buffer.begin());
    bytes_ = bytes_.subspan(take);
    return take;
  }

 private:
  std::span<const std::uint8_t> bytes_;
};

}  // namespace tolm::crypto
