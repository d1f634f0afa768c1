// OAuthSecret <-> JSON. Written by hand so the token is never copied into a
// buffer we cannot wipe.
#include "core/config/oauth_secret.h"

#include <algorithm>
#include <vector>

#include <nlohmann/json.hpp>

namespace tolm::config {

namespace {

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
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

}  // namespace

SecretString OAuthSecret::to_json() const {
  std::string out;
  out.reserve(refresh_token.size() + client_id.size() + tenant.size() + 64);
  out += "{\"refresh_token\":";
  append_json_string(out, refresh_token.reveal());
  out += ",\"client_id\":";
  append_json_string(out, client_id);
  out += ",\"tenant\":";
  append_json_string(out, tenant);
  out += '}';
  return SecretString(std::move(out));
}

std::expected<OAuthSecret, ConfigError> OAuthSecret::from_json(const SecretString& text) {
  bool duplicate = false;
  std::vector<std::vector<std::string>> keys;
  auto callback = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    using E = nlohmann::json::parse_event_t;
    if (event == E::object_start) keys.emplace_back();
    if (event == E::object_end && !keys.empty()) keys.pop_back();
    if (event == E::key && depth == 1 && !keys.empty()) {
      auto key = parsed.get<std::string>();
      if (std::find(keys.back().begin(), keys.back().end(), key) != keys.back().end()) duplicate = true;
      keys.back().push_back(std::move(key));
    }
    return true;
  };
  std::string_view view = text.reveal();
  nlohmann::json doc = nlohmann::json::parse(view.begin(), view.end(), callback, false);
  struct Wipe {
    nlohmann::json& doc;
    ~Wipe() { wipe_strings(doc); }
  } wipe{doc};
  if (doc.is_discarded() || !doc.is_object() || duplicate) return std::unexpected(ConfigError::not_oauth());
  auto string_at = [&](const char* key) -> const std::string* {
    auto it = doc.find(key);
    if (it == doc.end() || !it->is_string()) return nullptr;
    return &it->get_ref<const std::string&>();
  };
  const std::string* token = string_at("refresh_token");
  const std::string* client = string_at("client_id");
  const std::string* tenant = string_at("tenant");
  if (token == nullptr || client == nullptr || tenant == nullptr) return std::unexpected(ConfigError::not_oauth());
  return OAuthSecret{SecretString(std::string_view(*token)), *client, *tenant};
}

bool is_oauth(std::string_view auth_kind) { return auth_kind == "oauth_own" || auth_kind == "oauth_byo"; }

}  // namespace tolm::config
