// Opens a signed-in IMAP session for a stored account: its secret from the
// keychain, then a password login, or XOAUTH2 with a refreshable Microsoft
// token whose rotations go back to the keychain item.
//
// Blocking (keychain read and session set-up); the job thread calls it. A
// stop request cuts the session set-up wherever it waits.
#pragma once

#include <expected>
#include <memory>
#include <stop_token>

#include "core/error/ffi_error.h"
#include "core/index/account.h"
#include "core/secrets/secret_store.h"
#include "ffi/job_spec.h"
#include "sources/imap/imap_source.h"

namespace tolm::ffi::ops {

// The session limits of every account session: idle 300 s, command 7200 s.
imap::ImapTimeouts session_timeouts();

// `secrets` is the keychain in production (the context's access group); tests
// hand in a memory store.
std::expected<imap::ImapSource, FfiError> connect(const Ctx& ctx, const index::Account& account,
                                                 std::shared_ptr<tolm::secrets::SecretStore> secrets,
                                                 std::stop_token stop = {});
// The same against the keychain of the context.
std::expected<imap::ImapSource, FfiError> connect(const Ctx& ctx, const index::Account& account,
                                                 std::stop_token stop = {});

}  // namespace tolm::ffi::ops
