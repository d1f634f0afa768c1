// The Microsoft sign-in as the engine runs it: begin (request checks, client
// id, tenant and redirect choice, the reply), the pending table (eight at
// most, fifteen minutes, taken once; time from an injected clock), and the
// completion against a scripted token endpoint on loopback.
#include "ffi/oauth/sign_in.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/error/log.h"
#include "ffi/engine.h"
#include "ffi/ops/microsoft.h"
#include "identity_platform.h"
#include "scripted_http_server.h"
#include "scripted_imap_server.h"
#include "sources/imap/imap_connection.h"
#include "sources/imap/imap_source.h"
#include "sources/oauth/token_session_source.h"
#include "test_support.h"
#include "tolm/tolm.h"

namespace tolm::ffi::oauth {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using test::HttpAnswer;
using test::HttpRequest;
using testing_support::IdentityPlatform;
using TimePoint = std::chrono::steady_clock::time_point;

constexpr const char* kClientId = "11111111-2222-3333-4444-555555555555";
// The tokens and the code are distinctive texts, so that a plain search through the log in the
// last FinishTest can tell whether one of them got out.
constexpr const char* kAccessToken = "AT-7f3a9c-secret";
constexpr const char* kRefreshToken = "RT-51d0e2-secret";
constexpr const char* kCode = "CODE-a8b7c6-secret";

// TOLM_MS_CLIENT_ID for the length of a scope (unset when `value` is null).
class ClientIdEnv {
 public:
  explicit ClientIdEnv(const char* value) {
    // The old value is copied before the variable is changed, because the pointer from getenv may
    // no longer be valid after setenv or unsetenv.
    if (const char* old = std::getenv("TOLM_MS_CLIENT_ID")) saved_ = old;
    if (value) ::setenv("TOLM_MS_CLIENT_ID", value, 1);
    else ::unsetenv("TOLM_MS_CLIENT_ID");
  }
  // Puts back what was there before. An empty saved_ means that the variable did not exist, which
  // is not the same as existing with an empty value, so it is removed again.
  ~ClientIdEnv() {
    if (saved_) ::setenv("TOLM_MS_CLIENT_ID", saved_->c_str(), 1);
    else ::unsetenv("TOLM_MS_CLIENT_ID");
  }

 private:
  std::optional<std::string> saved_;
};

// A clock the test moves by hand.
struct ManualClock {
  TimePoint now = TimePoint{} + std::chrono::hours(1);
  // The function reads now through this each time it is called, so moving the field moves time for
  // the table at once. The clock must therefore outlive the table and stay at the same address.
  PendingSignIns::Clock function() {
    return [this] { return now; };
  }
};

// Pastes the username in as it is, so it must not contain characters that JSON would escape. A
// non-empty extra has to begin with a comma: ,"tenant":"x" gives {"username":"...","tenant":"x"}.
std::string begin_json(const std::string& username, const std::string& extra = "") {
  return R"({"username":")" + username + "\"" + extra + "}";
}

// Every event of every module, flattened to text.
class AllEvents final : public log::Receiver {
 public:
  AllEvents() { log::set_receiver(this); }
  // Unregisters before the mutex and the text are destroyed, so that later events do not reach a
  // receiver that no longer exists.
  ~AllEvents() override { log::set_receiver(nullptr); }
  // Accepts every level and target. A filter here would hide events from the search for secrets,
  // and a leak at a low level would go unnoticed.
  bool enabled(log::Level, std::string_view) const noexcept override { return true; }
  void receive(log::Level, std::string_view target, std::string_view message,
               std::span<const log::Field> fields) noexcept override {
    std::string line = std::string(target) + " " + std::string(message);
    for (const auto& field : fields) {
      line += " " + std::string(field.name) + "=";
      // A field holds one of several types: text is appended as it is, and the other types go
      // through std::to_string. A new field type that to_string does not take would stop this from
      // compiling.
      std::visit(
          [&](const auto& value) {
            if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::string_view>) line += value;
            else line += std::to_string(value);
          },
          field.value);
    }
    // The line is put together before the lock is taken, so the lock covers only the shared text
    // and lines from different threads do not mix.
    std::lock_guard lock(mutex_);
    text_ += line + "\n";
  }
  std::string text() {
    std::lock_guard lock(mutex_);
    return text_;
  }

 private:
  std::mutex mutex_;
  std::string text_;
};

