#include "ffi/ops/backup_job.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "../../core/tests/recovery_test_support.h"
#include "core/secrets/memory_secret_store.h"
#include "core/schedule/due.h"
#include "ffi/ops/account_reauth.h"
#include "ffi/ops/connect.h"
#include "dovecot_user.h"
#include "ffi/ops/verify_job.h"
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
    TOLM_REQUIRE_PEER_ENV(conf, "TOLM_TEST_IMAP_CONF");
    TOLM_REQUIRE_PEER_ENV(mail_root, "TOLM_TEST_IMAP_MAIL_ROOT");
    TOLM_REQUIRE_PEER_ENV(ca, "TOLM_TEST_IMAP_CA");
    ::setenv("SSL_CERT_FILE", ca.c_str(), 1);
    host_ = tls_name;
    port_ = static_cast<std::uint16_t>(std::stoi(port));
    ctx_.data_dir = data_.dir.path;
    // Users of this test alone: what is backed up is only what it put there.
    const std::string user = "backup" + std::to_string(::getpid()) + "a";
    const std::string user2 = "backup" + std::to_string(::getpid()) + "b";
    user_ = user;
    password_ = "pw-" + user;
    const std::string password2 = "pw-" + user2;
    ASSERT_TRUE(::tolm::test::add_dovecot_user(conf, user, password_, mail_root));
    ASSERT_TRUE(::tolm::test::add_dovecot_user(conf, user2, password2, mail_root));
    first_ = add("first", user, password_);
    second_ = add("second", user, "not-the-password");
    third_ = add("third", user2, password2);
  }

  std::int64_t add(const std::string& label, const std::string& user, const std::string& secret,
                   schedule::Schedule when = schedule::Schedule{schedule::Manual{}}) {
    index::NewAccount account;
    account.label = label;
    account.provider = "imap";
    account.auth_kind = "password";
    account.username = user;
    account.keyring_ref = "account-" + label;
    account.host = host_;
    account.port = port_;
    account.schedule = when;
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
                         [this](const Ctx& ctx, const index::Account& account, std::stop_token stop) {
                           return connect(ctx, account, keychain_, stop);
                         });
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
  std::string user_;
  std::string password_;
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
  ASSERT_TRUE(keychain_->set("account-second", SecretString(password_)));
  auto again = run_all();
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ((*again)["accounts"][1]["status"], "ok");
  EXPECT_TRUE(connect_errors().empty());
}

// An account whose password the server refused is not tried again on the
// failure timer nor on its schedule (a server may lock an account after a
// few refused logins); a new password, proved against the server, puts it
// back on its schedule. Beside it an hourly account that logs in.
TEST_F(BackupJobTest, ARefusedPasswordWaitsForANewOneInsteadOfBeingRetried) {
  const auto hourly = schedule::Schedule{schedule::Interval{60}};
  const auto refused = add("refused", user_, "not-the-password", hourly);
  const auto fine = add("fine", user_, password_, hourly);
  ASSERT_TRUE(run_all());
  const auto after = std::chrono::system_clock::now();
  const date::time_zone* zone = schedule::local_zone();
  ASSERT_NE(zone, nullptr);
  auto due_at = [&](std::chrono::minutes later) {
    auto due = schedule::due_now(*data_.idx, after + later, *zone);
    EXPECT_TRUE(due) << due.error().message();
    std::vector<std::int64_t> ids;
    if (due)
      for (const auto& account : due->accounts) ids.push_back(account.id);
    return ids;
  };
  using std::chrono::minutes;
  const struct {
    minutes later;
    std::vector<std::int64_t> due;
  } cases[] = {
      {minutes{5}, {}},            // the first failure's retry
      {minutes{15}, {}},           // the second's
      {minutes{61}, {fine}},       // the schedule
      {minutes{7 * 24 * 60}, {fine}},
  };
  for (const auto& c : cases) EXPECT_EQ(due_at(c.later), c.due) << c.later.count() << " minutes later";
  auto next = schedule::due_now(*data_.idx, after, *zone);
  ASSERT_TRUE(next);
  ASSERT_TRUE(next->next_in);
  EXPECT_GT(*next->next_in, std::chrono::minutes{55}) << "only the working account's schedule counts";

  // The password changed as the person does it: proved against the server
  // by the engine, which takes the index's writer itself.
  data_.close();
  oauth::PendingSignIns sign_ins;
  auto changed = account_reauth(ctx_, sign_ins, nlohmann::json{{"account_id", refused}, {"password", password_}}.dump(),
                                *keychain_);
  data_.open();
  ASSERT_TRUE(changed) << changed.error().message;
  EXPECT_EQ(due_at(minutes{61}), (std::vector<std::int64_t>{refused, fine}));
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

// An account that cannot be reached gets a run opened, given its connection
// error and closed in one go: when the error row cannot be written, no run
// is left behind showing as still running.
TEST(BackupNoConnection, RunAndErrorAreRecordedTogether) {
  DataDir data;
  const auto account_id = data.add_account("server");
  auto accounts = backup_accounts(*data.idx, account_id);
  ASSERT_TRUE(accounts) << accounts.error().message;
  const Ctx ctx{data.dir.path, std::nullopt, MicrosoftEndpoints{}};
  const Connector unreachable = [](const Ctx&, const index::Account&, std::stop_token) -> std::expected<imap::ImapSource, FfiError> {
    return std::unexpected(FfiError(ErrorCode::Network, "cannot connect", "unreachable"));
  };
  auto runs = [&] {
    index::testing::RawDb db(data.index_file());
    return db.rows("SELECT status, finished_at IS NOT NULL FROM runs");
  };

  data.raw_sql("CREATE TRIGGER refuse_errors BEFORE INSERT ON errors BEGIN SELECT RAISE(ABORT, 'no'); END");
  JobPhase phase;
  auto failed = backup(ctx, *data.idx, *data.store, *accounts, phase, {}, unreachable);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, 7u) << failed.error().message;
  EXPECT_TRUE(runs().empty());

  data.raw_sql("DROP TRIGGER refuse_errors");
  auto reported = backup(ctx, *data.idx, *data.store, *accounts, phase, {}, unreachable);
  ASSERT_TRUE(reported) << reported.error().message;
  EXPECT_EQ((*reported)["accounts"][0]["status"], "failed");
  EXPECT_EQ((*reported)["accounts"][0]["error"]["reason"], "unreachable");
  EXPECT_EQ(runs(), (std::vector<std::vector<std::string>>{{"failed", "1"}}));
  index::testing::RawDb db(data.index_file());
  EXPECT_EQ(db.rows("SELECT account_id, detail FROM errors WHERE kind = 'connect'"),
            (std::vector<std::vector<std::string>>{{std::to_string(account_id), "unreachable"}}));
}


