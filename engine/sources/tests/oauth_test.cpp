// Microsoft sign-in: client configuration, sign-in requests, the redirect,
// the token endpoint (against a scripted endpoint on loopback) and the token
// session's caching, locking and rotation.
#include "sources/oauth/form.h"
#include "sources/oauth/oauth_client.h"
#include "sources/oauth/pkce.h"
#include "sources/oauth/token_session.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <thread>

#include "scripted_http_server.h"

namespace {

using namespace tolm::oauth;
using tolm::SecretString;
using tolm::test::HttpAnswer;
using tolm::test::HttpRequest;
using tolm::test::ScriptedHttpServer;
using Kind = OAuthError::Kind;

// Tenant "common" and client id "client-1" are fixed here because
// ScriptedIdentityPlatform::answer() refuses requests with another path or client id.
OAuthClient make_client(const std::string& authority, HttpSettings http = {}) {
  auto client = OAuthClient::create(authority, "common", "client-1", microsoft_imap_scopes(), http);
  EXPECT_TRUE(client.has_value()) << (client ? "" : client.error().message());
  return *client;
}

// Decodes a form body for lookup by name. When a field is repeated, the last value wins.
std::map<std::string, std::string> form_of(const std::string& body) {
  std::map<std::string, std::string> out;
  for (auto& [k, v] : form::decode(body)) out[k] = v;
  return out;
}

TEST(OAuthClient, ConfigurationChecks) {
  struct Case {
    std::string authority, tenant, client_id;
    // The part of the message after the common prefix; nullopt means that the configuration is
    // accepted.
    std::optional<std::string> refusal;
  };
  const std::string t256(256, 'a');
  const std::string id128(128, 'x');
  const std::vector<Case> cases = {
      {"https://login.microsoftonline.com", "common", "abc", std::nullopt},
      {"http://localhost:8080", "organizations", "abc", std::nullopt},
      {"http://LOCALHOST", "consumers", "abc", std::nullopt},
      {"http://127.0.0.1", "contoso.onmicrosoft.com", "abc", std::nullopt},
      {"http://127.255.0.9", "9188040d-6c67-4c5b-b112-36a304b66dad", "abc", std::nullopt},
      {"http://[::1]:9", t256, "abc", std::nullopt},
      {"https://login.example", "common", "  abc_1.2-x  ", std::nullopt},
      {"https://login.example", "common", id128, std::nullopt},
      {"http://128.0.0.1", "common", "abc", "authority must use https (http only to a loopback address)"},
      {"http://[::2]", "common", "abc", "authority must use https (http only to a loopback address)"},
      {"http://login.example", "common", "abc", "authority must use https (http only to a loopback address)"},
      {"ftp://localhost", "common", "abc", "authority must use https (http only to a loopback address)"},
      {"not a url", "common", "abc", "authority is not a URL"},
      {"https://login.example", t256 + "a", "abc", "tenant must be common, organizations, consumers, a tenant id or a domain"},
      {"https://login.example", "", "abc", "tenant must be common, organizations, consumers, a tenant id or a domain"},
      {"https://login.example", ".contoso", "abc", "tenant must be common, organizations, consumers, a tenant id or a domain"},
      {"https://login.example", "a_b", "abc", "tenant must be common, organizations, consumers, a tenant id or a domain"},
      {"https://login.example", "a/b", "abc", "tenant must be common, organizations, consumers, a tenant id or a domain"},
      {"https://login.example", "a b", "abc", "tenant must be common, organizations, consumers, a tenant id or a domain"},
      {"https://login.example", "common", id128 + "x", "client id is not valid"},
      {"https://login.example", "common", "   ", "client id is not valid"},
      {"https://login.example", "common", "a/b", "client id is not valid"},
  };
  for (const auto& c : cases) {
    auto client = OAuthClient::create(c.authority, c.tenant, c.client_id, {"s"});
    if (c.refusal) {
      ASSERT_FALSE(client.has_value()) << c.authority << " " << c.tenant << " " << c.client_id;
      EXPECT_EQ(client.error().kind(), Kind::InvalidConfig);
      EXPECT_EQ(client.error().message(), "invalid OAuth configuration: " + *c.refusal);
    } else {
      EXPECT_TRUE(client.has_value()) << c.authority << " " << c.tenant << " " << c.client_id << ": "
                                      << (client ? "" : client.error().message());
    }
  }
  // Trailing slashes of the authority are dropped, so that endpoint() does not build a path with
  // empty segments. The scopes are joined with a space, as OAuth expects them in one parameter.
  auto trimmed = OAuthClient::create("https://login.example///", "common", "  abc_1.2-x  ", {"a", "b"});
  ASSERT_TRUE(trimmed.has_value());
  EXPECT_EQ(trimmed->client_id(), "abc_1.2-x");
  EXPECT_EQ(trimmed->endpoint("token"), "https://login.example/common/oauth2/v2.0/token");
  EXPECT_EQ(trimmed->scope(), "a b");
  EXPECT_EQ(microsoft_imap_scopes().front().size(), 48u);
}

// In a form-encoded query a blank is written as "+", so the "+" in the address has to become %2B
// or it would be read back as a blank. The whole string is compared, which also pins the order of
// the parameters.
TEST(OAuthClient, AuthorizeUrlCarriesExactlyTheFlowParameters) {
  auto client = make_client("https://login.example/");
  EXPECT_EQ(client.authorize_url("tolm://oauth", "CHAL", "STATE", "ana+x@example.com"),
            "https://login.example/common/oauth2/v2.0/authorize?client_id=client-1&response_type=code"
            "&redirect_uri=tolm%3A%2F%2Foauth&response_mode=query"
            "&scope=https%3A%2F%2Foutlook.office.com%2FIMAP.AccessAsUser.All+offline_access"
            "&state=STATE&code_challenge=CHAL&code_challenge_method=S256&login_hint=ana%2Bx%40example.com");
  // An empty hint is treated like an absent one, so no bare "login_hint=" is sent.
  EXPECT_EQ(client.authorize_url("r", "c", "s", "").find("login_hint"), std::string::npos);
  EXPECT_EQ(client.authorize_url("r", "c", "s", std::nullopt).find("login_hint"), std::string::npos);
}

TEST(OAuthClient, RandomTokensAndChallenge) {
  auto url_safe = [](const std::string& s) {
    return !s.empty() && s.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") ==
                             std::string::npos;
  };
  auto verifier = pkce::random_token(32);
  auto state = pkce::random_token(16);
  ASSERT_TRUE(verifier && state);
  // The argument counts random bytes, not characters. Base64 carries 6 bits per character and no
  // padding is added, so 32 bytes (256 bits) give 43 characters and 16 bytes (128 bits) give 22.
  // PKCE demands at least 43 characters for a verifier.
  EXPECT_EQ(verifier->size(), 43u);
  EXPECT_EQ(state->size(), 22u);
  EXPECT_TRUE(url_safe(*verifier));
  EXPECT_TRUE(url_safe(*state));
  EXPECT_NE(*verifier, *pkce::random_token(32));
  // Reference value computed with `openssl dgst -sha256 -binary | base64` (url alphabet, no padding).
  EXPECT_EQ(pkce::challenge_s256("dBjftJeZ4CVP-mJ92K9ksAWGAxHSRNI1Dk-Dsn2qKVrALZp94Rk"),
            "v2bzDHgrLrkO4FdFlEKrQzZH4MR6r6ELCJTyvvr96l8");
  // The 16 bits split into 62, 63 and, padded with two zero bits, 60. These are "-", "_" and "8"
  // in the URL alphabet, so this input covers both characters that differ from plain base64.
  EXPECT_EQ(pkce::base64url("\xfb\xff"), "-_8");

  auto client = make_client("https://login.example");
  auto request = AuthRequest::create(client, "tolm://oauth", "ana@example.com");
  ASSERT_TRUE(request.has_value());
  // The URL shown to the browser carries the challenge and the state. The verifier must stay out
  // of it, because it is the proof sent later with the code to the token endpoint.
  EXPECT_EQ(request->challenge(), pkce::challenge_s256(request->verifier().reveal()));
  EXPECT_NE(request->authorize_url().find("state=" + request->state()), std::string::npos);
  EXPECT_EQ(request->authorize_url().find(std::string(request->verifier().reveal())), std::string::npos);

  // Inputs of different length are unequal, and two empty ones are equal. A caller that compares
  // states therefore has to make sure that the expected one is not empty.
  EXPECT_FALSE(constant_time_eq("abc", "ab"));
  EXPECT_TRUE(constant_time_eq("", ""));
  EXPECT_FALSE(constant_time_eq("abc", "abd"));
}

// A repeated parameter takes its last value, and an error outranks a code in the same answer. A
// missing state is an empty optional for an error but an empty string for a code.
TEST(OAuthClient, ParseCallback) {
  auto twice = parse_callback("code=a&code=b&state=s");
  ASSERT_TRUE(std::holds_alternative<CallbackCode>(twice));
  EXPECT_EQ(std::get<CallbackCode>(twice).code.reveal(), "b");
  EXPECT_EQ(std::get<CallbackCode>(twice).state, "s");
  auto both = parse_callback("code=a&error=access_denied&error_description=no+way");
  ASSERT_TRUE(std::holds_alternative<CallbackError>(both));
  EXPECT_EQ(std::get<CallbackError>(both).description.value_or(""), "no way");
  EXPECT_FALSE(std::get<CallbackError>(both).state.has_value());
  EXPECT_TRUE(std::holds_alternative<CallbackNothing>(parse_callback("x=1&y=2")));
  EXPECT_TRUE(std::holds_alternative<CallbackNothing>(parse_callback("")));
  // "%41" decodes to "A", while "%zz" is not valid hex and is kept literally instead of failing
  // the whole answer.
  auto no_state = parse_callback("code=%41%zz");
  ASSERT_TRUE(std::holds_alternative<CallbackCode>(no_state));
  EXPECT_EQ(std::get<CallbackCode>(no_state).code.reveal(), "A%zz");
  EXPECT_EQ(std::get<CallbackCode>(no_state).state, "");
}

// Blanks around the value are removed, and a value of blanks alone counts as not set. The variable
// is unset at the end, which also removes a value that the process was started with.
TEST(OAuthClient, BuiltinClientIdComesFromTheEnvironmentOnly) {
  ::setenv("TOLM_MS_CLIENT_ID", " abc ", 1);
  EXPECT_EQ(builtin_client_id(), "abc");
  ::setenv("TOLM_MS_CLIENT_ID", "  ", 1);
  EXPECT_EQ(builtin_client_id(), std::nullopt);
  ::unsetenv("TOLM_MS_CLIENT_ID");
  EXPECT_EQ(builtin_client_id(), std::nullopt);
}

TEST(TokenEndpoint, AnswersAndErrorClassification) {
  struct Case {
    long status;
    std::string body;
    std::optional<std::string> error;  // display text; none: success
  };
  // The error word and the AADSTS number decide together: 65001 means withdrawn consent with
  // invalid_grant, but a missing administrator approval with interaction_required. The number
  // comes from error_codes or, failing that, from the description. A JSON error word outranks the
  // status, so 503 with invalid_grant still asks for a new sign-in; without JSON, 503 and 429
  // count as temporary. Unknown words are cut to 64 characters. In a 200 answer the token type may
  // be absent or in other case, but a repeated key or a token that is not a string is refused.
  const std::vector<Case> cases = {
      {400, R"({"error":"invalid_grant","error_codes":[65001]})",
       "the sign-in for this account is no longer valid (consent withdrawn): sign in again"},
      {400, R"({"error":"interaction_required","error_codes":[65001]})",
       "this organisation requires an administrator to approve the app (AADSTS65001)"},
      {400, R"({"error":"whatever","error_description":"AADSTS700016: Application not found"})",
       "the app registration does not accept this request: the client id is not known in this directory (wrong "
       "client id or tenant) (AADSTS700016)"},
      {401, R"({"error":"invalid_client"})", "the app registration does not accept this request: invalid_client"},
      {400, R"({"error":")" + std::string(100, 'w') + R"("})", "sign-in failed: " + std::string(64, 'w')},
      {400, R"({"error":"consent_required","error_codes":[90094]})",
       "this organisation requires an administrator to approve the app (AADSTS90094)"},
      {400, R"({"error":"server_error"})", "the Microsoft sign-in service is temporarily unavailable"},
      {400, R"({"error":"access_denied","error_description":"AADSTS99999999999"})",
       "the sign-in was cancelled or access was denied"},
      {503, "<html>busy</html>", "the Microsoft sign-in service is temporarily unavailable"},
      {429, "", "the Microsoft sign-in service is temporarily unavailable"},
      {400, "<html>bad</html>", "unexpected answer from the sign-in service: token answer is not JSON"},
      {503, R"({"error":"invalid_grant"})",
       "the sign-in for this account is no longer valid (invalid_grant): sign in again"},
      {400, R"({"access_token":"x"})", "unexpected answer from the sign-in service: token request refused without an error code"},
      {200, R"({"access_token":"x","token_type":"mac"})", "unexpected answer from the sign-in service: token type is not Bearer"},
      {200, R"({"access_token":""})", "unexpected answer from the sign-in service: no access token in the answer"},
      {200, R"({"access_token":"x","access_token":"y"})", "unexpected answer from the sign-in service: token answer is not JSON"},
      {200, R"({"access_token":5})", "unexpected answer from the sign-in service: token answer is not JSON"},
      {200, R"({"access_token":"x","token_type":"BEARER"})", std::nullopt},
      {200, R"({"access_token":"x"})", std::nullopt},
  };
  for (const auto& c : cases) {
    auto parsed = parse_token_response(c.status, c.body);
    if (c.error) {
      ASSERT_FALSE(parsed.has_value()) << c.body;
      EXPECT_EQ(parsed.error().message(), *c.error) << c.body;
    } else {
      EXPECT_TRUE(parsed.has_value()) << c.body << ": " << (parsed ? "" : parsed.error().message());
    }
  }
}

TEST(TokenEndpoint, Lifetimes) {
  struct Case {
    std::string expires_in;
    long seconds;
  };
  // The value is pasted into the JSON as it stands, so the inner quotes decide whether it is a
  // string or a number. Whole numbers are taken in both forms, and "+60" gives 60. Negative,
  // fractional, null or non-numeric values do not fail the answer; they fall back to 3600 seconds.
  for (const auto& c : std::vector<Case>{{R"("3599")", 3599}, {"7200", 7200}, {"-5", 3600}, {"12.5", 3600},
                                         {R"("abc")", 3600}, {"null", 3600}, {R"("+60")", 60}}) {
    auto parsed = parse_token_response(200, R"({"access_token":"x","expires_in":)" + c.expires_in + "}");
    ASSERT_TRUE(parsed.has_value()) << c.expires_in;
    EXPECT_EQ(parsed->lifetime.count(), c.seconds) << c.expires_in;
  }
  // An empty refresh token is treated as absent, so it cannot replace a working one.
  auto empty_refresh = parse_token_response(200, R"({"access_token":"x","refresh_token":""})");
  ASSERT_TRUE(empty_refresh.has_value());
  EXPECT_FALSE(empty_refresh->refresh_token.has_value());
}

// A token endpoint that behaves like the identity platform: it checks the
// PKCE verifier against the challenge of the sign-in it handed a code to,
// and rotates refresh tokens.
struct ScriptedIdentityPlatform {
  // answer() and SignIn::browser_redirect() hold this while they use the codes and the token
  // state.
  std::mutex mutex;
  std::map<std::string, std::string> challenge_of_code;  // code -> challenge
  // The one refresh token that is accepted at the moment. Once it has been rotated, the previous
  // one gets invalid_grant.
  std::string current_refresh = "refresh-1";
  // Counts successful refreshes and names the tokens: refresh number n returns access-n and, while
  // `rotate` is set, refresh-(n+1).
  int refreshes = 0;
  bool rotate = true;
  std::string refresh_error;  // answer refreshes with this error word when set

