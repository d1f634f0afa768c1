// The engine's one gateway to the keychain: generic-password items of the
// Secret Service (through libsecret) with the attributes `service` (always
// "com.dunmarrow.tolm"), `account` (the keychain reference, "<kind>-<32 hex>")
// and `group` (the access group from the init record; empty without one, so
// items written with and without a group stay apart). Secrets are never
// written anywhere else: without a reachable, unlocked Secret Service every
// call fails with the keychain error (code 8).
//
// Every call connects afresh to the session bus named by
// DBUS_SESSION_BUS_ADDRESS, performs one keychain operation and disconnects:
// no caching, no retries, and no password prompt is ever started (a locked
// keyring is reported, not unlocked). Any thread may call; calls do not share
// state.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/error/ffi_error.h"
#include "core/secrets/secret_store.h"
#include "crypto/secret_string.h"

namespace tolm::ffi::secrets {

inline constexpr std::string_view kKeychainService = "com.dunmarrow.tolm";

// What went wrong in the keychain client, before it becomes an error record.
struct KeychainFailure {
  enum class Kind {
    Service,           // the Secret Service or the bus failed
    NoAccess,          // locked, or access denied
    NotFound,          // no such item
    BadFormat,         // the stored secret is not text in the expected form
    AttributeTooLong,  // an attribute exceeds what the keychain stores
    Other,
  };
  Kind kind = Kind::Other;
  std::string detail;     // the service's own description (Service, NoAccess)
  std::string attribute;  // AttributeTooLong
  std::size_t limit = 0;  // AttributeTooLong
};

namespace os {

// The description of one item.
struct Entry {
  std::string service;
  std::string account;
  std::string group;  // empty: no access group
};

// Checks and describes the item; a reference that is empty, not UTF-8 or
// holds a NUL cannot name an item.
std::expected<Entry, FfiError> entry(const std::optional<std::string>& access_group, std::string_view reference);
std::expected<SecretString, FfiError> get(const std::optional<std::string>& access_group, std::string_view reference);
// Creates the item or replaces the secret of the existing one.
std::expected<void, FfiError> set(const std::optional<std::string>& access_group, std::string_view reference,
                                  const SecretString& secret);
// A missing item counts as removed.
std::expected<void, FfiError> remove(const std::optional<std::string>& access_group, std::string_view reference);

// Code 8, no reason word, with the message for the failure's kind.
FfiError map_err(const KeychainFailure& failure);

}  // namespace os

// The keychain as the key-set logic's SecretStore; one per engine.
class Secrets final : public tolm::secrets::SecretStore {
 public:
  explicit Secrets(std::optional<std::string> access_group) : access_group_(std::move(access_group)) {}

  std::expected<void, std::string> set(std::string_view name, const SecretString& secret) override;
  std::expected<SecretString, std::string> get(std::string_view name) override;
  // An empty name succeeds at once, without a keychain call.
  std::expected<void, std::string> remove(std::string_view name) override;

  const std::optional<std::string>& access_group() const noexcept { return access_group_; }
  // "protected" with an access group, "legacy" without.
  std::string_view keychain_kind() const noexcept { return access_group_ ? "protected" : "legacy"; }

 private:
  std::optional<std::string> access_group_;
};

}  // namespace tolm::ffi::secrets
