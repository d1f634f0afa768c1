// A scripted Microsoft identity platform for the engine's tests: its token
// endpoint on loopback hands out tokens for an authorisation code it issued,
// only to the holder of the verifier whose challenge went with the code, and
// answers refresh requests with the tokens the test sets. A test can force
// any answer (an error, a 5xx) instead.
//
// Point `MicrosoftEndpoints::authority` at `authority()`.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ffi/oauth/sign_in.h"
#include "scripted_http_server.h"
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

}  // namespace tolm::ffi::testing_support