  // Checks the path and the client id first and then branches on the grant type. Looking up a
  // missing field in `form` yields an empty string, so absent and empty fields are handled alike.
  HttpAnswer answer(const HttpRequest& request) {
    auto form = form_of(request.body);
    std::lock_guard lock(mutex);
    if (request.target != "/common/oauth2/v2.0/token" || form["client_id"] != "client-1") {
      return {400, "application/json", R"({"error":"invalid_request"})"};
    }
    if (form["grant_type"] == "authorization_code") {
      auto it = challenge_of_code.find(form["code"]);
      // The verifier is hashed again and compared with the challenge filed for this code, so a
      // code can only be redeemed by the request it was issued to.
      if (it == challenge_of_code.end() || pkce::challenge_s256(form["code_verifier"]) != it->second) {
        return {400, "application/json", R"({"error":"invalid_grant","error_description":"AADSTS501481: verifier"})"};
      }
      // A code works once: a second exchange no longer finds it and gets invalid_grant. A wrong
      // verifier returns earlier and leaves the code in place.
      challenge_of_code.erase(it);
      return {200, "application/json",
              R"({"token_type":"Bearer","access_token":"access-0","refresh_token":")" + current_refresh +
                  R"(","expires_in":3600})"};
    }
    if (form["grant_type"] == "refresh_token") {
      // This comes before the token check and the counter, so a scripted refusal changes neither
      // the current token nor the numbering.
      if (!refresh_error.empty()) return {400, "application/json", R"({"error":")" + refresh_error + R"("})"};
      if (form["refresh_token"] != current_refresh) return {400, "application/json", R"({"error":"invalid_grant"})"};
      // Counting comes first, because both names below use the new value: the first refresh gives
      // access-1 and refresh-2.
      ++refreshes;
      if (rotate) current_refresh = "refresh-" + std::to_string(refreshes + 1);
      return {200, "application/json",
              R"({"access_token":"access-)" + std::to_string(refreshes) + R"(","refresh_token":")" +
                  current_refresh + R"(","expires_in":3600})"};
    }
    return {400, "application/json", R"({"error":"unsupported_grant_type"})"};
  }
};

