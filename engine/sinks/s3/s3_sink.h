// The S3-compatible destination: settings checked once, every request
// signed (SigV4 over the payload's SHA-256), retried with jittered back-off
// and classified into SinkError. Files above the multipart threshold go up
// in parts, one after another; a multipart upload that fails or is cancelled
// is aborted so no billable parts stay behind. The secret key is only ever
// used to sign: never logged, never in an error text.
//
// Threads: like every Sink, blocking; any thread, several operations at once.
#pragma once

#include <memory>

#include "sinks/s3/s3_config.h"
#include "sinks/s3/transport.h"
#include "sinks/sink/hex.h"
#include "sinks/sink/sink.h"

namespace tolm::sinks::s3 {

inline constexpr std::uint64_t kMaxObjectSize = 5497558138880ULL;  // 5 TiB

struct Target {
  std::string base;         // scheme://host[:port], bucket first for virtual-host style
  std::string host;         // what is signed as "host"
  std::string path_prefix;  // "/bucket" (path style) or ""
};

struct RangeHash {
  Digest16 md5{};
  Digest32 sha256{};
};

// The larger of the preferred size and ceil(size / 10000), rounded up to MiB.
std::uint64_t part_size(std::uint64_t object_size, std::uint64_t preferred);
// MD5 and SHA-256 of a file range, also feeding `running` when given.
// A file shorter than the range is ChangedDuringUpload.
std::expected<RangeHash, SinkError> hash_range(const std::filesystem::path& path, std::uint64_t offset,
                                               std::uint64_t length, Sha256Hasher* running,
                                               std::stop_token stop = {});
// Probe answers that only mean "the server does not tell".
bool probe_fallback(const SinkError& error);

class S3Sink final : public Sink {
 public:
  // Checks the settings and builds the clients; makes no request.
  static std::expected<S3Sink, SinkError> make(S3Config config, S3Credentials credentials);
  // make, then probe versioning and object lock.
  static std::expected<S3Sink, SinkError> connect(S3Config config, S3Credentials credentials,
                                                  std::stop_token stop = {});

  S3Sink(S3Sink&&) noexcept;
  S3Sink& operator=(S3Sink&&) noexcept;
  ~S3Sink() override;

  const S3Config& config() const;
  const Target& target() const;
  // Request URL and the canonical path signed for it.
  std::pair<std::string, std::string> url(std::optional<std::string_view> key, const sigv4::Pairs& query) const;
  // One request with retries; a 2xx answer, or the classified error.
  std::expected<Response, SinkError> send(Req request, std::stop_token stop = {},
                                          std::optional<std::uint32_t> attempts = std::nullopt) const;

  std::expected<RemoteObject, SinkError> put(std::string_view key, const Body& body, const PutMeta& meta,
                                             std::stop_token stop = {}) const override;
  std::expected<std::optional<RemoteObject>, SinkError> head(std::string_view key,
                                                             std::stop_token stop = {}) const override;
  std::expected<ByteStream, SinkError> get(std::string_view key, std::stop_token stop = {}) const override;
  std::expected<std::vector<RemoteObject>, SinkError> list(std::string_view prefix,
                                                           std::stop_token stop = {}) const override;
  std::expected<void, SinkError> remove(std::string_view key, std::optional<std::string_view> version_id,
                                        std::stop_token stop = {}) const override;
  Capabilities capabilities() const override;

  std::expected<Versioning, SinkError> probe_versioning(std::stop_token stop = {}) const;
  std::expected<ObjectLock, SinkError> probe_object_lock(std::stop_token stop = {}) const;

 private:
  struct State;
  explicit S3Sink(std::unique_ptr<State> state);

  std::expected<RemoteObject, SinkError> put_single(const std::string& key, std::variant<SharedBytes, FileRange> body,
                                                    const std::string& content_type, const Digest16& md5,
                                                    const Digest32& sha, std::uint64_t size,
                                                    std::stop_token stop) const;
  std::expected<RemoteObject, SinkError> put_multipart(const std::string& key, const std::filesystem::path& path,
                                                       std::uint64_t size, const std::string& content_type,
                                                       const Digest32& announced, std::stop_token stop) const;
  std::expected<RemoteObject, SinkError> finish_multipart(const std::string& key, const std::filesystem::path& path,
                                                          std::uint64_t size, const Digest32& announced,
                                                          const std::string& upload_id,
                                                          std::stop_token stop) const;
  void abort_multipart(const std::string& key, const std::string& upload_id) const;

  std::unique_ptr<State> state_;
};

}  // namespace tolm::sinks::s3
