// Cancelling a backup of three accounts through the exports while the first
// account is still being read: the job ends within two seconds, and the two
// accounts it had not started get no run and no pending-download count.
#include <unistd.h>

#include "engine_fixture.h"

namespace tolm::e2e {
namespace {

// The cancel has to arrive while the first account is still being read, so the mailbox must be
// large enough that the job cannot finish first.
constexpr int kMessages = 3000;

// The body is 100 lines of 41 to 45 bytes, a little over 4 KB, so 3000 messages come to roughly 13
// MB. The number also goes into the Message-ID, which keeps the messages distinct.
std::string numbered_message(int n) {
  std::string body;
  for (int line = 0; line < 100; ++line) {
    body += "Line " + std::to_string(line) + " of message " + std::to_string(n) + ": held up on purpose\r\n";
  }
  return text_message("Sender <sender@example.org>", "me@example.org", "Cancel message " + std::to_string(n),
                      "Mon, 01 Apr 2024 10:00:00 +0000", "cancel" + std::to_string(n) + "@example.org", body);
}

// A count(*) query yields one row even when nothing matches, so -1 means the index reader itself
// failed, which query_index has already recorded as a test failure.
int64_t count_of(const fs::path& data_dir, const std::string& sql, int64_t argument) {
  const Json rows = query_index(data_dir, sql, Json::array({argument}));
  return rows.empty() ? -1 : rows.at(0).at(0).get<int64_t>();
}

class BackupCancelled : public EngineFixture {};

TEST_F(BackupCancelled, DuringTheFirstAccountEndsWithinTwoSecondsAndStartsNoOther) {
  require_peers();
  if (!peers_ready_) return;
  ASSERT_NO_FATAL_FAILURE(init_engine());

  // The first account holds the job: thousands of messages to read.
  std::vector<int64_t> accounts;
  // The large mailbox belongs to the account added first; the checks at the end rely on the job
  // taking accounts[0] before the other two.
  for (const char* suffix : {"a", "b", "c"}) {
    const std::string user = "cancel" + std::to_string(::getpid()) + suffix;
    const std::string password = server_.add_user(user);
    if (accounts.empty()) {
      std::vector<std::string> messages;
      for (int n = 1; n <= kMessages; ++n) messages.push_back(numbered_message(n));
      server_.fill_maildir(user, "INBOX", messages);
    } else {
      server_.save(user, "INBOX", numbered_message(0));
    }
    const Json account = {{"provider", "imap"},  {"username", user},      {"password", password},
                          {"host", server_.peer.host}, {"port", server_.peer.port}, {"sink_ids", Json::array()}};
    const Reply added = call(&tolm_account_add, account);
    ASSERT_EQ(added.code, 0) << describe(added);
    accounts.push_back(added.body.at("account_id").get<int64_t>());
  }

  ASSERT_EQ(tolm_run_now(0), 0) << status().dump();
  const int64_t job_id = newest_job_id();
  const auto reading_limit = std::chrono::steady_clock::now() + 120s;
  // A row in the index proves that reading is under way, so the cancel interrupts real work and
  // not a job that is still connecting.
  while (count_of(data_dir_, "SELECT count(*) FROM messages WHERE account_id = ?", accounts[0]) <= 0 &&
         std::chrono::steady_clock::now() < reading_limit) {
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_EQ(job_of(status(), job_id).at("state"), "running") << "the first account was read before the cancel";

  // The clock starts before the cancel call, so the time includes the call and the 50 ms polling
  // of follow_job. The 30 s limit lets a slow cancel be measured against the 2 s bound.
  const auto asked = std::chrono::steady_clock::now();
  ASSERT_EQ(tolm_cancel(0), 0) << status().dump();
  const FollowedJob ended = follow_job(job_id, 30s);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
  EXPECT_EQ(ended.record.at("state"), "cancelled") << ended.record.dump();
  EXPECT_LE(took.count(), 2000);

  // Comparing the whole table proves two things at once: the first run was closed as stopped, and
  // no other run exists.
  EXPECT_EQ(query_index(data_dir_, "SELECT account_id, status FROM runs ORDER BY id"),
            Json::array({Json::array({accounts[0], "stopped"})}));
  // SQL appends the bound id to the key, so account 2 is looked up as pending_download:2.
  for (const int64_t other : {accounts[1], accounts[2]}) {
    EXPECT_EQ(count_of(data_dir_, "SELECT count(*) FROM schema_meta WHERE key = 'pending_download:' || ?", other), 0)
        << "account " << other;
  }
}

}  // namespace
}  // namespace tolm::e2e
