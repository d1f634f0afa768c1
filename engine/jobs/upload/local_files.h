// The local side of an upload: stamping and hashing archive files (with the
// index's hash cache, so an unchanged file is never read twice), naming
// archive files on a destination, and the default key prefix of a new
// destination.
//
// Free functions; any thread (they touch only the file system).
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/store/sha256.h"

namespace tolm::upload {

struct FileStamp {
  std::uint64_t size = 0;
  std::optional<std::int64_t> mtime_ns;
};

struct FileDigest {
  store::Sha256 sha256{};
  std::uint64_t bytes = 0;  // bytes read and hashed
};

// Size and modification time (nanoseconds since 1970) of a file.
std::expected<FileStamp, std::error_code> file_stamp(const std::filesystem::path& path);

// Nanoseconds since 1970-01-01 UTC; nothing before 1970 or past the i64 range.
std::optional<std::int64_t> mtime_ns(std::filesystem::file_time_type time);
std::optional<std::int64_t> mtime_ns(std::chrono::system_clock::time_point time);

// SHA-256 of the file's bytes, read in 1 MiB blocks into one buffer.
std::expected<FileDigest, std::error_code> hash_file(const std::filesystem::path& path);

// prefix + store path (+ ".age" when the destination encrypts).
std::string remote_key(std::string_view prefix, std::string_view store_path, bool encrypted);

// "accounts/<slug>/…" → slug; nothing for any other path.
std::optional<std::string> account_slug_of(std::string_view store_path);

// "tolm/<first label of the host name, slugified>/", "tolm/unnamed/" when
// the host name cannot be read.
std::string default_prefix();
// The same from a given host name (nothing: unreadable).
std::string default_prefix_for(std::optional<std::string_view> host_name);

// A hash may be cached when the file is at least this old.
inline constexpr std::int64_t kSettledNs = 2'000'000'000;

}  // namespace tolm::upload
