// Account statistics, the run history, the deletion progress, the folder
// list and the destination usage, read from indexes the real engine made
// (an mbox import uploaded to a folder destination); the edge rows are added
// by SQL to private copies.
#include "index/account_statistics.h"
#include "index/tolm_index.h"

#include "engine_index.h"

#include <gtest/gtest.h>

namespace tolm {
namespace {

using HistoryRun = AccountStatistics::Run;

// Returns null after recording a test failure when the index does not open. EXPECT is used because
// ASSERT cannot return from a function that gives back a value, so the caller has to check the
// pointer to stop its own test. The error is read only when there is one.
std::shared_ptr<TolmIndex> openIndex(const std::filesystem::path &path)
{
    auto opened = TolmIndex::open(path.string());
    EXPECT_TRUE(opened.has_value()) << (opened ? "" : opened.error().message);
    return opened ? *opened : nullptr;
}

// Statements adding an account (id 2, slug "second") with no messages.
constexpr const char *kSecondAccount =
    "INSERT INTO accounts (id, label, provider, auth_kind, username, keyring_ref, created_at, slug) "
    "VALUES (2, 'Second', 'imap', 'password', 'me', 'ref', '2024-01-01T00:00:00Z', 'second');";

// Builds one INSERT that ends with a semicolon, so several can be joined and run in a single exec.
// The date is put in quotes here, but deleted is pasted as raw SQL: pass NULL or a literal with
// its own quotes. randomblob gives each message a different sha256.
std::string message(int id, int account, const std::string &date, int size, const char *deleted = "NULL")
{
    return "INSERT INTO messages (id, account_id, sha256, internal_date, size, mbox_path, mbox_offset, mbox_length, "
           "deleted_on_server_at) VALUES (" + std::to_string(id) + ", " + std::to_string(account) +
           ", randomblob(32), '" + date + "', " + std::to_string(size) + ", 'x.mbox', 0, 1, " + deleted + ");";
}

// Places a message in a folder, in the same joinable form as message(). One message may have
// several rows, told apart by folder, uidvalidity and uid. gone is raw SQL too, so a date needs
// its own quotes.
std::string location(int message, int folder, int uidvalidity, int uid, const char *gone = "NULL")
{
    return "INSERT INTO message_locations (message_id, folder_id, uidvalidity, uid, gone_at) VALUES (" +
           std::to_string(message) + ", " + std::to_string(folder) + ", " + std::to_string(uidvalidity) + ", " +
           std::to_string(uid) + ", " + gone + ");";
}

// Googletest makes a new fixture object for each test, so every test builds its own engine index.
// Tests that add rows do so in a copy taken from m_engine, and compare ids with accountId and
// sinkId instead of fixed numbers.
class StatisticsOnEngineIndex : public testing::Test {
protected:
    void SetUp() override { m_engine.build(); }
    test::EngineIndex m_engine;
};

TEST_F(StatisticsOnEngineIndex, TheImportedAccount)
{
    auto index = openIndex(m_engine.indexPath());
    ASSERT_TRUE(index);
    // The expected sums are read with plain SQL from a copy, so the test does not depend on the
    // exact size of the imported messages or on how many folders the import creates.
    test::Sql sql(m_engine.copy("check.sqlite"));
    const auto bytes = sql.value("SELECT sum(size) FROM messages");
    const auto folderCount = sql.value("SELECT count(*) FROM folders");

    auto statistics = index->statistics(m_engine.accountId);
    ASSERT_TRUE(statistics.has_value()) << statistics.error().message;
    EXPECT_EQ(statistics->messages, 2);
    EXPECT_EQ(statistics->bytes, bytes);
    EXPECT_EQ(statistics->deletedOnServer, 0);
    EXPECT_EQ(statistics->years, (std::vector<AccountStatistics::Year>{{2024, 2, bytes}}));
    // Stops the test on a wrong size, since front() on an empty vector is undefined. Folders
    // without messages count here as well, because the expected number comes from the folders
    // table alone.
    ASSERT_EQ(statistics->folders.size(), static_cast<std::size_t>(folderCount));
    // Folders come with the highest message count first, so the one holding both imported messages
    // leads.
    EXPECT_EQ(statistics->folders.front().messages, 2);

    ASSERT_FALSE(statistics->runs.empty());
    const HistoryRun &import = statistics->runs.front();
    EXPECT_EQ(import.kind, "import");
    EXPECT_EQ(import.status, "ok");
    EXPECT_EQ(import.accountID, m_engine.accountId);
    EXPECT_EQ(import.newMessages, 2);
    EXPECT_TRUE(import.started.has_value());
    // A duration needs both a start and a finish time, so this also shows that the finished import
    // recorded its end.
    EXPECT_TRUE(import.duration().has_value());
    ASSERT_EQ(import.destinations.size(), 1u);
    EXPECT_EQ(import.destinations.front().sinkID, m_engine.sinkId);
    EXPECT_EQ(import.outcome().result, HistoryRun::Result::completed());
    EXPECT_EQ(import.restore, std::nullopt);

    ASSERT_EQ(statistics->destinations.size(), 1u);
    const DestinationUsage &usage = statistics->destinations.front();
    EXPECT_EQ(usage.sinkID, m_engine.sinkId);
    EXPECT_EQ(usage.label, "Backup disk");
    EXPECT_EQ(usage.kind, "local");
    // Counts distinct keys, because a file may be recorded more than once. The prefix is compared
    // with substr and length, not LIKE, so a % or _ in the slug would stand for itself. The query
    // has no filter on the sink, which fits only because the account has a single destination
    // here.
    const auto files = sql.value("SELECT count(DISTINCT key) FROM remote_objects r JOIN accounts a ON "
                                 "a.id = " + std::to_string(m_engine.accountId) +
                                 " WHERE substr(r.local_path, 1, length('accounts/' || a.slug || '/')) = "
                                 "'accounts/' || a.slug || '/'");
    EXPECT_GT(files, 0);
    EXPECT_EQ(usage.files, files);
    EXPECT_GT(usage.bytes, 0);
    EXPECT_TRUE(usage.lastUpload.has_value());
    // ASSERT, because the next line dereferences caps.
    ASSERT_TRUE(usage.caps.has_value()) << "the engine records a destination's capabilities when it is added";
    EXPECT_TRUE(usage.caps->testedAt.has_value());

    // An id that names no account: zeros and nothing else.
    auto nobody = index->statistics(999);
    ASSERT_TRUE(nobody.has_value());
    EXPECT_EQ(*nobody, AccountStatistics{});
}

// The same statistics from the folder and year totals the engine keeps and,
// in an index from before it kept them, counted over the rows.
class StatisticsOfAnAccount : public StatisticsOnEngineIndex, public testing::WithParamInterface<bool> {};

// The parameter is true for an index left as the engine made it and false for one stripped of its
// totals. The lambda turns it into the suffix of the test name, so a failure tells which of the
// two ways of counting went wrong.
INSTANTIATE_TEST_SUITE_P(StatisticsOnEngineIndex, StatisticsOfAnAccount, testing::Values(true, false),
                         [](const auto &info) { return info.param ? "kept" : "counted"; });

TEST_P(StatisticsOfAnAccount, FoldersYearsAndTotals)
{
    const auto copy = m_engine.copy();
    {
        // The block ends the writing connection's lifetime before the index is opened on the same
        // file.
        test::Sql sql(copy);
        // This has to run before the rows are added. The triggers go together with the tables they
        // fill: one left behind would write to a missing table and make the inserts below fail.
        // Lowering user_version makes the file present itself as the older schema.
        if (!GetParam())
            sql.exec("DROP TRIGGER folder_totals_location_insert; DROP TRIGGER folder_totals_location_delete; "
                     "DROP TRIGGER folder_totals_location_update; DROP TRIGGER folder_totals_message_size; "
                     "DROP TRIGGER folder_totals_folder_removed; DROP TRIGGER year_totals_insert; "
                     "DROP TRIGGER year_totals_delete; DROP TRIGGER year_totals_update; "
                     "DROP TRIGGER year_totals_account_removed; DROP TABLE folder_totals; DROP TABLE year_totals; "
                     "PRAGMA user_version = 14");
        sql.exec(kSecondAccount);
        // Two names differ only in case, and the ids follow neither the names nor the message
        // counts, so a wrong sort order or a merge of the two folders would show in the results.
        sql.exec("INSERT INTO folders (id, account_id, remote_name, special_use, included) VALUES "
                 "(101, 2, 'archive', NULL, 1), (102, 2, 'INBOX', NULL, 1), (103, 2, 'Empty', 'junk', 0), "
                 "(104, 2, 'Archive', 'archive', 1)");
        // m1 in Archive and INBOX; m2 twice in archive (two UIDVALIDITY
        // values); m3 gone from INBOX and deleted on the server.
        sql.exec(message(1001, 2, "2019-12-31T23:59:59-05:00", 100) + message(1002, 2, "2020-01-01T00:00:00Z", 200) +
                 message(1003, 2, "2020-06-01T10:00:00Z", 300, "'2024-02-01T00:00:00Z'"));
        // 1002 has two live rows in folder 101 that differ only in uidvalidity. 1003 has a single
        // row, marked as gone. 1001 has one row in each of two folders.
        sql.exec(location(1001, 104, 1, 1) + location(1001, 102, 1, 1) + location(1002, 101, 1, 1) +
                 location(1002, 101, 2, 1) + location(1003, 102, 1, 2, "'2024-02-01T00:00:00Z'"));
    }
    auto index = openIndex(copy);
    auto statistics = index->statistics(2);
    ASSERT_TRUE(statistics.has_value()) << statistics.error().message;
    // Each message counts once however many locations it has, and one deleted on the server still
    // counts: 100 + 200 + 300 = 600 bytes.
    EXPECT_EQ(statistics->messages, 3);
    EXPECT_EQ(statistics->bytes, 600);
    EXPECT_EQ(statistics->deletedOnServer, 1);
    using Folder = AccountStatistics::Folder;
    // A gone location still counts for its folder: INBOX holds 1001 and 1003, 100 + 300 = 400
    // bytes. Folder 101 counts 1002 once, 200 bytes, in spite of its two rows. The order is by
    // message count, highest first; equal counts stand in byte order of the name, so Archive comes
    // before archive.
    EXPECT_EQ(statistics->folders, (std::vector<Folder>{{102, "INBOX", std::nullopt, true, 2, 400},
                                                        {104, "Archive", "archive", true, 1, 100},
                                                        {101, "archive", std::nullopt, true, 1, 200},
                                                        {103, "Empty", "junk", false, 0, 0}}));
    // The year is the stored text's, whatever its zone.
    EXPECT_EQ(statistics->years, (std::vector<AccountStatistics::Year>{{2019, 1, 100}, {2020, 2, 500}}));
    EXPECT_TRUE(statistics->runs.empty());

    // The last message of 2019 leaves the account and its folders.
    {
        test::Sql sql(copy);
        // The index stays open during this write, so the next reading must see the change and not
        // repeat the first one. With kept totals the triggers have to take the message off;
        // without them the rows are simply counted again.
        sql.exec("DELETE FROM message_locations WHERE message_id = 1001; DELETE FROM messages WHERE id = 1001");
    }
    auto later = index->statistics(2);
    ASSERT_TRUE(later.has_value()) << later.error().message;
    EXPECT_EQ(later->folders, (std::vector<Folder>{{102, "INBOX", std::nullopt, true, 1, 300},
                                                   {101, "archive", std::nullopt, true, 1, 200},
                                                   {104, "Archive", "archive", true, 0, 0},
                                                   {103, "Empty", "junk", false, 0, 0}}));
    // Unlike an empty folder, a year without messages disappears from the list.
    EXPECT_EQ(later->years, (std::vector<AccountStatistics::Year>{{2020, 2, 500}}));
    EXPECT_TRUE(statistics->destinations.empty());

    auto folders = index->folders(2);
    ASSERT_TRUE(folders.has_value());
    // folders() lists the same four folders in ascending id order and without totals, so its order
    // differs from that in the statistics.
    EXPECT_EQ(*folders, (std::vector<AccountAdded::Folder>{{101, "archive", std::nullopt, true},
                                                           {102, "INBOX", std::nullopt, true},
                                                           {103, "Empty", "junk", false},
                                                           {104, "Archive", "archive", true}}));
}

TEST_F(StatisticsOnEngineIndex, DeletionProgressOnlyInThePhaseDelete)
{
    const auto copy = m_engine.copy();
    test::Sql sql(copy);
    sql.exec("INSERT INTO runs (id, account_id, kind, status, started_at) VALUES (900, " +
             std::to_string(m_engine.accountId) + ", 'delete', 'running', '2024-05-01T00:00:00Z')");
    // Clears whatever progress the import may have left, so that the first check sees a running
    // delete run and no progress row at all.
    sql.exec("DELETE FROM progress");
    auto index = openIndex(copy);
    // Having nothing to report is a successful result holding an empty optional, not an error. A
    // run of kind delete that is still running is not enough to give progress.
    EXPECT_EQ(index->deletionProgress(m_engine.accountId), IndexResult<std::optional<ProgressSummary>>());

    sql.exec("INSERT INTO progress (account_id, run_id, phase, done, total, updated_at) VALUES (" +
             std::to_string(m_engine.accountId) + ", 900, 'fetch', 5, 10, '2024-05-01T00:01:00Z')");
    // The row belongs to the delete run, yet its phase is fetch. The phase decides, not the kind
    // of the run.
    EXPECT_EQ(index->deletionProgress(m_engine.accountId), IndexResult<std::optional<ProgressSummary>>());

    // An unknown total is NULL in the table and must come out as an empty optional, not as 0. done
    // keeps its 5 from the insert, and the time is passed on as the stored text.
    sql.exec("UPDATE progress SET phase = 'delete', total = NULL");
    EXPECT_EQ(index->deletionProgress(m_engine.accountId),
              IndexResult<std::optional<ProgressSummary>>(
                  ProgressSummary{"delete", 5, std::nullopt, "2024-05-01T00:01:00Z"}));
}

TEST_F(StatisticsOnEngineIndex, TheHistoryListsRestoresIntoTheAccount)
{
    const auto copy = m_engine.copy();
    const std::string first = std::to_string(m_engine.accountId);
    {
        test::Sql sql(copy);
        sql.exec(kSecondAccount);
        // 150 backups of account 2, a minute apart; two of them start at the
        // same second.
        sql.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 150) "
                 "INSERT INTO runs (id, account_id, kind, status, started_at, finished_at) "
                 "SELECT 1000 + i, 2, 'backup', 'ok', strftime('%Y-%m-%dT%H:%M:%SZ', '2024-01-01', '+' || i || "
                 "' minutes'), strftime('%Y-%m-%dT%H:%M:%SZ', '2024-01-01', '+' || i || ' minutes', '+30 seconds') "
                 "FROM n");
        // Gives 1148 the start time of 1149, so only the id can decide which of them comes first.
        sql.exec("UPDATE runs SET started_at = (SELECT started_at FROM runs WHERE id = 1149) WHERE id = 1148");
        sql.exec("UPDATE runs SET status = 'partial', started_at = '' WHERE id = 1150");
        // One of the three errors is quarantined and two are not. All three belong to the run's
        // error count, checked at the end of this test.
        sql.exec("INSERT INTO errors (run_id, account_id, uidvalidity, uid, kind, detail, first_at, last_at, "
                 "quarantined) VALUES (1150, 2, 1, 1, 'fetch', 'x', 'a', 'b', 1), (1150, 2, 1, 2, 'fetch', 'x', 'a', "
                 "'b', 0), (1150, 2, 1, 3, 'fetch', 'x', 'a', 'b', 0)");
        // The higher sink id is inserted first, so the ascending order expected below cannot come
        // from the order of insertion. The run itself keeps the status ok while one of its
        // destinations failed.
        sql.exec("INSERT INTO run_sinks (run_id, sink_id, sink_label, sink_kind, status, updated_at) VALUES "
                 "(1149, 7, 'Cloud', 's3', 'failed', '2024-01-02T00:00:00Z'), "
                 "(1149, 3, 'Disk', 'local', 'ok', '2024-01-02T00:00:00Z')");
        // Restores owned by the first account: one into account 2 (newest of
        // all), one into itself with a scope that is not JSON.
        sql.exec("INSERT INTO runs (id, account_id, kind, status, started_at, bytes_up) VALUES "
                 "(2000, " + first + ", 'restore', 'ok', '2030-01-01T00:00:00Z', 4096), "
                 "(2001, " + first + ", 'restore', 'failed', '2030-01-02T00:00:00Z', 0)");
        // The destination label differs from the account's present label, Second, so the result
        // shows which of the two is used. The scope of 2000 also has a key, other, that the
        // decoder has to pass over.
        sql.exec("INSERT INTO run_restores (run_id, source_kind, source_sink_id, source_sink_label, "
                 "source_account_id, dest_account_id, dest_account_label, to_folder, layout, selection, scope) VALUES "
                 "(2000, 'sink', 7, 'Cloud', " + first + ", 2, 'Second then', 'Restored', 'single_folder', 'all', "
                 "'{\"folders\": 3, \"month\": \"2023-04\", \"messages\": 12, \"other\": true}'), "
                 "(2001, 'local', NULL, NULL, " + first + ", " + first + ", NULL, 'INBOX', 'keep_folders', "
                 "'missing', 'not json')");
    }
    auto index = openIndex(copy);
    // runs() takes an open database handle, which read() hands to the callback, so the history can
    // be tested without building the whole statistics.
    auto history = index->read([](const indexsql::Database &db) { return TolmIndex::runs(db, 2); });
    ASSERT_TRUE(history.has_value()) << history.error().message;
    // Account 2 has 150 backups and one restore into it, 151 candidates, and the list stops at
    // 100. After the restore there is room for 99 backups: 1149 down to 1051.
    ASSERT_EQ(history->size(), 100u);
    EXPECT_EQ(history->at(0).id, 2000) << "the restore into this account is listed, newest first";
    EXPECT_EQ(history->at(1).id, 1149) << "equal start times: the higher id first";
    EXPECT_EQ(history->at(2).id, 1148);
    EXPECT_EQ(history->at(3).id, 1147);
    EXPECT_EQ(history->back().id, 1051);  // 1150 has no start time and sorts last: not among the 100

