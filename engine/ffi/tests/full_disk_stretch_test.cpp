// The history of backups a full disk kept from opening runs: one failed run
// per account for a whole stretch of refusals, with the reason, written once
// the index takes it.
#include "ffi/full_disk_stretch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "../../core/tests/recovery_test_support.h"
#include "core/index/timestamp.h"

namespace tolm::ffi {
namespace {

using namespace std::chrono_literals;
using index::testing::RawDb;

const index::Time kStart = index::Time{std::chrono::seconds{1'767'225'600}};

class FullDiskStretchTest : public ::testing::Test {
 protected:
  std::int64_t add(const std::string& label) { return data.add_account(label); }
  // "status started finished" of each backup run of the account, oldest first.
  std::vector<std::string> runs(std::int64_t account) {
    std::vector<std::string> out;
    for (const auto& row : raw.rows("SELECT status, started_at, finished_at FROM runs WHERE account_id = " +
                                    std::to_string(account) + " AND kind = 'backup' ORDER BY id"))
      out.push_back(row[0] + " " + row[1] + " " + row[2]);
    return out;
  }
  static std::string at(index::Time time) { return index::format_time(time); }

  recovery::testing_support::DataDir data;
  index::Index& writer = *data.idx;
  RawDb raw{data.index_file()};
  FullDiskStretch stretch;
};

TEST_F(FullDiskStretchTest, AStretchOfRefusalsIsOneFailedRunPerAccountThatSaysTheDiskWasFull) {
  const std::int64_t first = add("first");
  const std::int64_t second = add("second");
  const std::int64_t imported = add("imported");
  raw.exec("UPDATE accounts SET provider = 'mbox' WHERE id = " + std::to_string(imported));

  // Scheduled backups of every account refused a minute apart, then one of
  // the first account alone.
  stretch.note(0, kStart, kStart);
  stretch.note(0, kStart + 1min, kStart + 1min);
  stretch.note(first, kStart + 2min, kStart + 2min);
  ASSERT_TRUE(stretch.write(writer));
  const std::string whole = "failed " + at(kStart) + " " + at(kStart + 2min);
  EXPECT_EQ(runs(first), std::vector<std::string>{whole});
  EXPECT_EQ(runs(second), std::vector<std::string>{"failed " + at(kStart) + " " + at(kStart + 1min)});
  EXPECT_TRUE(runs(imported).empty()) << "an imported account has no backup to refuse";
  EXPECT_EQ(raw.value("SELECT count(*) FROM errors WHERE kind = 'disk_full' AND folder_id IS NULL AND run_id IN "
                      "(SELECT id FROM runs WHERE status = 'failed')"),
            "2");

  // Written at once, and refused again within the stretch: the same run
  // now ends later; nothing more is written when nothing is new.
  stretch.note(first, kStart + 5min, kStart + 5min);
  ASSERT_TRUE(stretch.write(writer));
  ASSERT_TRUE(stretch.write(writer));
  EXPECT_EQ(runs(first), std::vector<std::string>{"failed " + at(kStart) + " " + at(kStart + 5min)});

  // A backup went through; a later refusal is a stretch of its own.
  stretch.end();
  EXPECT_TRUE(stretch.empty());
  stretch.note(second, kStart + 1h, kStart + 1h);
  ASSERT_TRUE(stretch.write(writer));
  EXPECT_EQ(runs(second).size(), 2u);
}

TEST_F(FullDiskStretchTest, AnAccountWhoseOwnRunTellsOfTheStretchGetsNoOtherRun) {
  const std::int64_t account = add("stopped");
  // The backup the full disk stopped had opened its run.
  auto run = writer.start_run(account, index::RunKind::Backup, kStart + 10s);
  ASSERT_TRUE(run);
  ASSERT_TRUE(writer.finish_run(*run, index::RunStatus::Failed, {}, kStart + 20s));
  stretch.note(account, kStart, kStart + 30s);
  ASSERT_TRUE(stretch.write(writer));
  EXPECT_EQ(runs(account).size(), 1u);
  // Its row says why it failed, as the stretch's own runs do.
  EXPECT_EQ(raw.value("SELECT count(*) FROM errors WHERE kind = 'disk_full' AND folder_id IS NULL AND run_id = " +
                      std::to_string(*run)),
            "1");
}

// A backup that went through, then refusals within the same second (a
// short backup, and the disk full right after it): the backup before the
// stretch does not tell of it.
TEST_F(FullDiskStretchTest, ABackupThatWentThroughInTheSecondTheStretchBeganIsTheOneBefore) {
  const std::int64_t account = add("quick");
  const index::Time refused = kStart + 400ms;
  auto run = writer.start_run(account, index::RunKind::Backup, kStart);
  ASSERT_TRUE(run);
  ASSERT_TRUE(writer.finish_run(*run, index::RunStatus::Ok, {}, kStart + 300ms));
  ASSERT_EQ(at(kStart), at(refused)) << "the refusal is in the backup's second";
  stretch.note(account, refused, refused + 2min);
  ASSERT_TRUE(stretch.write(writer));
  EXPECT_EQ(runs(account), (std::vector<std::string>{"ok " + at(kStart) + " " + at(kStart),
                                                     "failed " + at(refused) + " " + at(refused + 2min)}));
}

}  // namespace
}  // namespace tolm::ffi