// Keeps the saved tokens in order, so that tests can tell how often and with what save() was
// called. With `fail` set it returns an error and records nothing.
struct RecordingStore : RefreshTokenStore {
  std::mutex mutex;
  std::vector<std::string> saved;
  bool fail = false;
  std::expected<void, std::string> save(const SecretString& token) override {
    std::lock_guard lock(mutex);
    if (fail) return std::unexpected(std::string("keychain locked"));
    saved.emplace_back(token.reveal());
    return {};
  }
};

class SignIn : public ::testing::Test {
 protected:
  // The order of the members matters. The server's handler uses `platform`, and `client` needs the
  // server's address, so they are built in this order; on destruction the server goes before the
  // platform it calls.
  ScriptedIdentityPlatform platform;
  ScriptedHttpServer server{[this](const HttpRequest& r) { return platform.answer(r); }};
  OAuthClient client = make_client(server.base_url());

  // What the browser does: the user signs in and the platform redirects with a code.
  std::string browser_redirect(const AuthRequest& request, const std::string& code) {
    // Files the request's challenge under the code, which answer() looks up at the exchange. The
    // fragment at the end of the redirect has to be ignored: read as part of the state, it would
    // cause a mismatch.
    std::lock_guard lock(platform.mutex);
    platform.challenge_of_code[code] = request.challenge();
    return "tolm://oauth?code=" + code + "&state=" + request.state() + "#fragment=x";
  }
};

