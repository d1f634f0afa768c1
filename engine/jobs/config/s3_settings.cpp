// S3Conf <-> S3 client settings.
#include "jobs/config/s3_settings.h"

namespace tolm::config {

// Converts S3 settings to a stored record and back, and turns a stored secret into client
// credentials. The addressing flag travels as text: true becomes "virtual_host" and false becomes
// "path", which s3_config_of maps back.
S3Conf s3_conf_from_config(const sinks::s3::S3Config& settings, std::optional<std::string> preset,
                           std::string prefix) {
  S3Conf conf;
  conf.preset = std::move(preset);
  conf.endpoint = settings.endpoint;
  conf.region = settings.region;
  conf.bucket = settings.bucket;
  conf.style = settings.virtual_host ? "virtual_host" : "path";
  conf.allow_http = settings.allow_http;
  conf.prefix = std::move(prefix);
  return conf;
}

std::expected<sinks::s3::S3Config, ConfigError> s3_config_of(const S3Conf& conf) {
  // Stays false for "path"; other unknown texts return before any settings are built, so a
  // misspelt style does not fall back to path addressing.
  bool virtual_host = false;
  if (conf.style == "virtual_host") {
    virtual_host = true;
  } else if (conf.style != "path") {
    return std::unexpected(ConfigError::unknown_style(conf.style));
  }
  auto settings = sinks::s3::S3Config::make(conf.endpoint, conf.region, conf.bucket);
  settings.virtual_host = virtual_host;
  settings.allow_http = conf.allow_http;
  return settings;
}

sinks::s3::S3Credentials s3_credentials(const S3Secret& secret) {
  return sinks::s3::S3Credentials{secret.access_key_id, secret.secret_access_key};
}

}  // namespace tolm::config
