// The seam between an XOAUTH2 IMAP session and the account's OAuth token
// session: where access tokens come from. The OAuth module provides the real
// one; tests hand in a fake. One token source is shared by a session and all
// its reconnects, so implementations must be safe to call from any thread
// and must serialise their own refreshes. Each call blocks the calling
// session thread, so implementations bound their own waits (the token
// endpoint has its own connect and request time limits).
#pragma once

#include <expected>
#include <string>

#include "crypto/secret_string.h"

namespace tolm::imap {

// A failure to obtain a token, as the OAuth module reports it.
struct TokenError {
  enum class Kind {
    Unavailable,  // the sign-in service is temporarily unavailable
    Network,      // the token endpoint could not be reached
    Timeout,      // the token endpoint did not answer in time
    Rejected,     // any other failure: the sign-in is no longer usable
  };
  Kind kind = Kind::Rejected;
  std::string message;  // the OAuth error's own display text; never a secret
  friend bool operator==(const TokenError&, const TokenError&) = default;
};

struct AccessToken {
  SecretString token;
  bool from_cache = false;  // true when reused from the session's cache
};

class AccessTokenSource {
 public:
  virtual ~AccessTokenSource() = default;
  // The cached token while still valid, otherwise a newly refreshed one.
  virtual std::expected<AccessToken, TokenError> access_token() = 0;
  // Always refreshes (the server refused the cached token).
  virtual std::expected<SecretString, TokenError> refresh() = 0;
};


}  // namespace tolm::imap
