// The installation's encryption key set as the index records it: public
// recipients, the keychain reference of the device key and time stamps.
// No secret ever reaches the index.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tolm::index {

enum class KeyRole { Device, Recovery };

struct CryptoKeyRow {
  std::int64_t id = 0;
  KeyRole role = KeyRole::Device;
  std::string recipient;                   // the age recipient text
  std::optional<std::string> keyring_ref;  // device row only
  std::string created_at;
  std::optional<std::string> confirmed_at;  // the user proved to hold the recovery key
  std::optional<std::string> retired_at;
  friend bool operator==(const CryptoKeyRow&, const CryptoKeyRow&) = default;
};

}  // namespace tolm::index
