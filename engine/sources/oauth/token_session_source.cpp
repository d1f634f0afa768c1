// Token session -> IMAP token source.
#include "sources/oauth/token_session_source.h"

namespace tolm::oauth {

// Passes each call to the shared session and turns its outcome into the IMAP layer's types. A
// token is moved out of the result; an error goes through to_token_error, which keeps the message
// and carries over three kinds, while the remaining ones end as Rejected.
imap::TokenError to_token_error(const OAuthError& error) {
  using Kind = imap::TokenError::Kind;
  Kind kind = Kind::Rejected;
  switch (error.kind()) {
    case OAuthError::Kind::Unavailable: kind = Kind::Unavailable; break;
    case OAuthError::Kind::Network: kind = Kind::Network; break;
    case OAuthError::Kind::Timeout: kind = Kind::Timeout; break;
    default: break;
  }
  return imap::TokenError{kind, error.message()};
}

std::expected<imap::AccessToken, imap::TokenError> TokenSessionSource::access_token() {
  // Filled in by the session call, so it is read only after that call succeeded.
  bool from_cache = false;
  auto token = session_->access_token(&from_cache);
  if (!token) return std::unexpected(to_token_error(token.error()));
  return imap::AccessToken{std::move(*token), from_cache};
}

std::expected<SecretString, imap::TokenError> TokenSessionSource::refresh() {
  auto token = session_->refresh();
  if (!token) return std::unexpected(to_token_error(token.error()));
  return std::move(*token);
}

}  // namespace tolm::oauth
