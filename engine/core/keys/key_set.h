// The installation's encryption key set: a device key (its secret kept only
// in the keychain) and a recovery key (its secret shown to the user once and
// never stored). A set is created unconfirmed; once the user types the
// recovery key back it is confirmed, and only then may destinations be
// encrypted to it. An unconfirmed set may be replaced; a confirmed one never.
//
// Threads: every function runs on the caller's thread and blocks; the index
// handle passed in belongs to that thread (writer for create and confirm,
// writer or reader for the rest).
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/index/index.h"
#include "core/keys/key_error.h"
#include "core/secrets/secret_store.h"
#include "core/upload/manifest_recipient.h"
#include "crypto/age/recipient.h"
#include "crypto/secret_string.h"

namespace tolm::keys {

// One key as shown to the application.
struct KeyInfo {
  std::string recipient;
  std::string created_at;
  std::optional<std::string> confirmed_at;
  friend bool operator==(const KeyInfo&, const KeyInfo&) = default;
};

struct KeyStatus {
  std::optional<KeyInfo> device;
  std::optional<KeyInfo> recovery;
  bool ready = false;  // both keys exist and the recovery key is confirmed
  friend bool operator==(const KeyStatus&, const KeyStatus&) = default;
};

struct NewKeys {
  SecretString recovery_secret;  // the only copy the program ever hands out
  crypto::Recipient device;
  crypto::Recipient recovery;
};

// How the files of one destination are encrypted.
struct SinkEncryption {
  std::vector<crypto::Recipient> recipients;  // at least one
  std::string fingerprint;
  std::vector<upload::manifest::Recipient> records;
};

// Makes a new key set: the device secret goes to `store` under
// "key-<32 hex>", the rows to the index. An existing unconfirmed set is
// replaced when `replace` (and no destination uses it); a confirmed set is
// never replaced.
std::expected<NewKeys, KeyError> create(index::Index& index, secrets::SecretStore& store, index::Time now,
                                        bool replace);
std::expected<NewKeys, KeyError> create_key_set_replacing_unconfirmed(index::Index& index, secrets::SecretStore& store,
                                                                      index::Time now);

std::expected<KeyStatus, KeyError> status(const index::Index& index);

// Confirms the recovery key with the text the user typed (white space and
// case do not matter).
std::expected<void, KeyError> confirm_recovery(index::Index& index, std::string_view typed, index::Time now);

// The recipients JSON to store with a destination added with encryption:
// the device record, then the recovery record. Needs a confirmed set.
std::expected<std::string, KeyError> recipients_for_new_sink(const index::Index& index);

// The encryption of a destination from its stored `encrypt` flag and
// `recipients_json`; nothing when it is not encrypted.
std::expected<std::optional<SinkEncryption>, KeyError> sink_encryption(
    bool encrypt, const std::optional<std::string>& recipients_json);

// The manifest record of a key row; the device record carries its creation
// time (re-formatted as RFC 3339 with whole seconds when it parses as such).
upload::manifest::Recipient manifest_recipient(const index::CryptoKeyRow& row);

// --- reply texts of the exported key functions --------------------------------

// {"recipient": …, "created_at": …, "confirmed_at": … or null}
std::string key_info_json(const KeyInfo& info);
// {"device": KeyInfo or null, "recovery": KeyInfo or null, "ready": …}
std::string key_status_json(const KeyStatus& status);
// {"device": …, "recovery": …, "recovery_secret": …, "confirmed": false},
// written into one buffer of exactly its length so the secret is never left
// behind in a buffer that was outgrown. The caller hands it out once.
SecretString key_create_reply(const NewKeys& keys);

}  // namespace tolm::keys
