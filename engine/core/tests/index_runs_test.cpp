// Runs, per-target failures with quarantine, and progress rows.
#include "core/index/detail/rows.h"
#include "core/index/index.h"
#include "index_test_support.h"

#include <gtest/gtest.h>

#include <random>

#include "core/index/timestamp.h"

namespace tolm::index {
namespace {

using namespace std::chrono_literals;
using testing::RawDb;
using testing::TempDir;

// Built from a calendar date plus hours, so it is UTC and the literal stamps below hold in any
// local time zone.
const Time kNow = std::chrono::sys_days{std::chrono::year{2024} / 3 / 5} + 7h;

// The directory is built first, then the index that creates the file, then the raw connection that
// reads it; reordering the members would break that. No destinations are added here, so tests
// needing run_sinks rows write them through db.
struct IndexRuns : ::testing::Test {
  TempDir dir;
  Index index = testing::open_fresh(dir);
  RawDb db{dir.path / "index.sqlite"};
  std::int64_t account = 0;
  std::int64_t other = 0;
  std::int64_t folder = 0;

  void SetUp() override {
    NewAccount a{"A", "imap", "password", "u", "r", std::nullopt, std::nullopt, {schedule::Interval{360}}};
    account = *index.add_account(a, kNow);
    // The same details are added twice on purpose: accounts are told apart by id alone, and the
    // second one shows whether a call reaches beyond its own account.
    other = *index.add_account(a, kNow);
    folder = *index.upsert_folder(account, "INBOX", std::nullopt, true);
  }
};

TEST_F(IndexRuns, FifthFailureQuarantinesTheTarget) {
  auto run = *index.start_run(account, RunKind::Backup, kNow);
  // The last two parts are the uidvalidity and the uid, which is why the queries below ask for
  // (folder, 7) and expect 9.
  ErrorTarget target{account, folder, 7, 9};
  std::vector<ErrorState> states;
  for (int i = 0; i < 6; ++i) {
    // The failures are a minute apart, from 07:00 for i = 0 to 07:05 for i = 5. The fifth one
    // turns quarantine on; the sixth still raises the count and leaves it on.
    auto state = index.record_error(run, target, "fetch", "timed out", kNow + std::chrono::minutes(i));
    ASSERT_TRUE(state) << state.error().message();
    states.push_back(*state);
  }
  EXPECT_EQ(states, (std::vector<ErrorState>{{1, false}, {2, false}, {3, false}, {4, false}, {5, true}, {6, true}}));
  EXPECT_EQ(*index.quarantined_uids(folder, 7), (std::set<std::uint32_t>{9}));
  // A quarantined uid leaves the errored list, so the two sets do not overlap for this target.
  EXPECT_TRUE(index.errored_uids(folder, 7, "fetch")->empty());
  // Repeated failures share one row: first_at stays at the first failure and last_at moves with
  // the latest.
  EXPECT_EQ(db.value("SELECT first_at || ' ' || last_at FROM errors"), "2024-03-05T07:00:00Z 2024-03-05T07:05:00Z");
}

TEST_F(IndexRuns, TargetsCompareAbsentPartsAsZero) {
  ASSERT_TRUE(index.record_error(std::nullopt, {account, std::nullopt, std::nullopt, std::nullopt}, "connect", "x", kNow));
  // Folder 0 and no folder name the same target, so this raises the existing row to 2 attempts
  // instead of adding a second row.
  auto again = index.record_error(std::nullopt, {account, 0, std::nullopt, std::nullopt}, "connect", "x", kNow);
  EXPECT_EQ(again->attempts, 2);
  ASSERT_TRUE(index.record_error(std::nullopt, {account, folder, 7, 9}, "fetch", "x", kNow));
  ASSERT_TRUE(index.record_error(std::nullopt, {account, folder, 7, 10}, "fetch", "x", kNow));
  // One connect row plus one row for each of uids 9 and 10 makes 3.
  EXPECT_EQ(db.value("SELECT count(*) FROM errors"), "3");
  EXPECT_EQ(*index.errored_uids(folder, 7, "fetch"), (std::set<std::uint32_t>{9, 10}));
  // The errored list is kept per operation: fetch failures do not show up under "restore".
  EXPECT_TRUE(index.errored_uids(folder, 7, "restore")->empty());
}

TEST_F(IndexRuns, ClearedErrorStartsCountingAgain) {
  ErrorTarget target{account, folder, 7, 9};
  // Five failures are enough to quarantine the target, so the clear below has to lift that as well
  // as the count.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(index.record_error(std::nullopt, target, "fetch", "x", kNow));
  ASSERT_TRUE(index.clear_error(target, "fetch"));
  EXPECT_EQ(*index.error_state(target, "fetch"), std::nullopt);
  // Counting starts at 1 again instead of going on to 6, and the target is no longer quarantined.
  EXPECT_EQ(*index.record_error(std::nullopt, target, "fetch", "x", kNow), (ErrorState{1, false}));
  EXPECT_TRUE(index.clear_error({account, folder, 1, 1}, "fetch"));  // no row: not an error
}

TEST_F(IndexRuns, RecordedRunIdFollowsTheLatestFailure) {
  auto run = *index.start_run(account, RunKind::Backup, kNow);
  ErrorTarget target{account, std::nullopt, std::nullopt, std::nullopt};
  ASSERT_TRUE(index.record_error(run, target, "connect", "refused", kNow));
  // This failure belongs to no run, and it replaces the earlier run id with NULL instead of
  // keeping it. The detail is likewise that of the latest failure.
  ASSERT_TRUE(index.record_error(std::nullopt, target, "connect", "reset", kNow + 1min));
  EXPECT_EQ(db.value("SELECT ifnull(run_id, 'NULL') || ' ' || detail FROM errors"), "NULL reset");
}

TEST_F(IndexRuns, FinishRunStoresTotalsAndDropsOnlyItsProgressRow) {
  auto run = *index.start_run(account, RunKind::Backup, kNow);
  auto other_run = *index.start_run(other, RunKind::Backup, kNow);
  ASSERT_TRUE(index.set_progress(account, run, "fetch", 5, 10, kNow));
  ASSERT_TRUE(index.set_progress(other, other_run, "fetch", 1, std::nullopt, kNow));
  // The totals are new messages, bytes down and bytes up in that order, as the joined row below
  // shows: 3, 4096, 0.
  ASSERT_TRUE(index.finish_run(run, RunStatus::Partial, {3, 4096, 0}, kNow + 1h));
  EXPECT_EQ(db.value("SELECT status || ' ' || finished_at || ' ' || new_messages || ' ' || bytes_down || ' ' || "
                     "bytes_up FROM runs WHERE id = " + std::to_string(run)),
            "partial 2024-03-05T08:00:00Z 3 4096 0");
  // Progress is removed for the finished run only; the row of the other account's open run has to
  // survive.
  EXPECT_EQ(db.value("SELECT group_concat(account_id) FROM progress"), std::to_string(other));
  EXPECT_TRUE(index.finish_run(9999, RunStatus::Ok, {}, kNow));  // unknown run: nothing, no error
}

TEST_F(IndexRuns, CounterBeyondTheSignedRangeFailsAndChangesNothing) {
  auto run = *index.start_run(account, RunKind::Backup, kNow);
  ASSERT_TRUE(index.set_progress(account, run, "fetch", 1, 2, kNow));
  // 1 << 63 is 9223372036854775808, one more than the largest signed 64-bit integer, which is also
  // the largest integer SQLite stores. The call fails instead of wrapping to a negative number.
  auto result = index.finish_run(run, RunStatus::Ok, {1, std::uint64_t{1} << 63, 0}, kNow);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), IndexError::Kind::Sqlite);
  // Neither half of finishing may remain after the failure: the run is still running and its
  // progress row is still there.
  EXPECT_EQ(db.value("SELECT status FROM runs"), "running");
  EXPECT_EQ(db.value("SELECT count(*) FROM progress"), "1");
}

