// The first minutes of the engine in a process, through tolm.h alone: the
// status before and after tolm_init, a refused call leaving its last error,
// search text compiled before any mail exists, and the encryption key set
// created and confirmed against the test Secret Service.
#include "engine_fixture.h"

namespace tolm::e2e {
namespace {

class EngineStart : public EngineFixture {};

TEST_F(EngineStart, StatusBeforeAndAfterInitAndRefusalsLeaveTheLastError) {
  const Json before = status();
  EXPECT_FALSE(before.at("initialized").get<bool>());
  EXPECT_TRUE(before.at("data_dir").is_null());
  EXPECT_TRUE(before.at("index_path").is_null());
  EXPECT_TRUE(before.at("keychain").is_null());
  EXPECT_TRUE(before.at("jobs").empty());
  EXPECT_FALSE(before.at("busy").get<bool>());

  // Before tolm_init every job export is refused with code 2.
  EXPECT_EQ(tolm_run_now(0), 2);
  const Json refused = status().at("last_error");
  EXPECT_EQ(refused.at("function"), "tolm_run_now");
  EXPECT_EQ(refused.at("code"), 2);
  EXPECT_EQ(refused.at("message"), "tolm_init has not been called");

  // Search works before initialisation: it only compiles text.
  const Reply compiled = call(&tolm_search_compile, Json{{"text", "subject:invoice has:pdf"}});
  ASSERT_EQ(compiled.code, 0) << describe(compiled);
  EXPECT_TRUE(compiled.body.contains("where"));
  EXPECT_FALSE(compiled.body.at("empty").get<bool>());
  EXPECT_EQ(compiled.body.dump().find("invoice'"), std::string::npos) << "user text spliced into SQL";

  init_engine();
  const Json after = status();
  EXPECT_EQ(after.at("index_path"), (data_dir_ / "store" / "index.sqlite").string());
  EXPECT_EQ(after.at("keychain"), "legacy");
  EXPECT_TRUE(fs::exists(data_dir_ / "store" / "index.sqlite"));

  // A second init on the same directory changes nothing.
  EXPECT_EQ(tolm_init(data_dir_.c_str(), nullptr), 0);

  // Refusals after init: a request the strict reader refuses, an unknown id.
  const Reply bad = call(&tolm_verify, std::string(R"({"account_id":1,"deep":false,"extra":1})"));
  EXPECT_EQ(bad.code, 1);
  EXPECT_EQ(bad.body.at("error").at("code"), 1);
  EXPECT_TRUE(bad.body.at("error").at("message").get<std::string>().starts_with("verify_json: "));
  EXPECT_EQ(status().at("last_error").at("function"), "tolm_verify");

  const Reply missing = call_id(&tolm_message_view, 424242);
  EXPECT_EQ(missing.code, 4);
  EXPECT_EQ(missing.body.at("error").at("message"), "no message 424242");

  EXPECT_EQ(tolm_run_now(-7), 1);
  EXPECT_EQ(status().at("last_error").at("message"), "account_id must be -1 (due), 0 (all) or an id");
  EXPECT_EQ(tolm_cancel(0), 4);
}

TEST_F(EngineStart, KeySetIsCreatedInTheSecretServiceAndConfirmedWithTheRecoverySecret) {
  TOLM_REQUIRE_PEER_ENV(dbus, "TOLM_TEST_DBUS_ADDRESS");
  ::setenv("DBUS_SESSION_BUS_ADDRESS", dbus.c_str(), 1);
  init_engine();

  const Reply empty = call_slot(&tolm_key_status);
  ASSERT_EQ(empty.code, 0) << describe(empty);
  EXPECT_TRUE(empty.body.at("device").is_null());
  EXPECT_FALSE(empty.body.at("ready").get<bool>());

  const Reply created = call_slot(&tolm_key_create);
  ASSERT_EQ(created.code, 0) << describe(created);
  const std::string secret = created.body.at("recovery_secret").get<std::string>();
  EXPECT_FALSE(secret.empty());
  EXPECT_FALSE(created.body.at("confirmed").get<bool>());

  const Reply unconfirmed = call_slot(&tolm_key_status);
  EXPECT_FALSE(unconfirmed.body.at("ready").get<bool>());
  EXPECT_EQ(unconfirmed.body.dump().find(secret), std::string::npos);

  const Reply wrong = call(&tolm_key_confirm_recovery, Json{{"recovery", "AGE-SECRET-KEY-1NOTTHEONE"}});
  EXPECT_NE(wrong.code, 0);
  EXPECT_EQ(wrong.body.dump().find(secret), std::string::npos);

  const Reply confirmed = call(&tolm_key_confirm_recovery, Json{{"recovery", secret}});
  ASSERT_EQ(confirmed.code, 0) << describe(confirmed);
  EXPECT_TRUE(confirmed.body.at("ready").get<bool>());

  // The recovery secret is handed out once: never stored in the data
  // directory or written to the logs.
  EXPECT_TRUE(files_containing(root_, secret).empty());
}

}  // namespace
}  // namespace tolm::e2e
