// JSON form of manifest recipient records.
#include "core/upload/manifest_recipient.h"

#include <nlohmann/json.hpp>

namespace tolm::upload::manifest {

// Converts recipient records to a compact JSON array and back. The writer builds each object as
// ordered_json, which keeps keys in insertion order, so the order of the assignments is the order
// in the text. The reader is all or nothing: one malformed element discards the records already
// read.
std::string recipients_to_json(const std::vector<Recipient>& records) {
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (const Recipient& record : records) {
    nlohmann::ordered_json object;
    object["role"] = record.role;
    object["recipient"] = record.recipient;
    if (record.created_at) object["created_at"] = *record.created_at;
    array.push_back(std::move(object));
  }
  return array.dump();
}

std::optional<std::vector<Recipient>> recipients_from_json(std::string_view text) {
  // With exceptions off, malformed text yields a discarded value, which is not an array, so the
  // next check rejects it too.
  const nlohmann::json parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_array()) return std::nullopt;
  std::vector<Recipient> records;
  for (const nlohmann::json& item : parsed) {
    if (!item.is_object()) return std::nullopt;
    auto role = item.find("role");
    auto recipient = item.find("recipient");
    if (role == item.end() || !role->is_string() || recipient == item.end() || !recipient->is_string()) {
      return std::nullopt;
    }
    Recipient record{role->get<std::string>(), recipient->get<std::string>(), std::nullopt};
    // An absent key leaves created_at empty, but a key holding null is not a string and rejects
    // the whole array.
    if (auto created = item.find("created_at"); created != item.end()) {
      if (!created->is_string()) return std::nullopt;
      record.created_at = created->get<std::string>();
    }
    records.push_back(std::move(record));
  }
  return records;
}

}  // namespace tolm::upload::manifest
