// Writing and removing the keychain item of an account through the
// SecretStore seam: the engine's keychain in production (its own refusal,
// code, text and reason, reaches the caller unchanged), a memory store in
// tests (a failure there is a keychain failure with the store's text).
//
// Blocking (a keychain round trip); any thread.
#pragma once

#include <expected>
#include <memory>
#include <string_view>

#include "core/error/ffi_error.h"
#include "core/secrets/secret_store.h"
#include "crypto/secret_string.h"
#include "ffi/job_spec.h"

namespace tolm::ffi::ops {

// The keychain of the context's access group.
std::shared_ptr<tolm::secrets::SecretStore> context_keychain(const Ctx& ctx);

// Creates the item or replaces its secret.
std::expected<void, FfiError> store_secret(tolm::secrets::SecretStore& keychain, std::string_view reference,
                                           const SecretString& secret);
// A missing item counts as removed.
std::expected<void, FfiError> remove_secret(tolm::secrets::SecretStore& keychain, std::string_view reference);

}  // namespace tolm::ffi::ops
