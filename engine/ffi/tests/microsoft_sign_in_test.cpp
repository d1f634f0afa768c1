// A begun Microsoft sign-in taken, checked against the account's address,
// finished at a scripted token endpoint and proven by an XOAUTH2 session to a
// scripted IMAP server: what adding and re-authorising a Microsoft account
// share.
#include "ffi/ops/microsoft_sign_in.h"

#include <string>

#include <gtest/gtest.h>

#include "core/config/oauth_secret.h"
#include "identity_platform.h"
#include "scripted_imap_server.h"

namespace tolm::ffi::ops {
namespace {

using imap::test::client;
using imap::test::FakeImapServer;
using imap::test::server;
using testing_support::xoauth2_line;

// Drives sign_in_microsoft from a begun sign-in to an authenticated IMAP session without touching
// a real service. The fixture holds the scripted identity platform, the store of pending sign-ins
// and a context whose endpoints lead to that platform. A test first begins a sign-in, then scripts
// an IMAP server and puts its port into the context, and only then calls sign_in_microsoft. The
// checks cover the settings and secret handed back, the exact refusals, and that an attempt uses
// up the pending sign-in whether it succeeds or fails.
constexpr std::string_view kMismatch = "the address differs from the one the sign-in began with";

class MicrosoftSignInTest : public testing::Test {
 protected:
  testing_support::IdentityPlatform platform;
  oauth::PendingSignIns sign_ins;
  Ctx ctx;

  // The members are already constructed when this body runs, so the endpoints can be pointed at
  // the live `platform`; it is declared first and is therefore destroyed last, after `ctx`.
  MicrosoftSignInTest() { testing_support::use_scripted_microsoft(ctx.endpoints, platform); }

  // Begins a sign-in for `address` and plays the browser: the redirect that
  // comes back with a code (and, unless `state` is given, the right state).
  FinishIn begun(const std::string& address, std::optional<std::string> state = std::nullopt) {
    // An empty `state` keeps the right one; a given text takes its place, which is how the state
    // mismatch case below is made.
    return testing_support::begin_sign_in(platform, ctx.endpoints, sign_ins, address, std::move(state));
  }
};

TEST_F(MicrosoftSignInTest, SignsInWithTheSameAddressInAnyCaseAndGivesTheSecretToStore) {
  // Begun in mixed case and finished in lower case; the script then expects the lower-case form in
  // the XOAUTH2 line.
  FinishIn finish_in = begun("Ana@Contoso.com");
  FakeImapServer imap_server({
      server("* OK ready\r\n"),
      client("A1 AUTHENTICATE XOAUTH2\r\n"),
      server("+ \r\n"),
      client(xoauth2_line("ana@contoso.com", "AT-7f3a9c-secret")),
      server("A1 OK AUTHENTICATE completed.\r\n"),
      client("A2 CAPABILITY\r\n"),
      server("* CAPABILITY IMAP4rev1\r\nA2 OK done\r\n"),
  });
  // The port exists only once the server has been constructed, and it must be set before the
  // sign-in connects.
  ctx.endpoints.imap_port = imap_server.port();

  auto signed_in = sign_in_microsoft(ctx, sign_ins, finish_in, "ana@contoso.com", kMismatch);
  ASSERT_TRUE(signed_in.has_value()) << signed_in.error().message;
  EXPECT_EQ(imap_server.finish(), "");
  EXPECT_EQ(signed_in->finished.auth_kind, "oauth_byo");
  EXPECT_EQ(signed_in->settings.host, "127.0.0.1");
  EXPECT_EQ(signed_in->settings.port, imap_server.port());
  EXPECT_TRUE(signed_in->settings.plain_loopback);
  EXPECT_EQ(sign_ins.size(), 0u);

  // Reads the produced text back through the parser, so the check covers what a later load would
  // see.
  auto record = config::OAuthSecret::from_json(microsoft_secret_text(signed_in->finished));
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->refresh_token.reveal(), "RT-51d0e2-secret");
  EXPECT_EQ(record->client_id, "byo-app");
  EXPECT_EQ(record->tenant, "contoso.com");
}

TEST_F(MicrosoftSignInTest, RefusalsConsumeTheSignIn) {
  struct Case {
    std::string name;
    // A function rather than a ready FinishIn: each sign-in begins only when its turn comes,
    // otherwise the pending ones of later cases would spoil the size() check.
    std::function<FinishIn()> request;
    std::string username;
    FfiError error;
    std::size_t token_requests;
  };
  const std::vector<Case> cases = {
      {"another address", [&] { return begun("ana@contoso.com"); }, "bo@contoso.com",
       FfiError::invalid(std::string(kMismatch)), 0},
      {"never begun", [] { return FinishIn{"AAAAAAAAAAAAAAAAAAAAAA", SecretString(std::string("x://y?code=c"))}; },
       "ana@contoso.com",
       FfiError(ErrorCode::NotFound, "this sign-in expired or is unknown to this process: sign in again",
                "oauth_expired"),
       0},
      {"answer of another request", [&] { return begun("ana@contoso.com", "forged-state"); }, "ana@contoso.com",
       FfiError(ErrorCode::Authentication,
                "the sign-in answer does not belong to this request (state mismatch): sign in again", "oauth_expired"),
       0},
  };
  for (const auto& c : cases) {
    // Counted before the request is made, so an expected 0 means that neither beginning nor
    // refusing sent anything to the platform.
    const std::size_t before = platform.requests().size();
    FinishIn finish_in = c.request();
    auto signed_in = sign_in_microsoft(ctx, sign_ins, finish_in, c.username, kMismatch);
    ASSERT_FALSE(signed_in.has_value()) << c.name;
    EXPECT_EQ(signed_in.error(), c.error) << c.name;
    EXPECT_EQ(platform.requests().size() - before, c.token_requests) << c.name;
    // With the state mismatch, this check is what proves consumption: both that refusal and the
    // one for an unknown sign-in carry the reason `oauth_expired`.
    EXPECT_EQ(sign_ins.size(), 0u) << c.name;
    // Uses the right address this time, so in the first case the second refusal can't come from
    // the address check.
    auto again = sign_in_microsoft(ctx, sign_ins, finish_in, "ana@contoso.com", kMismatch);
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().reason, "oauth_expired") << c.name << ": a sign-in is good for one attempt";
  }
}

