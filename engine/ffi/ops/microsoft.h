// What every operation on a Microsoft 365 or Outlook account needs besides
// the sign-in flow: the OAuth client built from the context's endpoints, the
// IMAP settings of the Microsoft 365 service, and the conversion of OAuth and
// Microsoft login failures into the engine's error record.
//
// Pure; any thread.
#pragma once

#include <expected>
#include <string_view>

#include "core/error/ffi_error.h"
#include "ffi/job_spec.h"
#include "sources/imap/imap_error.h"
#include "sources/imap/imap_source.h"
#include "sources/oauth/oauth_client.h"
#include "sources/oauth/oauth_error.h"

namespace tolm::ffi::ops {

inline constexpr const char* kImapScope = "https://outlook.office.com/IMAP.AccessAsUser.All";

// The OAuth client of a tenant and client id, asking for IMAP access and a
// refresh token.
std::expected<oauth::OAuthClient, FfiError> microsoft_client(const MicrosoftEndpoints& endpoints,
                                                             std::string_view tenant, std::string_view client_id);

// The Microsoft 365 IMAP settings for a user name (no password: XOAUTH2).
imap::ImapConfig microsoft_imap_config(const MicrosoftEndpoints& endpoints, std::string_view username);

// A refused login is Microsoft refusing IMAP for the address; every other
// failure converts as any IMAP error.
FfiError login_error(const imap::ImapError& error);

// The OAuth error table: code, reason word and the text with its hint.
FfiError from_oauth_error(const oauth::OAuthError& error);

}  // namespace tolm::ffi::ops
