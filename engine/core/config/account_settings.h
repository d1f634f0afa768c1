// Small decisions made while an account is added or signed in again: the
// name of a new keychain item, which Microsoft provider an address belongs
// to, and the tidying of a pasted app password.
//
// Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

#include "crypto/secret_string.h"

namespace tolm::config {

// "<kind>-<32 hex digits>" with a fresh store identity; `kind` is "account"
// or "sink" (device keys use "key"). Never derived from the secret.
std::string new_keyring_ref(std::string_view kind);

// "outlook" for consumer Microsoft domains (outlook.*, hotmail.*, live.*,
// msn.com…), "m365" for everything else, an address without a domain too.
std::string microsoft_provider(std::string_view username);

// An app password shown as four groups of four letters, separated by any
// Unicode white space, becomes its 16 letters; anything else is returned
// exactly as typed.
SecretString normalize_app_password(const SecretString& input);

}  // namespace tolm::config
