// Adding, testing and removing S3 destinations against the S3 peer (behind
// its signature-checking proxy) and the Secret Service peer: the credentials
// live in the keychain only, a destination that cannot work is refused
// quickly and leaves nothing behind, and removal deletes the secret.
#include <gtest/gtest.h>

#include <libsecret/secret.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>

#include "core/fs/durable_file.h"
#include "ffi/keychain/keychain.h"
#include "ffi/ops/sink_add.h"
#include "ffi/ops/sink_update.h"
#include "peer_env.h"
#include "secret_items.h"
#include "sink_test_support.h"
#include "test_support.h"
#include "tolm/tolm.h"

namespace tolm::ffi::ops {

using nlohmann::json;

// Twelve hex digits, one from the low four bits of each draw, give 48 random bits. That keeps
// keychain groups, prefixes and bucket names of separate tests apart on peers they share.
static std::string random_word() {
  std::random_device random;
  std::string out;
  for (int i = 0; i < 12; ++i) out.push_back("0123456789abcdef"[random() % 16]);
  return out;
}

// Items of the program's service in one access group.
static int keychain_items(const std::string& group) {
  return ffi::testing_support::count_secret_items(std::nullopt, group);
}

namespace {

using namespace testing_support;
using Clock = std::chrono::steady_clock;

// A loopback port that accepts connections (the kernel completes them) and
// never answers a byte.
class SilentServer {
 public:
  SilentServer() : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    // The zeroed address asks for port 0, so the kernel picks a free one. The number is known only
    // after getsockname has written it back into the same struct.
    EXPECT_EQ(::bind(socket_.get(), reinterpret_cast<sockaddr*>(&address), length), 0);
    // Nothing ever calls accept: connections wait in the backlog, so a client gets past connecting
    // and runs into the limit on waiting for an answer.
    EXPECT_EQ(::listen(socket_.get(), 16), 0);
    EXPECT_EQ(::getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
    port_ = ntohs(address.sin_port);
  }
  std::string endpoint() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  // Must stay open while a request uses endpoint(). With the port closed, connections would be
  // refused at once and the silent case would no longer test a time-out.
  fs::UniqueFd socket_;
  int port_ = 0;
};

class SinkS3Test : public SinkOpsTest {
 protected:
  void SetUp() override {
    TOLM_REQUIRE_PEER_ENV(endpoint, "TOLM_TEST_S3_ENDPOINT");
    TOLM_REQUIRE_PEER_ENV(access, "TOLM_TEST_S3_ACCESS_KEY");
    TOLM_REQUIRE_PEER_ENV(secret, "TOLM_TEST_S3_SECRET_KEY");
    TOLM_REQUIRE_PEER_ENV(bucket, "TOLM_TEST_S3_BUCKET");
    TOLM_REQUIRE_PEER_ENV(bus, "TOLM_TEST_DBUS_ADDRESS");
    TOLM_REQUIRE_PEER_ENV(locked_bus, "TOLM_TEST_DBUS_LOCKED_ADDRESS");
    // The macro declares locals with these names, visible only in SetUp, so the test bodies get
    // copies in members.
    endpoint_ = endpoint;
    access_ = access;
    secret_ = secret;
    bucket_ = bucket;
    bus_ = bus;
    locked_bus_ = locked_bus;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_.c_str(), 1);
    // The base creates the index and the accounts. It has to run before a test calls request(),
    // which routes to alice_; until then alice_ is 0.
    SinkOpsTest::SetUp();
    // Items of this test only, whatever other tests left in the keyring.
    ctx_.keychain_access_group = "sink-test-" + random_word();
    // Written without a closing slash, while replies and the stored configuration are expected to
    // carry one: "sinkops-0a1b" comes back as "sinkops-0a1b/".
    prefix_ = "sinkops-" + random_word();
  }

  // A complete request that works, with the given keys laid over it. A key already there is
  // replaced and a new one is added. A null value stays in the request as null, so a test that
  // wants a key to be missing has to erase it afterwards.
  json request(const json& changes = json::object()) const {
    json out{{"kind", "s3"},       {"label", "Bucket"},       {"endpoint", endpoint_},
             {"bucket", bucket_},  {"access_key_id", access_}, {"secret_access_key", secret_},
             {"allow_http", true}, {"prefix", prefix_},       {"account_ids", {alice_}}};
    for (const auto& [key, value] : changes.items()) out[key] = value;
    return out;
  }

