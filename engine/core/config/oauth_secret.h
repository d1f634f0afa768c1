// The keychain record of a Microsoft account: its refresh token and the
// client and directory the token was issued for. Only ever stored in the
// keychain; the token is wiped from every buffer this module touches.
#pragma once

#include <expected>
#include <string>

#include "core/config/config_error.h"
#include "crypto/secret_string.h"

namespace tolm::config {

struct OAuthSecret {
  SecretString refresh_token;
  std::string client_id;
  std::string tenant;

  // {"refresh_token":…,"client_id":…,"tenant":…}, no white space.
  SecretString to_json() const;
  // Any text that is not such a record (not JSON, a key missing or given
  // twice, a wrong type) is "not an OAuth sign-in"; extra keys are ignored.
  static std::expected<OAuthSecret, ConfigError> from_json(const SecretString& text);
};

// true exactly for the two Microsoft sign-in kinds, "oauth_own" and "oauth_byo".
bool is_oauth(std::string_view auth_kind);

}  // namespace tolm::config
