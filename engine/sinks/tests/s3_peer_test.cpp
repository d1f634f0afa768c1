// The S3 destination against the real peer: s3rver behind a proxy that checks
// every signature with AWS's own signer. What we upload is read back with the
// AWS command-line client and compared.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "peer_env.h"
#include "sink_test_support.h"
#include "sinks/s3/s3_sink.h"
#include "sinks/sink/any_sink.h"
#include "sinks/sink/hex.h"

namespace tolm::sinks::s3 {
namespace {

using namespace std::chrono_literals;

struct Peer {
  std::string endpoint, access, secret, bucket;
};

#define TOLM_REQUIRE_S3_PEER(peer)                                   \
  TOLM_REQUIRE_PEER_ENV(endpoint_, "TOLM_TEST_S3_ENDPOINT");         \
  TOLM_REQUIRE_PEER_ENV(access_, "TOLM_TEST_S3_ACCESS_KEY");         \
  TOLM_REQUIRE_PEER_ENV(secret_, "TOLM_TEST_S3_SECRET_KEY");         \
  TOLM_REQUIRE_PEER_ENV(bucket_, "TOLM_TEST_S3_BUCKET");             \
  Peer peer{endpoint_, access_, secret_, bucket_}

S3Config peer_config(const Peer& peer) {
  auto config = S3Config::make(peer.endpoint, "us-east-1", peer.bucket);
  config.multipart_threshold = 5 * 1048576;
  config.part_size = 5 * 1048576;
  config.retry_base = 10ms;
  config.timeout = 10s;
  config.attempts = 3;
  return config;
}

S3Sink connect(const Peer& peer, std::string secret = {}) {
  auto sink = S3Sink::connect(peer_config(peer),
                              S3Credentials{peer.access, SecretString(secret.empty() ? peer.secret : secret)});
  EXPECT_TRUE(sink.has_value()) << sink.error().message();
  return std::move(*sink);
}

// Runs the AWS CLI against the peer; returns its exit status.
int aws(const Peer& peer, const std::string& args) {
  std::string command = "AWS_ACCESS_KEY_ID='" + peer.access + "' AWS_SECRET_ACCESS_KEY='" + peer.secret +
                        "' AWS_DEFAULT_REGION=us-east-1 AWS_CONFIG_FILE=/dev/null AWS_SHARED_CREDENTIALS_FILE=/dev/null "
                        "AWS_REQUEST_CHECKSUM_CALCULATION=when_required AWS_RESPONSE_CHECKSUM_VALIDATION=when_required "
                        "aws --endpoint-url '" + peer.endpoint + "' " + args + " >/dev/null 2>&1";
  return std::system(command.c_str());
}

std::string read_back_with_awscli(const Peer& peer, const std::string& key, const test::TempDir& dir) {
  auto out = dir.path / "read-back";
  std::filesystem::remove(out);
  EXPECT_EQ(aws(peer, "s3 cp --only-show-errors 's3://" + peer.bucket + "/" + key + "' '" + out.string() + "'"), 0)
      << key;
  return test::read_file(out);
}

std::string unique_prefix() { return "t-" + random_hex().substr(0, 12) + "/"; }

TEST(S3Peer, UploadsReadBackByTheAwsClient) {
  TOLM_REQUIRE_S3_PEER(peer);
  auto sink = connect(peer);
  test::TempDir dir;
  auto prefix = unique_prefix();

  struct Upload {
    std::string key;
    std::string content;
    bool as_file;
  };
  std::vector<Upload> uploads = {
      {prefix + "small bytes é+%.txt", "hello from tolm", false},
      {prefix + "empty.mbox", "", true},
      {prefix + "single.mbox", test::random_text(3 * 1048576 + 5, 21), true},
      {prefix + "exactly-threshold.mbox", test::random_text(5 * 1048576, 22), true},
      {prefix + "multi/part.mbox", test::random_text(12 * 1048576 + 3, 23), true},
  };
  for (const auto& u : uploads) {
    Body body = Body::bytes(test::to_bytes(u.content));
    if (u.as_file) {
      auto path = dir.path / "upload";
      test::write_file(path, u.content);
      body = Body::file(path);
    }
    auto object = sink.put(u.key, body, {});
    ASSERT_TRUE(object.has_value()) << u.key << ": " << object.error().message();
    EXPECT_EQ(object->size, u.content.size());
    EXPECT_EQ(object->sha256, sha256(u.content));
    EXPECT_EQ(read_back_with_awscli(peer, u.key, dir), u.content) << u.key;

    auto head = sink.head(u.key);
    ASSERT_TRUE(head.has_value() && head->has_value()) << u.key;
    EXPECT_EQ((*head)->size, u.content.size());
    EXPECT_EQ((*head)->sha256, sha256(u.content)) << "digest kept in the object's metadata";

    auto stream = sink.get(u.key);
    ASSERT_TRUE(stream.has_value());
    EXPECT_EQ(test::drain(std::move(*stream)).bytes, u.content);
  }

  auto listed = sink.list(prefix);
  ASSERT_TRUE(listed.has_value()) << listed.error().message();
  std::vector<std::string> keys;
  for (const auto& o : *listed) keys.push_back(o.key);
  std::vector<std::string> expected;
  for (const auto& u : uploads) expected.push_back(u.key);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(keys, expected);

  for (const auto& u : uploads) ASSERT_TRUE(sink.remove(u.key, std::nullopt).has_value());
  auto after = sink.list(prefix);
  ASSERT_TRUE(after.has_value());
  EXPECT_TRUE(after->empty());
  EXPECT_TRUE(sink.remove(prefix + "never-there", std::nullopt).has_value());
}

TEST(S3Peer, FilesWrittenByTheAwsClientAreReadable) {
  TOLM_REQUIRE_S3_PEER(peer);
  auto sink = connect(peer);
  test::TempDir dir;
  auto key = unique_prefix() + "from-awscli.txt";
  test::write_file(dir.path / "in", "written by aws");
  ASSERT_EQ(aws(peer, "s3 cp --only-show-errors '" + (dir.path / "in").string() + "' 's3://" + peer.bucket + "/" + key + "'"), 0);
  auto head = sink.head(key);
  ASSERT_TRUE(head.has_value() && head->has_value());
  EXPECT_EQ((*head)->size, 14u);
  EXPECT_FALSE((*head)->sha256.has_value()) << "no digest metadata on a foreign object";
  auto stream = sink.get(key);
  ASSERT_TRUE(stream.has_value());
  EXPECT_EQ(test::drain(std::move(*stream)).bytes, "written by aws");
  EXPECT_TRUE(sink.remove(key, std::nullopt).has_value());
}

TEST(S3Peer, WrongSecretIsRefusedByTheSignatureCheck) {
  TOLM_REQUIRE_S3_PEER(peer);
  auto sink = S3Sink::make(peer_config(peer), S3Credentials{peer.access, SecretString(std::string("wrong-secret"))});
  ASSERT_TRUE(sink.has_value());
  auto result = sink->list("");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().debug(), "Auth { code: \"SignatureDoesNotMatch\" }");
  EXPECT_EQ(result.error().message().find("wrong-secret"), std::string::npos);
}

TEST(S3Peer, WriteTestPasses) {
  TOLM_REQUIRE_S3_PEER(peer);
  auto sink = S3Sink::connect(S3Config::interactive(peer_config(peer)), S3Credentials{peer.access, SecretString(peer.secret)});
  ASSERT_TRUE(sink.has_value()) << sink.error().message();
  auto prefix = unique_prefix();
  auto report = write_test(AnySink(std::move(*sink)), prefix);
  ASSERT_TRUE(report.has_value()) << report.error().message();
  EXPECT_TRUE(report->capabilities.remote);
  auto again = connect(peer);
  auto left = again.list(prefix);
  ASSERT_TRUE(left.has_value());
  EXPECT_TRUE(left->empty()) << "the test object is deleted";
}

// A process killed at any moment of an upload leaves the object absent or
// complete: S3 only shows a multipart object once it is completed.
TEST(S3Peer, KilledUploaderLeavesNoPartialObject) {
  TOLM_REQUIRE_S3_PEER(peer);
  test::TempDir dir;
  auto content = test::random_text(16 * 1048576, 31);
  test::write_file(dir.path / "archive.mbox", content);
  auto digest = sha256(content);
  auto prefix = unique_prefix();
  for (int delay_ms : {5, 30, 80, 150, 300}) {
    auto key = prefix + "killed-" + std::to_string(delay_ms) + ".mbox";
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      auto sink = S3Sink::make(peer_config(peer), S3Credentials{peer.access, SecretString(peer.secret)});
      if (sink) (void)sink->put(key, Body::file(dir.path / "archive.mbox"), {});
      ::_exit(0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    auto sink = connect(peer);
    auto head = sink.head(key);
    ASSERT_TRUE(head.has_value()) << head.error().message();
    if (head->has_value()) {
      EXPECT_EQ((*head)->size, content.size()) << delay_ms;
      auto stream = sink.get(key);
      ASSERT_TRUE(stream.has_value());
      EXPECT_EQ(sha256(test::drain(std::move(*stream)).bytes), digest) << delay_ms;
      EXPECT_TRUE(sink.remove(key, std::nullopt).has_value());
    }
  }
}

}  // namespace
}  // namespace tolm::sinks::s3