TEST_F(IndexRuns, ClosingRunningRunsClosesUploadsAndEveryProgressRow) {
  auto done = *index.start_run(account, RunKind::Backup, kNow);
  ASSERT_TRUE(index.finish_run(done, RunStatus::Ok, {}, kNow));
  // This leaves an already finished run with an upload row still open and a progress row behind.
  // The rows go in as SQL because sinks 1 and 2 do not exist here, and start_run_sink answers "not
  // found: sink" for unknown ones.
  ASSERT_EQ(db.exec("INSERT INTO run_sinks (run_id, sink_id, sink_label, sink_kind, status, updated_at) VALUES "
                    "(" + std::to_string(done) + ", 1, 'd', 'local', 'uploading', 't'), "
                    "(" + std::to_string(done) + ", 2, 'e', 'local', 'ok', 't');"
                    "INSERT INTO progress VALUES (" + std::to_string(account) + ", " + std::to_string(done) +
                    ", 'upload', 0, NULL, 't')"),
            "");
  auto closed = index.close_running_runs("failed", kNow + 1h);
  ASSERT_TRUE(closed);
  // The count covers runs only. The one run had already finished, so it is 0 even though an upload
  // row gets closed.
  EXPECT_EQ(*closed, 0u);
  EXPECT_EQ(db.value("SELECT count(*) FROM progress"), "0");
  // The open row is closed as failed at the given time; the ok row is not touched, so its
  // finished_at stays NULL.
  EXPECT_EQ(db.rows("SELECT sink_id, status, ifnull(finished_at, '-') FROM run_sinks ORDER BY sink_id"),
            (std::vector<std::vector<std::string>>{{"1", "failed", "2024-03-05T08:00:00Z"}, {"2", "ok", "-"}}));

  auto a = *index.start_run(account, RunKind::Backup, kNow);
  auto b = *index.start_run(other, RunKind::Import, kNow);
  // Runs of both accounts and of different kinds are closed by one call, and the finished run from
  // above is not counted again.
  EXPECT_EQ(*index.close_stopped_runs(kNow + 2h), 2u);
  EXPECT_EQ(db.value("SELECT group_concat(status) FROM runs WHERE id IN (" + std::to_string(a) + ", " +
                     std::to_string(b) + ")"),
            "stopped,stopped");
}

