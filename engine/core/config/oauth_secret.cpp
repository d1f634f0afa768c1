// OAuthSecret <-> JSON. Written by hand so the token is never copied into a
// buffer we cannot wipe.
#include "core/config/oauth_secret.h"

#include "core/config/detail/json_record.h"

namespace tolm::config {

SecretString OAuthSecret::to_json() const {
  std::string out;
  out.reserve(refresh_token.size() + client_id.size() + tenant.size() + 64);
  out += "{\"refresh_token\":";
  detail::append_json_string(out, refresh_token.reveal());
  out += ",\"client_id\":";
  detail::append_json_string(out, client_id);
  out += ",\"tenant\":";
  detail::append_json_string(out, tenant);
  out += '}';
  return SecretString(std::move(out));
}

std::expected<OAuthSecret, ConfigError> OAuthSecret::from_json(const SecretString& text) {
  auto doc = detail::read_object(text.reveal());
  if (!doc) return std::unexpected(ConfigError::not_oauth());
  struct Wipe {
    nlohmann::json& doc;
    ~Wipe() { detail::wipe_strings(doc); }
  } wipe{*doc};
  auto token = detail::required_string(*doc, "refresh_token");
  auto client = detail::required_string(*doc, "client_id");
  auto tenant = detail::required_string(*doc, "tenant");
  // The parse error itself is dropped: whatever else the item holds, the
  // user's way out is to sign in again.
  if (!token || !client || !tenant) return std::unexpected(ConfigError::not_oauth());
  return OAuthSecret{SecretString(std::string_view(**token)), **client, **tenant};
}

bool is_oauth(std::string_view auth_kind) { return auth_kind == "oauth_own" || auth_kind == "oauth_byo"; }

}  // namespace tolm::config
