// The tokens of one Microsoft account: an access token reused until shortly
// before it expires, refreshed under a lock so that concurrent askers cause
// one refresh, and rotated refresh tokens handed to a store before the new
// access token is used.
//
// A session is shared (std::shared_ptr) by an IMAP session and its
// reconnections; any thread may call it. Calls block while a refresh runs:
// call them from the blocking pool, never from a network thread.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "crypto/secret_string.h"
#include "sources/oauth/oauth_client.h"

namespace tolm::oauth {

// Where a rotated refresh token goes. Implementations must be usable from any thread.
class RefreshTokenStore {
 public:
  virtual ~RefreshTokenStore() = default;
  // Fails with a text for the log (never the token).
  virtual std::expected<void, std::string> save(const SecretString& refresh_token) = 0;
};

// The store used while the account does not exist yet: the engine saves the
// final refresh token itself once the account is stored.
class NoStoreYet final : public RefreshTokenStore {
 public:
  std::expected<void, std::string> save(const SecretString&) override { return {}; }
};

class TokenSession {
 public:
  using Clock = std::chrono::steady_clock;

  // For a stored account: no access token yet.
  TokenSession(OAuthClient client, SecretString refresh_token, std::shared_ptr<RefreshTokenStore> store);

  // For a finished sign-in: its access token is cached. Fails when the answer
  // carries no refresh token.
  static std::expected<std::shared_ptr<TokenSession>, OAuthError> from_sign_in(
      OAuthClient client, TokenResponse response, std::shared_ptr<RefreshTokenStore> store);

  // The cached access token while valid, else a refreshed one. `from_cache`
  // tells which (a refused cached token is worth one forced refresh).
  std::expected<SecretString, OAuthError> access_token(bool* from_cache = nullptr);
  // Always refreshes (after the server refused the cached token).
  std::expected<SecretString, OAuthError> refresh();
  SecretString refresh_token();

  const OAuthClient& client() const { return client_; }

 private:
  std::expected<SecretString, OAuthError> refresh_locked();

  struct CachedToken {
    SecretString token;
    Clock::time_point valid_until;
  };
  struct TokenState {
    SecretString refresh_token;
    std::optional<CachedToken> cached;
  };

  OAuthClient client_;
  std::shared_ptr<RefreshTokenStore> store_;
  std::mutex mutex_;  // guards state_, held for a whole refresh
  TokenState state_;
};

// When a token of this lifetime stops being reused: lifetimes count at most
// a day, less half of the lifetime up to five minutes.
TokenSession::Clock::time_point valid_until(std::chrono::seconds lifetime,
                                            TokenSession::Clock::time_point now = TokenSession::Clock::now());

// The SASL XOAUTH2 initial response, before base64: "user=…\x01auth=Bearer …\x01\x01".
SecretString xoauth2_string(std::string_view user, const SecretString& access_token);

}  // namespace tolm::oauth
