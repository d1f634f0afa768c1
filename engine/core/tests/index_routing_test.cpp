// Routing of accounts to destinations and the per-run upload records.
#include "core/index/index.h"
#include "index_test_support.h"

#include <gtest/gtest.h>

namespace tolm::index {
namespace {

using namespace std::chrono_literals;
using testing::RawDb;
using testing::TempDir;

// Formats as 2024-03-05T07:00:00Z, so kNow + 1h must show up as 08:00 in the literal stamps the
// tests expect.
const Time kNow = std::chrono::sys_days{std::chrono::year{2024} / 3 / 5} + 7h;

// Member order matters: the directory exists before the index, and the index has created its file
// before the raw connection opens it. Destruction runs in reverse, so both connections go before
// the directory object. Tests act through index and check the stored rows through db.
struct IndexRouting : ::testing::Test {
  TempDir dir;
  Index index = testing::open_fresh(dir);
  RawDb db{dir.path / "index.sqlite"};
  std::int64_t account = 0;
  std::int64_t sink_a = 0;
  std::int64_t sink_b = 0;

  void SetUp() override {
    NewAccount a{"A", "imap", "password", "u", "r", std::nullopt, std::nullopt, {schedule::Interval{360}}};
    account = *index.add_account(a, kNow);
    // sink_a is added before sink_b because the tests expect Disk's row ahead of Bucket's when
    // sorted by sink_id, which needs the lower id here.
    sink_a = *index.add_sink({"local", "Disk", "{}", std::nullopt, false, std::nullopt});
    sink_b = *index.add_sink({"s3", "Bucket", "{}", std::string("sink-1"), true, std::string("[]")});
  }
  // Gives one "account>sink@added_at" entry per route, separated by spaces. The inner SELECT sorts
  // the rows first so the text can be compared as a whole. group_concat over no rows is NULL,
  // which ifnull turns into the empty string that tests compare with.
  std::string routes() {
    return db.value("SELECT ifnull(group_concat(account_id || '>' || sink_id || '@' || added_at, ' '), '') FROM "
                    "(SELECT * FROM account_sinks ORDER BY account_id, sink_id)");
  }
};

TEST_F(IndexRouting, ReplacingKeepsRowsThatStayAndTheirTime) {
  ASSERT_TRUE(index.set_account_sinks(account, {sink_a}, kNow));
  // The list is out of order and names sink_a twice, yet one row per destination results: sink_a
  // keeps 07:00 from the first call and only sink_b gets 08:00.
  ASSERT_TRUE(index.set_account_sinks(account, {sink_b, sink_a, sink_a}, kNow + 1h));
  auto a = std::to_string(account);
  EXPECT_EQ(routes(), a + ">" + std::to_string(sink_a) + "@2024-03-05T07:00:00Z " + a + ">" + std::to_string(sink_b) +
                          "@2024-03-05T08:00:00Z");
  auto before = routes();
  // The same set in another order is no change, so neither row takes the 09:00 stamp.
  ASSERT_TRUE(index.set_account_sinks(account, {sink_a, sink_b}, kNow + 2h));
  EXPECT_EQ(routes(), before);
  EXPECT_EQ(*index.account_sinks(account), (std::vector<std::int64_t>{sink_a, sink_b}));
  EXPECT_TRUE(*index.is_account_on_sink(account, sink_b));
  // An empty list is a valid replacement and removes the account's routes.
  ASSERT_TRUE(index.set_account_sinks(account, {}, kNow));
  EXPECT_EQ(routes(), "");
}

TEST_F(IndexRouting, UnknownDestinationOrDeletingAccountChangesNothing) {
  ASSERT_TRUE(index.set_account_sinks(account, {sink_a}, kNow));
  auto before = routes();
  // sink_b exists and 999 does not. The call is all or nothing: sink_b is not added and the
  // existing route to sink_a is not removed.
  auto unknown = index.set_account_sinks(account, {sink_b, 999}, kNow);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message(), "not found: sink");
  EXPECT_EQ(routes(), before);
  // The account is checked even when there is nothing to route, so an empty list for an unknown id
  // is still an error.
  EXPECT_EQ(index.set_account_sinks(777, {}, kNow).error().message(), "not found: account");