TEST_F(SignIn, CodeExchangeSendsTheVerifierAndCompletes) {
  auto request = AuthRequest::create(client, "tolm://oauth", "ana@example.com");
  ASSERT_TRUE(request.has_value());
  auto tokens = request->finish_with_redirect(client, browser_redirect(*request, "code-1"));
  ASSERT_TRUE(tokens.has_value()) << tokens.error().message();
  EXPECT_EQ(tokens->access_token.reveal(), "access-0");
  EXPECT_EQ(tokens->refresh_token->reveal(), "refresh-1");

  auto sent = server.requests();
  // Creating the request contacts nobody; the exchange is the only call that reaches the server.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].headers["content-type"], "application/x-www-form-urlencoded");
  EXPECT_EQ(sent[0].headers["accept"], "application/json");
  // The redirect address is sent again although the code is already there, since OAuth wants it to
  // match the one from the authorize request.
  EXPECT_EQ(sent[0].body,
            "client_id=client-1&grant_type=authorization_code&code=code-1&redirect_uri=tolm%3A%2F%2Foauth"
            "&code_verifier=" + std::string(request->verifier().reveal()) +
                "&scope=https%3A%2F%2Foutlook.office.com%2FIMAP.AccessAsUser.All+offline_access");
}

TEST_F(SignIn, RedirectsOfOtherRequestsAndErrorsAreRefused) {
  auto request = AuthRequest::create(client, "tolm://oauth", std::nullopt);
  ASSERT_TRUE(request.has_value());
  struct Case {
    std::string redirect;
    std::string message;
  };
  // The state is checked before an error is believed, so a foreign "access_denied" cannot end this
  // sign-in. A redirect with neither code nor error is reported as such even though its state is
  // missing too. The last case is a bare query without an address, which is parsed as well.
  const std::vector<Case> cases = {
      {"tolm://oauth?code=c&state=wrong", "the sign-in answer does not belong to this request (state mismatch)"},
      {"tolm://oauth?code=c", "the sign-in answer does not belong to this request (state mismatch)"},
      {"tolm://oauth?error=access_denied&state=wrong", "the sign-in answer does not belong to this request (state mismatch)"},
      {"tolm://oauth?error=access_denied&state=" + request->state(), "the sign-in was cancelled or access was denied"},
      {"tolm://oauth?foo=bar", "unexpected answer from the sign-in service: the redirect has no code or error"},
      {"code=c&state=" + request->state() + "x", "the sign-in answer does not belong to this request (state mismatch)"},
  };
  for (const auto& c : cases) {
    auto result = request->finish_with_redirect(client, c.redirect);
    ASSERT_FALSE(result.has_value()) << c.redirect;
    EXPECT_EQ(result.error().message(), c.message) << c.redirect;
  }
  // The refusals above happen locally, before a code is sent anywhere.
  EXPECT_TRUE(server.requests().empty());

  // A code the platform did not hand to this request's challenge is refused there.
  auto other = AuthRequest::create(client, "tolm://oauth", std::nullopt);
  // This files code-2 under the challenge of `other`. The redirect below then pairs that code with
  // the state of `request`, so the state check passes and the refusal has to come from the
  // endpoint, which sees the wrong verifier.
  std::string redirect = browser_redirect(*other, "code-2");
  auto wrong_verifier = request->finish_with_redirect(
      client, "tolm://oauth?code=code-2&state=" + request->state());
  ASSERT_FALSE(wrong_verifier.has_value());
  EXPECT_EQ(wrong_verifier.error().kind(), Kind::ReauthRequired);
  // The error text carries neither the code nor the verifier.
  EXPECT_EQ(wrong_verifier.error().message().find("code-2"), std::string::npos);
}

