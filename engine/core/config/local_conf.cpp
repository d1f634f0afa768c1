// LocalConf <-> JSON.
#include "core/config/local_conf.h"

#include "core/config/detail/json_record.h"

namespace tolm::config {

// Writes the local destination settings as JSON and reads them back. Reading stops at the first
// problem and returns it as a bad-record error.
std::string LocalConf::to_json() const {
  nlohmann::ordered_json doc;
  doc["path"] = path;
  doc["prefix"] = prefix;
  return doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::expected<LocalConf, ConfigError> LocalConf::from_json(std::string_view text) {
  auto doc = detail::read_object(text);
  if (!doc) return std::unexpected(ConfigError::bad_record(doc.error()));
  auto path = detail::required_string(*doc, "path");
  if (!path) return std::unexpected(ConfigError::bad_record(path.error()));
  auto prefix = detail::required_string(*doc, "prefix");
  if (!prefix) return std::unexpected(ConfigError::bad_record(prefix.error()));
  // The double star goes through the expected, then the pointer into doc, so both strings are
  // copied while doc still lives.
  return LocalConf{**path, **prefix};
}

}  // namespace tolm::config
