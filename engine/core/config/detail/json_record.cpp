// Strict-but-forward-compatible reading of the settings records.
#include "core/config/detail/json_record.h"

#include <algorithm>
#include <vector>

#include "crypto/secret_string.h"

namespace tolm::config::detail {

namespace {
// Parses a settings record into a JSON tree, then hands out its fields one at a time with the type
// checked. read_object comes first; the field readers work on the object it returns and report
// problems as text that names the key, not the value. A caller that reads secrets ends with
// wipe_strings on the tree, and writes with append_json_string instead of a library dump.
std::string field_name(const char* key) { return std::string("\"") + key + "\""; }
}  // namespace

std::expected<nlohmann::json, std::string> read_object(std::string_view text) {
  std::string duplicate;
  std::vector<std::vector<std::string>> keys;
  // The parser keeps the last of two equal keys without complaint, so repeats are caught while it
  // runs. For {"a":1,"a":2} the second key event finds "a" in the list and sets duplicate. Depth 1
  // is the top-level object; repeats inside nested objects pass.
  auto callback = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    using E = nlohmann::json::parse_event_t;
    if (event == E::object_start) keys.emplace_back();
    if (event == E::object_end && !keys.empty()) keys.pop_back();
    if (event == E::key && depth == 1 && !keys.empty()) {
      auto key = parsed.get<std::string>();
      if (duplicate.empty() && std::find(keys.back().begin(), keys.back().end(), key) != keys.back().end()) {
        duplicate = key;
      }
      keys.back().push_back(std::move(key));
    }
    return true;
  };
  // The final false turns exceptions off, so a syntax error comes back as a discarded value.
  nlohmann::json doc = nlohmann::json::parse(text.begin(), text.end(), callback, false);
  if (doc.is_discarded() || !doc.is_object()) {
    wipe_strings(doc);
    return std::unexpected(std::string("not a JSON object"));
  }
  if (!duplicate.empty()) {
    wipe_strings(doc);
    // Key names are part of the record's shape, never a secret of its own.
    return std::unexpected("duplicate field " + nlohmann::json(duplicate).dump(-1, ' ', false,
                                                                               nlohmann::json::error_handler_t::replace));
  }
  return doc;
}

// The pointer leads into `object` and spares a copy; it is valid only while that document lives
// unchanged.
std::expected<const std::string*, std::string> required_string(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return std::unexpected("missing field " + field_name(key));
  if (!it->is_string()) return std::unexpected("invalid type for field " + field_name(key));
  return &it->get_ref<const std::string&>();
}

std::expected<std::optional<std::string>, std::string> optional_string(const nlohmann::json& object,
                                                                       const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return std::unexpected("invalid type for field " + field_name(key));
  return std::optional<std::string>(it->get<std::string>());
}

std::expected<bool, std::string> required_bool(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return std::unexpected("missing field " + field_name(key));
  if (!it->is_boolean()) return std::unexpected("invalid type for field " + field_name(key));
  return it->get<bool>();
}

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  // Unsigned matters: as a signed char, a UTF-8 byte such as 0xC3 would be negative and pass the c
  // < 0x20 test.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

void wipe_strings(nlohmann::json& value) {
  if (value.is_string()) {
    auto& s = value.get_ref<std::string&>();
    secure_wipe(s.data(), s.size());
  } else if (value.is_structured()) {
    for (auto& child : value) wipe_strings(child);
  }
}

}  // namespace tolm::config::detail
