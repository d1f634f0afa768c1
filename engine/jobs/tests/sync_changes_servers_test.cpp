// Flag changes and deletions across whole backup runs against each real
// IMAP server of the test peers: the HIGHESTMODSEQ a run stores is the point
// the next run asks for changes from, so whatever happened on the server
// between two runs — while new mail also arrived, which raises the server's
// HIGHESTMODSEQ — must reach the index. Dovecot with QRESYNC, Dovecot without
// CONDSTORE/QRESYNC, and Courier (which has neither). Each test signs in as a
// user of its own; another IMAP client makes the changes.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imap_admin.h"
#include "imap_peer_config.h"
#include "imap_peers.h"
#include "jobs/sync/sync_engine.h"
#include "sources/imap/imap_source.h"
#include "sync_fixture.h"

namespace tolm::sync::test {
namespace {

using namespace std::chrono_literals;
using ::tolm::test::ImapServer;

class ChangesBetweenRuns : public testing::TestWithParam<ImapServer> {
 protected:
  void SetUp() override {
    TOLM_REQUIRE_IMAP_PEER(peer, GetParam());
    peer_ = peer;
    user_ = ::tolm::test::unique_name("changes");
    password_ = "pw-" + user_;
    // A user of this test alone.
    ASSERT_TRUE(::tolm::test::add_imap_user(peer_, user_, password_));
    admin_.emplace(peer_, user_, password_);
    account_ = data_.add_account(user_);
  }

  imap::ImapSource connect() {
    auto source = imap::ImapSource::connect_with(::tolm::test::peer_config(peer_, user_, password_), {}, nullptr);
    if (!source) {
      ADD_FAILURE() << source.error().message();
      std::abort();
    }
    return std::move(*source);
  }

  void append_to_inbox(int first, int last) {
    auto source = connect();
    const imap::RemoteFolder inbox{"INBOX", "INBOX", peer_.delimiter, imap::SpecialUse::None, true};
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

  ::tolm::test::ImapPeer peer_;
  std::string user_, password_;
  std::optional<::tolm::test::ImapAdmin> admin_;
  DataDir data_;
  std::int64_t account_ = 0;
};

bool has(const std::vector<std::string>& flags, std::string_view flag) {
  return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

TEST_P(ChangesBetweenRuns, FlagChangesAndDeletionsAreNeverSkippedWhileNewMailArrives) {
  append_to_inbox(1, 8);
  RunOutcome first = backup();
  ASSERT_EQ(first.status, index::RunStatus::Ok);
  ASSERT_EQ(inbox_flags().size(), 8u);
  // The servers report \Recent for mail that arrived since a session last
  // looked: it is that session's state, never kept as a flag of a message.
  for (const auto& [uid, flags] : inbox_flags()) EXPECT_FALSE(has(flags, "\\Recent")) << uid;
  const std::vector<std::string> files = data_.store->mbox_files().value();
  ASSERT_FALSE(files.empty());
  for (const auto& file : files) {
    std::ifstream in(data_.store->root() / file, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(bytes.empty()) << file;
    EXPECT_EQ(bytes.find("\\Recent"), std::string::npos) << file;
  }

  // Between the runs: a flag set, a flag taken away, two deletions, and new
  // mail (which moves the server's HIGHESTMODSEQ past all of them).
  ASSERT_TRUE(admin_->add_flag("INBOX", "2", "\\Flagged"));
  ASSERT_TRUE(admin_->add_flag("INBOX", "4", "\\Seen"));
  ASSERT_TRUE(admin_->expunge("INBOX", "5:6"));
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
  ASSERT_TRUE(admin_->remove_flag("INBOX", "2", "\\Flagged"));
  ASSERT_TRUE(admin_->expunge("INBOX", "9"));
  RunOutcome third = backup();
  EXPECT_EQ(third.counters.gone, 1u);
  flags = inbox_flags();
  EXPECT_FALSE(has(flags[2], "\\Flagged"));
  EXPECT_FALSE(flags.contains(9));
  // The archive keeps every message.
  EXPECT_EQ(data_.idx->message_count(account_).value(), 10u);
}

// A run over a folder the server reports unchanged asks it nothing more
// (on QRESYNC, not even for its changes): a flag change alone, or a
// deletion alone, with no new mail beside it, must still move what the
// server reports and reach the index in the next run.
TEST_P(ChangesBetweenRuns, AFlagChangeOrADeletionAloneIsSeenByTheNextRun) {
  append_to_inbox(1, 4);
  ASSERT_EQ(backup().status, index::RunStatus::Ok);
  RunOutcome quiet = backup();
  EXPECT_EQ(quiet.counters.fetched, 0u);
  EXPECT_EQ(quiet.counters.gone, 0u);

  ASSERT_TRUE(admin_->add_flag("INBOX", "3", "\\Flagged"));
  RunOutcome flagged = backup();
  EXPECT_EQ(flagged.counters.fetched, 0u);
  EXPECT_TRUE(has(inbox_flags()[3], "\\Flagged"));

  ASSERT_TRUE(admin_->expunge("INBOX", "2"));
  RunOutcome expunged = backup();
  EXPECT_EQ(expunged.counters.gone, 1u);
  EXPECT_FALSE(inbox_flags().contains(2));

  ASSERT_TRUE(admin_->remove_flag("INBOX", "3", "\\Flagged"));
  ASSERT_TRUE(admin_->expunge("INBOX", "4"));
  RunOutcome both = backup();
  EXPECT_EQ(both.counters.gone, 1u);
  const auto flags = inbox_flags();
  EXPECT_EQ(flags.size(), 2u);
  EXPECT_FALSE(has(flags.at(3), "\\Flagged"));
}

INSTANTIATE_TEST_SUITE_P(Servers, ChangesBetweenRuns, ::testing::ValuesIn(::tolm::test::imap_servers_and_plain_caps()),
                         [](const auto& info) { return std::string(::tolm::test::imap_server_name(info.param)); });

}  // namespace
}  // namespace tolm::sync::test