// A backup whose process dies never finishes its run; the run closed as
// abandoned keeps the messages its batches saved (a batch of no run, an
// import's, counts in none), and a finish still writes the run's own total.
TEST_F(IndexRuns, ARunClosedAsAbandonedKeepsTheMessagesItsBatchesSaved) {
  // The tag fills the digest, so two messages with the same tag are the same content whatever
  // their uid. The offset follows the tag too, which gives different messages different places in
  // the file.
  auto message = [](unsigned char tag, std::uint32_t uid) {
    NewMessage m;
    m.sha256.fill(tag);
    m.internal_date = std::chrono::floor<std::chrono::seconds>(kNow);
    m.size = 10;
    m.mbox_path = "accounts/a/folders/inbox/2024/2024-03.mbox";
    m.mbox_offset = 100u * tag;
    m.mbox_length = 10;
    m.uid = uid;
    return m;
  };
  // The folder and uidvalidity are fixed, so batches differ only in run, messages and last uid. A
  // batch without a run id is counted in no run.
  auto batch = [&](std::optional<std::int64_t> run, std::vector<NewMessage> news, std::uint32_t last_uid) {
    Batch b;
    b.folder_id = folder;
    b.uidvalidity = 7;
    b.last_uid = last_uid;
    b.new_messages = std::move(news);
    b.run_id = run;
    return b;
  };
  auto died = *index.start_run(account, RunKind::Backup, kNow);
  ASSERT_TRUE(index.commit_batch(batch(died, {message(1, 1), message(2, 2)}, 2)));
  // Tag 1 comes back under uid 4 but its digest is already stored, so only tag 3 is new: 2 + 1 = 3
  // for the run.
  ASSERT_TRUE(index.commit_batch(batch(died, {message(3, 3), message(1, 4)}, 4)));  // one already saved
  ASSERT_TRUE(index.commit_batch(batch(std::nullopt, {message(4, 5)}, 5)));
  ASSERT_TRUE(index.close_abandoned_runs(kNow + 1h));
  EXPECT_EQ(db.rows("SELECT status, new_messages FROM runs WHERE id = " + std::to_string(died)),
            (std::vector<std::vector<std::string>>{{"failed", "3"}}));

  auto finished = *index.start_run(account, RunKind::Backup, kNow + 2h);
  ASSERT_TRUE(index.commit_batch(batch(finished, {message(5, 6)}, 6)));
  // The batch has already counted one message; finishing writes its total over that count, so the
  // result is 1 and not 2.
  ASSERT_TRUE(index.finish_run(finished, RunStatus::Ok, {1, 10, 0}, kNow + 3h));
  EXPECT_EQ(db.value("SELECT new_messages FROM runs WHERE id = " + std::to_string(finished)), "1");
}

TEST_F(IndexRuns, ProgressRowIsTakenOverByALaterRun) {
  auto first = *index.start_run(account, RunKind::Backup, kNow);
  auto second = *index.start_run(account, RunKind::Upload, kNow);
  ASSERT_TRUE(index.set_progress(account, first, "fetch", 5, 10, kNow));
  // There is one progress row per account, so the second run overwrites the first one's values.
  // The absent total replaces the earlier 10 with NULL.
  ASSERT_TRUE(index.set_progress(account, second, "upload", 1, std::nullopt, kNow + 1s));
  EXPECT_EQ(db.rows("SELECT run_id, phase, done, ifnull(total, '-') FROM progress"),
            (std::vector<std::vector<std::string>>{{std::to_string(second), "upload", "1", "-"}}));
  // The row now belongs to the second run, so finishing the first one must leave it in place.
  ASSERT_TRUE(index.finish_run(first, RunStatus::Ok, {}, kNow));
  EXPECT_EQ(db.value("SELECT count(*) FROM progress"), "1");
}

