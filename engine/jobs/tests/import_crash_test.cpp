// Crash safety of the import's write order (archive append, store sync,
// index commit, checkpoint): a child process importing a file is killed
// with SIGKILL inside a flush, and the next import of the same file must
// store every message exactly once, counting the re-read ones as duplicates.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "core/store/recovery.h"
#include "import_test_support.h"
#include "jobs/importer/checkpoint.h"

namespace {

using namespace tolm;
using namespace tolm::importer;
using namespace tolm::importer::testing_support;

[[noreturn]] void die() {
  ::kill(::getpid(), SIGKILL);
  ::_exit(99);  // not reached
}

struct KillCase {
  const char* name;
  const char* table;       // the first write to this table kills the child
  std::uint64_t adopted;   // records of the killed batch that recovery adopts
  std::uint64_t committed; // messages the index holds after the crash
};

class ImportCrash : public testing::TestWithParam<KillCase> {};

std::vector<std::string> messages() {
  return {message(1), message(2), message(3), message(4), message(5)};
}

// Runs in the child: imports the file in batches of two and dies at the
// first write to the case's table. Other exit codes mean a setup failure.
[[noreturn]] void run_child(DataDir& data, std::int64_t account, const mbox::discover::MboxFile& file,
                            const char* table) {
  data.open();
  if (!data.idx || !data.store) ::_exit(2);
  static const char* kill_table = nullptr;
  kill_table = table;
  sqlite3_update_hook(
      data.idx->connection().raw(),
      [](void*, int, const char*, const char* written, sqlite3_int64) {
        if (std::string_view(written) == kill_table) die();
      },
      nullptr);
  auto importer = data.importer();
  importer.batch_messages = 2;
  auto report = importer.run(account, {file});
  ::_exit(report ? 3 : 4);
}

TEST_P(ImportCrash, ReimportStoresEveryMessageOnce) {
  const auto& c = GetParam();
  DataDir data;
  const auto account = data.offline_account();
  ASSERT_TRUE(recovery::bind_identity(*data.idx, *data.store).has_value());
  auto file = data.write("Inbox.mbox", mbox_of(messages()));
  data.close();

  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) run_child(data, account, file, c.table);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "child exited with " << WEXITSTATUS(status);
  ASSERT_EQ(WTERMSIG(status), SIGKILL);

  data.open();
  // What the crash left: the first batch's records are in the archive; the
  // index holds them only if the commit finished; no checkpoint moved.
  EXPECT_EQ(data.messages(account), c.committed);
  EXPECT_EQ(data.idx->meta(checkpoint_key(account, file)).value(), std::nullopt);
  EXPECT_EQ(data.archive_bytes() > data.indexed_record_bytes(account), c.adopted > 0);
  auto recovered = recovery::recover(*data.idx, *data.store);
  ASSERT_TRUE(recovered.has_value()) << recovered.error().message();
  EXPECT_EQ(recovered->adopted, c.adopted);
  EXPECT_EQ(recovered->torn_cut, 0u);

  auto importer = data.importer();
  importer.batch_messages = 2;
  auto report = importer.run(account, {file});
  ASSERT_TRUE(report.has_value()) << report.error().message();
  EXPECT_EQ(report->status, index::RunStatus::Ok);
  EXPECT_EQ(report->messages, 5u);
  EXPECT_EQ(report->duplicates, 2u);
  EXPECT_EQ(report->imported, 3u);
  // Adopted records come without metadata; the import's backfill adds it.
  EXPECT_EQ(report->metadata_backfilled, c.adopted);

  EXPECT_EQ(data.messages(account), 5u);
  EXPECT_EQ(data.archive_bytes(), data.indexed_record_bytes(account));
  for (const auto& raw : messages()) {
    EXPECT_TRUE(data.idx->message_by_sha(account, store::sha256(raw)).value().has_value());
  }
  auto inbox = data.folder(account, "Inbox").value();
  EXPECT_EQ(data.idx->live_uids(inbox.id, 1).value(), (std::set<std::uint32_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(data.idx->meta(checkpoint_key(account, file)).value(), std::optional<std::string>("done"));
  // The killed run was closed as failed by the next import.
  auto runs = data.idx->last_run(account, index::RunKind::Import).value();
  ASSERT_TRUE(runs.has_value());
  EXPECT_EQ(runs->id, report->run_id);
}

INSTANTIATE_TEST_SUITE_P(
    KillPoints, ImportCrash,
    testing::Values(
        // Killed inside the first commit: the records were appended and
        // synced first, so recovery adopts them and the import finds them.
        KillCase{"MidCommit", "message_locations", 2, 0},
        // Killed after the commit, before its checkpoint: the entries are
        // read again and recognised by their SHA-256.
        KillCase{"BeforeCheckpoint", "schema_meta", 0, 2}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
