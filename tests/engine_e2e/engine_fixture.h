// One engine per test process (gtest_discover_tests runs every test in a
// process of its own): a temporary folder holding the data directory, the
// engine's logs and any local destination, the peers' variables read, and
// tolm_init called on it.
#pragma once

#include <stdlib.h>

#include <string>

#include "engine_calls.h"
#include "imap_peers.h"
#include "mail_server.h"
#include "peer_env.h"

namespace tolm::e2e {

class EngineFixture : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tolm-e2e-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    data_dir_ = root_ / "data";
    log_dir_ = root_ / "logs";
  }

  void TearDown() override {
    // The engine keeps running until the process ends; its files may go.
    std::error_code ignored;
    if (!::testing::Test::HasFailure()) fs::remove_all(root_, ignored);
  }

  // The peers every road step needs, with `imap` as the mail server; skips
  // (fails under scripts/test) when one is missing.
  void require_peers(::tolm::test::ImapServer imap = ::tolm::test::ImapServer::Dovecot) {
    TOLM_REQUIRE_IMAP_PEER(peer, imap);
    TOLM_REQUIRE_PEER_ENV(dbus, "TOLM_TEST_DBUS_ADDRESS");
    TOLM_REQUIRE_PEER_ENV(s3_endpoint, "TOLM_TEST_S3_ENDPOINT");
    TOLM_REQUIRE_PEER_ENV(s3_access, "TOLM_TEST_S3_ACCESS_KEY");
    TOLM_REQUIRE_PEER_ENV(s3_secret, "TOLM_TEST_S3_SECRET_KEY");
    TOLM_REQUIRE_PEER_ENV(s3_bucket, "TOLM_TEST_S3_BUCKET");
    TOLM_REQUIRE_PEER_ENV(s3_region, "TOLM_TEST_S3_REGION");
    server_ = MailServer(peer);
    s3_endpoint_ = s3_endpoint;
    s3_access_ = s3_access;
    s3_secret_ = s3_secret;
    s3_bucket_ = s3_bucket;
    s3_region_ = s3_region;
    // The engine trusts the mail server's CA through the system trust
    // store's variable (TOLM_REQUIRE_IMAP_PEER sets it), and keeps its
    // secrets in the test Secret Service.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", dbus.c_str(), 1);
    peers_ready_ = true;
  }

  void init_engine() {
    const Json config = {{"log_dir", log_dir_.string()}, {"log_process", "e2e"}, {"log_level", "debug"}};
    ASSERT_EQ(tolm_init(data_dir_.c_str(), config.dump().c_str()), 0) << status().dump();
    const Json now = status();
    ASSERT_TRUE(now.at("initialized").get<bool>());
    ASSERT_EQ(now.at("data_dir"), data_dir_.string());
    ASSERT_FALSE(now.at("busy").get<bool>());
  }

  // Runs the AWS CLI against the S3 peer with its test credentials.
  ProgramRun aws(std::vector<std::string> args) const {
    ::setenv("AWS_ACCESS_KEY_ID", s3_access_.c_str(), 1);
    ::setenv("AWS_SECRET_ACCESS_KEY", s3_secret_.c_str(), 1);
    ::setenv("AWS_DEFAULT_REGION", s3_region_.c_str(), 1);
    args.insert(args.begin(), {"aws", "--endpoint-url", s3_endpoint_});
    return run_program(args);
  }

  // Keys of the S3 peer's bucket under a prefix.
  std::vector<std::string> s3_keys(const std::string& prefix) const {
    const ProgramRun run = aws({"s3api", "list-objects-v2", "--bucket", s3_bucket_, "--prefix", prefix, "--output", "json"});
    EXPECT_EQ(run.status, 0);
    std::vector<std::string> keys;
    if (run.status != 0 || run.out.empty()) return keys;
    const Json listed = Json::parse(run.out, nullptr, false);
    if (!listed.is_object() || !listed.contains("Contents")) return keys;
    for (const Json& object : listed.at("Contents")) keys.push_back(object.at("Key").get<std::string>());
    return keys;
  }

  std::string s3_get(const std::string& key, const fs::path& to) const {
    const ProgramRun run = aws({"s3", "cp", "--quiet", "s3://" + s3_bucket_ + "/" + key, to.string()});
    EXPECT_EQ(run.status, 0) << key;
    return read_file(to);
  }

  fs::path root_;
  fs::path data_dir_;
  fs::path log_dir_;
  bool peers_ready_ = false;
  MailServer server_;
  std::string s3_endpoint_;
  std::string s3_access_;
  std::string s3_secret_;
  std::string s3_bucket_;
  std::string s3_region_;
};

}  // namespace tolm::e2e