  std::expected<json, FfiError> add(const json& body) {
    auto reply = sink_add(ctx_, body.dump());
    if (!reply) return std::unexpected(reply.error());
    return json::parse(*reply);
  }

  // Whether any file of the index holds the text.
  bool index_files_hold(const std::string& text) {
    // Searches raw bytes instead of rows, so text left in freed database pages or in side files
    // next to the index counts too. Only entries directly under the root are read, as this
    // iterator does not descend.
    for (const auto& entry : stdfs::directory_iterator(data_.root())) {
      std::ifstream in(entry.path(), std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (bytes.find(text) != std::string::npos) return true;
    }
    return false;
  }

  std::string endpoint_, access_, secret_, bucket_, bus_, locked_bus_, prefix_;
};

TEST_F(SinkS3Test, CredentialsLiveOnlyInTheKeychainUntilRemoval) {
  // The blanks around the key id must be gone by the time it is stored: the comparison with the
  // keychain item below expects the bare id.
  auto reply = add(request({{"access_key_id", "  " + access_ + " "}}));
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ((*reply)["kind"], "s3");
  EXPECT_EQ((*reply)["prefix"], prefix_ + "/");
  const std::string versioning = (*reply)["versioning"];
  // The state depends on how the peer's bucket is set up, so the test does not demand one. It only
  // checks that the warning fits: disabled and suspended share one, and unknown has its own.
  if (versioning == "disabled" || versioning == "suspended") {
    EXPECT_EQ((*reply)["warnings"], json::array({"versioning_off"}));
  } else if (versioning == "unknown") {
    EXPECT_EQ((*reply)["warnings"], json::array({"versioning_unknown"}));
  }
  EXPECT_EQ(reply->dump().find(secret_), std::string::npos);

  const auto stored = rows("SELECT id, config_json, keyring_ref FROM sinks");
  ASSERT_EQ(stored.size(), 1u);
  const auto config = json::parse(stored[0][1]);
  EXPECT_EQ(config["endpoint"], endpoint_);
  EXPECT_EQ(config["bucket"], bucket_);
  EXPECT_EQ(config["prefix"], prefix_ + "/");
  EXPECT_EQ(config["allow_http"], true);
  const std::string reference = stored[0][2];
  // "sink-" takes 5 of the 37 characters, which leaves 32 for the part that tells destinations
  // apart.
  EXPECT_TRUE(reference.starts_with("sink-") && reference.size() == 37) << reference;
  auto kept = secrets::os::get(ctx_.keychain_access_group, reference);
  ASSERT_TRUE(kept) << kept.error().message;
  // Compared as text: this json type sorts its keys and dumps without spaces, so the item has to
  // hold exactly these two fields in that form.
  EXPECT_EQ(kept->reveal(), json({{"access_key_id", access_}, {"secret_access_key", secret_}}).dump());
  EXPECT_FALSE(index_files_hold(secret_));

  // Tested again with the stored credentials.
  const auto sink_id = std::stoll(stored[0][0]);
  auto tested = sink_update(ctx_, json{{"sink_id", sink_id}, {"test", true}}.dump());
  ASSERT_TRUE(tested) << tested.error().message;
  EXPECT_EQ(json::parse(*tested)["prefix"], prefix_ + "/");

  ASSERT_TRUE(sink_remove(ctx_, sink_id));
  EXPECT_EQ(count("sinks"), 0u);
  EXPECT_EQ(keychain_items(*ctx_.keychain_access_group), 0);
  // A secret already gone does not stop a removal.
  auto again = add(request());
  ASSERT_TRUE(again) << again.error().message;
  const auto second = rows("SELECT id, keyring_ref FROM sinks");
  ASSERT_TRUE(secrets::os::remove(ctx_.keychain_access_group, second[0][1]));
  EXPECT_TRUE(sink_remove(ctx_, std::stoll(second[0][0])));
}

// Destinations that cannot work are refused within the interactive time-outs
// (3 attempts, 5 s to connect, 10 s without an answer), with their reasons,
// and leave no row and no keychain item.
TEST_F(SinkS3Test, UnusableBucketsAreRefusedQuicklyAndLeaveNothing) {
  SilentServer silent;
  struct Case {
    std::string name;
    json changes;
    std::uint32_t code;
    std::string reason;
  };
  // Each row spoils one field of a request that otherwise works, so the reason can only come from
  // that field. The four that the peer answers end in code 9, the one without any answer in code
  // 6.
  const std::vector<Case> cases{
      {"wrong secret", {{"secret_access_key", secret_ + "x"}}, 9, "bad_keys"},
      {"unknown key id", {{"access_key_id", "AKNOBODY"}}, 9, "bad_keys"},
      {"missing bucket", {{"bucket", "no-such-bucket-" + random_word()}}, 9, "no_such_bucket"},
      {"wrong region", {{"region", "eu-west-3"}}, 9, "wrong_region"},
      {"silent endpoint", {{"endpoint", silent.endpoint()}}, 6, "unreachable"},
  };
  for (const auto& c : cases) {
    const auto started = Clock::now();
    auto refused = add(request(c.changes));
    const auto took = Clock::now() - started;
    ASSERT_FALSE(refused) << c.name;
    EXPECT_EQ(refused.error().code, c.code) << c.name << ": " << refused.error().message;
    EXPECT_EQ(refused.error().reason, c.reason) << c.name << ": " << refused.error().message;
    // In the first case the secret sent is the real one plus "x", so this search also finds a
    // message that quotes the value as it was sent.
    EXPECT_EQ(refused.error().message.find(secret_), std::string::npos) << c.name;
    // Three attempts of 5 s to connect and 10 s without an answer add up to 45 s. The silent
    // endpoint connects at once, so it needs about 3 x 10 = 30 s plus any pauses between attempts.
    EXPECT_LT(took, std::chrono::seconds(45)) << c.name;
  }
  EXPECT_EQ(count("sinks"), 0u);
  EXPECT_EQ(keychain_items(*ctx_.keychain_access_group), 0);
}

TEST_F(SinkS3Test, RequestChecksComeBeforeAnyNetworkCall) {
  struct Case {
    json changes;
    FfiError error;
  };
  // A key id of blanks gets the same refusal as an empty secret. The preset row keeps its
  // endpoint, so it fails on the unknown name and not for want of a location.
  const std::vector<Case> cases{
      {{{"access_key_id", "   "}}, FfiError::invalid("access key id and secret are required")},
      {{{"secret_access_key", ""}}, FfiError::invalid("access key id and secret are required")},
      {{{"endpoint", nullptr}}, FfiError::invalid("pass preset or endpoint")},
      {{{"preset", "nimbus"}}, FfiError::invalid("invalid configuration: unknown preset")},
  };
  for (const auto& c : cases) {
    json body = request(c.changes);
    // Null in the table stands for a key left out. Erasing it gives a request with neither preset
    // nor endpoint, which is what the expected message is about.
    if (body["endpoint"].is_null()) body.erase("endpoint");
    auto refused = add(body);
    ASSERT_FALSE(refused) << body.dump();
    EXPECT_EQ(refused.error(), c.error) << body.dump();
  }
  EXPECT_EQ(keychain_items(*ctx_.keychain_access_group), 0);
}

TEST_F(SinkS3Test, TheSameBucketAndPrefixIsADuplicate) {
  ASSERT_TRUE(add(request()));
  // The same place spelled differently: a slash after the endpoint and slashes around the prefix.
  // Both spellings must be brought to one form before they are compared, or the second destination
  // would be accepted.
  auto refused = add(request({{"endpoint", endpoint_ + "/"}, {"prefix", "/" + prefix_ + "/"}}));
  ASSERT_FALSE(refused);
  // The message names destination 1 because every test has a fresh index and the first add took
  // the first id.
  EXPECT_EQ(refused.error(),
            FfiError(ErrorCode::InvalidArgument, "destination 1 already uses this location and prefix",
                     "destination_exists"));
  // One item means two things: the refused request left none of its own, and it did not take the
  // first destination's secret with it.
  EXPECT_EQ(keychain_items(*ctx_.keychain_access_group), 1);
}

TEST_F(SinkS3Test, ALockedKeychainLeavesNoDestination) {
  ::setenv("DBUS_SESSION_BUS_ADDRESS", locked_bus_.c_str(), 1);
  auto refused = add(request());
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_.c_str(), 1);
  // Checked only after the normal bus address is back, because a failed ASSERT leaves the test at
  // once and would otherwise leave the process pointed at the locked keychain.
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, 8u);
  EXPECT_EQ(count("sinks"), 0u);
}

