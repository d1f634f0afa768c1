// A backup whose data disk fills up half-way (a small tmpfs holds the data
// directory): the job ends as a storage failure that says the disk is full,
// and once the disk has room again the next backup closes the run the full
// disk left open, takes back the half-written records and fetches the rest,
// nothing lost and nothing twice. A disk with no room left at all when a
// backup is asked for: the refusal says the disk is full, and the history
// keeps the refused backup as one that failed on it, and once there is
// room the account's runs tell of the refused stretch in one failed run.
#include <unistd.h>

#include <set>

#include "engine_fixture.h"
#include "tmpfs_mount.h"

namespace tolm::e2e {
namespace {

constexpr int kMessages = 60;

std::string large_message(int n) {
  // About 100 KB each: 6 MB in all, far more than the small disk holds.
  std::string body;
  for (int line = 0; line < 1300; ++line)
    body += "Line " + std::to_string(line) + " of message " + std::to_string(n) + ": padding that fills the disk\r\n";
  return text_message("Sender <sender@example.org>", "me@example.org", "Disk test " + std::to_string(n),
                      "Mon, 01 Apr 2024 10:00:00 +0000", "full" + std::to_string(n) + "@example.org", body);
}

class DiskFull : public EngineFixture {
 protected:
  std::int64_t count(const std::string& sql, std::int64_t account) const {
    const Json rows = query_index(data_dir_, sql, Json::array({account}));
    return rows.empty() ? -1 : rows.at(0).at(0).get<std::int64_t>();
  }