    const HistoryRun &restore = history->at(0);
    EXPECT_TRUE(restore.restoredIntoThisAccount(2));
    // The answer depends on the account asking: for the first account, which owns the run, this is
    // a restore it made, not one it received.
    EXPECT_FALSE(restore.restoredIntoThisAccount(m_engine.accountId));
    ASSERT_TRUE(restore.restore.has_value());
    // The destination label is the one stored with the restore, even though the account is now
    // called Second. The source account's label, Old mail, is not in the inserted row, so it has
    // to be looked up from the account id. The last three values come from the scope.
    EXPECT_EQ(*restore.restore, (AccountStatistics::RestoreRecord{
                                    "sink", 7, "Cloud", m_engine.accountId, "Old mail", 2, "Second then", "Restored",
                                    "single_folder", "all", 3, "2023-04", 12}));
    EXPECT_FALSE(restore.restore->fromThisMac());
    EXPECT_TRUE(restore.restore->intoOtherAccount());
    EXPECT_EQ(restore.transfer(), (HistoryRun::Transfer{HistoryRun::Transfer::Kind::uploaded, 4096}));

    const HistoryRun &uploads = history->at(1);
    ASSERT_EQ(uploads.destinations.size(), 2u);
    EXPECT_EQ(uploads.destinations[0].sinkID, 3) << "ascending destination id";
    // The run is ok and has no error rows, but a failed destination is enough to deny it a
    // completed result. The number counts errors, hence 0; the destination is named separately in
    // failedOn, by its label.
    EXPECT_EQ(uploads.outcome().result, HistoryRun::Result::problems(0));
    EXPECT_EQ(uploads.outcome().failedOn, std::vector<std::string>{"Cloud"});
    // Run 1149 starts at minute 149 and finishes 30 seconds after that same minute.
    EXPECT_EQ(uploads.duration(), 30.0);