TEST_F(SignIn, SessionRotatesStoresAndCachesTokens) {
  auto request = AuthRequest::create(client, "tolm://oauth", std::nullopt);
  auto tokens = request->finish_with_redirect(client, browser_redirect(*request, "code-3"));
  ASSERT_TRUE(tokens.has_value());
  auto store = std::make_shared<RecordingStore>();
  auto session = TokenSession::from_sign_in(client, std::move(*tokens), store);
  ASSERT_TRUE(session.has_value());

  bool from_cache = false;
  auto cached = (*session)->access_token(&from_cache);
  ASSERT_TRUE(cached.has_value());
  EXPECT_EQ(cached->reveal(), "access-0");
  EXPECT_TRUE(from_cache);
  EXPECT_EQ(server.requests().size(), 1u);  // answered from the cache

  // refresh() goes to the endpoint even though access-0 is still valid in the cache.
  auto forced = (*session)->refresh();
  ASSERT_TRUE(forced.has_value()) << forced.error().message();
  EXPECT_EQ(forced->reveal(), "access-1");
  // Only refresh-2 is in the list, so from_sign_in() did not save refresh-1 itself. Saving happens
  // when a refresh brings a different token.
  EXPECT_EQ(store->saved, (std::vector<std::string>{"refresh-2"}));
  EXPECT_EQ((*session)->refresh_token().reveal(), "refresh-2");
  EXPECT_EQ(form_of(server.requests().back().body)["refresh_token"], "refresh-1");

  // A refresh answer repeating the current refresh token does not call the store.
  platform.rotate = false;
  ASSERT_TRUE((*session)->refresh().has_value());
  EXPECT_EQ(store->saved.size(), 1u);

  // A failed refresh keeps the refresh token and caches nothing.
  platform.refresh_error = "invalid_grant";
  auto failed = (*session)->refresh();
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind(), Kind::ReauthRequired);
  EXPECT_EQ((*session)->refresh_token().reveal(), "refresh-2");
  platform.refresh_error.clear();
  // The refusal did not spoil the session: it still holds refresh-2, which the platform accepts,
  // so asking again works.
  EXPECT_TRUE((*session)->access_token().has_value());
}