TEST_F(MicrosoftSignInTest, RefusedImapLoginIsImapDisabled) {
  FinishIn finish_in = begun("ana@contoso.com");
  // In each round the client answers the server's second `+` with an empty line, which SASL needs
  // before the tagged NO can follow. A third login attempt would find no line in this script.
  FakeImapServer imap_server({
      server("* OK ready\r\n"),
      client("A1 AUTHENTICATE XOAUTH2\r\n"),
      server("+ \r\n"),
      client(xoauth2_line("ana@contoso.com", "AT-7f3a9c-secret")),
      server("+ eyJzdGF0dXMiOiI0MDEifQ==\r\n"),
      client("\r\n"),
      server("A1 NO AUTHENTICATE failed.\r\n"),
      // The first token was the sign-in's own: it is refreshed once and tried again.
      client("A2 AUTHENTICATE XOAUTH2\r\n"),
      server("+ \r\n"),
      client(xoauth2_line("ana@contoso.com", "AT-rotated")),
      server("+ eyJzdGF0dXMiOiI0MDEifQ==\r\n"),
      client("\r\n"),
      server("A2 NO AUTHENTICATE failed.\r\n"),
  });
  ctx.endpoints.imap_port = imap_server.port();

  auto signed_in = sign_in_microsoft(ctx, sign_ins, finish_in, "ana@contoso.com", kMismatch);
  ASSERT_FALSE(signed_in.has_value());
  EXPECT_EQ(signed_in.error(),
            FfiError(ErrorCode::Authentication,
                     "Microsoft refused the IMAP login: the address must be the one you signed in with, and IMAP must "
                     "be enabled for the mailbox",
                     "imap_disabled"));
  EXPECT_EQ(imap_server.finish(), "");
}

}  // namespace
}  // namespace tolm::ffi::ops
