// Signing an existing account in again: a new password (Gmail and other
// IMAP accounts) or a new Microsoft sign-in, proved by one IMAP login, then
// stored under the account's existing keychain name; the account's
// connection errors are cleared and a stopped account resumes. Nothing is
// written before the login succeeded, and the index writer is not held while
// the server is contacted (it is only probed first, so a busy index fails
// before any server is asked).
//
// Blocking (the token endpoint, the server, the keychain); the caller's thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/error/ffi_error.h"
#include "core/secrets/secret_store.h"
#include "ffi/job_spec.h"
#include "ffi/oauth/sign_in.h"

namespace tolm::ffi::ops {

// reauth_json: {"account_id", "password"?, "oauth"?} → {"account_id": id}.
std::expected<std::string, FfiError> account_reauth(const Ctx& ctx, oauth::PendingSignIns& sign_ins,
                                                    std::string_view reauth_json,
                                                    tolm::secrets::SecretStore& keychain);

}  // namespace tolm::ffi::ops