// The keychain item is written before the row; when the index then refuses
// the save, the item goes again and a retry is accepted.
TEST_F(SinkS3Test, AnIndexFailureAfterTheKeychainWriteRemovesTheItem) {
  // The trigger sits on the routing table, not on sinks, and fires because request() routes to
  // alice_; with no accounts nothing would be inserted there. That sinks is empty afterwards shows
  // that the destination row was undone with its routing.
  exec("CREATE TRIGGER refuse BEFORE INSERT ON account_sinks BEGIN SELECT RAISE(ABORT, 'refused'); END");
  auto failed = add(request());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, 7u);
  EXPECT_EQ(count("sinks"), 0u);
  EXPECT_EQ(keychain_items(*ctx_.keychain_access_group), 0);
  exec("DROP TRIGGER refuse");
  auto retried = add(request());
  ASSERT_TRUE(retried) << retried.error().message;
  EXPECT_EQ(keychain_items(*ctx_.keychain_access_group), 1);
}

}  // namespace
}  // namespace tolm::ffi::ops

namespace tolm::ffi {
namespace {

using nlohmann::json;
using testing_support::Reply;
using testing_support::TempDir;

// Through the exported functions with logging on: the secret key reaches
// the keychain and nothing else — not the reply, the status, the log files
// or any file of the data directory.
TEST(SinkS3Exports, TheSecretKeyIsOnlyInTheKeychain) {
  TOLM_REQUIRE_PEER_ENV(endpoint, "TOLM_TEST_S3_ENDPOINT");
  TOLM_REQUIRE_PEER_ENV(access, "TOLM_TEST_S3_ACCESS_KEY");
  TOLM_REQUIRE_PEER_ENV(secret, "TOLM_TEST_S3_SECRET_KEY");
  TOLM_REQUIRE_PEER_ENV(bucket, "TOLM_TEST_S3_BUCKET");
  TOLM_REQUIRE_PEER_ENV(bus, "TOLM_TEST_DBUS_ADDRESS");
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
  TempDir tmp;
  const auto data = tmp.path / "data";
  const auto logs = tmp.path / "logs";
  const std::string group = "sink-exports-" + ops::random_word();
  // Trace level gives the search of the log files something to find; a quieter level could hide a
  // key that is written in a detailed message.
  const json config{{"keychain_access_group", group}, {"log_dir", logs.string()}, {"log_level", "trace"}};
  ASSERT_EQ(tolm_init(data.c_str(), config.dump().c_str()), 0);

  const json request{{"kind", "s3"},       {"label", "Bucket"},          {"endpoint", endpoint},
                     {"bucket", bucket},   {"access_key_id", access},     {"secret_access_key", secret},
                     {"allow_http", true}, {"prefix", "exports-" + group}, {"account_ids", json::array()}};
  Reply added;
  ASSERT_EQ(tolm_sink_add(request.dump().c_str(), &added.text), 0) << added.text;
  EXPECT_EQ(std::string(added.text).find(secret), std::string::npos);
  Reply wrong;
  json wrong_request = request;
  // The wrong key contains the real one, so a leak of either is found by the same search. The
  // prefix differs as well, since a duplicate would be refused with code 1 before the keys
  // mattered.
  wrong_request["secret_access_key"] = secret + "x";
  wrong_request["prefix"] = "other-" + group;
  EXPECT_EQ(tolm_sink_add(wrong_request.dump().c_str(), &wrong.text), 9);
  EXPECT_EQ(std::string(wrong.text).find(secret), std::string::npos);
  // Read after the failed add, so the status also carries that failure as its last error.
  EXPECT_EQ(testing_support::status_text().find(secret), std::string::npos);
  EXPECT_EQ(ops::keychain_items(group), 1);

  std::size_t files = 0;
  for (const auto& root : {data, logs}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      if (!entry.is_regular_file()) continue;
      ++files;
      std::ifstream in(entry.path(), std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_EQ(bytes.find(secret), std::string::npos) << entry.path();
    }
  }
  // Guards the loop above, which would pass without checking anything if the folders were empty.
  EXPECT_GT(files, 2u);

  EXPECT_EQ(tolm_sink_remove(added.json()["sink_id"].get<std::int64_t>()), 0);
  EXPECT_EQ(ops::keychain_items(group), 0);
}

}  // namespace
}  // namespace tolm::ffi
