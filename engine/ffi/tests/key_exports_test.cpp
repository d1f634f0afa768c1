// The key exports through the C interface, with the device key in a real
// Secret Service: create, status, confirm, and the refusals around them.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "ffi/keychain/keychain.h"
#include "peer_env.h"
#include "test_support.h"
#include "tolm/tolm.h"

namespace {

using tolm::ffi::testing_support::Reply;
using tolm::ffi::testing_support::TempDir;

// Drives the key functions of the C interface and reads their JSON replies. The first test follows
// one key set from an empty status through creation, a refused and an accepted confirmation, to a
// refused second creation. The secret from the create reply is carried along: it is needed to
// confirm, and it is searched for in the later status replies, where it must not turn up. The
// second test covers confirmations that fail without a key set.
TEST(KeyExports, CreateShowsTheRecoverySecretOnceAndConfirmMakesTheSetReady) {
  TOLM_REQUIRE_PEER_ENV(bus, "TOLM_TEST_DBUS_ADDRESS");
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
  TempDir dir;
  ASSERT_EQ(tolm_init(dir.path.c_str(), R"({"log_level":"off"})"), 0);

  Reply empty;
  ASSERT_EQ(tolm_key_status(&empty.text), 0);
  EXPECT_STREQ(empty.text, R"({"device":null,"recovery":null,"ready":false})");

  Reply created;
  ASSERT_EQ(tolm_key_create(&created.text), 0) << created.text;
  auto keys = created.json();
  ASSERT_TRUE(keys["recovery_secret"].is_string());
  std::string secret = keys["recovery_secret"];
  EXPECT_FALSE(keys["confirmed"].get<bool>());
  EXPECT_TRUE(keys["device"].get<std::string>().starts_with("age1"));

  Reply status;
  ASSERT_EQ(tolm_key_status(&status.text), 0);
  EXPECT_EQ(std::string(status.text).find(secret), std::string::npos);
  EXPECT_FALSE(status.json()["ready"].get<bool>());

  Reply wrong;
  // This request is well formed, so the refusal comes from the value not matching the created
  // secret.
  EXPECT_EQ(tolm_key_confirm_recovery(R"({"recovery":"AGE-SECRET-KEY-1WRONG"})", &wrong.text), 1);
  EXPECT_EQ(wrong.json()["error"]["reason"], "recovery_mismatch") << wrong.text;

  Reply confirmed;
  // The secret is pasted in without JSON escaping, which holds as long as it contains no quote or
  // backslash.
  std::string request = R"({"recovery":")" + secret + R"("})";
  ASSERT_EQ(tolm_key_confirm_recovery(request.c_str(), &confirmed.text), 0) << confirmed.text;
  EXPECT_TRUE(confirmed.json()["ready"].get<bool>());

  Reply again;
  EXPECT_EQ(tolm_key_create(&again.text), 1);
  EXPECT_EQ(again.json()["error"]["reason"], "keys_exist");

  // Nothing secret in the status record's last error either.
  Reply engine_status;
  ASSERT_EQ(tolm_status(&engine_status.text), 0);
  EXPECT_EQ(std::string(engine_status.text).find(secret), std::string::npos);
}

TEST(KeyExports, MalformedConfirmationIsRefusedWithTheReaderMessage) {
  TempDir dir;
  ASSERT_EQ(tolm_init(dir.path.c_str(), R"({"log_level":"off"})"), 0);
  Reply refused;
  // A number in place of the string stops in the reader, before any key is looked at.
  EXPECT_EQ(tolm_key_confirm_recovery(R"({"recovery":1})", &refused.text), 1);
  EXPECT_TRUE(refused.json()["error"]["message"].get<std::string>().starts_with("confirm_json: ")) << refused.text;
  Reply no_keys;
  // Readable JSON gets further and meets the absent keys, reported with 4 where the refusals above
  // give 1.
  EXPECT_EQ(tolm_key_confirm_recovery(R"({"recovery":"x"})", &no_keys.text), 4);
  EXPECT_EQ(no_keys.json()["error"]["reason"], "no_keys") << no_keys.text;
}

}  // namespace
