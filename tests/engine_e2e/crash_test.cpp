// A backup killed with SIGKILL in the middle, then a new backup in a new
// engine on the same data directory: nothing lost, nothing stored twice, and
// the deep verification finds the archive and the index in agreement.
//
// The killed engine runs in a child process (forked before this process
// starts an engine of its own); the parent watches the index through the
// reader and kills the child once some batches are committed but not all.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "engine_fixture.h"

namespace tolm::e2e {
namespace {

constexpr int kMessages = 1500;

class BackupKilled : public EngineFixture {
 protected:
  static std::string message(int n) {
    // About 8 KB each, so the backup takes several batches.
    std::string body;
    for (int line = 0; line < 100; ++line) {
      body += "Line " + std::to_string(line) + " of message " + std::to_string(n) +
              ": the quick brown fox jumps over the lazy dog\r\n";
    }
    return text_message("Sender <sender@example.org>", "me@example.org", "Crash test message " + std::to_string(n),
                        "Mon, 01 Apr 2024 10:00:00 +0000", "crash" + std::to_string(n) + "@example.org", body);
  }

  int64_t message_count(int64_t account) const {
    const Json rows =
        query_index(data_dir_, "SELECT count(*) FROM messages WHERE account_id = ?", Json::array({account}));
    return rows.empty() ? -1 : rows.at(0).at(0).get<int64_t>();
  }
};

// The child: start an engine, add the account, start the backup and follow
// it; report the account id (or the add's code, negated) on the pipe.
[[noreturn]] void run_child(const fs::path& data_dir, const fs::path& log_dir, const Json& account, int report_fd) {
  const Json config = {{"log_dir", log_dir.string()}, {"log_process", "killed"}};
  int64_t answer = -100;
  if (tolm_init(data_dir.c_str(), config.dump().c_str()) == 0) {
    const Reply added = call(&tolm_account_add, account);
    answer = added.code == 0 ? added.body.at("account_id").get<int64_t>() : -added.code;
    if (added.code == 0 && tolm_run_now(answer) != 0) answer = -101;
  }
  (void)!::write(report_fd, &answer, sizeof answer);
  ::close(report_fd);
  if (answer > 0) {
    for (int wait = 0; wait < 6000; ++wait) {  // at most 10 minutes; the parent kills it long before
      char* out = nullptr;
      tolm_status(&out);
      const Json now = parse_owned(out);
      if (!now.at("busy").get<bool>()) break;
      ::usleep(100000);
    }
  }
  ::_exit(0);
}

TEST_F(BackupKilled, ANewBackupAfterSigkillLosesNothingAndStoresNothingTwice) {
  require_peers();
  if (!peers_ready_) return;
  const std::string user = "crash" + std::to_string(::getpid());
  const std::string password = server_.add_user(user);
  std::vector<std::string> messages;
  for (int n = 1; n <= kMessages; ++n) messages.push_back(message(n));
  server_.fill_maildir(user, "INBOX", messages);
  const Json account = {{"provider", "imap"},  {"username", user},      {"password", password},
                        {"host", server_.peer.host}, {"port", server_.peer.port}, {"sink_ids", Json::array()}};

  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(report[0]);
    run_child(data_dir_, log_dir_, account, report[1]);
  }
  ::close(report[1]);
  int64_t account_id = 0;
  const ssize_t got = ::read(report[0], &account_id, sizeof account_id);
  ::close(report[0]);
  ASSERT_EQ(got, static_cast<ssize_t>(sizeof account_id));
  if (account_id == -10) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    GTEST_SKIP() << "account add: not available in this build yet";
  }
  ASSERT_GT(account_id, 0) << "the child could not start its backup: " << account_id;

  // Kill it once part of the mail is committed.
  int64_t before_kill = 0;
  const auto deadline = std::chrono::steady_clock::now() + 300s;
  while (std::chrono::steady_clock::now() < deadline) {
    before_kill = message_count(account_id);
    if (before_kill > 0) break;
    ::usleep(20000);
  }
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  int child_status = 0;
  ASSERT_EQ(::waitpid(child, &child_status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(child_status)) << "the child ended before it was killed";
  const int64_t after_kill = message_count(account_id);
  ASSERT_GT(after_kill, 0);
  ASSERT_LT(after_kill, kMessages) << "the backup finished before the kill; nothing was interrupted";

  // A new engine (this process) on the same data directory backs up again.
  init_engine();
  ASSERT_EQ(tolm_run_now(account_id), 0) << status().dump();
  const FollowedJob job = follow_job(newest_job_id());
  ASSERT_EQ(job.record.at("state"), "done") << job.record.dump();
  const Json& result = job.record.at("result").at("accounts").at(0);
  EXPECT_EQ(result.at("status"), "ok") << result.dump();
  // Records the killed run had appended but not committed are taken back
  // by the store's recovery, not fetched again: at most the rest is new.
  EXPECT_GT(result.at("new_messages").get<int64_t>(), 0) << result.dump();
  EXPECT_LE(result.at("new_messages").get<int64_t>(), kMessages - after_kill) << result.dump();

  // Nothing lost, nothing twice: in the index, and in the archive bytes.
  EXPECT_EQ(message_count(account_id), kMessages);
  const Json distinct = query_index(data_dir_, "SELECT count(DISTINCT message_id) FROM messages WHERE account_id = ?",
                                    Json::array({account_id}));
  EXPECT_EQ(distinct.at(0).at(0), kMessages);
  std::string archive;
  for (const auto& entry : fs::recursive_directory_iterator(data_dir_ / "store" / "accounts")) {
    if (entry.is_regular_file() && entry.path().extension() == ".mbox") archive += read_file(entry.path());
  }
  std::multiset<std::string> stored;
  for (std::size_t at = archive.find("\nMessage-ID: <crash"); at != std::string::npos;
       at = archive.find("\nMessage-ID: <crash", at + 1)) {
    stored.insert(archive.substr(at, archive.find('>', at) - at));
  }
  EXPECT_EQ(stored.size(), static_cast<std::size_t>(kMessages)) << "messages stored more than once in the archive";
  EXPECT_EQ(std::set<std::string>(stored.begin(), stored.end()).size(), static_cast<std::size_t>(kMessages));
  // The killed run was closed, not left running.
  EXPECT_TRUE(query_index(data_dir_, "SELECT id FROM runs WHERE account_id = ? AND finished_at IS NULL",
                          Json::array({account_id}))
                  .empty());

  const Reply verify = call(&tolm_verify, Json{{"account_id", account_id}, {"deep", true}});
  if (not_in_this_build(verify)) GTEST_SKIP() << "verification of a server account: not available in this build yet";
  ASSERT_EQ(verify.code, 0) << describe(verify);
  const FollowedJob verified = follow_job(verify.body.at("job_id").get<int64_t>());
  ASSERT_EQ(verified.record.at("state"), "done") << verified.record.dump();
  EXPECT_TRUE(verified.record.at("result").at("consistent").get<bool>()) << verified.record.dump();
  EXPECT_EQ(verified.record.at("result").at("discrepancies"), 0);
}

}  // namespace
}  // namespace tolm::e2e