// A Dovecot user of this test alone, filled with doveadm: after a backup,
// one message expunged on the server and one delivered show up as gone
// from the server and new on it; every folder is opened and listed. A
// wrong password ends the verification with the login error.
TEST_F(BackupJobTest, BackedUpAccountVerifiesAgainstTheServer) {
  TOLM_REQUIRE_PEER_ENV(conf, "TOLM_TEST_IMAP_CONF");
  TOLM_REQUIRE_PEER_ENV(mail_root, "TOLM_TEST_IMAP_MAIL_ROOT");
  const std::string user = "verify" + std::to_string(::getpid());
  const std::string password = "pw-" + user;
  ASSERT_TRUE(::tolm::test::add_dovecot_user(conf, user, password, mail_root));
  const auto message_file = data_.dir.path / "message.eml";
  const auto deliver = [&](int n) {
    std::ofstream(message_file, std::ios::binary | std::ios::trunc)
        << "From: a@example.org\r\nSubject: verify " << n << "\r\nMessage-ID: <v" << n
        << "@example.org>\r\n\r\nbody " << n << "\r\n";
    ASSERT_TRUE(::tolm::test::doveadm(conf, {"save", "-u", user, "-m", "INBOX"}, message_file.string()));
  };
  deliver(1);
  deliver(2);
  // Only this account is backed up: the others are disabled for the run.
  data_.raw_sql("UPDATE accounts SET enabled = 0");
  const auto account_id = add("verified", user, password);
  auto accounts = backup_accounts(*data_.idx, account_id);
  ASSERT_TRUE(accounts) << accounts.error().message;
  JobPhase phase;
  const Connector with_keychain = [this](const Ctx& ctx, const index::Account& account, std::stop_token stop) {
    return connect(ctx, account, keychain_, stop);
  };
  auto backed_up = backup(ctx_, *data_.idx, *data_.store, *accounts, phase, {}, with_keychain);
  ASSERT_TRUE(backed_up) << backed_up.error().message;

  ASSERT_TRUE(::tolm::test::doveadm(conf, {"expunge", "-u", user, "mailbox", "INBOX", "uid", "1"}));
  deliver(3);

  auto report = verify(ctx_, *data_.idx, *data_.store, *data_.idx->account(account_id), true, {}, with_keychain);
  ASSERT_TRUE(report) << report.error().message;
  EXPECT_EQ((*report)["aborted"], false) << report->dump();
  bool inbox_seen = false;
  for (const auto& folder : (*report)["folders"]) {
    EXPECT_TRUE(folder["error"].is_null()) << folder.dump();
    EXPECT_TRUE(folder["server"].is_number_integer()) << folder.dump();
    EXPECT_EQ(folder["uidvalidity_changed"], false) << folder.dump();
    EXPECT_EQ(folder["missing_from_index"], nlohmann::json::array()) << folder.dump();
    if (folder["name"] != "INBOX") continue;
    inbox_seen = true;
    EXPECT_EQ(folder["index"], 2);
    EXPECT_EQ(folder["server"], 2);
    EXPECT_EQ(folder["gone_from_server"], nlohmann::json({1}));
    EXPECT_EQ(folder["new_on_server"], nlohmann::json({3}));
  }
  EXPECT_TRUE(inbox_seen) << report->dump();
  EXPECT_EQ((*report)["store"]["bad_records"], nlohmann::json::array());
  EXPECT_EQ((*report)["discrepancies"], 1);

  auto wrong = data_.idx->account(second_);
  ASSERT_TRUE(wrong);
  auto refused = verify(ctx_, *data_.idx, *data_.store, *wrong, false, {}, with_keychain);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, 5u);
  EXPECT_EQ(refused.error().reason, "login_rejected");
}

}  // namespace
}  // namespace tolm::ffi::ops
