// Between a stored S3 destination (`S3Conf` in the index, `S3Secret` in the
// keychain) and the settings and credentials the S3 client opens with.
//
// Pure functions; any thread.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "core/config/config_error.h"
#include "core/config/s3_conf.h"
#include "core/config/s3_secret.h"
#include "sinks/s3/s3_config.h"

namespace tolm::config {

// The record to store for a destination about to be added: endpoint, region
// and bucket copied, the addressing style and allow_http from the settings,
// the preset and prefix from the caller.
S3Conf s3_conf_from_config(const sinks::s3::S3Config& settings, std::optional<std::string> preset,
                           std::string prefix);

// The client settings of a stored destination: endpoint, region, bucket,
// addressing and allow_http from the record, every other setting at the
// client's defaults. An addressing style other than "path" or
// "virtual_host" is refused. Neither the preset nor the prefix is part of
// the settings; the credentials come from `s3_credentials`.
std::expected<sinks::s3::S3Config, ConfigError> s3_config_of(const S3Conf& conf);

sinks::s3::S3Credentials s3_credentials(const S3Secret& secret);

}  // namespace tolm::config
