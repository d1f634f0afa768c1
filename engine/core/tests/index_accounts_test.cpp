// Accounts and folders in the index: schedules as stored and read back,
// folder registration, setters, and removal of accounts and destinations.
#include "core/index/index.h"
#include "index_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace tolm::index {
namespace {

using namespace std::chrono_literals;
using schedule::Schedule;
using testing::RawDb;
using testing::TempDir;

// The index stores times as text in UTC with whole seconds, so this one appears in the tests below
// as "2024-03-05T07:08:09Z".
const Time kNow = std::chrono::sys_days{std::chrono::year{2024} / 3 / 5} + 7h + 8min + 9s;

// Every account made here has the same username and keyring reference. Tests that add two of them
// rely on the index accepting that.
NewAccount imap_account(Schedule schedule = {schedule::Interval{360}}) {
  return NewAccount{"Work", "imap", "password", "me@example.org", "account-0123", "imap.example.org", 993, schedule};
}

// Members are built in this order and destroyed in reverse: the folder must exist before the index
// is opened in it, and both database handles must be gone before the folder is. `db` opens the
// index file by its path, apart from `index`, to set up rows the API would not write and to check
// what was stored.
struct IndexAccounts : ::testing::Test {
  TempDir dir;
  Index index = testing::open_fresh(dir);
  RawDb db{dir.path / "index.sqlite"};
};

// The bounds are inclusive: 60 and 10080 minutes (one week) are accepted, while 59 and 10081 are
// refused. The count of 0 is read before the valid accounts are added, so it shows that a refused
// account leaves no row.
TEST_F(IndexAccounts, IntervalBoundsAreCheckedBeforeAnythingIsWritten) {
  for (std::uint32_t minutes : {59u, 10081u}) {
    auto added = index.add_account(imap_account({schedule::Interval{minutes}}), kNow);
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error().kind(), IndexError::Kind::Schedule);
    EXPECT_EQ(added.error().message(), "the interval must be between 60 and 10080 minutes");
  }
  EXPECT_EQ(db.value("SELECT count(*) FROM accounts"), "0");
  EXPECT_TRUE(index.add_account(imap_account({schedule::Interval{60}}), kNow));
  EXPECT_TRUE(index.add_account(imap_account({schedule::Interval{10080}}), kNow));
}

TEST_F(IndexAccounts, WeeklyScheduleIsStoredInItsColumnsAndReadBack) {
  auto id = index.add_account(imap_account({schedule::Weekly{3, 540}}), kNow);
  ASSERT_TRUE(id) << id.error().message();
  // Weekly{3, 540} is weekday 3 at minute 540 of the day, 09:00. The column for the day of the
  // month stays NULL, but schedule_minutes holds 360 even for a weekly schedule, so that column
  // alone does not show that an interval is in use.
  EXPECT_EQ(db.rows("SELECT schedule_kind, schedule_time, schedule_weekday, schedule_monthday, schedule_minutes, "
                    "created_at FROM accounts"),
            (std::vector<std::vector<std::string>>{{"weekly", "540", "3", "NULL", "360", "2024-03-05T07:08:09Z"}}));
  auto account = index.account(*id);
  ASSERT_TRUE(account);
  EXPECT_EQ(account->schedule, (Schedule{schedule::Weekly{3, 540}}));
  // imap_account gives no value for these: a new account starts enabled, with "tls" as its
  // security and without a slug.
  EXPECT_TRUE(account->enabled);
  EXPECT_EQ(account->security, "tls");
  EXPECT_EQ(account->port, std::optional<std::uint16_t>(993));
  EXPECT_EQ(account->slug, std::nullopt);
}

// The error text names the allowed ranges and then the refused schedule in its written form, where
// minute 60 of the day reads 01:00.
TEST_F(IndexAccounts, MonthlyDayZeroIsRefusedWithTheScheduleText) {
  auto added = index.add_account(imap_account({schedule::Monthly{0, 60}}), kNow);
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().message(),
            "invalid schedule (time 0\u20131439 minutes, weekday 1\u20137, day 1\u201331): monthly@0-01:00");
}

