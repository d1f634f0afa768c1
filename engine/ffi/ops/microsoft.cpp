/*
 * Holds what is specific to Microsoft accounts: the OAuth client, the IMAP settings and the
 * wording of sign-in failures. Host, port, authority and the use of TLS come from the endpoints
 * passed in, so nothing here fixes a server. Both error converters attach a reason word, which
 * separates failures that share one error code.
 */
#include "ffi/ops/microsoft.h"

#include <string>
#include <vector>

#include "ffi/errors.h"

namespace tolm::ffi::ops {

std::expected<oauth::OAuthClient, FfiError> microsoft_client(const MicrosoftEndpoints& endpoints,
                                                             std::string_view tenant, std::string_view client_id) {
  // The offline_access scope asks for a refresh token, without which a session could not renew its
  // access token later.
  auto client = oauth::OAuthClient::create(endpoints.authority, tenant, client_id,
                                           std::vector<std::string>{kImapScope, "offline_access"});
  if (!client) return std::unexpected(from_oauth_error(client.error()));
  return std::move(*client);
}

// Sets no secret, since these accounts sign in with a token.
imap::ImapConfig microsoft_imap_config(const MicrosoftEndpoints& endpoints, std::string_view username) {
  imap::ImapConfig config;
  config.host = endpoints.imap_host;
  config.username = std::string(username);
  config.port = endpoints.imap_port;
  // Plain connections are switched on only for endpoints that declare no TLS.
  config.plain_loopback = !endpoints.tls;
  return config;
}

FfiError login_error(const imap::ImapError& error) {
  if (error.kind() == imap::ImapError::Kind::LoginRejected)
    return FfiError(ErrorCode::Authentication,
                    "Microsoft refused the IMAP login: the address must be the one you signed in with, and IMAP "
                    "must be enabled for the mailbox",
                    "imap_disabled");
  // The false says this is not a Gmail account.
  return from_imap_error(error, false);
}

FfiError from_oauth_error(const oauth::OAuthError& error) {
  using Kind = oauth::OAuthError::Kind;
  std::string text = error.message();
  switch (error.kind()) {
    case Kind::ReauthRequired: return FfiError(ErrorCode::Authentication, text, "oauth_reauth");
    case Kind::ConsentBlocked:
      return FfiError(ErrorCode::Authentication,
                      text + ": ask an administrator to approve Tolm, or use your organisation's own app registration",
                      "oauth_consent");
    case Kind::AccessDenied: return FfiError(ErrorCode::Authentication, text, "oauth_denied");
    case Kind::Unavailable:
    case Kind::Network:
    // All three are reported as network trouble, so a timeout does not look like a refused
    // sign-in.
    case Kind::Timeout: return FfiError(ErrorCode::Network, text, "oauth_unavailable");
    case Kind::StateMismatch: return FfiError(ErrorCode::Authentication, text + ": sign in again", "oauth_expired");
    default: return FfiError(ErrorCode::Authentication, text, "oauth_client");
  }
}

}  // namespace tolm::ffi::ops