    // The first account lists its own restores, the one whose scope is not
    // JSON with an empty scope.
    auto own = index->read([&](const indexsql::Database &db) { return TolmIndex::runs(db, m_engine.accountId); });
    ASSERT_TRUE(own.has_value());
    // The two restores and the import made by the fixture. The import's date is not fixed here, so
    // only the two restores, dated 2030, are checked by position.
    ASSERT_GE(own->size(), 3u);
    EXPECT_EQ(own->at(0).id, 2001);
    ASSERT_TRUE(own->at(0).restore.has_value());
    // An unreadable scope costs only the values it would have held: the folder count falls back to
    // 0, the month and message count stay empty, and the run is still listed.
    EXPECT_EQ(own->at(0).restore->folders, 0);
    EXPECT_EQ(own->at(0).restore->month, std::nullopt);
    EXPECT_EQ(own->at(0).restore->messages, std::nullopt);
    EXPECT_FALSE(own->at(0).restoredIntoThisAccount(m_engine.accountId)) << "a restore into itself";
    // The same run 2000, now read through the account that owns it; asked about account 2, it
    // gives the same answer as before.
    EXPECT_TRUE(own->at(1).restoredIntoThisAccount(2));

    // The partial run without a start time: listed, its errors counted.
    {
        test::Sql sql(copy);
        // Leaves the backups 1100 to 1150, 51 runs, and the restore. That is 52 in all, below the
        // limit of 100, so the run sorted last is now part of the list.
        sql.exec("DELETE FROM runs WHERE account_id = 2 AND id < 1100");
    }
    auto rest = index->read([](const indexsql::Database &db) { return TolmIndex::runs(db, 2); });
    ASSERT_TRUE(rest.has_value());
    const HistoryRun &partial = rest->back();
    EXPECT_EQ(partial.id, 1150);
    EXPECT_EQ(partial.started, std::nullopt);
    EXPECT_EQ(partial.errors, 3);
    // Here the number in problems() is the error count, in contrast to the 0 of the run that only
    // had a failed destination.
    EXPECT_EQ(partial.result(), HistoryRun::Result::problems(3));
}

