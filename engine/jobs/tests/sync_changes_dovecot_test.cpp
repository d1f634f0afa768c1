// Flag changes and deletions across whole backup runs against the real
// Dovecot: the HIGHESTMODSEQ a run stores is the point the next run asks
// for changes from, so whatever happened on the server between two runs —
// while new mail also arrived, which raises the server's HIGHESTMODSEQ —
// must reach the index. Both the QRESYNC server and the one without
// CONDSTORE/QRESYNC. Each test signs in as a user of its own.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dovecot_user.h"
#include "jobs/sync/sync_engine.h"
#include "peer_env.h"
#include "sources/imap/imap_source.h"
#include "sync_fixture.h"

namespace tolm::sync::test {
namespace {

using namespace std::chrono_literals;

struct Server {
  const char* port_variable;
  const char* conf_variable;
};

class DovecotChangesBetweenRuns : public testing::TestWithParam<Server> {
 protected:
  void SetUp() override {
    TOLM_REQUIRE_PEER_ENV(host, "TOLM_TEST_IMAP_HOST");
    TOLM_REQUIRE_PEER_ENV(ca, "TOLM_TEST_IMAP_CA");
    auto port = ::tolm::test::peer_env(GetParam().port_variable);
    auto conf = ::tolm::test::peer_env(GetParam().conf_variable);
    if (!port || !conf) {
      if (::tolm::test::peers_required()) FAIL() << "Dovecot peer variables are not set";
      GTEST_SKIP() << "Dovecot peer variables are not set (run scripts/test)";
    }
    host_ = host;
    port_ = static_cast<std::uint16_t>(std::stoi(*port));
    conf_ = *conf;
    ::setenv("SSL_CERT_FILE", ca.c_str(), 1);
    static int counter = 0;
    user_ = "changes" + std::to_string(::getpid()) + "x" + std::to_string(++counter);
    password_ = "pw-" + user_;
    // A user of this test alone, in the instance's password file.
    const auto dir = std::filesystem::path(conf_).parent_path();
    ASSERT_TRUE(::tolm::test::add_dovecot_user(conf_, user_, password_, dir / "mail"));
    account_ = data_.add_account(user_);
  }

  imap::ImapSource connect() {
    imap::ImapConfig c;
    c.host = host_;
    c.username = user_;
    c.password = SecretString(password_);
    c.port = port_;
    auto source = imap::ImapSource::connect_with(c, {}, nullptr);
    if (!source) {
      ADD_FAILURE() << source.error().message();
      std::abort();
    }
    return std::move(*source);
  }

  void doveadm(const std::vector<std::string>& args) { ASSERT_TRUE(::tolm::test::doveadm(conf_, args)); }

  void append_to_inbox(int first, int last) {
    auto source = connect();
    const imap::RemoteFolder inbox{"INBOX", "INBOX", "/", imap::SpecialUse::None, true};
    std::vector<std::string> raws;
    for (int n = first; n <= last; ++n) raws.push_back(sample_message(n, 500));
    std::vector<imap::AppendMessage> messages;
    const std::vector<std::string> flags;
    for (const auto& raw : raws) messages.push_back({raw, flags, std::chrono::sys_days{std::chrono::year{2024} / 5 / 1}});
    for (const auto& answer : source.append_many(inbox, messages)) ASSERT_TRUE(answer.has_value());
    (void)source.logout();
  }

  RunOutcome backup() {
    SyncEngine engine(*data_.idx, *data_.store);
    engine.options().sleeper = retry::Sleeper([](std::chrono::nanoseconds, std::stop_token) { return true; });
    auto source = connect();
    auto outcome = engine.run_account(account_, source);
    (void)source.logout();
    EXPECT_TRUE(outcome) << (outcome ? "" : outcome.error().message());
    return outcome ? *outcome : RunOutcome{};
  }

  // UID → flags of the live locations of INBOX.
  std::map<std::uint32_t, std::vector<std::string>> inbox_flags() {
    std::map<std::uint32_t, std::vector<std::string>> out;
    const auto folder = data_.idx->folder(data_.folder_id(account_, "INBOX")).value();
    auto live = data_.idx->live_locations(folder.id, *folder.uidvalidity);
    if (!live) return out;
    for (const auto& [uid, message] : *live) {
      auto locations = data_.idx->locations(message);
      if (!locations) continue;
      for (const auto& location : *locations) {
        if (location.folder_id == folder.id && location.uid == uid && !location.gone_at) out[uid] = location.flags;
      }
    }
    return out;
  }

  std::string host_, conf_, user_, password_;
  std::uint16_t port_ = 0;
  DataDir data_;
  std::int64_t account_ = 0;
};

bool has(const std::vector<std::string>& flags, std::string_view flag) {
  return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

TEST_P(DovecotChangesBetweenRuns, FlagChangesAndDeletionsAreNeverSkippedWhileNewMailArrives) {
  append_to_inbox(1, 8);
  RunOutcome first = backup();
  ASSERT_EQ(first.status, index::RunStatus::Ok);
  ASSERT_EQ(inbox_flags().size(), 8u);

  // Between the runs: a flag set, a flag taken away, two deletions, and new
  // mail (which moves the server's HIGHESTMODSEQ past all of them).
  doveadm({"flags", "add", "-u", user_, "\\Flagged", "mailbox", "INBOX", "uid", "2"});
  doveadm({"flags", "add", "-u", user_, "\\Seen", "mailbox", "INBOX", "uid", "4"});
  doveadm({"expunge", "-u", user_, "mailbox", "INBOX", "uid", "5:6"});
  append_to_inbox(9, 10);

  RunOutcome second = backup();
  EXPECT_EQ(second.status, index::RunStatus::Ok);
  EXPECT_EQ(second.counters.new_messages, 2u);
  EXPECT_EQ(second.counters.gone, 2u);
  EXPECT_EQ(second.counters.deleted, 2u);
  auto flags = inbox_flags();
  EXPECT_EQ(flags.size(), 8u);
  EXPECT_FALSE(flags.contains(5));
  EXPECT_FALSE(flags.contains(6));
  EXPECT_TRUE(has(flags[2], "\\Flagged"));
  EXPECT_TRUE(has(flags[4], "\\Seen"));
  EXPECT_TRUE(flags.contains(10));

  // A change made after the second run is seen by the third.
  doveadm({"flags", "remove", "-u", user_, "\\Flagged", "mailbox", "INBOX", "uid", "2"});
  doveadm({"expunge", "-u", user_, "mailbox", "INBOX", "uid", "9"});
  RunOutcome third = backup();
  EXPECT_EQ(third.counters.gone, 1u);
  flags = inbox_flags();
  EXPECT_FALSE(has(flags[2], "\\Flagged"));
  EXPECT_FALSE(flags.contains(9));
  // The archive keeps every message.
  EXPECT_EQ(data_.idx->message_count(account_).value(), 10u);
}

INSTANTIATE_TEST_SUITE_P(Servers, DovecotChangesBetweenRuns,
                         ::testing::Values(Server{"TOLM_TEST_IMAP_PORT", "TOLM_TEST_IMAP_CONF"},
                                           Server{"TOLM_TEST_IMAP_PLAIN_CAPS_PORT", "TOLM_TEST_IMAP_PLAIN_CAPS_CONF"}),
                         [](const auto& info) { return info.index == 0 ? "Qresync" : "Listing"; });

}  // namespace
}  // namespace tolm::sync::test
