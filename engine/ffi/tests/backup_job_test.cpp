#include "ffi/ops/backup_job.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <fmt/format.h>

#include "../../core/tests/recovery_test_support.h"
#include "core/secrets/memory_secret_store.h"
#include "ffi/ops/connect.h"
#include "peer_env.h"

namespace tolm::ffi::ops {
namespace {

using namespace tolm::recovery::testing_support;
using Json = nlohmann::ordered_json;

class BackupJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TOLM_REQUIRE_PEER_ENV(port, "TOLM_TEST_IMAP_PORT");
    TOLM_REQUIRE_PEER_ENV(tls_name, "TOLM_TEST_IMAP_TLS_NAME");
    TOLM_REQUIRE_PEER_ENV(user, "TOLM_TEST_IMAP_USER");
    TOLM_REQUIRE_PEER_ENV(password, "TOLM_TEST_IMAP_PASSWORD");
    TOLM_REQUIRE_PEER_ENV(user2, "TOLM_TEST_IMAP_USER2");
    TOLM_REQUIRE_PEER_ENV(password2, "TOLM_TEST_IMAP_PASSWORD2");
    TOLM_REQUIRE_PEER_ENV(ca, "TOLM_TEST_IMAP_CA");
    ::setenv("SSL_CERT_FILE", ca.c_str(), 1);
    host_ = tls_name;
    port_ = static_cast<std::uint16_t>(std::stoi(port));
    ctx_.data_dir = data_.dir.path;
    first_ = add("first", user, password);
    second_ = add("second", user, "not-the-password");
    third_ = add("third", user2, password2);
  }

  std::int64_t add(const std::string& label, const std::string& user, const std::string& secret) {
    index::NewAccount account;
    account.label = label;
    account.provider = "imap";
    account.auth_kind = "password";
    account.username = user;
    account.keyring_ref = "account-" + label;
    account.host = host_;
    account.port = port_;
    account.schedule = schedule::Schedule{schedule::Manual{}};
    auto id = data_.idx->add_account(account, std::chrono::system_clock::now());
    EXPECT_TRUE(id) << id.error().message();
    EXPECT_TRUE(keychain_->set(account.keyring_ref, SecretString(secret)).has_value());
    return id.value_or(0);
  }

  std::expected<Json, FfiError> run_all() {
    auto accounts = backup_accounts(*data_.idx, 0);
    EXPECT_TRUE(accounts);
    JobPhase phase;
    auto report = backup(ctx_, *data_.idx, *data_.store, *accounts, phase, {},
                         [this](const Ctx& ctx, const index::Account& account) { return connect(ctx, account, keychain_); });
    EXPECT_EQ(phase.get(), "upload");
    return report;
  }

  std::vector<std::vector<std::string>> connect_errors() {
    index::testing::RawDb db(data_.index_file());
    return db.rows("SELECT account_id, detail FROM errors WHERE kind = 'connect' ORDER BY account_id");
  }

  DataDir data_;
  Ctx ctx_;
  std::shared_ptr<tolm::secrets::MemorySecretStore> keychain_ = std::make_shared<tolm::secrets::MemorySecretStore>();
  std::string host_;
  std::uint16_t port_ = 0;
  std::int64_t first_ = 0, second_ = 0, third_ = 0;
};

// Three accounts, the second cannot log in: it is recorded and skipped, the
// others are backed up, and the upload step still runs.
TEST_F(BackupJobTest, AnAccountThatCannotLogInIsRecordedAndSkipped) {
  auto report = run_all();
  ASSERT_TRUE(report) << report.error().message;
  const Json& accounts = (*report)["accounts"];
  ASSERT_EQ(accounts.size(), 3u);
  EXPECT_EQ(accounts[0]["account_id"], first_);
  EXPECT_EQ(accounts[0]["status"], "ok");
  EXPECT_TRUE(accounts[0]["error"].is_null());
  EXPECT_EQ(accounts[1]["status"], "failed");
  EXPECT_EQ(accounts[1]["errors"], 1);
  EXPECT_TRUE(accounts[1]["run_id"].is_number_integer());
  EXPECT_EQ(accounts[1]["error"]["code"], 5);
  EXPECT_EQ(accounts[1]["error"]["reason"], "login_rejected");
  EXPECT_EQ(accounts[2]["status"], "ok");
  EXPECT_TRUE((*report)["sinks"].empty());
  EXPECT_EQ(connect_errors(), (std::vector<std::vector<std::string>>{{std::to_string(second_), "login_rejected"}}));

  // Once it can log in again, its connection error goes.
  ASSERT_TRUE(keychain_->set("account-second", SecretString(std::string(std::getenv("TOLM_TEST_IMAP_PASSWORD")))));
  auto again = run_all();
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ((*again)["accounts"][1]["status"], "ok");
  EXPECT_TRUE(connect_errors().empty());
}

// A folder destination whose disk is not connected is reported failed with
// the opening error, each routed account with this job's run.
TEST_F(BackupJobTest, UnavailableDestinationIsReportedAndTheJobGoesOn) {
  index::NewSink sink;
  sink.kind = "local";
  sink.label = "usb";
  sink.config_json = R"({"path":")" + (data_.dir.path / "unplugged").string() + R"(","prefix":""})";
  const auto sink_id = data_.idx->add_sink(sink).value();
  ASSERT_TRUE(data_.idx->set_account_sinks(first_, {sink_id}, std::chrono::system_clock::now()));

  auto report = run_all();
  ASSERT_TRUE(report) << report.error().message;
  const Json& sinks = (*report)["sinks"];
  ASSERT_EQ(sinks.size(), 1u);
  EXPECT_EQ(sinks[0]["sink_id"], sink_id);
  EXPECT_EQ(sinks[0]["status"], "failed");
  EXPECT_EQ(sinks[0]["uploaded"], 0);
  EXPECT_TRUE(sinks[0]["error"].is_string());
  ASSERT_EQ(sinks[0]["accounts"].size(), 1u);
  EXPECT_EQ(sinks[0]["accounts"][0]["status"], "failed");
  EXPECT_EQ(sinks[0]["accounts"][0]["run_id"], (*report)["accounts"][0]["run_id"]);
  EXPECT_FALSE(stdfs::exists(data_.dir.path / "unplugged"));
}

TEST(BackupAccounts, ChoosingAndRefusing) {
  DataDir data;
  const auto server = data.add_account("server");
  const auto offline = data.add_account("offline");
  const auto disabled = data.add_account("disabled");
  data.raw_sql("UPDATE accounts SET provider = 'mbox' WHERE id = " + std::to_string(offline));
  data.raw_sql("UPDATE accounts SET enabled = 0 WHERE id = " + std::to_string(disabled));
  auto all = backup_accounts(*data.idx, 0);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 1u);
  EXPECT_EQ(all->front().id, server);
  EXPECT_EQ(backup_accounts(*data.idx, offline).error().reason, "offline_account");
  EXPECT_EQ(backup_accounts(*data.idx, disabled).error().message, fmt::format("account {} is disabled", disabled));
  EXPECT_EQ(backup_accounts(*data.idx, 77).error().code, 4u);
}

}  // namespace
}  // namespace tolm::ffi::ops
