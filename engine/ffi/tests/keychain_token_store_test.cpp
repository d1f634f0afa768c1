// Rotated Microsoft refresh tokens land in the account's keychain item.
#include "ffi/oauth/keychain_token_store.h"

#include <gtest/gtest.h>

#include "core/config/oauth_secret.h"
#include "core/secrets/memory_secret_store.h"

namespace {

using tolm::SecretString;

// Checks that saving a rotated token writes a complete OAuth record under the account's item name.
// The store gets client id and tenant when it is built, so save needs just the new token. The
// tests keep a share in the memory store behind it and inspect the result there.
TEST(KeychainTokenStore, SaveRewritesTheWholeRecord) {
  auto secrets = std::make_shared<tolm::secrets::MemorySecretStore>();
  tolm::ffi::KeychainStore store(secrets, "account-0123", "client-1", "contoso.com");
  ASSERT_TRUE(store.save(SecretString(std::string("refresh-2"))).has_value());
  auto item = secrets->get("account-0123");
  ASSERT_TRUE(item.has_value());
  auto record = tolm::config::OAuthSecret::from_json(*item);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->refresh_token.reveal(), "refresh-2");
  EXPECT_EQ(record->client_id, "client-1");
  EXPECT_EQ(record->tenant, "contoso.com");
}

TEST(KeychainTokenStore, KeychainFailureIsReportedWithoutTheToken) {
  auto secrets = std::make_shared<tolm::secrets::MemorySecretStore>();
  // Makes the write fail, so save has an error to pass on.
  secrets->fail_set("the keychain is locked");
  tolm::ffi::KeychainStore store(secrets, "account-0123", "client-1", "common");
  auto saved = store.save(SecretString(std::string("refresh-secret")));
  ASSERT_FALSE(saved.has_value());
  // The error must not quote the token it failed to store, and no item may be left behind.
  EXPECT_EQ(saved.error().find("refresh-secret"), std::string::npos);
  EXPECT_FALSE(secrets->contains("account-0123"));
}

}  // namespace
