// The keychain record of a Microsoft sign-in.
#include "core/config/oauth_secret.h"

#include <gtest/gtest.h>

namespace {

using tolm::SecretString;
using tolm::config::ConfigError;
using tolm::config::OAuthSecret;

TEST(OAuthSecret, WritesCompactJsonAndReadsItBack) {
  OAuthSecret secret{SecretString(std::string("r\"t\\\n")), "client", "common"};
  auto json = secret.to_json();
  EXPECT_EQ(json.reveal(), R"({"refresh_token":"r\"t\\\n","client_id":"client","tenant":"common"})");
  auto back = OAuthSecret::from_json(json);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->refresh_token.reveal(), "r\"t\\\n");
  EXPECT_EQ(back->client_id, "client");
  EXPECT_EQ(back->tenant, "common");
}

TEST(OAuthSecret, AnythingElseIsNotAnOAuthSignIn) {
  // In turn: plain text, empty text, an array, a missing tenant, a token that is a number, and a
  // repeated key. They share one message, so a caller can't tell which check refused the entry.
  for (std::string text : {"hunter2", "", "[]", R"({"refresh_token":"r","client_id":"c"})",
                           R"({"refresh_token":1,"client_id":"c","tenant":"t"})",
                           R"({"refresh_token":"r","refresh_token":"s","client_id":"c","tenant":"t"})"}) {
    auto read = OAuthSecret::from_json(SecretString(text));
    ASSERT_FALSE(read.has_value()) << text;
    EXPECT_EQ(read.error().message(), "the keychain entry of this account is not an OAuth sign-in (sign in again)");
  }
  // Key order is free and an unknown member is skipped, even when its value is an array.
  EXPECT_TRUE(OAuthSecret::from_json(SecretString(std::string(
                                         R"({"tenant":"t","extra":[1],"client_id":"c","refresh_token":"r"})")))
                  .has_value());
}

TEST(OAuthSecret, OAuthKindsAndErrorTexts) {
  EXPECT_TRUE(tolm::config::is_oauth("oauth_own"));
  EXPECT_TRUE(tolm::config::is_oauth("oauth_byo"));
  // Kinds are compared case-sensitively.
  EXPECT_FALSE(tolm::config::is_oauth("OAUTH_OWN"));
  EXPECT_FALSE(tolm::config::is_oauth("password"));
  EXPECT_EQ(ConfigError::unknown_security("TLS\"x").message(), R"(unknown connection security "TLS\"x")");
  EXPECT_EQ(ConfigError::unknown_style("odd").message(), R"(unknown S3 addressing style "odd")");
  EXPECT_EQ(ConfigError::no_host().message(), "account has no server host");
}

}  // namespace
