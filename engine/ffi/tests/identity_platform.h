// A scripted Microsoft identity platform for the engine's tests: its token
// endpoint on loopback hands out tokens for an authorisation code it issued,
// only to the holder of the verifier whose challenge went with the code, and
// answers refresh requests with the tokens the test sets. A test can force
// any answer (an error, a 5xx) instead.
//
// Point `MicrosoftEndpoints::authority` at `authority()`, or the whole
// Microsoft service at it and a scripted IMAP server with `use_scripted_microsoft`.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ffi/job_spec.h"
#include "ffi/oauth/sign_in.h"
#include "ffi/request_records.h"
#include "scripted_http_server.h"
#include "sources/imap/imap_connection.h"
#include "sources/oauth/form.h"
#include "sources/oauth/pkce.h"

namespace tolm::ffi::testing_support {

class IdentityPlatform {
 public:
  struct Tokens {
    std::string access;
    std::string refresh;
  };

  IdentityPlatform() : server_([this](const test::HttpRequest& r) { return answer(r); }) {}

  std::string authority() const { return server_.base_url(); }
  std::vector<test::HttpRequest> requests() const { return server_.requests(); }

  // What the browser comes back with once the user signed in: the pending
  // sign-in's redirect address with a code (issued for its challenge) and
  // the given state.
  std::string redirect_for(const ffi::oauth::Pending& pending, const std::string& state,
                           const std::string& code = "CODE-a8b7c6-secret") {
    std::lock_guard lock(mutex_);
    challenge_of_code_[code] = pending.request.challenge();
    return pending.request.redirect_uri() + "?code=" + code + "&state=" + state + "&session_state=x#frag";
  }

  // The tokens a code exchange and a refresh answer with.
  void set_code_tokens(Tokens tokens) {
    std::lock_guard lock(mutex_);
    code_tokens_ = std::move(tokens);
  }
  void set_refresh_tokens(Tokens tokens) {
    std::lock_guard lock(mutex_);
    refresh_tokens_ = std::move(tokens);
  }
  void force(test::HttpAnswer answer) {
    std::lock_guard lock(mutex_);
    forced_ = std::move(answer);
  }
  // The form fields of every token request, in arrival order.
  std::vector<std::map<std::string, std::string>> forms() const {
    std::vector<std::map<std::string, std::string>> out;
    for (const auto& request : server_.requests()) out.push_back(form_of(request.body));
    return out;
  }

 private:
  static std::map<std::string, std::string> form_of(const std::string& body) {
    std::map<std::string, std::string> form;
    for (auto& [key, value] : ::tolm::oauth::form::decode(body)) form[key] = value;
    return form;
  }

  static test::HttpAnswer tokens_answer(const Tokens& tokens) {
    return test::HttpAnswer{200, "application/json",
                            R"({"token_type":"Bearer","access_token":")" + tokens.access + R"(","refresh_token":")" +
                                tokens.refresh + R"(","expires_in":3600})"};
  }

  test::HttpAnswer answer(const test::HttpRequest& request) {
    std::lock_guard lock(mutex_);
    if (forced_) return *forced_;
    if (request.method != "POST" || request.target.find("/oauth2/v2.0/token") == std::string::npos)
      return test::HttpAnswer{404, "text/plain", "no such endpoint"};
    auto form = form_of(request.body);
    if (form["grant_type"] == "refresh_token") return tokens_answer(refresh_tokens_);
    auto issued = challenge_of_code_.find(form["code"]);
    if (issued == challenge_of_code_.end() ||
        ::tolm::oauth::pkce::challenge_s256(form["code_verifier"]) != issued->second) {
      return test::HttpAnswer{400, "application/json", R"({"error":"invalid_grant","error_codes":[70008]})"};
    }
    challenge_of_code_.erase(issued);  // a code is good for one exchange
    return tokens_answer(code_tokens_);
  }

  mutable std::mutex mutex_;
  std::map<std::string, std::string> challenge_of_code_;
  Tokens code_tokens_{"AT-7f3a9c-secret", "RT-51d0e2-secret"};
  Tokens refresh_tokens_{"AT-rotated", "RT-rotated"};
  std::optional<test::HttpAnswer> forced_;
  test::ScriptedHttpServer server_;
};

// The Microsoft service as the tests play it: sign-ins at `platform`, the
// IMAP service on loopback without TLS (the test sets the scripted server's
// port).
inline void use_scripted_microsoft(MicrosoftEndpoints& endpoints, const IdentityPlatform& platform) {
  endpoints.authority = platform.authority();
  endpoints.imap_host = "127.0.0.1";
  endpoints.tls = false;
}

// A sign-in begun for `address` with an own app registration ("byo-app" in
// the tenant contoso.com), and the browser's answer for it: the redirect with
// a code the platform issued and, unless `state` is given, the request's own
// state. The pending sign-in stays in `sign_ins` for the code under test.
inline FinishIn begin_sign_in(IdentityPlatform& platform, const MicrosoftEndpoints& endpoints,
                              oauth::PendingSignIns& sign_ins, const std::string& address,
                              std::optional<std::string> state = std::nullopt) {
  auto reply = oauth::begin(endpoints, sign_ins,
                            R"({"username":")" + address + R"(","client_id":"byo-app","byo":true,"tenant":"contoso.com"})");
  EXPECT_TRUE(reply.has_value());
  const std::string id = nlohmann::json::parse(reply.value_or("{}")).value("request_id", "");
  auto pending = sign_ins.take(id);
  EXPECT_TRUE(pending.has_value());
  if (!pending) return FinishIn{id, SecretString()};
  std::string redirect = platform.redirect_for(*pending, state.value_or(pending->request.state()));
  sign_ins.insert(id, std::move(*pending));
  return FinishIn{id, SecretString(redirect)};
}

// What an XOAUTH2 client sends after the server's "+ ": the user and the
// bearer token, Base64 encoded, as one line.
inline std::string xoauth2_line(const std::string& user, const std::string& token) {
  return imap::detail::base64_encode("user=" + user + "\x01" "auth=Bearer " + token + "\x01\x01") + "\r\n";
}

}  // namespace tolm::ffi::testing_support