TEST_F(IndexAccounts, StoredColumnsReadLeniently) {
  ASSERT_EQ(db.exec("INSERT INTO accounts (id, label, provider, auth_kind, username, keyring_ref, created_at, "
                    "schedule_kind, schedule_minutes) VALUES (5, 'a', 'imap', 'password', 'u', 'r', 't', 'weekly', 360)"),
            "");
  // The row says "weekly" but gives neither time nor weekday. Reading fills the gaps with weekday
  // 1 and minute 180 (03:00) and does not fail, so an incomplete row still yields a usable
  // schedule.
  EXPECT_EQ(index.account(5)->schedule, (Schedule{schedule::Weekly{1, 180}}));
}

TEST_F(IndexAccounts, OutOfRangeStoredValueFailsTheWholeRead) {
  auto id = index.add_account(imap_account(), kNow);
  ASSERT_TRUE(id);
  // 70000 does not fit the 16-bit port. Plain truncation would turn it into 4464, a valid-looking
  // but wrong port, so the read has to fail. The list of accounts fails as well: one bad row is
  // not skipped.
  ASSERT_EQ(db.exec("UPDATE accounts SET port = 70000"), "");
  auto account = index.account(*id);
  ASSERT_FALSE(account);
  EXPECT_EQ(account.error().kind(), IndexError::Kind::Sqlite);
  EXPECT_FALSE(index.accounts());
}

// schedule_minutes outlives a change to another kind: with Daily{60} it still holds 120, while
// schedule_time becomes 60. Going back to an interval replaces the minutes and clears the time.
// The refused 30 must leave the stored 90 alone.
TEST_F(IndexAccounts, ScheduleChangeKeepsTheLastIntervalMinutes) {
  auto id = *index.add_account(imap_account({schedule::Interval{120}}), kNow);
  ASSERT_TRUE(index.set_account_schedule(id, {schedule::Daily{60}}));
  EXPECT_EQ(db.value("SELECT schedule_kind || ' ' || schedule_minutes || ' ' || schedule_time FROM accounts"),
            "daily 120 60");
  ASSERT_TRUE(index.set_account_schedule(id, {schedule::Interval{90}}));
  // In SQL, joining text with NULL gives NULL, so ifnull is needed to see the cleared time.
  EXPECT_EQ(db.value("SELECT schedule_kind || ' ' || schedule_minutes || ' ' || ifnull(schedule_time, '-') FROM accounts"),
            "interval 90 -");
  auto bad = index.set_account_schedule(id, {schedule::Interval{30}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), IndexError::Kind::Schedule);
  EXPECT_EQ(db.value("SELECT schedule_minutes FROM accounts"), "90");
}

// A second upsert of the same name finds the same row. Special use follows the latest call, so
// nullopt clears "sent". The inclusion flag counts only when the folder is first made: true in the
// second call does not undo the stored false.
TEST_F(IndexAccounts, UpsertFolderKeepsIdAndInclusionAndReplacesSpecialUse) {
  auto account = *index.add_account(imap_account(), kNow);
  auto first = index.upsert_folder(account, "Sent", std::string("sent"), false);
  ASSERT_TRUE(first) << first.error().message();
  auto second = index.upsert_folder(account, "Sent", std::nullopt, true);
  ASSERT_TRUE(second);
  EXPECT_EQ(*first, *second);
  auto folder = index.folder(*first);
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->special_use, std::nullopt);
  EXPECT_FALSE(folder->included);
  EXPECT_EQ(*index.folder_by_name(account, "Sent"), std::optional<std::int64_t>(*first));
  // An unknown name is not an error: the lookup succeeds with an empty optional, unlike folder(),
  // which reports NotFound for an unknown id.
  EXPECT_EQ(*index.folder_by_name(account, "Inbox"), std::nullopt);
}

