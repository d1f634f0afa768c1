// A backup mirror in a folder of the local file system (often an external
// disk). Object keys are relative paths below the root. Every write goes to a
// ".tolm-tmp-<32 hex>" file beside its target, is synced, renamed over the
// target and the folder synced, so a reader (or a crash, or an unplugged
// disk) never leaves a torn file, only stale temporary files that `sweep`
// removes after a day. The marker ".tolm-destination" at the root tells a
// connected backup disk from an empty mount point.
//
// Files are created 0600 and folders 0700 whatever the umask: they hold mail.
//
// Threads: like every Sink, blocking; any thread, several at once.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/fs/durable_file.h"
#include "sinks/sink/hex.h"
#include "sinks/sink/sink.h"

namespace tolm::sinks::local {

inline constexpr std::string_view kMarkerName = ".tolm-destination";
inline constexpr std::string_view kMarkerContent = "Tolm backup destination. Do not delete.\n";
inline constexpr std::string_view kTempPrefix = ".tolm-tmp-";
inline constexpr std::chrono::seconds kStaleTempAge{86400};

class LocalSink final : public Sink {
 public:
  // Opens an existing folder as a destination, writing the marker when missing.
  static std::expected<LocalSink, SinkError> create(std::filesystem::path root);
  // A stored destination: no marker is written; check_available says whether
  // the disk is there.
  explicit LocalSink(std::filesystem::path root) : root_(std::move(root)) {}

  const std::filesystem::path& root() const noexcept { return root_; }
  std::expected<void, SinkError> check_available() const;
  std::expected<std::filesystem::path, SinkError> path_for(std::string_view key) const;
  std::expected<RemoteObject, SinkError> put_blocking(std::string_view key, const Body& body,
                                                      const PutMeta& meta) const;
  std::expected<std::uint64_t, SinkError> sweep_older_than(std::string_view prefix,
                                                           std::chrono::seconds age) const;

  std::expected<RemoteObject, SinkError> put(std::string_view key, const Body& body, const PutMeta& meta,
                                             std::stop_token stop = {}) const override;
  std::expected<std::optional<RemoteObject>, SinkError> head(std::string_view key,
                                                             std::stop_token stop = {}) const override;
  std::expected<ByteStream, SinkError> get(std::string_view key, std::stop_token stop = {}) const override;
  std::expected<std::vector<RemoteObject>, SinkError> list(std::string_view prefix,
                                                           std::stop_token stop = {}) const override;
  std::expected<void, SinkError> remove(std::string_view key, std::optional<std::string_view> version_id,
                                        std::stop_token stop = {}) const override;
  std::expected<std::uint64_t, SinkError> sweep(std::string_view prefix) const override;
  Capabilities capabilities() const override;
  PutProfile put_profile() const override;

 private:
  std::filesystem::path root_;
};

// Reads up to buffer.size() bytes; 0 at the end.
using Reader = std::function<std::expected<std::size_t, std::error_code>(std::span<std::uint8_t>)>;

struct WriteResult {
  std::uint64_t bytes = 0;
  Digest32 sha256{};
};

// Writes `reader`'s bytes to `target` (in `folder`) through a temporary file;
// the target is untouched unless everything (including the expected digest)
// went through.
std::expected<WriteResult, SinkError> write_atomic(const std::filesystem::path& folder,
                                                   const std::filesystem::path& target, const Reader& reader,
                                                   std::optional<Digest32> expected_sha256,
                                                   std::stop_token stop = {});
std::expected<void, SinkError> sync_dir(const std::filesystem::path& folder);
// true: a real folder; false: missing; a link, file or device: InvalidKey (logged).
std::expected<bool, SinkError> is_real_dir(const std::filesystem::path& path);
// Chunks of at most 256 KiB from an open file, up to `limit` bytes when given.
ByteStream file_stream(fs::UniqueFd file, std::optional<std::uint64_t> limit);

}  // namespace tolm::sinks::local
