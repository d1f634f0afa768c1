// Settings of an S3-compatible destination, the provider presets that turn a
// short key ("aws-eu-west-1", "r2") into an endpoint and a signing region, and
// the credentials. Plain values; any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "crypto/secret_string.h"
#include "sinks/sink/sink_error.h"

namespace tolm::sinks::s3 {

using Duration = std::chrono::nanoseconds;

struct S3Config {
  std::string endpoint;
  std::string region;
  std::string bucket;
  Duration retry_base = std::chrono::seconds(1);
  Duration retry_max = std::chrono::seconds(60);
  // Read time-out of requests without a body, idle time-out of response
  // bodies, stall time-out of uploads.
  Duration timeout = std::chrono::seconds(120);
  Duration connect_timeout = std::chrono::seconds(30);
  std::uint64_t multipart_threshold = 67108864;
  std::uint64_t part_size = 67108864;
  std::uint32_t attempts = 8;
  bool virtual_host = false;
  bool allow_http = false;

  // The caller has stripped trailing "/" from the endpoint and defaulted the
  // region to "us-east-1".
  static S3Config make(std::string endpoint, std::string region, std::string bucket);
  static std::expected<S3Config, SinkError> from_preset(std::string_view preset_key, std::string bucket,
                                                        std::optional<std::string_view> account_id);
  // For calls made while the user waits: at most 3 attempts, connect within
  // 5 s, no answer (or no progress) for 10 s fails the attempt.
  static S3Config interactive(S3Config config);

  // The back-off before retry n+1 (n = 0 after the first failure), with the
  // jitter fraction f in [0, 1] and an optional Retry-After.
  Duration retry_wait(std::uint32_t n, std::optional<Duration> retry_after, double f) const;
};

struct S3Credentials {
  std::string access_key_id;
  SecretString secret_access_key;
};

struct Preset {
  std::string_view id;
  std::string_view name;
  std::string_view endpoint;  // with "{region}" or "{account_id}"
  std::span<const std::string_view> regions;  // empty: any well-formed region
  std::optional<std::string_view> fixed_region;
  bool virtual_host;

  // The endpoint and signing region, or nullopt when the region or account
  // id is missing, unknown to the provider or malformed.
  std::optional<std::pair<std::string, std::string>> endpoint_for(std::optional<std::string_view> region,
                                                                   std::optional<std::string_view> account_id) const;
};

namespace presets {
std::span<const Preset> all();
// "aws" or "<id>-<region>" for presets whose endpoint has a region.
std::optional<std::pair<const Preset*, std::optional<std::string>>> resolve(std::string_view key);
}  // namespace presets

// "localhost", 127.x.x.x and ::1 (with or without brackets).
bool is_loopback(std::string_view host);

}  // namespace tolm::sinks::s3
