// Rotated refresh tokens into the account's keychain item.
#include "ffi/oauth/keychain_token_store.h"

#include "core/config/oauth_secret.h"

namespace tolm::ffi {

std::expected<void, std::string> KeychainStore::save(const SecretString& refresh_token) {
  config::OAuthSecret record{refresh_token, client_id_, tenant_};
  return secrets_->set(keyring_ref_, record.to_json());
}

}  // namespace tolm::ffi