// Holds the pending table on a hand-moved clock, together with the endpoints that begin reads. The
// clock is declared before the table because the table's initialiser captures its address.
class SignInTest : public testing::Test {
 protected:
  ManualClock clock;
  PendingSignIns sign_ins{clock.function()};
  MicrosoftEndpoints endpoints;

  // Begins a sign-in that is expected to work and returns the parsed reply. It uses EXPECT because
  // ASSERT cannot be used in a function that returns a value; after a failure the caller gets a
  // null JSON value.
  nlohmann::json begin_ok(const std::string& request) {
    auto reply = begin(endpoints, sign_ins, request);
    EXPECT_TRUE(reply.has_value()) << (reply ? "" : reply.error().message);
    return reply ? nlohmann::json::parse(*reply) : nlohmann::json();
  }
};

TEST_F(SignInTest, BeginWithDefaultsUsesTheBuiltInClientCommonTenantAndAppRedirect) {
  // The spaces around the id are part of the test: the value from the environment is trimmed, as
  // the username is below, and the URL and the pending entry hold the bare id.
  ClientIdEnv env(" 11111111-2222-3333-4444-555555555555 ");
  auto reply = begin(endpoints, sign_ins, begin_json("  ana@outlook.com "));
  ASSERT_TRUE(reply.has_value()) << reply.error().message;

  // ordered_json keeps the keys as they stand in the text. The plain json type would sort them,
  // and the order of the reply could not be checked.
  auto parsed = nlohmann::ordered_json::parse(*reply);
  std::vector<std::string> keys;
  for (const auto& item : parsed.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"request_id", "url", "redirect_uri", "callback_scheme"}));
  const std::string id = parsed["request_id"];
  EXPECT_EQ(id.size(), 22u);
  EXPECT_EQ(id.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
  EXPECT_EQ(parsed["redirect_uri"], "msauth.com.dunmarrow.tolm://auth");
  EXPECT_EQ(parsed["callback_scheme"], "msauth.com.dunmarrow.tolm");

  const std::string url = parsed["url"];
  // rfind with position 0 can match only at the start, so this tests a prefix. The later
  // parameters are searched for one by one, which leaves most of their order open.
  EXPECT_EQ(url.rfind("https://login.microsoftonline.com/common/oauth2/v2.0/authorize?", 0), 0u) << url;
  EXPECT_NE(url.find(std::string("client_id=") + kClientId + "&"), std::string::npos) << url;
  EXPECT_NE(url.find("redirect_uri=msauth.com.dunmarrow.tolm%3A%2F%2Fauth&"), std::string::npos) << url;
  EXPECT_NE(url.find("code_challenge_method=S256"), std::string::npos) << url;
  EXPECT_NE(url.find("login_hint=ana%40outlook.com"), std::string::npos) << url;

  // Taking the entry shows what is remembered between the two halves of a sign-in: the trimmed
  // address, the client with its tenant, the kind, the time and the request with its verifier and
  // state.
  auto pending = sign_ins.take(id);
  ASSERT_TRUE(pending.has_value());
  EXPECT_EQ(pending->username, "ana@outlook.com");
  EXPECT_EQ(pending->auth_kind, "oauth_own");
  EXPECT_EQ(pending->client.tenant(), "common");
  EXPECT_EQ(pending->client.client_id(), kClientId);
  EXPECT_EQ(pending->created, clock.now);
  // The URL may carry only the S256 challenge made from the verifier. The verifier itself is sent
  // later with the code, and proves that the same program began the sign-in.
  EXPECT_EQ(url.find(std::string(pending->request.verifier().reveal())), std::string::npos)
      << "the verifier never leaves the engine";
  EXPECT_NE(url.find("state=" + pending->request.state()), std::string::npos);
}