// A failed run says why with its first account-level error row: rows of
// one message or one folder, and a restore's, are not the run's reason.
TEST_F(StatisticsOnEngineIndex, AFailedRunCarriesItsFirstAccountLevelError)
{
    const auto copy = m_engine.copy();
    {
        test::Sql sql(copy);
        sql.exec(kSecondAccount);
        sql.exec("INSERT INTO runs (id, account_id, kind, status, started_at) VALUES "
                 "(1001, 2, 'backup', 'failed', '2024-01-01T00:00:00Z'), "
                 "(1002, 2, 'backup', 'failed', '2024-01-02T00:00:00Z'), "
                 "(1003, 2, 'backup', 'ok', '2024-01-03T00:00:00Z')");
        // Rows 10, 11 and 12 come first but are each ruled out for a different reason: a message
        // uid, a folder, the kind restore. 13 is then the first that qualifies, and 14 checks that
        // a later one does not replace it. All rows have the same first_at, so only the id sets
        // their order.
        sql.exec("INSERT INTO errors (id, run_id, account_id, folder_id, uidvalidity, uid, kind, detail, first_at, "
                 "last_at) VALUES "
                 "(10, 1001, 2, NULL, 1, 5, 'fetch', 'one message', 'a', 'b'), "
                 "(11, 1001, 2, (SELECT min(id) FROM folders), NULL, NULL, 'quota', 'one folder', 'a', 'b'), "
                 "(12, 1001, 2, NULL, NULL, NULL, 'restore', 'a restore', 'a', 'b'), "
                 "(13, 1001, 2, NULL, NULL, NULL, 'auth', 'login rejected', 'a', 'b'), "
                 "(14, 1001, 2, NULL, NULL, NULL, 'connect', 'timeout', 'a', 'b'), "
                 "(20, 1002, 2, NULL, 1, 6, 'fetch', 'one message', 'a', 'b')");
    }
    auto index = openIndex(copy);
    auto history = index->read([](const indexsql::Database &db) { return TolmIndex::runs(db, 2); });
    ASSERT_TRUE(history.has_value()) << history.error().message;
    // Newest first: position 0 is run 1003, position 1 is 1002 and position 2 is 1001.
    ASSERT_EQ(history->size(), 3u);
    EXPECT_EQ(history->at(0).failure, std::nullopt) << "a run without error rows";
    EXPECT_EQ(history->at(1).failure, std::nullopt) << "only a message's error";
    EXPECT_EQ(history->at(1).errors, 1);
    ASSERT_TRUE(history->at(2).failure.has_value());
    EXPECT_EQ(history->at(2).failure->kind, "auth");
    EXPECT_EQ(history->at(2).failure->detail, "login rejected");
    // The search for a reason does not narrow the count: all five rows of the run are errors,
    // though only one of them explains the failure.
    EXPECT_EQ(history->at(2).errors, 5);
}