TEST_F(IndexRuns, DeleteRunChildrenKeepsTheGivenRunAndOtherAccounts) {
  auto keep = *index.start_run(account, RunKind::Delete, kNow);
  auto drop = *index.start_run(account, RunKind::Backup, kNow);
  auto foreign = *index.start_run(other, RunKind::Backup, kNow);
  // Each run gets one row in both child tables, so a deletion that forgot one table would show up
  // below.
  for (auto run : {keep, drop, foreign}) {
    ASSERT_EQ(db.exec("INSERT INTO run_sinks (run_id, sink_id, sink_label, sink_kind, status, updated_at) VALUES (" +
                      std::to_string(run) + ", 1, 'd', 'local', 'ok', 't');"
                      "INSERT INTO run_restores (run_id, source_kind, source_account_id, to_folder, layout, selection, "
                      "scope) VALUES (" + std::to_string(run) + ", 'local', 1, 'INBOX', 'keep_folders', 'all', '{}')"),
              "");
  }
  // The last argument is the run to spare: drop loses its rows, keep is spared by id, and foreign
  // is spared because it belongs to another account.
  ASSERT_NO_THROW(detail::delete_run_children(index.connection(), account, keep));
  auto expected = std::to_string(keep) + "," + std::to_string(foreign);
  EXPECT_EQ(db.value("SELECT group_concat(run_id) FROM (SELECT run_id FROM run_sinks ORDER BY run_id)"), expected);
  EXPECT_EQ(db.value("SELECT group_concat(run_id) FROM (SELECT run_id FROM run_restores ORDER BY run_id)"), expected);
  // Run ids here start above 0, so passing 0 spares none of the account's runs and keep loses its
  // rows too.
  detail::delete_run_children(index.connection(), account, 0);
  EXPECT_EQ(db.value("SELECT group_concat(run_id) FROM run_sinks"), std::to_string(foreign));
}

TEST(RunWords, RoundTrip) {
  for (auto status : {RunStatus::Ok, RunStatus::Partial, RunStatus::Failed, RunStatus::Stopped}) {
    EXPECT_EQ(run_status_from_word(word(status)), status);
  }
  for (auto kind : {RunKind::Backup, RunKind::Restore, RunKind::Verify, RunKind::Purge, RunKind::Delete,
                    RunKind::Import, RunKind::Upload}) {
    EXPECT_EQ(run_kind_from_word(word(kind)), kind);
  }
  EXPECT_EQ(word(RunKind::Upload), "upload");
  // An open run is stored as "running", but that word has no RunStatus value, so reading it gives
  // nothing.
  EXPECT_EQ(run_status_from_word("running"), std::nullopt);
}

// Time stamps: whole seconds (the fraction dropped, also before 1970), UTC,
// over the clock's whole range. Random instants read back to the same second.
TEST(IndexTime, FormatsWholeSecondsInUtc) {
  using namespace std::chrono;
  struct Case {
    Time time;
    const char* text;
  };
  // Half a second before 1970 must become 23:59:59 of the day before; rounding toward zero would
  // give 1970-01-01T00:00:00Z. The last two cases are the ends of a clock that counts nanoseconds
  // in 64 bits, which reaches from 1677 to 2262.
  const Case cases[] = {
      {Time{}, "1970-01-01T00:00:00Z"},
      {sys_days{2024y / March / 5} + 7h + 8min + 9s + 999ms, "2024-03-05T07:08:09Z"},
      {Time{} - 500ms, "1969-12-31T23:59:59Z"},
      {sys_days{2000y / February / 29} + 23h + 59min + 59s, "2000-02-29T23:59:59Z"},
      {Time::min(), "1677-09-21T00:12:43Z"},
      {Time::max(), "2262-04-11T23:47:16Z"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_time(c.time), c.text);

  // The seed is fixed, so a failure comes back with the same instants on the next run.
  std::mt19937_64 rng(18);
  for (int i = 0; i < 2000; ++i) {
    // The modulus is 9,467,280,000 seconds in milliseconds, which is 300 years of 365.25 days.
    // Instants therefore run from 1900 to about 2200, on both sides of 1970 and inside the clock's
    // range.
    const Time time = sys_days{1900y / January / 1} + milliseconds(static_cast<std::int64_t>(rng() % 9'467'280'000'000ULL));
    const std::string text = format_time(time);
    // The form YYYY-MM-DDTHH:MM:SSZ is 20 characters long, with no fraction.
    ASSERT_EQ(text.size(), 20u) << text;
    EXPECT_EQ(parse_time(text), floor<seconds>(time)) << text;
  }
}

}  // namespace
}  // namespace tolm::index