// Two accounts may both use "inbox", but two folders of one account may not. The clash comes back
// as an error of kind Sqlite, and the slug stays with the folder that had it first.
TEST_F(IndexAccounts, FolderSlugsAreUniquePerAccount) {
  auto a = *index.add_account(imap_account(), kNow);
  auto b = *index.add_account(imap_account(), kNow);
  auto inbox = *index.upsert_folder(a, "INBOX", std::nullopt, true);
  auto other = *index.upsert_folder(a, "Inbox2", std::nullopt, true);
  auto elsewhere = *index.upsert_folder(b, "INBOX", std::nullopt, true);
  ASSERT_TRUE(index.set_folder_slug(inbox, "inbox"));
  EXPECT_TRUE(index.set_folder_slug(elsewhere, "inbox"));
  auto clash = index.set_folder_slug(other, "inbox");
  ASSERT_FALSE(clash);
  EXPECT_EQ(clash.error().kind(), IndexError::Kind::Sqlite);
  EXPECT_EQ(*index.folder_by_slug(a, "inbox"), std::optional<std::int64_t>(inbox));
}

// In IMAP, UIDs mean something only together with their UIDVALIDITY. If last_uid stayed at 50
// under the new value 2, new messages with UIDs 1 to 50 would look already fetched, so it goes
// back to 0 and the modification sequence is cleared with it.
TEST_F(IndexAccounts, ResetUidvalidityStartsTheFolderOver) {
  auto account = *index.add_account(imap_account(), kNow);
  auto folder = *index.upsert_folder(account, "INBOX", std::nullopt, true);
  ASSERT_EQ(db.exec("UPDATE folders SET uidvalidity = 1, last_uid = 50, highest_modseq = 900"), "");
  ASSERT_TRUE(index.reset_folder_uidvalidity(folder, 2));
  auto row = *index.folder(folder);
  EXPECT_EQ(row.uidvalidity, std::optional<std::uint32_t>(2));
  EXPECT_EQ(row.last_uid, 0u);
  EXPECT_EQ(row.highest_modseq, std::nullopt);
}

// The index is empty, so id 99 matches no row. An update that changes nothing must be reported as
// NotFound and not pass for success. The calls are wrapped in lambdas so that each runs in the
// loop next to its expected text. The other arguments are valid, so no other check can fail first.
TEST_F(IndexAccounts, SettersOfUnknownIdsReportWhatIsMissing) {
  std::vector<std::pair<std::function<Result<void>()>, std::string>> cases = {
      {[&] { return index.set_folder_slug(99, "x"); }, "not found: folder"},
      {[&] { return index.set_folder_included(99, true); }, "not found: folder"},
      {[&] { return index.reset_folder_uidvalidity(99, 1); }, "not found: folder"},
      {[&] { return index.set_account_label(99, "x"); }, "not found: account"},
      {[&] { return index.set_account_enabled(99, false); }, "not found: account"},
      {[&] { return index.set_account_schedule(99, {schedule::Manual{}}); }, "not found: account"},
      {[&] { return index.set_account_security(99, "tls"); }, "not found: account"},
      {[&] { return index.stop_account(99, kNow); }, "not found: account"},
      {[&] { return index.remove_sink(99); }, "not found: sink"},
  };
  for (auto& [call, text] : cases) {
    auto result = call();
    ASSERT_FALSE(result) << text;
    EXPECT_EQ(result.error().kind(), IndexError::Kind::NotFound);
    EXPECT_EQ(result.error().message(), text);
  }
  EXPECT_EQ(index.account(99).error().message(), "not found: account");
  EXPECT_EQ(index.folder(99).error().message(), "not found: folder");
}

// Removing an account that has messages only disables it and reports how many there are, here 1.
// The second call comes a day later and still succeeds, but must not move stopped_at, which keeps
// the time of the first stop.
TEST_F(IndexAccounts, AccountWithMessagesIsOnlyStoppedAndKeepsItsFirstStopTime) {
  auto account = *index.add_account(imap_account(), kNow);
  ASSERT_EQ(db.exec("INSERT INTO messages (account_id, sha256, internal_date, size, mbox_path, mbox_offset, "
                    "mbox_length) VALUES (" + std::to_string(account) + ", zeroblob(32), 't', 1, 'p', 0, 1)"),
            "");
  auto removed = index.remove_account(account, kNow);
  ASSERT_TRUE(removed) << removed.error().message();
  EXPECT_EQ(*removed, (AccountRemoval{AccountRemoval::Outcome::Stopped, 1}));
  EXPECT_EQ(db.value("SELECT enabled || ' ' || stopped_at FROM accounts"), "0 2024-03-05T07:08:09Z");
  ASSERT_TRUE(index.remove_account(account, kNow + 24h));
  EXPECT_EQ(db.value("SELECT stopped_at FROM accounts"), "2024-03-05T07:08:09Z");
}

