// The engine's side of the Microsoft sign-in: `begin` prepares an
// authorisation request (PKCE verifier, state, address for the browser) and
// keeps it in memory as a pending sign-in; the account add and the
// re-authorisation later `take` it back and `finish` it with the address the
// browser was redirected to, which exchanges the code for tokens.
//
// Pending sign-ins live only in this process's engine object: at most eight,
// each for fifteen minutes, never written anywhere. The browser's answer can
// therefore only be finished by the process that began the sign-in.
//
// Threads: `PendingSignIns` may be used from any thread (one mutex, held for
// the map operation only). `begin` is quick and may run on any thread.
// `finish` blocks on one HTTPS request: call it from the exporting thread or
// the blocking pool, never from a network thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/error/ffi_error.h"
#include "crypto/secret_string.h"
#include "ffi/job_spec.h"
#include "sources/oauth/oauth_client.h"
#include "sources/oauth/token_session.h"

namespace tolm::ffi::oauth {

// The engine's sign-in flow sits on the OAuth client of the mail sources;
// this keeps that module's names reachable as oauth::X from the engine code
// that includes this header (oauth::OAuthClient, oauth::TokenSession, …).
using namespace ::tolm::oauth;

inline constexpr std::chrono::seconds kSignInLifetime{900};
inline constexpr std::size_t kMaxPendingSignIns = 8;
inline constexpr const char* kDefaultRedirectUri = "msauth.com.dunmarrow.tolm://auth";
inline constexpr const char* kExpiredMessage = "this sign-in expired or is unknown to this process: sign in again";

// One begun sign-in.
struct Pending {
  ::tolm::oauth::OAuthClient client;
  ::tolm::oauth::AuthRequest request;
  std::string username;  // as begun, trimmed
  std::chrono::steady_clock::time_point created;
  std::string auth_kind;  // "oauth_own" or "oauth_byo"
};

class PendingSignIns {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  PendingSignIns();
  // Tests hand in a clock they can move forward.
  explicit PendingSignIns(Clock clock);

  std::chrono::steady_clock::time_point now() const { return clock_(); }

  // Drops entries 900 s old or older, then the oldest until fewer than eight
  // remain, then keeps this one (replacing an entry with the same id).
  void insert(std::string request_id, Pending pending);
  // Removes and returns the entry when it is younger than 900 s; code 4
  // reason "oauth_expired" otherwise (an entry too old is dropped as well).
  std::expected<Pending, FfiError> take(std::string_view request_id);
  std::size_t size() const;

 private:
  Clock clock_;
  mutable std::mutex mutex_;  // guards entries_
  std::unordered_map<std::string, Pending> entries_;
};

// `tolm_oauth_begin`: decodes the request ("request_json"), chooses the
// client id, tenant and redirect address, makes the authorisation request and
// keeps it pending; answers {"request_id", "url", "redirect_uri",
// "callback_scheme"}.
std::expected<std::string, FfiError> begin(const MicrosoftEndpoints& endpoints, PendingSignIns& sign_ins,
                                           std::string_view request_json);

// What a finished sign-in gives the account operations. The session's
// rotated refresh tokens are kept nowhere yet: the caller stores the
// session's current refresh token once the account is saved.
struct Finished {
  std::shared_ptr<::tolm::oauth::TokenSession> session;
  std::string client_id;
  std::string tenant;
  std::string auth_kind;
};

// Reads the browser's redirect address (its query: a code or an error, with
// the state), checks the state and exchanges the code at the token
// endpoint. Failures follow the OAuth error table. Consumes the sign-in.
std::expected<Finished, FfiError> finish(Pending pending, const SecretString& redirect);

// Whether `uri` has the form scheme "://" rest that a browser session can wait
// for; its scheme when it has.
std::optional<std::string> callback_scheme_of(std::string_view uri);

}  // namespace tolm::ffi::oauth
