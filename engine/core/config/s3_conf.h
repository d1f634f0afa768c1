// The settings of an S3 destination, kept as JSON in the `config_json` column
// of its `sinks` row. Holds no secret: the credentials are an `S3Secret` in
// the keychain. Turned into the S3 client's settings by
// jobs/config/s3_settings.h.
//
// Plain values; any thread.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/config/config_error.h"

namespace tolm::config {

struct S3Conf {
  std::optional<std::string> preset;  // provider preset it was made from
  std::string endpoint;
  std::string region;
  std::string bucket;
  std::string style;  // "path" or "virtual_host"; checked when turned into settings
  bool allow_http = false;
  std::string prefix;  // key prefix inside the bucket, as configured
  friend bool operator==(const S3Conf&, const S3Conf&) = default;

  // All seven keys in field order ("preset" null when absent), no white space.
  std::string to_json() const;
  // "preset" may be missing or null; the six others are required; each key
  // at most once; keys it does not have are ignored.
  static std::expected<S3Conf, ConfigError> from_json(std::string_view text);
};

}  // namespace tolm::config
