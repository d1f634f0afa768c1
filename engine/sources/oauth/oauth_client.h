// The Microsoft identity platform's OAuth 2.0 authorization-code flow for a
// public client with PKCE: client configuration, sign-in requests, reading
// the redirect, and the token endpoint (code exchange and refresh).
//
// `OAuthClient` and `AuthRequest` are immutable and may be shared between
// threads. Token requests block their caller (up to the request time limit):
// call them from the blocking pool, never from a network thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <variant>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/secret_string.h"
#include "sources/oauth/form.h"
#include "sources/oauth/http_client.h"
#include "sources/oauth/oauth_error.h"

namespace tolm::oauth {

// What a successful token answer holds.
struct TokenResponse {
  SecretString access_token;                  // never empty
  std::optional<SecretString> refresh_token;  // never empty when present
  std::chrono::seconds lifetime{3600};
};

class OAuthClient {
 public:
  // Checks and keeps the configuration; every failure is InvalidConfig.
  static std::expected<OAuthClient, OAuthError> create(std::string_view authority, std::string_view tenant,
                                                       std::string_view client_id, std::vector<std::string> scopes,
                                                       HttpSettings http = {});

  const std::string& authority() const { return authority_; }
  const std::string& tenant() const { return tenant_; }
  const std::string& client_id() const { return client_id_; }
  const std::vector<std::string>& scopes() const { return scopes_; }

  // The scopes joined with single spaces.
  std::string scope() const;
  // "{authority}/{tenant}/oauth2/v2.0/{name}"
  std::string endpoint(std::string_view name) const;
  std::string authorize_url(std::string_view redirect_uri, std::string_view code_challenge, std::string_view state,
                            std::optional<std::string_view> login_hint) const;

  // POSTs the form to the token endpoint and reads the answer.
  std::expected<TokenResponse, OAuthError> token_request(const form::Pairs& pairs) const;
  std::expected<TokenResponse, OAuthError> exchange_code(const SecretString& code, std::string_view redirect_uri,
                                                         const SecretString& verifier) const;
  std::expected<TokenResponse, OAuthError> refresh(const SecretString& refresh_token) const;

 private:
  OAuthClient() = default;
  std::string authority_;
  std::string tenant_;
  std::string client_id_;
  std::vector<std::string> scopes_;
  std::shared_ptr<const HttpClient> http_;
};

// The scopes of the Microsoft account flow: IMAP access and a refresh token.
std::vector<std::string> microsoft_imap_scopes();

// One sign-in attempt.
class AuthRequest {
 public:
  static std::expected<AuthRequest, OAuthError> create(const OAuthClient& client, std::string_view redirect_uri,
                                                       std::optional<std::string_view> login_hint);

  const std::string& authorize_url() const { return authorize_url_; }
  const std::string& redirect_uri() const { return redirect_uri_; }
  const std::string& state() const { return state_; }
  const SecretString& verifier() const { return verifier_; }
  const std::string& challenge() const { return challenge_; }

  // Reads the redirect URL the browser came back with and, when it carries
  // this request's code, exchanges the code for tokens.
  std::expected<TokenResponse, OAuthError> finish_with_redirect(const OAuthClient& client,
                                                                std::string_view redirect_url) const;

 private:
  std::string authorize_url_;
  std::string redirect_uri_;
  std::string state_;
  SecretString verifier_;
  std::string challenge_;
};

// What a redirect query says.
struct CallbackCode {
  SecretString code;
  std::string state;  // empty when the query has none
};
struct CallbackError {
  std::string error;
  std::optional<std::string> state;
  std::optional<std::string> description;
};
struct CallbackNothing {};
using CallbackOutcome = std::variant<CallbackCode, CallbackError, CallbackNothing>;

// `query`: the part after "?" and before any "#".
CallbackOutcome parse_callback(std::string_view query);

// TOLM_MS_CLIENT_ID, trimmed, when set and not blank. This build carries no
// client registration of its own.
std::optional<std::string> builtin_client_id();

std::expected<TokenResponse, OAuthError> parse_token_response(long status, std::string_view body);

OAuthError classify_error(std::string_view error, const std::vector<std::uint32_t>& error_codes,
                          std::optional<std::string_view> description);

}  // namespace tolm::oauth