// Without a refresh token the session could not renew its access token, so creating it fails at
// once and not an hour later.
TEST_F(SignIn, SignInWithoutRefreshTokenFails) {
  TokenResponse response;
  response.access_token = SecretString(std::string("a"));
  auto session = TokenSession::from_sign_in(client, std::move(response), std::make_shared<NoStoreYet>());
  ASSERT_FALSE(session.has_value());
  EXPECT_EQ(session.error().message(), "unexpected answer from the sign-in service: no refresh token (offline_access not granted)");
}

// The session starts with a refresh token and no access token, so the first asker has to refresh
// and the others must wait for its result. A second refresh would either send the spent refresh-1
// and be refused or return access-2; in both cases fewer than eight askers would see access-1.
TEST_F(SignIn, ConcurrentAskersCauseOneRefresh) {
  auto store = std::make_shared<RecordingStore>();
  auto session = std::make_shared<TokenSession>(client, SecretString(std::string("refresh-1")), store);
  std::vector<std::thread> askers;
  std::atomic<int> ok{0};
  for (int i = 0; i < 8; ++i) {
    askers.emplace_back([&] {
      if (auto token = session->access_token(); token && token->reveal() == "access-1") ++ok;
    });
  }
  // The threads use locals of this test by reference, and the checks below read what they changed,
  // so they have to be finished first.
  for (auto& t : askers) t.join();
  EXPECT_EQ(ok.load(), 8);
  EXPECT_EQ(platform.refreshes, 1);
  bool from_cache = false;
  ASSERT_TRUE(session->access_token(&from_cache).has_value());
  EXPECT_TRUE(from_cache);
  // The rotated token was stored before any asker got the new access token.
  EXPECT_EQ(store->saved, (std::vector<std::string>{"refresh-2"}));
}

