// The steps that adding a Microsoft account and signing one in again share:
// take the pending sign-in named by the request (it is consumed whatever
// follows), check that it was begun for the same address, finish it, and
// prove the tokens with one XOAUTH2 session to the Microsoft 365 IMAP
// service. The caller lists folders or logs out, then stores
// `microsoft_secret_text` under the account's keychain name.
//
// Blocking (one HTTPS request and the IMAP set-up): the exporting thread or
// the blocking pool, never a network thread.
#pragma once

#include <expected>
#include <string_view>

#include "core/error/ffi_error.h"
#include "crypto/secret_string.h"
#include "ffi/job_spec.h"
#include "ffi/oauth/sign_in.h"
#include "ffi/request_records.h"
#include "sources/imap/imap_source.h"

namespace tolm::ffi::ops {

struct MicrosoftSignIn {
  oauth::Finished finished;  // token session, client id, tenant, auth kind
  imap::ImapConfig settings;  // the Microsoft 365 host, port and plain flag used
  imap::ImapSource source;   // signed in
};

// `username`: the address the account has or is added with; it must equal
// the sign-in's address ignoring ASCII case, otherwise code 1 with
// `mismatch_message`. Unknown or expired sign-ins are code 4 "oauth_expired";
// finishing follows the OAuth error table; a refused login is code 5
// "imap_disabled", other connection failures convert as IMAP errors.
std::expected<MicrosoftSignIn, FfiError> sign_in_microsoft(const Ctx& ctx, oauth::PendingSignIns& sign_ins,
                                                           const FinishIn& finish_in, std::string_view username,
                                                           std::string_view mismatch_message);

// The keychain text of a Microsoft account: {"refresh_token", "client_id",
// "tenant"} with the session's current refresh token.
SecretString microsoft_secret_text(const oauth::Finished& finished);

}  // namespace tolm::ffi::ops