TEST_F(SignInTest, ClientIdTenantAndKindChoice) {
  struct Case {
    const char* env;
    std::string extra;
    std::string client_id;
    std::string tenant;
    std::string kind;
  };
  // The first row falls back to the environment because the client_id is blank, and stays
  // oauth_own although byo is true. The second brings its own client with byo true and becomes
  // oauth_byo, with id and tenant trimmed. The third has byo false and a blank tenant, giving
  // oauth_own and common. In the last, the id in the request wins over the environment.
  const std::vector<Case> cases = {
      {kClientId, R"(,"client_id":"   ","byo":true)", kClientId, "common", "oauth_own"},
      {nullptr, R"(,"client_id":" my-app ","byo":true,"tenant":" contoso.com ")", "my-app", "contoso.com",
       "oauth_byo"},
      {nullptr, R"(,"client_id":"my-app","byo":false,"tenant":"  ")", "my-app", "common", "oauth_own"},
      {kClientId, R"(,"client_id":"given-app")", "given-app", "common", "oauth_own"},
  };
  for (const auto& c : cases) {
    // Lives for one pass of the loop, so each case starts from the original environment and not
    // from the one the previous case set.
    ClientIdEnv env(c.env);
    auto reply = begin_ok(begin_json("bo@contoso.com", c.extra));
    auto pending = sign_ins.take(reply["request_id"].get<std::string>());
    ASSERT_TRUE(pending.has_value()) << c.extra;
    EXPECT_EQ(pending->client.client_id(), c.client_id) << c.extra;
    EXPECT_EQ(pending->client.tenant(), c.tenant) << c.extra;
    EXPECT_EQ(pending->auth_kind, c.kind) << c.extra;
    EXPECT_EQ(reply["url"].get<std::string>().rfind("https://login.microsoftonline.com/" + c.tenant + "/", 0), 0u);
  }
}