// By the time save() fails, the platform has already retired refresh-1. Dropping the new token
// would force a new sign-in, so the session goes on with refresh-2 in memory and refresh() reports
// success.
TEST_F(SignIn, StoreFailureKeepsTheRotatedTokenInMemory) {
  auto store = std::make_shared<RecordingStore>();
  store->fail = true;
  TokenSession session(client, SecretString(std::string("refresh-1")), store);
  ASSERT_TRUE(session.refresh().has_value());
  EXPECT_EQ(session.refresh_token().reveal(), "refresh-2");
  EXPECT_TRUE(session.refresh().has_value());  // the endpoint only accepts refresh-2 now
}

TEST(TokenEndpoint, SlowAnswerTimesOutAndUnreachableIsNetwork) {
  ScriptedHttpServer slow([](const HttpRequest&) {
    return HttpAnswer{200, "application/json", R"({"access_token":"x"})", std::chrono::milliseconds(3000)};
  });
  // Both limits are 500 ms, while the server holds its answer back for 3000 ms.
  auto client = make_client(slow.base_url(), {std::chrono::milliseconds(500), std::chrono::milliseconds(500)});
  auto start = std::chrono::steady_clock::now();
  auto answer = client.refresh(SecretString(std::string("r")));
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().kind(), Kind::Network);
  EXPECT_EQ(answer.error().message(), "network error talking to the sign-in service");
  // The bound lies between the limit and the delay: staying under 2500 ms shows that the client
  // gave up by itself and did not wait for the answer.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));

  auto nobody = make_client("http://127.0.0.1:1", {std::chrono::milliseconds(500), std::chrono::milliseconds(500)});
  auto refused = nobody.refresh(SecretString(std::string("r")));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind(), Kind::Network);
  // The cause must not repeat the address that was contacted, so the text can be shown or logged
  // without it.
  EXPECT_EQ(refused.error().cause()->find("127.0.0.1"), std::string::npos);
}