  ASSERT_TRUE(index.begin_account_deletion(account, kNow));
  // From the account's side even clearing the routes is a conflict once deletion has begun.
  auto deleting = index.set_account_sinks(account, {}, kNow);
  ASSERT_FALSE(deleting);
  EXPECT_EQ(deleting.error().kind(), IndexError::Kind::Conflict);
  EXPECT_EQ(deleting.error().detail(), "the account's backup is being deleted");
  // Taking it off a destination is allowed, putting it on one is not.
  ASSERT_TRUE(index.set_sink_accounts(sink_a, {}, kNow));
  EXPECT_FALSE(index.set_sink_accounts(sink_a, {account}, kNow));
  EXPECT_EQ(routes(), "");
}

TEST_F(IndexRouting, DestinationsInUseAreEnabledAndServeALiveAccount) {
  NewAccount b{"B", "imap", "password", "u", "r", std::nullopt, std::nullopt, {schedule::Interval{360}}};
  auto other = *index.add_account(b, kNow);
  auto sink_c = *index.add_sink({"local", "Off", "{}", std::nullopt, false, std::nullopt});
  ASSERT_TRUE(index.set_sink_accounts(sink_a, {account}, kNow));
  ASSERT_TRUE(index.set_sink_accounts(sink_b, {other}, kNow));
  ASSERT_TRUE(index.set_sink_accounts(sink_c, {account, other}, kNow));
  ASSERT_TRUE(index.set_sink_enabled(sink_c, false));
  // Deletion has to start after the routing calls, since an account being deleted can no longer be
  // put on a destination.
  ASSERT_TRUE(index.begin_account_deletion(other, kNow));
  // Only sink_a passes both conditions: sink_b serves just the account being deleted, and sink_c
  // has a live account but is disabled.
  EXPECT_EQ(*index.sinks_in_use(), (std::vector<std::int64_t>{sink_a}));
  // This list leaves out the account being deleted but ignores whether the destination is enabled,
  // so the disabled sink_c still reports one.
  EXPECT_EQ(*index.sink_live_accounts(sink_c), (std::vector<std::int64_t>{account}));
}

TEST_F(IndexRouting, RunSinkTimesFollowTheStatus) {
  auto run = *index.start_run(account, RunKind::Upload, kNow);
  // Skipped is an end state from the start: finished_at is filled at once, while started_at stays
  // empty because no upload began.
  ASSERT_TRUE(index.start_run_sink(run, sink_a, RunSinkStatus::Skipped, {}, kNow));
  auto rows = *index.run_sinks(run);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].status, RunSinkStatus::Skipped);
  EXPECT_EQ(rows[0].finished_at, std::optional<std::string>("2024-03-05T07:00:00Z"));
  EXPECT_EQ(rows[0].updated_at, "2024-03-05T07:00:00Z");
  EXPECT_EQ(rows[0].started_at, std::nullopt);
  EXPECT_EQ(rows[0].sink_label, "Disk");
  EXPECT_EQ(rows[0].account_id, account);

  RunSinkCounts counts{10, 4, 1, 0, 1000, 400, std::nullopt};
  // Going to Uploading sets started_at to 07:01 and clears the finished_at left by Skipped.
  ASSERT_TRUE(index.update_run_sink(run, sink_a, RunSinkStatus::Uploading, counts, kNow + 1min));
  rows = *index.run_sinks(run);
  EXPECT_EQ(rows[0].started_at, std::optional<std::string>("2024-03-05T07:01:00Z"));
  EXPECT_EQ(rows[0].finished_at, std::nullopt);
  EXPECT_EQ(rows[0].files_done, 4u);
  counts.error = "timed out";
  // An end status fills finished_at with 07:02 and leaves the earlier started_at alone.
  ASSERT_TRUE(index.update_run_sink(run, sink_a, RunSinkStatus::Partial, counts, kNow + 2min));
  rows = *index.run_sinks(run);
  EXPECT_EQ(rows[0].started_at, std::optional<std::string>("2024-03-05T07:01:00Z"));
  EXPECT_EQ(rows[0].finished_at, std::optional<std::string>("2024-03-05T07:02:00Z"));
  EXPECT_EQ(rows[0].error, std::optional<std::string>("timed out"));

  // Updating never creates a row: sink_b is a known destination, but it was not started for this
  // run.
  auto missing = index.update_run_sink(run, sink_b, RunSinkStatus::Ok, {}, kNow);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "not found: run on destination");
  EXPECT_EQ(index.start_run_sink(run, 999, RunSinkStatus::Pending, {}, kNow).error().message(), "not found: sink");

  // A word the schema's check would refuse, written past the check.
  ASSERT_EQ(db.exec("PRAGMA ignore_check_constraints = 1; UPDATE run_sinks SET status = 'weird'"), "");
  // A status word the reader does not know comes back as Failed instead of making the whole read
  // fail.
  EXPECT_EQ(index.run_sinks(run)->at(0).status, RunSinkStatus::Failed);
}