  // A server user `user` with `messages` in its inbox, the engine started,
  // and the user's account added; 0 when the account was not added.
  std::int64_t account_with(const std::string& user, const std::vector<std::string>& messages) {
    const std::string password = server_.add_user(user);
    server_.fill_maildir(user, "INBOX", messages);
    init_engine();
    const Reply added = call(&tolm_account_add, Json{{"provider", "imap"},
                                                     {"username", user},
                                                     {"password", password},
                                                     {"host", server_.peer.host},
                                                     {"port", server_.peer.port},
                                                     {"sink_ids", Json::array()}});
    EXPECT_EQ(added.code, 0) << describe(added);
    return added.code == 0 ? added.body.at("account_id").get<std::int64_t>() : 0;
  }
};

TEST_F(DiskFull, TheJobSaysTheDiskIsFullAndTheNextBackupAfterRoomIsBackLosesNothing) {
  require_peers();
  if (!peers_ready_) return;
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small disk needs root";
  // 2 MiB: the index and part of the mail fit, the rest does not.
  auto disk = test::TmpfsMount::mount(data_dir_, 2u << 20);
  ASSERT_TRUE(disk) << disk.error();

  std::vector<std::string> messages;
  for (int n = 1; n <= kMessages; ++n) messages.push_back(large_message(n));
  const std::int64_t account = account_with("full" + std::to_string(::getpid()), messages);
  ASSERT_GT(account, 0);

  ASSERT_EQ(tolm_run_now(account), 0) << status().dump();
  const FollowedJob failed = follow_job(newest_job_id());
  ASSERT_EQ(failed.record.at("state"), "failed") << failed.record.dump();
  EXPECT_TRUE(failed.record.at("result").is_null());
  const Json& error = failed.record.at("error");
  EXPECT_EQ(error.at("code"), 7) << error.dump();
  EXPECT_EQ(error.value("reason", ""), "disk_full") << error.dump();
  EXPECT_EQ(error.at("message").get<std::string>().rfind("local storage failure: ", 0), 0u) << error.dump();
  const std::int64_t kept = count("SELECT count(*) FROM messages WHERE account_id = ?", account);
  ASSERT_LT(kept, kMessages) << "the whole mailbox fit: the disk never filled";

  // Room again: the next backup closes the run that the full disk left and
  // goes on from what the index holds.
  ASSERT_TRUE(disk->resize(64u << 20));
  ASSERT_EQ(tolm_run_now(account), 0) << status().dump();
  const FollowedJob resumed = follow_job(newest_job_id());
  ASSERT_EQ(resumed.record.at("state"), "done") << resumed.record.dump();
  EXPECT_EQ(resumed.record.at("result").at("accounts").at(0).at("status"), "ok") << resumed.record.dump();
  EXPECT_EQ(count("SELECT count(*) FROM messages WHERE account_id = ?", account), kMessages);
  EXPECT_EQ(count("SELECT count(DISTINCT message_id) FROM messages WHERE account_id = ?", account), kMessages);
  EXPECT_EQ(count("SELECT count(*) FROM runs WHERE account_id = ? AND status = 'running'", account), 0)
      << "a run is still shown as running";
  EXPECT_EQ(count("SELECT count(*) FROM runs WHERE account_id = ? AND status = 'ok'", account), 1);

  std::string archive;
  for (const auto& entry : fs::recursive_directory_iterator(data_dir_ / "store" / "accounts"))
    if (entry.is_regular_file() && entry.path().extension() == ".mbox") archive += read_file(entry.path());
  std::multiset<std::string> stored;
  for (std::size_t at = archive.find("\nMessage-ID: <full"); at != std::string::npos;
       at = archive.find("\nMessage-ID: <full", at + 1))
    stored.insert(archive.substr(at, archive.find('>', at) - at));
  EXPECT_EQ(stored.size(), static_cast<std::size_t>(kMessages)) << "a message is missing or stored twice";
}

TEST_F(DiskFull, ABackupAskedForOnADiskWithNoRoomLeftSaysTheDiskIsFullAndIsKeptAsFailed) {
  require_peers();
  if (!peers_ready_) return;
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small disk needs root";
  auto disk = test::TmpfsMount::mount(data_dir_, 16u << 20);
  ASSERT_TRUE(disk) << disk.error();

  const std::string user = "nospace" + std::to_string(::getpid());
  std::vector<std::string> messages;
  for (int n = 1; n <= 3; ++n) messages.push_back(large_message(n));
  const std::int64_t account = account_with(user, messages);
  ASSERT_GT(account, 0);
  ASSERT_EQ(tolm_run_now(account), 0) << status().dump();
  ASSERT_EQ(follow_job(newest_job_id()).record.at("state"), "done");
  const std::int64_t runs_before = count("SELECT count(*) FROM runs WHERE account_id = ?", account);

  // New mail on the server (the mailbox written again with 9 more); not a
  // byte left on the data disk.
  for (int n = 4; n <= 12; ++n) messages.push_back(large_message(n));
  server_.fill_maildir(user, "INBOX", messages);
  ASSERT_TRUE(disk->fill());

  const std::int64_t before = newest_job_id();
  const int32_t code = tolm_run_now(account);
  const Json now = status();
  if (code != 0) {
    // Refused at once: the refusal and the history both say why.
    EXPECT_EQ(code, 7) << now.dump();
    ASSERT_TRUE(now.at("last_error").is_object()) << now.dump();
    EXPECT_EQ(now.at("last_error").value("reason", ""), "disk_full") << now.dump();
  }
  const std::int64_t attempt = newest_job_id();
  ASSERT_GT(attempt, before) << "the backup asked for left no trace in the history: " << now.dump();
  const FollowedJob failed = follow_job(attempt);
  EXPECT_EQ(failed.record.at("kind"), "backup") << failed.record.dump();
  EXPECT_EQ(failed.record.at("account_id"), account) << failed.record.dump();
  EXPECT_EQ(failed.record.at("state"), "failed") << failed.record.dump();
  ASSERT_TRUE(failed.record.at("error").is_object()) << failed.record.dump();
  EXPECT_EQ(failed.record.at("error").at("code"), 7) << failed.record.dump();
  EXPECT_EQ(failed.record.at("error").value("reason", ""), "disk_full") << failed.record.dump();

  // Asked for again while the disk stays full (the schedule, a minute on).
  for (int again = 0; again < 2; ++again) {
    tolm_run_now(account);
    const FollowedJob refused = follow_job(newest_job_id());
    EXPECT_EQ(refused.record.at("error").value("reason", ""), "disk_full") << refused.record.dump();
  }

  // Room again: the next backup fetches the new mail.
  fs::remove(data_dir_ / "filler");
  ASSERT_EQ(tolm_run_now(account), 0) << status().dump();
  const FollowedJob resumed = follow_job(newest_job_id());
  ASSERT_EQ(resumed.record.at("state"), "done") << resumed.record.dump();
  EXPECT_EQ(count("SELECT count(*) FROM messages WHERE account_id = ?", account), 12);

  // The history tells of the refused stretch in one failed run that says
  // the disk was full, before the backup that went through.
  const Json runs = query_index(data_dir_, "SELECT id, status FROM runs WHERE account_id = ? ORDER BY id",
                                Json::array({account}));
  ASSERT_EQ(runs.size(), static_cast<std::size_t>(runs_before + 2)) << runs.dump();
  const Json stretch = runs.at(runs.size() - 2);
  EXPECT_EQ(stretch.at(1), "failed") << runs.dump();
  EXPECT_EQ(runs.back().at(1), "ok") << runs.dump();
  const Json reason = query_index(data_dir_, "SELECT kind FROM errors WHERE run_id = ? AND folder_id IS NULL",
                                  Json::array({stretch.at(0)}));
  ASSERT_EQ(reason.size(), 1u) << "the failed run does not say why";
  EXPECT_EQ(reason.at(0).at(0), "disk_full");
}

}  // namespace
}  // namespace tolm::e2e