TEST_F(SignInTest, RedirectAddressForms) {
  ClientIdEnv env(kClientId);
  const std::string long_rest(512 - std::string("myapp://").size(), 'a');
  struct Case {
    std::string redirect_json;  // JSON string literal
    std::optional<std::string> scheme;
  };
  // The accepted rows show a scheme of letters, digits, "+", "-" and "." that begins with a
  // letter, and a non-empty rest. The refused ones break one rule each, among them white space
  // outside ASCII such as U+00A0 and U+3000. The redirect is not trimmed, so a leading space is
  // refused as well.
  const std::vector<Case> cases = {
      {R"("myapp://cb")", "myapp"},
      {R"("com.Example-app+x.1://auth/path?x=1")", "com.Example-app+x.1"},
      {"\"myapp://" + long_rest + "\"", "myapp"},
      {R"("1app://cb")", std::nullopt},
      {R"("myapp://")", std::nullopt},
      {R"("my app://cb")", std::nullopt},
      {R"("myapp://c b")", std::nullopt},
      {R"(" myapp://cb")", std::nullopt},
      {R"("myapp://cb\u00a0")", std::nullopt},
      {R"("myapp://cb\u3000x")", std::nullopt},
      {R"("://cb")", std::nullopt},
      {R"("myapp:/cb")", std::nullopt},
      {R"("my_app://cb")", std::nullopt},
      {R"("")", std::nullopt},
      {"\"myapp://" + long_rest + "a\"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto reply = begin(endpoints, sign_ins, begin_json("ana@outlook.com", ",\"redirect_uri\":" + c.redirect_json));
    if (c.scheme) {
      ASSERT_TRUE(reply.has_value()) << c.redirect_json << ": " << reply.error().message;
      auto parsed = nlohmann::json::parse(*reply);
      EXPECT_EQ(parsed["callback_scheme"], *c.scheme);
      // Dumping the value gives back a JSON literal to compare with the one that was sent, which
      // shows that the address, including its letter case, is returned unchanged.
      EXPECT_EQ(nlohmann::json(parsed["redirect_uri"]).dump(), c.redirect_json);
    } else {
      ASSERT_FALSE(reply.has_value()) << c.redirect_json;
      EXPECT_EQ(reply.error(), FfiError::invalid("redirect_uri must be scheme://path")) << c.redirect_json;
    }
  }
}

TEST_F(SignInTest, RefusedRequestsKeepNothingPending) {
  struct Case {
    const char* env;
    std::string request;
    FfiError error;
  };
  const FfiError not_an_address =
      FfiError::invalid("the user is the full address (for example ana@outlook.com or ana@contoso.com)");
  // An empty FfiError() marks the requests that fail while being decoded, here an unknown member
  // and a missing username. Their exact wording is not fixed, so the loop checks only the code,
  // the prefix and the absence of a reason.
  const std::vector<Case> cases = {
      {kClientId, begin_json("ana"), not_an_address},
      {kClientId, begin_json("   "), not_an_address},
      {kClientId, R"({"username":"ana@outlook.com","scope":"x"})", FfiError()},
      {kClientId, R"({"tenant":"common"})", FfiError()},
      {nullptr, begin_json("ana@outlook.com"),
       FfiError(ErrorCode::Unsupported, "this build of Tolm has no Microsoft app registration yet",
                "oauth_not_configured")},
      {nullptr, begin_json("ana@outlook.com", R"(,"client_id":"  ")"),
       FfiError(ErrorCode::Unsupported, "this build of Tolm has no Microsoft app registration yet",
                "oauth_not_configured")},
      {kClientId, begin_json("ana@outlook.com", R"(,"tenant":"contoso com")"),
       FfiError(ErrorCode::Authentication,
                "invalid OAuth configuration: tenant must be common, organizations, consumers, a tenant id or a domain",
                "oauth_client")},
  };
  for (const auto& c : cases) {
    ClientIdEnv env(c.env);
    auto reply = begin(endpoints, sign_ins, c.request);
    ASSERT_FALSE(reply.has_value()) << c.request;
    if (c.error.message.empty()) {  // a decoding refusal: code 1 under the parameter name
      EXPECT_EQ(reply.error().code, 1u) << c.request;
      EXPECT_EQ(reply.error().message.rfind("request_json: ", 0), 0u) << reply.error().message;
      EXPECT_FALSE(reply.error().reason.has_value());
    } else {
      EXPECT_EQ(reply.error(), c.error) << c.request;
    }
  }
  // Checked once after all the cases: a refusal must not leave an entry behind, since it would
  // take up one of the few places in the table.
  EXPECT_EQ(sign_ins.size(), 0u);
}

TEST_F(SignInTest, NinthBeginEvictsTheOldestAndEachSignInIsTakenOnce) {
  ClientIdEnv env(kClientId);
  std::vector<std::string> ids;
  for (int i = 0; i < 9; ++i) {
    ids.push_back(begin_ok(begin_json("user" + std::to_string(i) + "@outlook.com"))["request_id"]);
    // One second between the sign-ins gives each its own creation time, so there is no doubt which
    // is the oldest. All nine are far from expiring, so only the limit on the number can remove
    // one.
    clock.now += seconds(1);
  }
  EXPECT_EQ(sign_ins.size(), 8u);

  auto evicted = sign_ins.take(ids[0]);
  ASSERT_FALSE(evicted.has_value());
  // An evicted sign-in gets the same answer as an expired or unknown one, so the caller has a
  // single case to handle: start again.
  EXPECT_EQ(evicted.error(),
            FfiError(ErrorCode::NotFound, "this sign-in expired or is unknown to this process: sign in again",
                     "oauth_expired"));
  for (int i = 1; i < 9; ++i) {
    auto pending = sign_ins.take(ids[static_cast<std::size_t>(i)]);
    ASSERT_TRUE(pending.has_value()) << i;
    EXPECT_EQ(pending->username, "user" + std::to_string(i) + "@outlook.com");
  }
  // This one was taken in the loop above. Taking removes the entry, so a second answer for the
  // same sign-in finds nothing.
  auto again = sign_ins.take(ids[4]);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().reason, "oauth_expired");
  EXPECT_FALSE(sign_ins.take("never-issued").has_value());
}

TEST_F(SignInTest, SignInsExpireAfterNineHundredSeconds) {
  ClientIdEnv env(kClientId);
  const std::string first = begin_ok(begin_json("ana@outlook.com"))["request_id"];
  const std::string second = begin_ok(begin_json("bo@outlook.com"))["request_id"];

  clock.now += seconds(899) + milliseconds(999);  // 899 whole seconds: still valid
  EXPECT_TRUE(sign_ins.take(first).has_value());

  clock.now += milliseconds(1);  // 900 s: expired although still in the table
  EXPECT_EQ(sign_ins.size(), 1u);
  auto late = sign_ins.take(second);
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(late.error().code, 4u);
  EXPECT_EQ(late.error().reason, "oauth_expired");
  // The failed take has removed the expired entry as well, although it handed nothing out.
  EXPECT_EQ(sign_ins.size(), 0u);

  // An insertion sweeps out what has expired, without touching the rest.
  const std::string old_one = begin_ok(begin_json("cy@outlook.com"))["request_id"];
  // The first entry is 600 seconds old when the second is made, and 900 when the third goes in 300
  // seconds later. That insertion drops the first; the second, at 300 seconds, stays, so two
  // remain.
  clock.now += seconds(600);
  const std::string young = begin_ok(begin_json("di@outlook.com"))["request_id"];
  clock.now += seconds(300);
  begin_ok(begin_json("ed@outlook.com"));
  EXPECT_EQ(sign_ins.size(), 2u);
  EXPECT_TRUE(sign_ins.take(young).has_value());
  EXPECT_FALSE(sign_ins.take(old_one).has_value());
}

// Adds a scripted token endpoint and a configured client id to the fixture, for tests of the
// second half of a sign-in.
class FinishTest : public SignInTest {
 protected:
  IdentityPlatform platform;
  ClientIdEnv env{kClientId};

  // Must happen before a sign-in is begun. finish gets no endpoints, only the pending entry, so
  // the address for the token request has to be in there already.
  FinishTest() { endpoints.authority = platform.authority(); }

  // Begins a sign-in and takes it out of the table at once, as finish needs the entry itself and
  // consumes it.
  Pending begun(const std::string& username = "ana@contoso.com", const std::string& extra = "") {
    const std::string id = begin_ok(begin_json(username, extra))["request_id"];
    auto pending = sign_ins.take(id);
    EXPECT_TRUE(pending.has_value());
    return std::move(*pending);
  }
};

TEST_F(FinishTest, CodeIsExchangedWithTheVerifierForASession) {
  Pending pending = begun("ana@contoso.com", R"(,"tenant":"contoso.com","client_id":"byo-app","byo":true)");
  // The verifier and the redirect are copied out first, because the pending entry is moved into
  // finish and must not be read afterwards.
  const std::string verifier(pending.request.verifier().reveal());
  const std::string redirect = platform.redirect_for(pending, pending.request.state());

  auto finished = finish(std::move(pending), SecretString(redirect));
  ASSERT_TRUE(finished.has_value()) << finished.error().message;
  EXPECT_EQ(finished->client_id, "byo-app");
  EXPECT_EQ(finished->tenant, "contoso.com");
  EXPECT_EQ(finished->auth_kind, "oauth_byo");
  bool from_cache = false;
  auto access = finished->session->access_token(&from_cache);
  ASSERT_TRUE(access.has_value());
  EXPECT_EQ(access->reveal(), kAccessToken);
  // The access token from the exchange is already in the session, so asking for it needs no
  // request. The count of one request below confirms it.
  EXPECT_TRUE(from_cache);
  EXPECT_EQ(finished->session->refresh_token().reveal(), kRefreshToken);

  auto sent = platform.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].target, "/contoso.com/oauth2/v2.0/token");
  // The whole body is compared, including the order of its fields. The verifier has to be the one
  // made at the beginning and the redirect address the same as in the authorize URL, since the
  // token service checks both against the first step.
  EXPECT_EQ(sent[0].body, std::string("client_id=byo-app&grant_type=authorization_code&code=") + kCode +
                              "&redirect_uri=msauth.com.dunmarrow.tolm%3A%2F%2Fauth&code_verifier=" + verifier +
                              "&scope=https%3A%2F%2Foutlook.office.com%2FIMAP.AccessAsUser.All+offline_access");

  // A rotation before the account exists stays in the session only.
  auto refreshed = finished->session->refresh();
  ASSERT_TRUE(refreshed.has_value());
  EXPECT_EQ(finished->session->refresh_token().reveal(), "RT-rotated");
}

// The finished session signs in to the Microsoft 365 IMAP service with the
// access token of the code exchange (no second token request), as the
// account add does before the account exists.
TEST_F(FinishTest, FinishedSessionSignsInToImapWithXoauth2) {
  // The capitals are intended: the address has to reach the XOAUTH2 line as the user typed it,
  // which the scripted exchange below compares.
  Pending pending = begun("Ana@Contoso.com");
  const std::string redirect = platform.redirect_for(pending, pending.request.state());
  auto finished = finish(std::move(pending), SecretString(redirect));
  ASSERT_TRUE(finished.has_value()) << finished.error().message;

  // The exchange in order: greeting, AUTHENTICATE, the server's empty continuation, the line with
  // address and token, and the tagged OK. The client then asks for the capabilities again, because
  // they may change once it is signed in.
  imap::test::FakeImapServer imap_server({
      imap::test::server("* OK [CAPABILITY IMAP4rev1 AUTH=XOAUTH2] Microsoft Exchange ready\r\n"),
      imap::test::client("A1 AUTHENTICATE XOAUTH2\r\n"),
      imap::test::server("+ \r\n"),
      imap::test::client(testing_support::xoauth2_line("Ana@Contoso.com", kAccessToken)),
      imap::test::server("A1 OK AUTHENTICATE completed.\r\n"),
      imap::test::client("A2 CAPABILITY\r\n"),
      imap::test::server("* CAPABILITY IMAP4rev1 IDLE\r\nA2 OK CAPABILITY completed.\r\n"),
  });
  testing_support::use_scripted_microsoft(endpoints, platform);
  // Set after the helper has prepared the endpoints, so the port of this scripted server is the
  // one the settings are made from.
  endpoints.imap_port = imap_server.port();
  const imap::ImapConfig settings = ops::microsoft_imap_config(endpoints, "Ana@Contoso.com");
  auto source = imap::ImapSource::connect_with(
      settings, imap::ImapTimeouts{std::chrono::seconds(5), std::chrono::seconds(10)},
      std::make_shared<::tolm::oauth::TokenSessionSource>(finished->session));
  ASSERT_TRUE(source.has_value()) << source.error().message();
  EXPECT_EQ(imap_server.finish(), "");
  EXPECT_EQ(platform.requests().size(), 1u) << "the cached access token is used, not refreshed";
}

TEST_F(FinishTest, RefusedAnswersFollowTheOAuthErrorTable) {
  struct Case {
    std::string name;
    // A function and not a fixed text, because each sign-in has a new state that the redirect must
    // repeat or deliberately alter.
    std::function<std::string(const Pending&)> redirect;
    std::optional<HttpAnswer> endpoint;  // what the token endpoint answers instead
    FfiError error;
    bool reaches_endpoint;
  };
  // The order of the checks shows in the rows. An error without a state is a mismatch and not a
  // denial, so the state is checked before an error is believed. A redirect with neither code nor
  // error is reported as such even though its state is wrong. None of these may reach the token
  // endpoint.
  const std::vector<Case> cases = {
      {"altered state", [&](const Pending& p) { return platform.redirect_for(p, p.request.state() + "x"); }, {},
       FfiError(ErrorCode::Authentication,
                "the sign-in answer does not belong to this request (state mismatch): sign in again", "oauth_expired"),
       false},
      {"error with the right state",
       [](const Pending& p) { return p.request.redirect_uri() + "?error=access_denied&state=" + p.request.state(); },
       {},
       FfiError(ErrorCode::Authentication, "the sign-in was cancelled or access was denied", "oauth_denied"), false},
      {"error without state", [](const Pending& p) { return p.request.redirect_uri() + "?error=access_denied"; }, {},
       FfiError(ErrorCode::Authentication,
                "the sign-in answer does not belong to this request (state mismatch): sign in again", "oauth_expired"),
       false},
      {"neither code nor error", [](const Pending& p) { return p.request.redirect_uri() + "?state=x"; }, {},
       FfiError(ErrorCode::Authentication,
                "unexpected answer from the sign-in service: the redirect has no code or error", "oauth_client"),
       false},
      {"service down", [&](const Pending& p) { return platform.redirect_for(p, p.request.state()); },
       HttpAnswer{503, "text/html", "<html>busy</html>"},
       FfiError(ErrorCode::Network, "the Microsoft sign-in service is temporarily unavailable", "oauth_unavailable"),
       true},
      {"consent blocked", [&](const Pending& p) { return platform.redirect_for(p, p.request.state()); },
       HttpAnswer{400, "application/json",
                  R"({"error":"consent_required","error_description":"AADSTS65001: The user or administrator has not consented"})"},
       FfiError(ErrorCode::Authentication,
                "this organisation requires an administrator to approve the app (AADSTS65001): ask an administrator to "
                "approve Tolm, or use your organisation's own app registration",
                "oauth_consent"),
       true},
      {"code refused", [&](const Pending& p) { return platform.redirect_for(p, p.request.state()); },
       HttpAnswer{400, "application/json", R"({"error":"invalid_grant","error_codes":[70008]})"},
       FfiError(ErrorCode::Authentication, "the sign-in for this account is no longer valid (invalid_grant): sign in again",
                "oauth_reauth"),
       true},
      {"no refresh token", [&](const Pending& p) { return platform.redirect_for(p, p.request.state()); },
       HttpAnswer{200, "application/json", R"({"token_type":"Bearer","access_token":"AT-x","expires_in":3600})"},
       FfiError(), true},
  };
  for (const auto& c : cases) {
    // Every case needs a new sign-in, since finish uses up the one it is given.
    Pending pending = begun();
    const std::string redirect = c.redirect(pending);
    // Cases that should not reach the endpoint get a 599 answer. If a request were sent all the
    // same, the error would differ from the expected one and the request count would show it too.
    platform.force(c.endpoint.value_or(HttpAnswer{599, "text/plain", "unexpected"}));
    // The platform collects requests over all the cases, so only the difference from this count
    // belongs to the current one.
    const std::size_t before = platform.requests().size();
    auto finished = finish(std::move(pending), SecretString(redirect));
    ASSERT_FALSE(finished.has_value()) << c.name;
    // Only the case without a refresh token has an empty message. There the code and the reason
    // are fixed, but not the wording.
    if (c.error.message.empty()) {
      EXPECT_EQ(finished.error().code, 5u) << c.name;
      EXPECT_EQ(finished.error().reason, "oauth_client") << c.name;
    } else {
      EXPECT_EQ(finished.error(), c.error) << c.name;
    }
    EXPECT_EQ(platform.requests().size() - before, c.reaches_endpoint ? 1u : 0u) << c.name;
  }
}

TEST_F(FinishTest, NoCodeVerifierOrTokenIsEverLogged) {
  // Registered before the first sign-in begins, so events from the beginning, the exchange and the
  // refresh are caught.
  AllEvents events;
  Pending pending = begun();
  const std::string verifier(pending.request.verifier().reveal());
  const std::string redirect = platform.redirect_for(pending, pending.request.state());
  auto finished = finish(std::move(pending), SecretString(redirect));
  ASSERT_TRUE(finished.has_value()) << finished.error().message;
  // The refresh brings the rotated tokens into play, which are searched for below along with the
  // first ones.
  ASSERT_TRUE(finished->session->refresh().has_value());

  Pending refused = begun();
  // The refusal repeats the code in its description. This covers the path where text from the
  // service could carry a secret into an error event.
  platform.force(HttpAnswer{400, "application/json", std::string(R"({"error":"invalid_grant","error_description":")") +
                                                         kCode + R"("})"});
  const std::string refused_redirect = platform.redirect_for(refused, refused.request.state());
  EXPECT_FALSE(finish(std::move(refused), SecretString(refused_redirect)));

  const std::string logged = events.text();
  // Shows that events were really received. With an empty log the searches below would succeed
  // without proving anything. The line break right after the message also shows that this event
  // has no fields.
  EXPECT_NE(logged.find("tolm_ffi::oauth microsoft sign-in begun\n"), std::string::npos) << logged;
  for (const std::string& secret : {std::string(kAccessToken), std::string(kRefreshToken), std::string(kCode), verifier,
                                   std::string("AT-rotated"), std::string("RT-rotated")}) {
    EXPECT_EQ(logged.find(secret), std::string::npos) << secret << " in\n" << logged;
  }
}

// Through the exported function: the engine keeps the pending sign-in, and a
// new engine (another data directory) starts with none.
TEST(SignInExport, BeginAnswersAndTheEngineKeepsThePendingSignIn) {
  ClientIdEnv env(kClientId);
  testing_support::TempDir first, second;
  ASSERT_EQ(tolm_init(first.path.c_str(), nullptr), 0);

  testing_support::Reply reply;
  ASSERT_EQ(tolm_oauth_begin(R"({"username":"ana@outlook.com","redirect_uri":"myapp://cb"})", &reply.text), 0)
      << reply.text;
  auto parsed = reply.json();
  EXPECT_EQ(parsed["callback_scheme"], "myapp");
  auto engine = engine::get();
  ASSERT_TRUE(engine.has_value());
  EXPECT_EQ((*engine)->sign_ins().size(), 1u);

  testing_support::Reply refused;
  // The return value is the error code that the JSON reply also carries, and a refused begin
  // leaves its reply in the same out parameter as a successful one.
  EXPECT_EQ(tolm_oauth_begin(R"({"username":"ana"})", &refused.text), 1);
  // The raw string needs its own delimiter x, because the message ends in a bracket followed by a
  // quote, which would close a plain one. A reply without a reason leaves that member out.
  EXPECT_STREQ(refused.text,
               R"x({"error":{"code":1,"message":"the user is the full address (for example ana@outlook.com or ana@contoso.com)"}})x");

  ASSERT_EQ(tolm_init(second.path.c_str(), nullptr), 0);
  // The local variable engine does not get in the way: before "::" only namespaces, types and
  // templates are looked up. This must be fetched anew, since the earlier handle refers to the
  // engine of the first directory.
  auto replaced = engine::get();
  ASSERT_TRUE(replaced.has_value());
  EXPECT_EQ((*replaced)->sign_ins().size(), 0u);
  // The id issued by the first engine means nothing to the second, so a sign-in cannot be carried
  // over a change of data directory.
  EXPECT_FALSE((*replaced)->sign_ins().take(parsed["request_id"].get<std::string>()).has_value());
}

TEST(SignInExport, WithoutAnyClientIdTheBuildIsNotConfigured) {
  // Removes the variable even if the machine running the tests has it set; otherwise the sign-in
  // would begin normally. The request names no client either, which leaves no source for an id.
  ClientIdEnv env(nullptr);
  testing_support::TempDir dir;
  ASSERT_EQ(tolm_init(dir.path.c_str(), nullptr), 0);
  testing_support::Reply reply;
  EXPECT_EQ(tolm_oauth_begin(R"({"username":"ana@outlook.com"})", &reply.text), 10);
  EXPECT_STREQ(reply.text,
               R"({"error":{"code":10,"message":"this build of Tolm has no Microsoft app registration yet","reason":"oauth_not_configured"}})");
}

}  // namespace
}  // namespace tolm::ffi::oauth
