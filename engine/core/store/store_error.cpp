// Texts of the store's errors (see store_error.h).
#include "core/store/store_error.h"

#include <cerrno>

#include <fmt/format.h>

namespace tolm::store {

// Builds the store's error values and turns them into English text. Each factory sets the kind and
// the fields that go with it and leaves the rest at their defaults. message() picks the text by
// kind and formats those fields in without checking that they were set, so kinds that carry
// details should come from their own factory.
StoreError StoreError::from_io(std::error_code ec) { return from_io(ec, ec.message()); }

StoreError StoreError::from_io(std::error_code ec, std::string text) {
  StoreError e;
  e.kind = Kind::Io;
  e.io = ec;
  e.io_text = std::move(text);
  return e;
}

// Sets no details: a Corrupt error made this way alone would read as offset 0 with an empty
// reason.
StoreError StoreError::of(Kind kind) {
  StoreError e;
  e.kind = kind;
  return e;
}

// The reason is kept as a view, not copied, so it must outlive the error; the constants in
// corrupt_reason do.
StoreError StoreError::corrupt(std::uint64_t offset, std::string_view reason) {
  StoreError e = of(Kind::Corrupt);
  e.offset = offset;
  e.reason = reason;
  return e;
}

StoreError StoreError::digest_mismatch(std::uint64_t offset) {
  StoreError e = of(Kind::DigestMismatch);
  e.offset = offset;
  return e;
}

// The expected length is a minimum, not an exact size. The path is stored for callers but does not
// appear in message().
StoreError StoreError::short_file(std::string path, std::uint64_t actual, std::uint64_t expected) {
  StoreError e = of(Kind::ShortFile);
  e.path = std::move(path);
  e.actual_length = actual;
  e.expected_length = expected;
  return e;
}

StoreError StoreError::missing_file(std::string path) {
  StoreError e = of(Kind::MissingFile);
  e.path = std::move(path);
  return e;
}

StoreError StoreError::not_boundary(std::string path, std::uint64_t offset) {
  StoreError e = of(Kind::NotBoundary);
  e.path = std::move(path);
  e.offset = offset;
  return e;
}

StoreError StoreError::invalid_tail(std::string path, std::uint64_t offset) {
  StoreError e = of(Kind::InvalidTail);
  e.path = std::move(path);
  e.offset = offset;
  return e;
}

bool StoreError::no_space() const noexcept {
  if (kind != Kind::Io) return false;
  if (io == std::errc::no_space_on_device) return true;
  // std::errc has no value for an exceeded quota, so EDQUOT is compared as a raw number. That is
  // only meaningful in the errno categories; elsewhere the same number may stand for another
  // error.
  const bool errno_value = io.category() == std::generic_category() || io.category() == std::system_category();
  return errno_value && io.value() == EDQUOT;
}

std::string StoreError::message() const {
  switch (kind) {
    case Kind::Io: return fmt::format("store I/O error: {}", io_text);
    case Kind::InvalidSlug: return "invalid slug (must match [a-z0-9]+(-[a-z0-9]+)*)";
    case Kind::InvalidMboxPath: return "invalid mbox path (must be a relative store path ending in .mbox)";
    case Kind::YearOutOfRange: return "INTERNALDATE year out of range (1..=9999)";
    case Kind::Corrupt: return fmt::format("corrupt record at offset {}: {}", offset, reason);
    case Kind::DigestMismatch: return fmt::format("SHA-256 mismatch for record at offset {}", offset);
    case Kind::ShortFile:
      return fmt::format("mbox file is {} bytes but the index expects at least {}", actual_length, expected_length);
    case Kind::MissingFile: return "mbox file known to the index is missing";
    case Kind::NotBoundary: return fmt::format("offset {} is not a record boundary; refusing to truncate", offset);
    case Kind::InvalidTail:
      return fmt::format("invalid record at offset {} followed by more data; refusing to cut", offset);
    case Kind::InvalidStoreId: return "invalid store identity file";
  }
  // Reached only if kind holds a value outside the enum, since every enumerator returns above.
  return "store I/O error";
}

}  // namespace tolm::store
