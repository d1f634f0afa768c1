// Where the rotated refresh token of an existing Microsoft account goes: its
// keychain item, rewritten as a whole OAuth record (token, client id, tenant).
//
// Any thread; the token session calls it while it holds its lock.
#pragma once

#include <memory>
#include <string>

#include "core/secrets/secret_store.h"
#include "sources/oauth/token_session.h"

namespace tolm::ffi {

class KeychainStore final : public oauth::RefreshTokenStore {
 public:
  KeychainStore(std::shared_ptr<tolm::secrets::SecretStore> secrets, std::string keyring_ref, std::string client_id,
                std::string tenant)
      : secrets_(std::move(secrets)),
        keyring_ref_(std::move(keyring_ref)),
        client_id_(std::move(client_id)),
        tenant_(std::move(tenant)) {}

  std::expected<void, std::string> save(const SecretString& refresh_token) override;

 private:
  std::shared_ptr<tolm::secrets::SecretStore> secrets_;
  std::string keyring_ref_;
  std::string client_id_;
  std::string tenant_;
};

}  // namespace tolm::ffi