TEST_F(StatisticsOnEngineIndex, AnOlderIndexHasNoRunDetails)
{
    const auto copy = m_engine.copy();
    const std::string first = std::to_string(m_engine.accountId);
    {
        test::Sql sql(copy);
        sql.exec(kSecondAccount);
        sql.exec("INSERT INTO runs (id, account_id, kind, status, started_at) VALUES (2000, " + first +
                 ", 'restore', 'ok', '2030-01-01T00:00:00Z')");
        sql.exec("INSERT INTO run_restores (run_id, source_kind, source_account_id, dest_account_id, to_folder, "
                 "layout, selection, scope) VALUES (2000, 'local', " + first + ", 2, 'R', 'keep_folders', 'all', '{}')");
        // The restore is recorded in full before its table goes, so its absence below can come
        // only from the missing table and not from missing data.
        sql.exec("DROP TABLE run_restores");
    }
    auto index = openIndex(copy);
    auto statistics = index->statistics(m_engine.accountId);
    ASSERT_TRUE(statistics.has_value()) << statistics.error().message;
    ASSERT_EQ(statistics->runs.size(), 2u);
    EXPECT_EQ(statistics->runs.front().id, 2000);
    for (const HistoryRun &run : statistics->runs) {
        // The import did have a destination in the untouched index, and run_sinks is still there.
        // Without run_restores the destinations are left out as well: the run details are read
        // together or not at all, while the runs themselves stay listed.
        EXPECT_TRUE(run.destinations.empty());
        EXPECT_EQ(run.restore, std::nullopt);
    }
    auto second = index->statistics(2);
    ASSERT_TRUE(second.has_value());
    EXPECT_TRUE(second->runs.empty()) << "restores into the account need the newer tables";
}