TEST_F(IndexAccounts, AccountWithoutMessagesIsRemovedWithItsRowsAndKeysOnly) {
  // Ids 1 and 12: the import key pattern of one must not reach the other.
  ASSERT_EQ(db.exec("INSERT INTO accounts (id, label, provider, auth_kind, username, keyring_ref, created_at) VALUES "
                    "(1, 'a', 'imap', 'password', 'u', 'r1', 't'), (12, 'b', 'imap', 'password', 'u', 'r12', 't');"
                    "INSERT INTO folders (id, account_id, remote_name) VALUES (1, 1, 'INBOX'), (2, 12, 'INBOX');"
                    "INSERT INTO sinks (id, kind, label, config_json) VALUES (1, 'local', 'd', '{}');"
                    "INSERT INTO account_sinks VALUES (1, 1, 't'), (12, 1, 't');"
                    "INSERT INTO runs (id, account_id, status, started_at) VALUES (1, 1, 'ok', 't'), (2, 12, 'ok', 't');"
                    "INSERT INTO run_sinks (run_id, sink_id, sink_label, sink_kind, status, updated_at) VALUES "
                    "(1, 1, 'd', 'local', 'ok', 't'), (2, 1, 'd', 'local', 'ok', 't');"
                    "INSERT INTO run_restores (run_id, source_kind, source_account_id, to_folder, layout, selection, "
                    "scope) VALUES (1, 'local', 1, 'INBOX', 'keep_folders', 'all', '{}');"
                    "INSERT INTO errors (run_id, account_id, folder_id, kind, detail, first_at, last_at) VALUES "
                    "(1, 1, 1, 'folder', 'x', 't', 't'), (2, 12, 2, 'folder', 'x', 't', 't');"
                    "INSERT INTO progress VALUES (1, 1, 'fetch', 0, NULL, 't'), (12, 2, 'fetch', 0, NULL, 't');"
                    "INSERT INTO pending_vanish VALUES (1, 1, 5, 1), (2, 1, 5, 2);"
                    "INSERT INTO schema_meta (key, value) VALUES ('metadata_backfill_after:1', '5'), "
                    "('attachment_backfill_after:1', ''), ('import:1:a', 'x'), ('import:12:a', 'y'), "
                    "('metadata_backfill_after:12', '7'), ('store_id', 's');"),
            "");
  auto removed = index.remove_account(1, kNow);
  ASSERT_TRUE(removed) << removed.error().message();
  EXPECT_EQ(removed->outcome, AccountRemoval::Outcome::Removed);
  EXPECT_EQ(index.account(1).error().message(), "not found: account");
  // Each of these tables started with one row for account 1 and one for account 12, so a count of
  // 1 means that neither too little nor too much was deleted.
  for (const char* table : {"folders", "runs", "errors", "progress", "account_sinks", "pending_vanish"}) {
    EXPECT_EQ(db.value(std::string("SELECT count(*) FROM ") + table), "1") << table;
  }
  // Rows of run_sinks name a run and no account, so they have to be found through the account's
  // runs. Run 2 belongs to account 12 and keeps its row.
  EXPECT_EQ(db.value("SELECT run_id FROM run_sinks"), "2");
  EXPECT_EQ(db.value("SELECT count(*) FROM run_restores"), "0");
  // Both backfill keys and the import key of account 1 are gone. The keys of account 12 stay
  // although "12" begins with "1", and so does store_id, which belongs to no account.
  EXPECT_EQ(db.rows("SELECT key FROM schema_meta ORDER BY key"),
            (std::vector<std::vector<std::string>>{{"import:12:a"}, {"metadata_backfill_after:12"}, {"store_id"}}));
}

