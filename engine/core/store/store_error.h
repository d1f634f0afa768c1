// The archive store's one error type. Each kind has a fixed English text;
// `message()` fills in the offset, lengths or I/O error it carries. No
// message content ever goes into an error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

namespace tolm::store {

struct StoreError {
  enum class Kind {
    Io,
    InvalidSlug,
    InvalidMboxPath,
    YearOutOfRange,
    Corrupt,
    DigestMismatch,
    ShortFile,
    MissingFile,
    NotBoundary,
    InvalidTail,
    InvalidStoreId,
  };

  Kind kind = Kind::Io;
  std::error_code io;        // Io: the underlying error
  std::string io_text;       // Io: its text
  std::string path;          // ShortFile, MissingFile, NotBoundary, InvalidTail: store-relative path
  std::uint64_t offset = 0;  // Corrupt, DigestMismatch, NotBoundary, InvalidTail
  std::uint64_t actual_length = 0;    // ShortFile
  std::uint64_t expected_length = 0;  // ShortFile
  std::string_view reason;   // Corrupt: one of the fixed reasons

  static StoreError from_io(std::error_code ec);
  static StoreError from_io(std::error_code ec, std::string text);
  static StoreError of(Kind kind);
  static StoreError corrupt(std::uint64_t offset, std::string_view reason);
  static StoreError digest_mismatch(std::uint64_t offset);
  static StoreError short_file(std::string path, std::uint64_t actual, std::uint64_t expected);
  static StoreError missing_file(std::string path);
  static StoreError not_boundary(std::string path, std::uint64_t offset);
  static StoreError invalid_tail(std::string path, std::uint64_t offset);

  std::string message() const;
  // An I/O failure because the disk (or the user's quota on it) is full.
  bool no_space() const noexcept;
};

namespace corrupt_reason {
inline constexpr std::string_view kOverflow = "offset + length overflows";
inline constexpr std::string_view kPastEnd = "record extends past end of file";
inline constexpr std::string_view kNoFrom = "no From separator";
inline constexpr std::string_view kBadBlock = "bad X-Tolm header block";
inline constexpr std::string_view kSizeMismatch = "size does not match record";
}  // namespace corrupt_reason

}  // namespace tolm::store