TEST_F(StatisticsOnEngineIndex, DestinationUsageCountsTheNewestRecordOfEachFile)
{
    const auto copy = m_engine.copy();
    std::string slug;
    {
        test::Sql sql(copy);
        const auto objects = sql.value("SELECT count(*) FROM remote_objects");
        // The second half of this test copies these rows, so without any uploaded object it would
        // check nothing.
        ASSERT_GT(objects, 0);
        sql.exec(kSecondAccount);
        sql.exec("INSERT INTO sinks (id, kind, label, config_json) VALUES (20, 's3', 'Cloud', '{}'), "
                 "(21, 'local', 'Other', '{}')");
        // The record is valid JSON, but versioning is a number where a string is expected. Such a
        // record reads as no capabilities, and the usage of the destination is still reported.
        sql.exec("INSERT INTO schema_meta (key, value) VALUES ('sink_caps:20', '{\"versioning\": 7}')");
        // Sink 20: one key recorded twice (the newer counts), one more key;
        // a neighbour's folder with a longer name and another account's
        // files do not count. Sink 21 holds nothing of this account.
        sql.exec("INSERT INTO remote_objects (sink_id, key, local_path, sha256, size, uploaded_at) VALUES "
                 "(20, 'k1', 'accounts/second/a.mbox', randomblob(32), 10, '2024-01-01T00:00:00Z'), "
                 "(20, 'k1', 'accounts/second/a.mbox', randomblob(32), 25, '2024-02-01T00:00:00Z'), "
                 "(20, 'k2', 'accounts/second/b.mbox', randomblob(32), 5, 'not a date'), "
                 "(20, 'k3', 'accounts/secondary/c.mbox', randomblob(32), 1000, '2024-03-01T00:00:00Z'), "
                 "(21, 'k4', 'accounts/other/d.mbox', randomblob(32), 1000, '2024-03-01T00:00:00Z')");
    }
    auto index = openIndex(copy);
    // The lookup is by slug, and the folder prefix ends with a slash, which keeps
    // accounts/secondary out of accounts/second. Sink 20 gets two files: k1 with its newer 25
    // bytes, not 10, and k2 with 5, together 30. Sink 21 has no matching file and gets no entry at
    // all, not one with zeros.
    auto usage = index->destinationUsage("second");
    ASSERT_TRUE(usage.has_value()) << usage.error().message;
    // The newest upload time among the counted rows is text "not a date",
    // which sorts after the dates and does not parse: no last upload.
    EXPECT_EQ(*usage, (std::vector<DestinationUsage>{{20, "Cloud", "s3", 2, 30, std::nullopt, std::nullopt}}));

    // The same file recorded again for the first account counts once.
    {
        test::Sql sql(copy);
        // Doubles every record of the sink under its old key, with another hash, a larger size and
        // a later date. Counting rows would now give twice the number of files.
        sql.exec("INSERT INTO remote_objects (sink_id, key, local_path, sha256, size, uploaded_at) "
                 "SELECT sink_id, key, local_path, randomblob(32), size + 1, '2030-01-01T00:00:00Z' "
                 "FROM remote_objects WHERE sink_id = " + std::to_string(m_engine.sinkId));
    }
    auto before = index->statistics(m_engine.accountId);
    ASSERT_TRUE(before.has_value());
    ASSERT_EQ(before->destinations.size(), 1u);
    test::Sql sql(copy);
    const auto keys = sql.value("SELECT count(DISTINCT key) FROM remote_objects r JOIN accounts a ON a.id = " +
                                std::to_string(m_engine.accountId) + " WHERE r.sink_id = " +
                                std::to_string(m_engine.sinkId) + " AND r.local_path LIKE 'accounts/' || a.slug || '/%'");
    ASSERT_GT(keys, 0);
    EXPECT_EQ(before->destinations.front().files, keys);
    // The copied rows carry the latest date, so the last upload must move to it. The stored text
    // is parsed, and the comparison is between points in time.
    EXPECT_EQ(before->destinations.front().lastUpload, rfc3339("2030-01-01T00:00:00Z"));
}

TEST(DestinationCaps, DecodesTheStoredRecordOrNothing)
{
    EXPECT_EQ(DestinationCaps::decode(std::nullopt), std::nullopt);
    EXPECT_EQ(DestinationCaps::decode("not json"), std::nullopt);
    // Valid JSON is not enough: an object that lacks the other fields decodes to nothing, not to a
    // record filled with defaults.
    EXPECT_EQ(DestinationCaps::decode(R"({"warnings": []})"), std::nullopt);
    // An unknown key is ignored, and a null inside the lock, here years, becomes an empty
    // optional. The expected value lists its members in the order of the struct, which differs
    // from the order of the keys in the text.
    EXPECT_EQ(DestinationCaps::decode(
                  R"({"object_lock":{"mode":"GOVERNANCE","days":30,"years":null},"tested_at":"2024-01-01T00:00:00Z",)"
                  R"("versioning":"enabled","warnings":["no_versioning"],"extra":1})"),
              (DestinationCaps{"enabled", SinkAdded::ObjectLock{"GOVERNANCE", 30, std::nullopt}, {"no_versioning"},
                               "2024-01-01T00:00:00Z"}));
}

} // namespace
} // namespace tolm
