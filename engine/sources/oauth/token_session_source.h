// The token session of a Microsoft account as the token source of its XOAUTH2
// IMAP sessions: the session's errors become the IMAP layer's token errors
// (a passing outage stays retryable; anything else means signing in again).
//
// Any thread, like the token session it wraps.
#pragma once

#include <memory>

#include "sources/imap/token_source.h"
#include "sources/oauth/token_session.h"

namespace tolm::oauth {

class TokenSessionSource final : public imap::AccessTokenSource {
 public:
  explicit TokenSessionSource(std::shared_ptr<TokenSession> session) : session_(std::move(session)) {}

  std::expected<imap::AccessToken, imap::TokenError> access_token() override;
  std::expected<SecretString, imap::TokenError> refresh() override;

 private:
  std::shared_ptr<TokenSession> session_;
};

imap::TokenError to_token_error(const OAuthError& error);

}  // namespace tolm::oauth
