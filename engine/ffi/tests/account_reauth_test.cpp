// Signing an account in again against the real Dovecot: the new password is
// proved before anything is written, then stored, the connection errors
// cleared and a stopped account resumed; refusals come before the server or
// the keychain is touched.
#include "ffi/ops/account_reauth.h"

#include <gtest/gtest.h>

#include <chrono>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "../../core/tests/index_test_support.h"
#include "core/secrets/memory_secret_store.h"
#include "ops_data_dir.h"
#include "peer_env.h"
#include "test_support.h"

namespace tolm::ffi::ops {
namespace {

using index::testing::RawDb;
using testing_support::TempDir;

// Each test starts from two accounts: a password account that is stopped, carries two errors and
// has "old" in the keychain, and a Microsoft account with no keychain item. Tests call
// account_reauth through reauth(), then read the outcome back through value() and stored_secret()
// instead of relying on the reply alone.
class AccountReauthTest : public ::testing::Test {
 protected:
  // The writer is a local on purpose: it is released when SetUp returns. Kept as a member it would
  // hold the index, and each reauth would be refused as busy with code 3, as
  // BusyIndexIsRefusedBeforeTheServer shows.
  void SetUp() override {
    auto writer = testing_support::make_data_dir(ctx, dir.path);
    ASSERT_TRUE(writer);
    const char* port = std::getenv("TOLM_TEST_IMAP_PORT");
    const char* host = std::getenv("TOLM_TEST_IMAP_TLS_NAME");
    const char* user = std::getenv("TOLM_TEST_IMAP_USER");
    index::NewAccount a{"Work", "imap", "password", user ? user : "u", "account-work",
                        std::string(host ? host : "127.0.0.1"), static_cast<std::uint16_t>(port ? std::stoi(port) : 993),
                        schedule::Schedule{schedule::Interval{360}}};
    account_id = writer->add_account(a, std::chrono::system_clock::now()).value();
    index::NewAccount m{"Ms", "m365", "oauth_own", "ana@contoso.com", "account-ms", std::string("outlook.office365.com"),
                        993, schedule::Schedule{schedule::Interval{360}}};
    microsoft_id = writer->add_account(m, std::chrono::system_clock::now()).value();
    const auto now = std::chrono::system_clock::now();
    // Two errors of different kinds, "connect" and "interrupted", so the Dovecot test can see the
    // count stay at 2 after a wrong password and drop to 0 after the right one.
    ASSERT_TRUE(writer->record_error(std::nullopt, {account_id, std::nullopt, std::nullopt, std::nullopt}, "connect",
                                     "login_rejected", now));
    ASSERT_TRUE(writer->record_error(std::nullopt, {account_id, std::nullopt, std::nullopt, std::nullopt},
                                     "interrupted", "x", now));
    ASSERT_TRUE(writer->stop_account(account_id, now));
    // This is the one set() call that the later set_calls() checks expect.
    ASSERT_TRUE(keychain.set("account-work", SecretString(std::string("old"))));
  }

  // No test here registers a sign-in in sign_ins, so whatever request_id a request names is
  // unknown.
  std::expected<std::string, FfiError> reauth(const std::string& body) {
    return account_reauth(ctx, sign_ins, body, keychain);
  }
  // Opens a fresh connection per query, so it reads what is committed in the index file. The tests
  // compare an SQL null with the text "NULL".
  std::string value(const std::string& sql) {
    RawDb db(ctx.index_path());
    return db.value(sql);
  }
  std::string stored_secret() { return std::string(keychain.get("account-work").value().reveal()); }

