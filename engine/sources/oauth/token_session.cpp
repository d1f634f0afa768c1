// Token caching and refresh for Microsoft accounts.
#include "sources/oauth/token_session.h"

#include "core/error/log.h"

namespace tolm::oauth {

namespace {
// Hands out access tokens for one account and renews them when they run out. A session starts from
// a stored refresh token or from a fresh sign-in; access_token() serves the cached token while it
// is valid and otherwise goes through refresh_locked(), as refresh() does at once. One mutex
// covers the cache and the refresh token, also during the network call, so callers wait for a
// running renewal.
constexpr std::string_view kLogTarget = "tolm_sources::oauth";
}

// Starts with an empty cache, so the first access_token() call makes a request.
TokenSession::TokenSession(OAuthClient client, SecretString refresh_token, std::shared_ptr<RefreshTokenStore> store)
    : client_(std::move(client)), store_(std::move(store)), state_{std::move(refresh_token), std::nullopt} {}

std::expected<std::shared_ptr<TokenSession>, OAuthError> TokenSession::from_sign_in(
    OAuthClient client, TokenResponse response, std::shared_ptr<RefreshTokenStore> store) {
  if (!response.refresh_token) {
    return std::unexpected(OAuthError::protocol("no refresh token (offline_access not granted)"));
  }
  auto session = std::make_shared<TokenSession>(std::move(client), std::move(*response.refresh_token), std::move(store));
  // Set without the lock because no other thread can know the session yet.
  session->state_.cached = CachedToken{std::move(response.access_token), valid_until(response.lifetime)};
  return session;
}

std::expected<SecretString, OAuthError> TokenSession::access_token(bool* from_cache) {
  std::lock_guard lock(mutex_);
  bool cached = state_.cached && Clock::now() < state_.cached->valid_until;
  if (from_cache != nullptr) *from_cache = cached;
  if (cached) return state_.cached->token;
  return refresh_locked();
}

std::expected<SecretString, OAuthError> TokenSession::refresh() {
  std::lock_guard lock(mutex_);
  return refresh_locked();
}

SecretString TokenSession::refresh_token() {
  std::lock_guard lock(mutex_);
  return state_.refresh_token;
}

// The caller must hold mutex_. The cache is emptied first, so after a failed request the old
// access token is not served again; the refresh token stays for the next try.
std::expected<SecretString, OAuthError> TokenSession::refresh_locked() {
  state_.cached.reset();
  auto answer = client_.refresh(state_.refresh_token);
  if (!answer) return std::unexpected(answer.error());
  // The rotated refresh token is stored before the new access token is used:
  // the old one may already be revoked.
  if (answer->refresh_token && !(*answer->refresh_token == state_.refresh_token)) {
    // A failed save is only logged: the session goes on with the new token in memory, while the
    // store has not taken it.
    if (auto saved = store_->save(*answer->refresh_token); saved) {
      log::event(log::Level::Debug, kLogTarget, "refresh token rotated and stored");
    } else {
      log::event(log::Level::Warn, kLogTarget, "cannot store the rotated refresh token", {{"error", saved.error()}});
    }
    state_.refresh_token = std::move(*answer->refresh_token);
  }
  state_.cached = CachedToken{answer->access_token, valid_until(answer->lifetime)};
  return std::move(answer->access_token);
}

// Ends validity early, by half the lifetime but at most 300 seconds: 3600 gives now + 3300 s, 100
// gives now + 50 s. Zero or negative gives `now`, which access_token() treats as expired. Capping
// at a day comes before the conversion to milliseconds, which a huge value could overflow.
TokenSession::Clock::time_point valid_until(std::chrono::seconds lifetime, TokenSession::Clock::time_point now) {
  using namespace std::chrono;
  seconds capped = std::min(lifetime, seconds(86400));
  if (capped < seconds(0)) capped = seconds(0);
  milliseconds margin = duration_cast<milliseconds>(std::min(capped, seconds(600))) / 2;
  return now + (duration_cast<milliseconds>(capped) - margin);
}

SecretString xoauth2_string(std::string_view user, const SecretString& access_token) {
  std::string out;
  // The fixed parts take 20 bytes, so the string does not grow and leave copies of the token in
  // freed memory.
  out.reserve(user.size() + access_token.size() + 22);
  out += "user=";
  out += user;
  out += '\x01';
  out += "auth=Bearer ";
  out += access_token.reveal();
  out += "\x01\x01";
  return SecretString(std::move(out));
}

}  // namespace tolm::oauth
