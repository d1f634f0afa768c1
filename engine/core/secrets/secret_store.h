// Where the engine keeps secrets it must be able to name later (the device
// key of the encryption key set): a small seam, so the key-set logic runs
// against an in-memory store in tests and against the keychain in the
// product. Failures come back as the store's own error text, which never
// contains the secret.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "crypto/secret_string.h"

namespace tolm::secrets {

class SecretStore {
 public:
  virtual ~SecretStore() = default;

  // Creates the item `name`, or replaces the secret of an existing one.
  virtual std::expected<void, std::string> set(std::string_view name, const SecretString& secret) = 0;
  virtual std::expected<SecretString, std::string> get(std::string_view name) = 0;
  // Removes the item; a missing item counts as removed.
  virtual std::expected<void, std::string> remove(std::string_view name) = 0;
};

}  // namespace tolm::secrets
