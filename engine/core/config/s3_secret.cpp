// S3Secret <-> JSON. Written by hand so the secret key is never copied into
// a buffer we cannot wipe.
#include "core/config/s3_secret.h"

#include "core/config/detail/json_record.h"

namespace tolm::config {

// Moves S3 credentials between the struct and the JSON text of their keychain item. Writing fills
// one buffer that is handed to SecretString; reading copies both values out of a parsed tree,
// which is wiped afterwards.
SecretString S3Secret::to_json() const {
  std::string out;
  out.reserve(access_key_id.size() + secret_access_key.size() + 64);
  out += "{\"access_key_id\":";
  detail::append_json_string(out, access_key_id);
  out += ",\"secret_access_key\":";
  detail::append_json_string(out, secret_access_key.reveal());
  out += '}';
  return SecretString(std::move(out));
}

std::expected<S3Secret, ConfigError> S3Secret::from_json(const SecretString& text) {
  auto doc = detail::read_object(text.reveal());
  if (!doc) return std::unexpected(ConfigError::bad_record(doc.error()));
  // The destructor covers the early returns too. On success the result is built before it runs, so
  // the values are copied out of strings not yet overwritten.
  struct Wipe {
    nlohmann::json& doc;
    ~Wipe() { detail::wipe_strings(doc); }
  } wipe{*doc};
  auto key_id = detail::required_string(*doc, "access_key_id");
  if (!key_id) return std::unexpected(ConfigError::bad_record(key_id.error()));
  auto secret = detail::required_string(*doc, "secret_access_key");
  if (!secret) return std::unexpected(ConfigError::bad_record(secret.error()));
  return S3Secret{**key_id, SecretString(std::string_view(**secret))};
}

}  // namespace tolm::config
