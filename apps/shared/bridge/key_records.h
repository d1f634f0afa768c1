// The engine's replies about the encryption keys: the key status (which of
// the device and recovery keys exist, and whether the set is ready for
// encrypted destinations) and the new key set, whose recovery secret is
// shown to the user once.
#pragma once

#include "bridge/secret_text.h"

#include <optional>
#include <string>

namespace tolm {

class JsonIn;

// The reply of "key_status" (and of confirming the recovery key).
struct EncryptionKeyStatus {
    struct Key {
        std::string recipient{};                  // the public key
        std::optional<std::string> createdAt{};
        std::optional<std::string> confirmedAt{};

        static Key read(const JsonIn &in);
        bool operator==(const Key &) const = default;
    };

    std::optional<Key> device{};
    std::optional<Key> recovery{};
    bool ready = false;

    static EncryptionKeyStatus read(const JsonIn &in);
    bool operator==(const EncryptionKeyStatus &) const = default;
};

// The reply of "key_create".
struct EncryptionKeysCreated {
    std::string device{};          // the device key's recipient
    std::string recovery{};        // the recovery key's recipient
    SecretText recoverySecret{};   // shown once, for the user to keep
    bool confirmed = false;

    static EncryptionKeysCreated read(const JsonIn &in);
};

} // namespace tolm
