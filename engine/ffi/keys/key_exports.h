// The bodies of the three exported key functions: create the installation's
// encryption key set, read its status, confirm the recovery key. Each runs on
// the calling thread against the engine's data directory and keychain.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/error/ffi_error.h"
#include "crypto/secret_string.h"
#include "ffi/job_spec.h"

namespace tolm::ffi::keys {

// {"device", "recovery", "recovery_secret", "confirmed": false}: the only
// time the recovery secret leaves the engine.
std::expected<SecretString, FfiError> key_create(const Ctx& ctx);
std::expected<std::string, FfiError> key_status(const Ctx& ctx);
std::expected<std::string, FfiError> key_confirm_recovery(const Ctx& ctx, std::string_view confirm_json);

// The recipients JSON to store with a new destination: nothing without
// encryption; the device and recovery recipients of a confirmed key set
// otherwise (code 4 "no_keys", code 1 "recovery_unconfirmed").
std::expected<std::optional<std::string>, FfiError> recipients_for_new_sink(const Ctx& ctx, bool encrypt);

}  // namespace tolm::ffi::keys
