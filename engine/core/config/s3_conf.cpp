// S3Conf <-> JSON.
#include "core/config/s3_conf.h"

#include "core/config/detail/json_record.h"

namespace tolm::config {

// Writes the S3 destination settings as JSON and reads them back; both directions spell the same
// keys and must change together. Reading returns at the first missing or mistyped key, so a
// half-filled conf never reaches the caller.
std::string S3Conf::to_json() const {
  // The ordered type keeps insertion order; plain json would sort the keys and put allow_http
  // first.
  nlohmann::ordered_json doc;
  doc["preset"] = preset ? nlohmann::ordered_json(*preset) : nlohmann::ordered_json(nullptr);
  doc["endpoint"] = endpoint;
  doc["region"] = region;
  doc["bucket"] = bucket;
  doc["style"] = style;
  doc["allow_http"] = allow_http;
  doc["prefix"] = prefix;
  return doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::expected<S3Conf, ConfigError> S3Conf::from_json(std::string_view text) {
  auto doc = detail::read_object(text);
  if (!doc) return std::unexpected(ConfigError::bad_record(doc.error()));
  S3Conf conf;
  auto preset = detail::optional_string(*doc, "preset");
  if (!preset) return std::unexpected(ConfigError::bad_record(preset.error()));
  conf.preset = std::move(*preset);
  struct Text {
    const char* key;
    std::string* into;
  };
  // Each pair ties a key to the member it fills. Order decides which error is reported: with
  // endpoint and region both missing, endpoint is named.
  for (auto [key, into] : {Text{"endpoint", &conf.endpoint}, Text{"region", &conf.region},
                           Text{"bucket", &conf.bucket}, Text{"style", &conf.style}}) {
    auto value = detail::required_string(*doc, key);
    if (!value) return std::unexpected(ConfigError::bad_record(value.error()));
    *into = **value;
  }
  auto allow_http = detail::required_bool(*doc, "allow_http");
  if (!allow_http) return std::unexpected(ConfigError::bad_record(allow_http.error()));
  conf.allow_http = *allow_http;
  auto prefix = detail::required_string(*doc, "prefix");
  if (!prefix) return std::unexpected(ConfigError::bad_record(prefix.error()));
  conf.prefix = **prefix;
  return conf;
}

}  // namespace tolm::config