TEST(TokenSessionHelpers, ValidUntilAndXoauth2) {
  using namespace std::chrono;
  // A fixed time point is passed in, so the results do not depend on the clock.
  TokenSession::Clock::time_point now{};
  // A token is treated as expired 300 seconds early, so 3600 becomes 3300. Lifetimes are capped at
  // a day first, so 200000 gives the same 86100 as 86400. For 300 seconds or less the margin would
  // leave nothing, so half is used: 300 gives 150 and 1 gives 500 ms. Zero stays zero.
  EXPECT_EQ(valid_until(seconds(3600), now) - now, seconds(3300));
  EXPECT_EQ(valid_until(seconds(86400), now) - now, seconds(86100));
  EXPECT_EQ(valid_until(seconds(200000), now) - now, seconds(86100));
  EXPECT_EQ(valid_until(seconds(300), now) - now, seconds(150));
  EXPECT_EQ(valid_until(seconds(1), now) - now, milliseconds(500));
  EXPECT_EQ(valid_until(seconds(0), now) - now, seconds(0));

  auto x = xoauth2_string("u", SecretString(std::string("t")));
  // "user=u" has 6 bytes, "auth=Bearer t" has 13, and three separator bytes make 22.
  EXPECT_EQ(x.size(), 22u);
  // The literal is split after "\x01" because the "a" of "auth" is a hex digit and would otherwise
  // be read as part of the escape.
  EXPECT_EQ(x.reveal(), std::string_view("user=u\x01" "auth=Bearer t\x01\x01", 22));
}

}  // namespace