TEST_F(IndexAccounts, RemovingADestinationKeepsItsUploadHistory) {
  ASSERT_EQ(db.exec("INSERT INTO accounts (id, label, provider, auth_kind, username, keyring_ref, created_at) VALUES "
                    "(1, 'a', 'imap', 'password', 'u', 'r1', 't');"
                    "INSERT INTO sinks (id, kind, label, config_json) VALUES (4, 'local', 'd', '{}');"
                    "INSERT INTO account_sinks VALUES (1, 4, 't');"
                    "INSERT INTO remote_objects (sink_id, key, local_path, sha256, size, uploaded_at) VALUES "
                    "(4, 'k', 'p', zeroblob(32), 1, 't');"
                    "INSERT INTO runs (id, account_id, status, started_at) VALUES (1, 1, 'ok', 't');"
                    "INSERT INTO run_sinks (run_id, sink_id, sink_label, sink_kind, status, updated_at) VALUES "
                    "(1, 4, 'd', 'local', 'ok', 't');"
                    "INSERT INTO schema_meta VALUES ('index_copy:4', 'x'), ('index_copy:44', 'y');"),
            "");
  // An unknown id fails and touches nothing, as the untouched remote_objects row shows.
  ASSERT_FALSE(index.remove_sink(5));
  EXPECT_EQ(db.value("SELECT count(*) FROM remote_objects"), "1");
  ASSERT_TRUE(index.remove_sink(4));
  // The four counts are joined as text, not added: "0001" means no sink, no remote object and no
  // account link is left, but the run_sinks row is. That row holds its own copy of the label and
  // kind, so past runs stay readable without the destination.
  EXPECT_EQ(db.value("SELECT count(*) FROM sinks") + db.value("SELECT count(*) FROM remote_objects") +
                db.value("SELECT count(*) FROM account_sinks") + db.value("SELECT count(*) FROM run_sinks"),
            "0001");
  // Key "index_copy:4" must match as a whole, because "index_copy:44" belongs to another
  // destination.
  EXPECT_EQ(db.value("SELECT group_concat(key) FROM schema_meta"), "index_copy:44");
}

TEST_F(IndexAccounts, LastRunIsTheLatestOfItsKindEvenWhileOpen) {
  auto account = *index.add_account(imap_account(), kNow);
  // An account without runs gives success with an empty optional, which is why the result below is
  // checked in two steps, first for an error and then for a run.
  EXPECT_EQ(*index.last_run(account, RunKind::Backup), std::nullopt);
  auto first = *index.start_run(account, RunKind::Backup, kNow);
  ASSERT_TRUE(index.finish_run(first, RunStatus::Ok, {3, 100, 0}, kNow + 1min));
  auto upload = *index.start_run(account, RunKind::Upload, kNow + 2min);
  auto second = *index.start_run(account, RunKind::Backup, kNow + 3min);
  auto last = index.last_run(account, RunKind::Backup);
  ASSERT_TRUE(last);
  ASSERT_TRUE(last->has_value());
  // The second backup was never finished, yet it is returned instead of the finished first one,
  // with status "running" and no end time. Callers must not assume that the last run is complete.
  // The upload started between the two does not affect the answer for backups.
  EXPECT_EQ((*last)->id, second);
  EXPECT_EQ((*last)->status, "running");
  EXPECT_EQ((*last)->finished_at, std::nullopt);
  EXPECT_EQ((*index.last_run(account, RunKind::Upload))->id, upload);
}

// Three accounts cover the cases: the first is being deleted and has a slug, the second has a slug
// but no delete_started_at, and the third is being deleted without a slug. Only the first is
// named, and the NULL slug of the third is left out without failing the read.
TEST_F(IndexAccounts, DeletingSlugsNameOnlyAccountsBeingDeleted) {
  ASSERT_EQ(db.exec("INSERT INTO accounts (id, label, provider, auth_kind, username, keyring_ref, created_at, slug, "
                    "delete_started_at) VALUES (1, 'a', 'imap', 'password', 'u', 'r', 't', 'gone', 't'), "
                    "(2, 'b', 'imap', 'password', 'u', 'r', 't', 'kept', NULL), "
                    "(3, 'c', 'imap', 'password', 'u', 'r', 't', NULL, 't')"),
            "");
  EXPECT_EQ(*index.deleting_slugs(), (std::set<std::string>{"gone"}));
  EXPECT_EQ(*index.account_by_slug("kept"), std::optional<std::int64_t>(2));
}

}  // namespace
}  // namespace tolm::index
