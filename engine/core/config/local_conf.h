// The settings of a local-folder destination, kept as JSON in the
// `config_json` column of its `sinks` row: {"path":…,"prefix":…}.
//
// Plain values; any thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/config/config_error.h"

namespace tolm::config {

struct LocalConf {
  std::string path;    // the destination folder
  std::string prefix;  // key prefix inside it, as configured
  friend bool operator==(const LocalConf&, const LocalConf&) = default;

  // Both keys in this order, no white space.
  std::string to_json() const;
  // Both keys required, each at most once; keys it does not have are ignored.
  static std::expected<LocalConf, ConfigError> from_json(std::string_view text);
};

}  // namespace tolm::config
