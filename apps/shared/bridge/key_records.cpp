// Reading the key replies.
#include "bridge/key_records.h"

#include "bridge/json_io.h"

namespace tolm {

// Decodes the key status and the newly created key set from engine replies.
EncryptionKeyStatus::Key EncryptionKeyStatus::Key::read(const JsonIn &in)
{
    return Key{
        .recipient = in.req<std::string>("recipient"),
        .createdAt = in.opt<std::string>("created_at"),
        .confirmedAt = in.opt<std::string>("confirmed_at"),
    };
}

EncryptionKeyStatus EncryptionKeyStatus::read(const JsonIn &in)
{
    // A missing or null key reads as absent, but a present one goes through Key::read, so a device
    // without its recipient fails the whole status with "device.recipient: missing".
    return EncryptionKeyStatus{
        .device = in.opt<Key>("device"),
        .recovery = in.opt<Key>("recovery"),
        .ready = in.req<bool>("ready"),
    };
}

EncryptionKeysCreated EncryptionKeysCreated::read(const JsonIn &in)
{
    return EncryptionKeysCreated{
        .device = in.req<std::string>("device"),
        .recovery = in.req<std::string>("recovery"),
        .recoverySecret = in.req<SecretText>("recovery_secret"),
        .confirmed = in.req<bool>("confirmed"),
    };
}

} // namespace tolm