TEST_F(IndexRouting, UploadFailureStreakIsTheLongestRecentRunOfFailures) {
  ASSERT_TRUE(index.set_account_sinks(account, {sink_a, sink_b}, kNow));
  EXPECT_EQ(*index.upload_failures(account), 0u);
  // Oldest first: failed, ok, partial, failed → newest first the streak is 2.
  for (auto status : {RunSinkStatus::Failed, RunSinkStatus::Ok, RunSinkStatus::Partial, RunSinkStatus::Failed}) {
    // All these runs start at kNow, so their start time alone cannot tell which is newest. Partial
    // counts as a failure and Ok ends the streak.
    auto run = *index.start_run(account, RunKind::Backup, kNow);
    ASSERT_TRUE(index.start_run_sink(run, sink_a, status, {}, kNow));
  }
  EXPECT_EQ(*index.upload_failures(account), 2u);
  for (int i = 0; i < 20; ++i) {
    auto run = *index.start_run(account, RunKind::Upload, kNow);
    ASSERT_TRUE(index.start_run_sink(run, sink_b, RunSinkStatus::Failed, {}, kNow));
  }
  // Twenty failures on sink_b are reported as 16, where the count stops. The result is the longest
  // streak of one destination, not a sum with sink_a's 2.
  EXPECT_EQ(*index.upload_failures(account), 16u);
  ASSERT_TRUE(index.set_sink_enabled(sink_b, false));
  // A disabled destination no longer counts, so the answer falls back to sink_a's streak.
  EXPECT_EQ(*index.upload_failures(account), 2u);
}

TEST_F(IndexRouting, AbandonedUploadsAreClosedAsFailed) {
  auto upload = *index.start_run(account, RunKind::Upload, kNow);
  auto backup = *index.start_run(account, RunKind::Backup, kNow);
  ASSERT_TRUE(index.start_run_sink(upload, sink_a, RunSinkStatus::Uploading, {}, kNow));
  ASSERT_TRUE(index.start_run_sink(upload, sink_b, RunSinkStatus::Ok, {}, kNow));
  EXPECT_EQ(*index.close_abandoned_uploads(kNow + 1h), 2u);
  // Only the row still uploading is closed as failed; the finished one keeps ok. The backup run
  // started beside it also stays running, as the next check shows.
  EXPECT_EQ(db.value("SELECT group_concat(status) FROM (SELECT status FROM run_sinks ORDER BY sink_id)"), "failed,ok");
  EXPECT_EQ(db.value("SELECT status FROM runs WHERE id = " + std::to_string(backup)), "running");
  ASSERT_TRUE(index.add_run_bytes_up(upload, 100));
  ASSERT_TRUE(index.add_run_bytes_up(upload, 23));
  // Bytes add up per run, 100 + 23 = 123. An unknown run id succeeds and changes nothing.
  ASSERT_TRUE(index.add_run_bytes_up(424242, 1));
  EXPECT_EQ(db.value("SELECT bytes_up FROM runs WHERE id = " + std::to_string(upload)), "123");
}

TEST_F(IndexRouting, RestoreRunRecordsItsSource) {
  auto run = *index.start_run(account, RunKind::Restore, kNow);
  // The stored source kind follows from whether a SourceSink is given: with one it is "sink" plus
  // its id and label, without one it is "local" and both columns are NULL, shown as '-' below.
  ASSERT_TRUE(index.record_run_restore({run, account, SourceSink{sink_b, "Bucket"}, account, std::string("A"), "INBOX",
                                        "keep_folders", "missing", R"({"folders":[],"month":null,"messages":[]})"}));
  auto local = *index.start_run(account, RunKind::Restore, kNow);
  ASSERT_TRUE(index.record_run_restore(
      {local, account, std::nullopt, std::nullopt, std::nullopt, "Restored", "single_folder", "all", "{}"}));
  EXPECT_EQ(db.rows("SELECT source_kind, ifnull(source_sink_id, '-'), ifnull(source_sink_label, '-') FROM run_restores "
                    "ORDER BY run_id"),
            (std::vector<std::vector<std::string>>{{"sink", std::to_string(sink_b), "Bucket"}, {"local", "-", "-"}}));
}

}  // namespace
}  // namespace tolm::index
