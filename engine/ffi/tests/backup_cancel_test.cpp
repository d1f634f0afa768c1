// Cancelling a backup job ends it promptly wherever it waits: while an
// account's server is still being connected, while a destination is being
// opened through its retry schedule, and during an upload's retry back-off.
// Accounts the job had not started get no run and keep their state.
#include "ffi/ops/backup_job.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <random>
#include <string>

#include "../../core/tests/recovery_test_support.h"
#include "core/config/s3_conf.h"
#include "core/config/s3_secret.h"
#include "core/fs/durable_file.h"
#include "core/secrets/memory_secret_store.h"
#include "dovecot_user.h"
#include "ffi/keychain/keychain.h"
#include "ffi/ops/connect.h"
#include "peer_env.h"
#include "scripted_http_server.h"

namespace tolm::ffi::ops {
namespace {

using namespace std::chrono_literals;
using namespace tolm::recovery::testing_support;
using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

// How long a cancelled job may take to end.
constexpr auto kPromptly = 2s;

std::string random_word() {
  std::random_device random;
  std::string out;
  for (int i = 0; i < 12; ++i) out.push_back("0123456789abcdef"[random() % 16]);
  return out;
}

// A loopback port whose connections the kernel completes and nobody
// accepts or answers: a TLS handshake with it waits for its time limit.
class SilentPort {
 public:
  SilentPort() : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    EXPECT_EQ(::bind(socket_.get(), reinterpret_cast<sockaddr*>(&address), length), 0);
    EXPECT_EQ(::listen(socket_.get(), 16), 0);
    EXPECT_EQ(::getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
    port_ = ntohs(address.sin_port);
  }
  std::uint16_t port() const { return port_; }
  // Whether a client's connection is waiting here.
  bool connected_within(std::chrono::milliseconds limit) const {
    pollfd waiting{socket_.get(), POLLIN, 0};
    return ::poll(&waiting, 1, static_cast<int>(limit.count())) == 1;
  }

 private:
  fs::UniqueFd socket_;
  std::uint16_t port_ = 0;
};

// The backup on a thread of its own, cancelled through its stop token.
class RunningBackup {
 public:
  RunningBackup(const Ctx& ctx, DataDir& data, std::vector<index::Account> accounts, Connector connector)
      : accounts_(std::move(accounts)), connector_(std::move(connector)) {
    ended_ = std::async(std::launch::async, [this, &ctx, &data] {
      JobPhase phase;
      return backup(ctx, *data.idx, *data.store, accounts_, phase, stop_.get_token(), connector_);
    });
  }
  // Asks for the stop; true when the backup ended within `limit` of it.
  bool cancel_ends_within(std::chrono::milliseconds limit) {
    stop_.request_stop();
    return ended_.wait_for(limit) == std::future_status::ready;
  }
  std::expected<Json, FfiError> result() { return ended_.get(); }

