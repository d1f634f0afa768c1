// Crash safety of the write order (append, store sync, index commit): a
// child process is killed with SIGKILL at each step of a batch, and the
// next recovery must leave store and index agreeing, with nothing lost that
// was complete and nothing torn left behind.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "recovery_test_support.h"

namespace {

using namespace tolm;
using namespace tolm::recovery::testing_support;

enum class KillPoint { MidAppend, AfterAppend, AfterSync, MidCommit, AfterCommit };

struct CrashCase {
  const char* name;
  KillPoint point;
  std::uint64_t adopted;  // records of the killed batch that recovery must adopt
  bool torn;              // a partial record left for recovery to cut
};

[[noreturn]] void die() {
  ::kill(::getpid(), SIGKILL);
  ::_exit(99);  // not reached
}

extern "C" void die_on_signal(int) { die(); }

// The writes of the killed batch: the first message is small, the second
// large enough to need many buffered writes, the third small again.
std::vector<std::string> killed_batch() {
  return {sample_message(10), sample_message(11, 40000), sample_message(12)};
}

// Runs in the child: one batch in the engine's write order, killed at
// `point`. Exit codes other than death by SIGKILL mean a setup failure.
[[noreturn]] void run_child(const DataDir& parent, std::int64_t folder_id, KillPoint point) {
  auto store = store::LocalStore::open(parent.root());
  auto index = index::Index::open(parent.index_file());
  if (!store || !index) ::_exit(2);
  const auto raws = killed_batch();

  if (point == KillPoint::MidAppend) {
    // Let the file grow by the first record and a part of the second, then
    // kill the process from inside the write that crosses the limit, before
    // the store can roll anything back.
    auto length = store->mbox_len("accounts/alice/folders/inbox/2024/2024-03.mbox");
    if (!length || !*length) ::_exit(3);
    struct sigaction action {};
    action.sa_handler = die_on_signal;
    ::sigaction(SIGXFSZ, &action, nullptr);
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = **length + raws[0].size() + 400 + raws[1].size() / 2;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(4);
  }

  std::vector<store::AppendedRecord> records;
  for (std::size_t i = 0; i < raws.size(); ++i) {
    store::NewMessage message = new_message(raws[i], date(2024, 3, 5), 10 + static_cast<std::uint32_t>(i));
    auto appended = store->append_hashed("alice", "inbox", message, store::sha256(raws[i]));
    if (!appended) ::_exit(5);
    records.push_back(*appended);
  }
  if (point == KillPoint::AfterAppend) die();
  if (!store->sync()) ::_exit(6);
  if (point == KillPoint::AfterSync) die();

  if (point == KillPoint::MidCommit) {
    // Killed while the transaction holds some of the batch's rows.
    sqlite3_update_hook(
        index->connection().raw(),
        [](void*, int, const char*, const char* table, sqlite3_int64) {
          if (std::string_view(table) == "message_locations") die();
        },
        nullptr);
  }
  if (!index->commit_batch(parent.batch(folder_id, records, raws, 10))) ::_exit(7);
  if (point == KillPoint::AfterCommit) die();
  ::_exit(8);
}

class CrashRecovery : public testing::TestWithParam<CrashCase> {};

TEST_P(CrashRecovery, RecoveryAdoptsCompleteRecordsAndCutsTornOnes) {
  const auto& c = GetParam();
  DataDir data;
  ASSERT_TRUE(recovery::bind_identity(*data.idx, *data.store).has_value());
  const auto account = data.add_account("alice");
  const auto folder = data.add_folder(account, "INBOX", "inbox");
  data.append_sync_commit(folder, "alice", "inbox", {sample_message(1), sample_message(2)}, 1);
  const std::string path = "accounts/alice/folders/inbox/2024/2024-03.mbox";
  const std::uint64_t committed_end = data.store->mbox_len(path).value().value();
  data.close();

  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) run_child(data, folder, c.point);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "child exited with " << WEXITSTATUS(status);
  ASSERT_EQ(WTERMSIG(status), SIGKILL);

  data.open();
  const std::uint64_t before_recovery = data.store->mbox_len(path).value().value();
  EXPECT_GT(before_recovery, committed_end);
  auto report = recovery::recover(*data.idx, *data.store);
  ASSERT_TRUE(report.has_value()) << report.error().message();
  EXPECT_EQ(report->adopted, c.adopted);
  EXPECT_EQ(report->duplicate, 0u);
  EXPECT_EQ(report->torn_cut, c.torn ? 1u : 0u);
  EXPECT_EQ(report->files_with_tail, (c.adopted > 0 || c.torn) ? 1u : 0u);

  const std::uint64_t committed_or_adopted = c.point == KillPoint::AfterCommit ? 3 : c.adopted;
  EXPECT_EQ(data.idx->message_count(account).value(), 2 + committed_or_adopted);
  data.expect_store_and_index_agree(account);

  const auto raws = killed_batch();
  for (std::size_t i = 0; i < committed_or_adopted; ++i) {
    EXPECT_TRUE(data.idx->message_by_sha(account, store::sha256(raws[i])).value().has_value()) << i;
  }

  if (c.torn) {
    // The cut bytes are kept, byte for byte, under recovered/.
    std::uint64_t end = data.store->mbox_len(path).value().value();
    std::string copy = "recovered/" + path + "." + std::to_string(end) + "-" + std::to_string(before_recovery) + ".tail";
    std::string kept = slurp(data.root() / copy);
    EXPECT_EQ(kept.size(), before_recovery - end);
    EXPECT_TRUE(kept.starts_with("From MAILER-DAEMON ")) << kept.substr(0, 40);
  }

  // The store keeps working: a later batch lands after the repaired end and
  // a second recovery finds nothing to do.
  data.append_sync_commit(folder, "alice", "inbox", {sample_message(20)}, 20);
  auto again = recovery::recover(*data.idx, *data.store);
  ASSERT_TRUE(again.has_value()) << again.error().message();
  EXPECT_EQ(again->files_with_tail, 0u);
  data.expect_store_and_index_agree(account);
}

INSTANTIATE_TEST_SUITE_P(
    KillPoints, CrashRecovery,
    testing::Values(CrashCase{"MidAppend", KillPoint::MidAppend, 1, true},
                    CrashCase{"AfterAppend", KillPoint::AfterAppend, 3, false},
                    CrashCase{"AfterSync", KillPoint::AfterSync, 3, false},
                    CrashCase{"MidCommit", KillPoint::MidCommit, 3, false},
                    CrashCase{"AfterCommit", KillPoint::AfterCommit, 0, false}),
    [](const testing::TestParamInfo<CrashCase>& info) { return info.param.name; });

}  // namespace