  TempDir dir;
  Ctx ctx;
  std::int64_t account_id = 0, microsoft_id = 0;
  tolm::secrets::MemorySecretStore keychain;
  oauth::PendingSignIns sign_ins;
};

// The table covers refusals decided by the request and the account kind; the second half edits the
// rows by SQL to reach the deleting and offline states. An unchanged set() count together with
// "old" still stored shows that no refusal wrote a secret.
TEST_F(AccountReauthTest, RefusalsComeBeforeTheServerAndTheKeychain) {
  struct Case {
    const char* name;
    std::string request;
    std::uint32_t code;
    std::string message;
    // Compared as an optional, so nullopt demands that the error carries no reason.
    std::optional<std::string> reason;
  };
  // The second case also passes a password, so its refusal has to come from the oauth field and
  // not from a missing password. Doubled braces are for fmt::format; the first case skips fmt and
  // uses single ones.
  const std::vector<Case> cases = {
      {"unknown account", R"({"account_id":999,"password":"x"})", 4, "no account 999", std::nullopt},
      {"oauth on a password account, password given too",
       fmt::format(R"({{"account_id":{},"password":"x","oauth":{{"request_id":"r","redirect":"y"}}}})", account_id), 1,
       "oauth is only for Microsoft accounts", std::nullopt},
      {"no password", fmt::format(R"({{"account_id":{}}})", account_id), 1, "password is empty", std::nullopt},
      {"empty password", fmt::format(R"({{"account_id":{},"password":""}})", account_id), 1, "password is empty",
       std::nullopt},
      {"password on a Microsoft account", fmt::format(R"({{"account_id":{},"password":"x"}})", microsoft_id), 1,
       "this account signs in with Microsoft: pass oauth, not a password", std::nullopt},
      {"Microsoft account without oauth", fmt::format(R"({{"account_id":{}}})", microsoft_id), 1,
       "pass oauth {request_id, redirect}", std::nullopt},
      {"sign-in unknown to this process",
       fmt::format(R"({{"account_id":{},"oauth":{{"request_id":"nope","redirect":"y"}}}})", microsoft_id), 4,
       "this sign-in expired or is unknown to this process: sign in again", "oauth_expired"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = reauth(c.request);
    // Must be an ASSERT: calling error() on a reply that succeeded would be undefined behaviour.
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().code, c.code);
    EXPECT_EQ(reply.error().message, c.message);
    EXPECT_EQ(reply.error().reason, c.reason);
  }
  EXPECT_EQ(keychain.set_calls(), 1);  // the fixture's own

  {
    // The inner block closes this raw connection before the next reauth opens the index.
    RawDb db(ctx.index_path());
    ASSERT_EQ(db.exec(fmt::format("UPDATE accounts SET delete_started_at = '2024-01-01T00:00:00Z' WHERE id = {}",
                                  account_id)),
              "");
    // The same account and password were refused above with the Microsoft message; as "mbox" the
    // account must now be refused as offline.
    ASSERT_EQ(db.exec(fmt::format("UPDATE accounts SET provider = 'mbox' WHERE id = {}", microsoft_id)), "");
  }
  auto deleting = reauth(fmt::format(R"({{"account_id":{},"password":"x"}})", account_id));
  ASSERT_FALSE(deleting);
  EXPECT_EQ(deleting.error().reason, "account_deleting");
  auto offline = reauth(fmt::format(R"({{"account_id":{},"password":"x"}})", microsoft_id));
  ASSERT_FALSE(offline);
  EXPECT_EQ(offline.error().reason, "offline_account");
  EXPECT_EQ(keychain.set_calls(), 1);
  EXPECT_EQ(stored_secret(), "old");
}

// The holder lives until the end of the test, so the index is still held while account_reauth
// runs.
TEST_F(AccountReauthTest, BusyIndexIsRefusedBeforeTheServer) {
  auto holder = index::Index::open(ctx.index_path());
  ASSERT_TRUE(holder);
  auto reply = reauth(fmt::format(R"({{"account_id":{},"password":"x"}})", account_id));
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().code, 3u);
}

TEST_F(AccountReauthTest, DovecotWrongThenRightPassword) {
  TOLM_REQUIRE_PEER_ENV(password, "TOLM_TEST_IMAP_PASSWORD");
  // The CA path goes into the environment of the whole process and replaces an earlier value, so
  // it has to be set before the first connection.
  TOLM_REQUIRE_PEER_ENV(ca, "TOLM_TEST_IMAP_CA");
  ::setenv("SSL_CERT_FILE", ca.c_str(), 1);

  // Prefixing the real password gives one that can't match it by chance.
  auto wrong = reauth(fmt::format(R"({{"account_id":{},"password":"wrong-{}"}})", account_id, password));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().code, 5u);
  EXPECT_EQ(wrong.error().reason, "login_rejected");
  EXPECT_EQ(stored_secret(), "old");
  EXPECT_EQ(value("SELECT count(*) FROM errors"), "2");
  EXPECT_NE(value("SELECT stopped_at FROM accounts WHERE id = " + std::to_string(account_id)), "NULL");

  // dump() escapes quotes and backslashes, so a password containing them still makes valid JSON.
  auto right = reauth(nlohmann::json{{"account_id", account_id}, {"password", password}}.dump());
  ASSERT_TRUE(right) << right.error().message;
  EXPECT_EQ(*right, fmt::format(R"({{"account_id":{}}})", account_id));
  EXPECT_EQ(stored_secret(), password);
  EXPECT_EQ(value("SELECT count(*) FROM errors"), "0");
  // coalesce is needed because NULL joined with || gives NULL. "none1" reads as no stop time plus
  // enabled = 1; an account still stopped would show its time stamp instead.
  EXPECT_EQ(value("SELECT coalesce(stopped_at, 'none') || enabled FROM accounts WHERE id = " +
                  std::to_string(account_id)),
            "none1");

  // Again on the active account: still fine, and the label, host and
  // schedule stay as they were.
  ASSERT_TRUE(reauth(nlohmann::json{{"account_id", account_id}, {"password", password}}.dump()));
  // "Work" + 360 + 1 reads "Work3601".
  EXPECT_EQ(value("SELECT label || schedule_minutes || enabled FROM accounts WHERE id = " + std::to_string(account_id)),
            "Work3601");
}

}  // namespace
}  // namespace tolm::ffi::ops