 private:
  std::vector<index::Account> accounts_;
  Connector connector_;
  std::stop_source stop_;
  std::future<std::expected<Json, FfiError>> ended_;
};

std::string single(DataDir& data, const std::string& sql) {
  index::testing::RawDb db(data.index_file());
  return db.rows(sql).at(0).at(0);
}

// Three accounts: the first one's server accepts the connection and never
// answers, the two others are Dovecot users of this test. A cancel while the
// first is still connecting ends the job at once, and nothing is recorded
// for any of them: no run, no connection error, no pending-download count.
TEST(BackupCancel, WhileTheFirstAccountConnectsEndsAtOnceAndStartsNoOther) {
  TOLM_REQUIRE_PEER_ENV(port, "TOLM_TEST_IMAP_PORT");
  TOLM_REQUIRE_PEER_ENV(tls_name, "TOLM_TEST_IMAP_TLS_NAME");
  TOLM_REQUIRE_PEER_ENV(conf, "TOLM_TEST_IMAP_CONF");
  TOLM_REQUIRE_PEER_ENV(mail_root, "TOLM_TEST_IMAP_MAIL_ROOT");
  TOLM_REQUIRE_PEER_ENV(ca, "TOLM_TEST_IMAP_CA");
  ::setenv("SSL_CERT_FILE", ca.c_str(), 1);
  DataDir data;
  const Ctx ctx{data.dir.path, std::nullopt, MicrosoftEndpoints{}};
  auto keychain = std::make_shared<tolm::secrets::MemorySecretStore>();
  SilentPort silent;

  const auto add = [&](const std::string& label, const std::string& user, const std::string& host,
                       std::uint16_t server_port) {
    index::NewAccount account;
    account.label = label;
    account.provider = "imap";
    account.auth_kind = "password";
    account.username = user;
    account.keyring_ref = "account-" + label;
    account.host = host;
    account.port = server_port;
    account.schedule = schedule::Schedule{schedule::Manual{}};
    const auto id = data.idx->add_account(account, std::chrono::system_clock::now()).value();
    EXPECT_TRUE(keychain->set(account.keyring_ref, SecretString("pw-" + user)).has_value());
    return data.idx->account(id).value();
  };
  std::vector<index::Account> accounts = {add("held", "held", "127.0.0.1", silent.port())};
  for (const char* suffix : {"b", "c"}) {
    const std::string user = "cancel" + std::to_string(::getpid()) + suffix;
    ASSERT_TRUE(::tolm::test::add_dovecot_user(conf, user, "pw-" + user, mail_root));
    accounts.push_back(add(user, user, tls_name, static_cast<std::uint16_t>(std::stoi(port))));
  }

  RunningBackup running(ctx, data, accounts,
                        [keychain](const Ctx& c, const index::Account& account, std::stop_token stop) {
                          return connect(c, account, keychain, stop);
                        });
  ASSERT_TRUE(silent.connected_within(10s)) << "the first account never connected";
  EXPECT_TRUE(running.cancel_ends_within(kPromptly));
  auto ended = running.result();
  EXPECT_FALSE(ended) << ended->dump();

  EXPECT_EQ(single(data, "SELECT count(*) FROM runs"), "0");
  EXPECT_EQ(single(data, "SELECT count(*) FROM errors"), "0");
  EXPECT_EQ(single(data, "SELECT count(*) FROM schema_meta WHERE key LIKE 'pending_download:%'"), "0");
}

// How a scripted S3 server holds the upload step, and the request after
// which the test cancels.
struct HeldDestination {
  const char* name;
  std::function<test::HttpAnswer(const test::HttpRequest&)> answer;
  const char* cancel_after;  // method of the request
};

test::HttpAnswer busy(const test::HttpRequest&) { return {503, "application/xml", "<Error><Code>SlowDown</Code></Error>"}; }

// Answers the probes and listings of an empty bucket; every upload is
// refused as busy, so each one waits through the retry back-off.
test::HttpAnswer uploads_busy(const test::HttpRequest& request) {
  if (request.method == "PUT") return busy(request);
  if (request.target.find("versioning") != std::string::npos)
    return {200, "application/xml", "<VersioningConfiguration><Status>Enabled</Status></VersioningConfiguration>"};
  if (request.target.find("list-type") != std::string::npos)
    return {200, "application/xml", "<ListBucketResult><IsTruncated>false</IsTruncated></ListBucketResult>"};
  return {404, "application/xml", "<Error><Code>NoSuchKey</Code></Error>"};
}

class BackupCancelDestination : public ::testing::TestWithParam<HeldDestination> {};

// One account routed to an S3 destination; the job itself backs up no
// account, so it goes straight to the upload step. A cancel while the
// destination is opened (its probes answered busy, attempt after attempt)
// or while an upload waits to be tried again ends the job at once.
TEST_P(BackupCancelDestination, EndsTheJobAtOnce) {
  TOLM_REQUIRE_PEER_ENV(bus, "TOLM_TEST_DBUS_ADDRESS");
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
  test::ScriptedHttpServer server(GetParam().answer);
  DataDir data;
  const Ctx ctx{data.dir.path, "backup-cancel-" + random_word(), MicrosoftEndpoints{}};
  const auto account_id = data.add_account("alice");

  const std::string reference = "sink-" + random_word();
  config::S3Secret secret{"AKIDEXAMPLE", SecretString(std::string("not-a-real-secret"))};
  ASSERT_TRUE(secrets::os::set(ctx.keychain_access_group, reference, secret.to_json()));
  index::NewSink sink;
  sink.kind = "s3";
  sink.label = "bucket";
  sink.config_json = config::S3Conf{std::nullopt, server.base_url(), "us-east-1", "bucket", "path", true, ""}.to_json();
  sink.keyring_ref = reference;
  const auto sink_id = data.idx->add_sink(sink).value();
  ASSERT_TRUE(data.idx->set_account_sinks(account_id, {sink_id}, std::chrono::system_clock::now()));

  RunningBackup running(ctx, data, {}, {});
  const auto deadline = Clock::now() + 20s;
  const auto asked = [&] {
    for (const auto& request : server.requests())
      if (request.method == GetParam().cancel_after) return true;
    return false;
  };
  while (!asked() && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(asked()) << "no " << GetParam().cancel_after << " request reached the destination";
  EXPECT_TRUE(running.cancel_ends_within(kPromptly));
  auto ended = running.result();
  EXPECT_FALSE(ended) << ended->dump();
  (void)secrets::os::remove(ctx.keychain_access_group, reference);
}

INSTANTIATE_TEST_SUITE_P(Held, BackupCancelDestination,
                         ::testing::Values(HeldDestination{"WhileOpening", &busy, "GET"},
                                           HeldDestination{"DuringUploadBackOff", &uploads_busy, "PUT"}),
                         [](const ::testing::TestParamInfo<HeldDestination>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace tolm::ffi::ops
