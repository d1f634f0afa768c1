// A token session as the token source of XOAUTH2 IMAP sessions.
#include "sources/oauth/token_session_source.h"

#include <gtest/gtest.h>

#include "scripted_http_server.h"

namespace {

using namespace tolm::oauth;
using tolm::SecretString;
using tolm::imap::TokenError;
using tolm::test::HttpAnswer;
using tolm::test::HttpRequest;
using tolm::test::ScriptedHttpServer;

// The scripted server answers by call number: a token first, then 503, then invalid_grant. The
// order of the calls on the source therefore matters: the second access_token() must be served
// from the cache, or it would use up the 503 meant for the first refresh().
TEST(TokenSessionSource, TokensAndErrorsAsTheImapLayerSeesThem) {
  // Declared before the server because the handler holds a reference to it.
  int calls = 0;
  ScriptedHttpServer server([&](const HttpRequest&) {
    ++calls;
    if (calls == 1) return HttpAnswer{200, "application/json", R"({"access_token":"a1","expires_in":3600})"};
    if (calls == 2) return HttpAnswer{503, "text/html", "<html>busy</html>"};
    return HttpAnswer{400, "application/json", R"({"error":"invalid_grant"})"};
  });
  auto client = OAuthClient::create(server.base_url(), "common", "client-1", microsoft_imap_scopes());
  ASSERT_TRUE(client.has_value());
  auto session = std::make_shared<TokenSession>(*client, SecretString(std::string("r1")), std::make_shared<NoStoreYet>());
  TokenSessionSource source(session);

  auto first = source.access_token();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->token.reveal(), "a1");
  EXPECT_FALSE(first->from_cache);
  auto cached = source.access_token();
  ASSERT_TRUE(cached.has_value());
  EXPECT_TRUE(cached->from_cache);

  // refresh() contacts the server although the cached token still has most of its 3600 seconds. A
  // 503 maps to Unavailable, while invalid_grant maps to Rejected and asks for a new sign-in.
  auto busy = source.refresh();
  ASSERT_FALSE(busy.has_value());
  EXPECT_EQ(busy.error().kind, TokenError::Kind::Unavailable);
  EXPECT_EQ(busy.error().message, "the Microsoft sign-in service is temporarily unavailable");

  auto rejected = source.refresh();
  ASSERT_FALSE(rejected.has_value());
  EXPECT_EQ(rejected.error().kind, TokenError::Kind::Rejected);
  EXPECT_EQ(rejected.error().message,
            "the sign-in for this account is no longer valid (invalid_grant): sign in again");
}

}  // namespace
