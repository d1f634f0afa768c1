// The dashboard read from an index the engine made, and from copies of it
// with edge rows added through SQL: runs of every outcome, unparsable times,
// error rows of every kind, quarantined messages, pending-download values,
// live uploads, failure streaks and an index from before routing existed.
#include "index/dashboard.h"
#include "index/tolm_index.h"

#include "engine_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace tolm {
namespace {

using test::Sql;

// "{}" takes the next argument, "{N}" the Nth, "{{" and "}}" are braces.
template <typename... Args>
std::string fill(std::string_view pattern, const Args &...args)
{
    // Every argument is turned into text up front, so a pattern can take them by position, in any
    // order and more than once.
    std::vector<std::string> texts;
    (texts.push_back((std::ostringstream() << args).str()), ...);
    std::string out;
    // Counts the "{}" places alone; a "{N}" does not move it.
    std::size_t next = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        // Doubled braces are tested first, or "{{" would be taken for the start of a placeholder.
        // With this step '{{"bucket":"b"}}' comes out as '{"bucket":"b"}'.
        if ((c == '{' || c == '}') && i + 1 < pattern.size() && pattern[i + 1] == c) {
            out.push_back(c);
            ++i;
        } else if (c == '{') {
            const std::size_t close = pattern.find('}', i);
            const std::string_view inside = pattern.substr(i + 1, close - i - 1);
            // N counts from zero, so "{0}" is the first argument. With too few arguments, at()
            // throws instead of putting a broken statement together.
            out += texts.at(inside.empty() ? next++ : std::stoul(std::string(inside)));
            // Leaves i on the closing brace; the loop's own increment then steps past it.
            i = close;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// Each test gets its own fixture object and so a freshly built index. The static helpers insert
// raw rows through SQL, which lets a test create states that a normal engine run would not leave,
// such as unparsable times. Tests that change rows do so on a copy of the index and then pass its
// path to read().
class Dashboard : public testing::Test {
protected:
    void SetUp() override { m_engine.build(); }

    // Failures are recorded with EXPECT and an empty snapshot is returned, because the ASSERT
    // macros need a function that returns void. Every successful read also compares the dashboard
    // with the single-account query, so each test using this helper covers both.
    DashboardSnapshot read(const std::filesystem::path &path)
    {
        auto index = TolmIndex::open(path.string());
        EXPECT_TRUE(index.has_value()) << index.error().message;
        if (!index)
            return {};
        auto snapshot = (*index)->dashboard();
        EXPECT_TRUE(snapshot.has_value()) << snapshot.error().message;
        if (!snapshot)
            return {};
        // One account read alone is the dashboard's record of it; an id
        // without account is nothing.
        std::int64_t unknown = 1;
        for (const AccountRecord &record : snapshot->accounts) {
            auto alone = (*index)->account(record.id);
            EXPECT_TRUE(alone.has_value());
            if (alone) {
                // There are two layers here: the outer value says that the query worked, the inner
                // optional whether the account exists. The record is wrapped to match the inner
                // one.
                EXPECT_EQ(*alone, std::optional(record)) << "account " << record.id;
            }
            unknown = std::max(unknown, record.id + 1);
        }
        // By now this id is one above the highest seen: accounts 1 and 4 give 5, and an empty list
        // leaves it at 1. The answer must be a success holding nothing, not an error.
        auto none = (*index)->account(unknown);
        EXPECT_TRUE(none.has_value() && !*none);
        return *snapshot;
    }

    // The result refers into the snapshot, which must therefore outlive it. For an id that is not
    // found, the test is marked as failed and a static empty record keeps the reference valid.
    static const AccountRecord &account(const DashboardSnapshot &snapshot, std::int64_t id)
    {
        for (const auto &a : snapshot.accounts)
            if (a.id == id)
                return a;
        ADD_FAILURE() << "no account " << id;
        static const AccountRecord none;
        return none;
    }

    // A new account row; `columns` and `values` add to the required ones.
    static std::int64_t addAccount(Sql &sql, const std::string &label, const std::string &columns = "",
                                   const std::string &values = "")
    {
        // The extra text is spliced in directly after the last required column and value, so both
        // strings must start with a comma and list their items in the same order. Labels go
        // between quotes as they stand and must not contain an apostrophe.
        sql.exec("INSERT INTO accounts (label, provider, auth_kind, username, keyring_ref, created_at" + columns +
                 ") VALUES ('" + label + "', 'imap', 'password', 'u@example.org', 'ref', '2024-01-01T08:00:00Z'" +
                 values + ")");
        return sql.lastId();
    }

    static std::int64_t addRun(Sql &sql, std::int64_t account, const std::string &kind, const std::string &status,
                               const std::string &started, const std::string &finished = "NULL")
    {
        // The finish time has no quotes in the pattern, so that NULL can be passed; a real time
        // must bring its own quotes. Each run counts 3 new messages and 100 bytes, the basis of
        // the totals checked later.
        sql.exec(fill("INSERT INTO runs (account_id, kind, status, started_at, finished_at, new_messages, "
                             "bytes_down) VALUES ({}, '{}', '{}', '{}', {}, 3, 100)",
                             account, kind, status, started, finished));
        return sql.lastId();
    }

    static std::int64_t addSink(Sql &sql, const std::string &label, bool enabled = true)
    {
        // The braces of the JSON are doubled because fill() would otherwise take them for a
        // placeholder.
        sql.exec(fill("INSERT INTO sinks (kind, label, config_json, enabled) VALUES ('s3', '{}', "
                             "'{{\"bucket\":\"b\"}}', {})",
                             label, enabled ? 1 : 0));
        return sql.lastId();
    }

    static void upload(Sql &sql, std::int64_t run, std::int64_t sink, const std::string &status,
                       const std::string &label = "Bucket")
    {
        // The row carries its own copy of the sink's label and kind, so an upload can be described
        // even if the sink has no row. The start time is unparsable on purpose, while the update
        // time is a valid one.
        sql.exec(fill("INSERT INTO run_sinks (run_id, sink_id, sink_label, sink_kind, status, files_total, "
                             "files_done, updated_at, started_at) VALUES ({}, {}, '{}', 's3', '{}', 10, 4, "
                             "'2024-05-01T10:00:00Z', 'not a time')",
                             run, sink, label, status));
    }

    static void route(Sql &sql, std::int64_t account, std::int64_t sink)
    {
        sql.exec(fill("INSERT INTO account_sinks (account_id, sink_id, added_at) VALUES ({}, {}, "
                             "'2024-01-01T00:00:00Z')",
                             account, sink));
    }

    test::EngineIndex m_engine;
};

TEST_F(Dashboard, TheEnginesImportAndUpload)
{
    // Reads the engine's own file, not a copy, so every value here was written by the engine
    // itself.
    const DashboardSnapshot snapshot = read(m_engine.indexPath());
    ASSERT_EQ(snapshot.accounts.size(), 1u);
    ASSERT_EQ(snapshot.sinks.size(), 1u);
    const AccountRecord &a = snapshot.accounts.front();
    EXPECT_EQ(a.id, m_engine.accountId);
    EXPECT_EQ(a.label, "Old mail");
    EXPECT_TRUE(a.isOffline());
    EXPECT_EQ(a.authKind, "none");
    EXPECT_EQ(a.messages, 2);
    EXPECT_GT(a.bytes, 0);
    EXPECT_EQ(a.messagesDownloaded, 2);
    ASSERT_TRUE(a.lastRun.has_value());
    EXPECT_EQ(a.lastRun->kind, "import");
    EXPECT_EQ(a.lastRun->status, "ok");
    // With a single successful import, the newest run, the newest copy and the newest settled run
    // are the same one. The next test pulls them apart.
    EXPECT_EQ(a.lastCopy, a.lastRun);
    EXPECT_EQ(a.lastSettled, a.lastRun);
    EXPECT_EQ(a.lastGoodBackup, std::nullopt) << "imports are no backups";
    EXPECT_TRUE(a.firstRunStarted.has_value());
    EXPECT_TRUE(a.createdAt.has_value());
    EXPECT_TRUE(a.hasCompleteCopy);
    EXPECT_TRUE(a.errors.empty());
    EXPECT_EQ(a.destinationIDs, std::vector<std::int64_t>{m_engine.sinkId});
    // The upload has already finished, so it belongs neither to the live uploads nor to the
    // current ones.
    EXPECT_TRUE(a.liveUploads.empty());
    EXPECT_TRUE(a.currentUploads.empty());
    EXPECT_EQ(a.uploadFailures, 0);
    EXPECT_EQ(a.lifecycle(), AccountLifecycle::active);
    EXPECT_FALSE(a.onlyOnThisMac(snapshot.sinks));

    const SinkRecord &s = snapshot.sinks.front();
    EXPECT_EQ(s.id, m_engine.sinkId);
    EXPECT_EQ(s.path, m_engine.folder.string());
    EXPECT_GT(s.objects, 0);
    EXPECT_TRUE(s.lastUpload.has_value());
    EXPECT_EQ(s.accountIDs, std::vector<std::int64_t>{m_engine.accountId});
    EXPECT_FALSE(s.encrypted);

    // The same value twice: equal snapshots let observers skip the read.
    EXPECT_EQ(read(m_engine.indexPath()), snapshot);
}

TEST_F(Dashboard, RunsErrorsAndBookkeepingOfEachAccount)
{
    const auto copy = m_engine.copy();
    std::int64_t stopped = 0, failed = 0, running = 0;
    std::int64_t okRun = 0, stoppedRun = 0, failedRun = 0, okBefore = 0;
    {
        // The inner block destroys the Sql object before the copy is opened for reading.
        Sql sql(copy);
        stopped = addAccount(sql, "Stopped late", ", schedule_kind, schedule_time", ", 'daily', 420");
        // No finish time is given, so the date of the last good backup has to fall back to the
        // start.
        okRun = addRun(sql, stopped, "backup", "ok", "2024-01-01T00:00:00Z");
        stoppedRun = addRun(sql, stopped, "backup", "stopped", "2024-01-02T00:00:00Z", "'2024-01-02T00:10:00Z'");
        // Day and time are left out; the schedule is still expected to read as weekly with the
        // values 1 and 180.
        failed = addAccount(sql, "Failed last", ", schedule_kind", ", 'weekly'");
        okBefore = addRun(sql, failed, "backup", "partial", "2024-02-01T00:00:00Z", "'2024-02-01T01:00:00Z'");
        failedRun = addRun(sql, failed, "backup", "failed", "2024-02-02T00:00:00Z", "'2024-02-02T00:01:00Z'");
        // The minutes are stray data for a manual schedule and must not change how it is read.
        running = addAccount(sql, "Running", ", schedule_kind, schedule_minutes", ", 'manual', 120");
        // The run still counts as the newest one, but its start cannot supply a date for the first
        // run.
        addRun(sql, running, "backup", "running", "not a time");

        // Errors of the first account: listed ones and ones that are not.
        const std::string e = "INSERT INTO errors (account_id, folder_id, uidvalidity, uid, kind, detail, attempts, "
                              "quarantined, first_at, last_at) VALUES ";
        // Nine rows for one account. The connect and folder rows without a uid are listed, the
        // restore row is not. Of the messages, uid 10 is the quarantined one, 11 and 12 are
        // retrying, 13 is neither listed nor counted, and 14 and 15 go to the too-large list with
        // their detail text read as a size.
        sql.exec(e + fill("({0}, NULL, NULL, NULL, 'connect', 'login_rejected', 3, 0, 'x', "
                                 "'2024-01-02T00:00:00Z'), "
                                 "({0}, 7, NULL, NULL, 'folder', 'Archive skipped', 1, 0, 'x', 'garbage'), "
                                 "({0}, NULL, NULL, NULL, 'restore', 'refused', 1, 0, 'x', 'x'), "
                                 "({0}, 7, 1, 10, 'fetch', 'timeout', 5, 1, 'x', 'x'), "
                                 "({0}, 7, 1, 11, 'fetch', 'timeout', 2, 0, 'x', 'x'), "
                                 "({0}, 7, 1, 12, 'fetch', 'timeout', 1, 0, 'x', 'x'), "
                                 "({0}, 7, 1, 13, 'connect', 'per message, not listed', 1, 0, 'x', 'x'), "
                                 "({0}, 70, 1, 14, 'too_large', '1073742124', 1, 1, 'x', 'x'), "
                                 "({0}, 70, 1, 15, 'too_large', '2147483000', 1, 1, 'x', 'x')",
                                 stopped));
        // Gives folder 70 the name that the too-large records must show in place of the id.
        sql.exec(fill("INSERT INTO folders (id, account_id, remote_name) VALUES (70, {}, 'Archivo/2019')", stopped));
        // The NULL total must come back as no value rather than zero, and the update time as the
        // unchanged text.
        sql.exec(fill("INSERT INTO progress (account_id, run_id, phase, done, total, updated_at) "
                             "VALUES ({}, {}, 'delete', 4, NULL, 'whenever')",
                             failed, failedRun));
        // The account id is part of the key, so each account has its own entry: one is a plain
        // number, the other starts with digits but is not a number.
        sql.exec(fill("INSERT INTO schema_meta (key, value) VALUES ('pending_download:{}', '42'), "
                             "('pending_download:{}', '12 messages')",
                             stopped, failed));
        // Lifecycle dates, one of them unparsable.
        sql.exec(fill("UPDATE accounts SET stopped_at = '2024-03-01T00:00:00Z', enabled = 1 WHERE id = {}",
                             stopped));
        // The date cannot be parsed and is dropped, which leaves the enabled flag to decide: this
        // account is paused, not stopped.
        sql.exec(fill("UPDATE accounts SET stopped_at = 'soon', enabled = 0 WHERE id = {}", failed));
        // Both a stop and a delete date are set, to show that deleting takes precedence.
        sql.exec(fill("UPDATE accounts SET stopped_at = '2024-03-01T00:00:00Z', "
                             "delete_started_at = '2024-03-02T00:00:00Z', enabled = 0 WHERE id = {}",
                             running));
    }
    const DashboardSnapshot snapshot = read(copy);

    const AccountRecord &a = account(snapshot, stopped);
    // Three picks from the same two runs: the newest of any status, the newest that counts as a
    // copy and the newest that settles. The stopped run of January 2 takes the first two, the
    // successful one of January 1 the third.
    EXPECT_EQ(a.lastRun->id, stoppedRun);
    EXPECT_EQ(a.lastCopy->id, stoppedRun) << "a stopped run is a copy";
    EXPECT_EQ(a.lastSettled->id, okRun) << "but it does not settle";
    EXPECT_EQ(a.lastGoodBackup, rfc3339("2024-01-01T00:00:00Z")) << "no finish: its start";
    EXPECT_EQ(a.firstRunStarted, rfc3339("2024-01-01T00:00:00Z"));
    EXPECT_TRUE(a.hasCompleteCopy);
    // Both runs count, the stopped one as well: 2 x 3 messages and 2 x 100 bytes.
    EXPECT_EQ(a.messagesDownloaded, 6);
    EXPECT_EQ(a.bytesDownloaded, 200);
    EXPECT_EQ(a.schedule, BackupSchedule::daily(420));
    // An error whose time cannot be parsed stays in the list, without a date.
    EXPECT_EQ(a.errors, (std::vector<ErrorRecord>{
                            ErrorRecord{"connect", "login_rejected", 3, std::nullopt, rfc3339("2024-01-02T00:00:00Z")},
                            ErrorRecord{"folder", "Archive skipped", 1, 7, std::nullopt}}));
    EXPECT_EQ(a.quarantined, 1);
    EXPECT_EQ(a.retrying, 2);
    EXPECT_EQ(a.tooLarge, (std::vector<TooLargeRecord>{{"Archivo/2019", 2147483000}, {"Archivo/2019", 1073742124}}))
        << "too large: not retrying, not among the quarantined downloads, largest first";
    EXPECT_EQ(a.pendingDownload, 42);
    EXPECT_EQ(a.lifecycle(), AccountLifecycle::stopped) << "stopped whatever enabled says";
    EXPECT_TRUE(a.onlyOnThisMac(snapshot.sinks)) << "routed nowhere";

    const AccountRecord &b = account(snapshot, failed);
    EXPECT_EQ(b.lastRun->id, failedRun);
    EXPECT_EQ(b.lastCopy->id, okBefore) << "a failed run is no copy";
    EXPECT_EQ(b.lastSettled->id, failedRun);
    // The partial run counts as a good backup, and here its finish at 01:00 is used, not its start
    // at 00:00.
    EXPECT_EQ(b.lastGoodBackup, rfc3339("2024-02-01T01:00:00Z"));
    EXPECT_FALSE(b.hasCompleteCopy) << "partial is not complete";
    EXPECT_EQ(b.schedule, BackupSchedule::weekly(1, 180));
    EXPECT_EQ(b.progress, (ProgressSummary{"delete", 4, std::nullopt, "whenever"}));
    // "12 messages" is refused as a whole, not read as 12.
    EXPECT_EQ(b.pendingDownload, std::nullopt);
    EXPECT_EQ(b.stoppedAt, std::nullopt);
    EXPECT_EQ(b.lifecycle(), AccountLifecycle::paused) << "an unparsable stop date does not stop";

    const AccountRecord &c = account(snapshot, running);
    ASSERT_TRUE(c.lastRun.has_value());
    EXPECT_EQ(c.lastRun->started(), std::nullopt);
    // A run still going is neither a copy nor settled, so the newest run is the one pick this
    // account has.
    EXPECT_EQ(c.lastCopy, std::nullopt);
    EXPECT_EQ(c.lastSettled, std::nullopt);
    EXPECT_EQ(c.firstRunStarted, std::nullopt);
    EXPECT_EQ(c.schedule, BackupSchedule::manual());
    EXPECT_EQ(c.lifecycle(), AccountLifecycle::deleting);
    EXPECT_FALSE(c.onlyOnThisMac(snapshot.sinks)) << "an account being deleted";
}

TEST(PendingDownload, OnlyASignedDecimalNumber)
{
    // The whole text must be an optional sign followed by digits: a leading space, a fraction,
    // trailing words or a sign alone give no value. Twenty nines exceed the 64-bit maximum of
    // 9223372036854775807 and also give none, not a clamped number.
    const struct {
        std::optional<std::string> value;
        std::optional<std::int64_t> expected;
    } cases[] = {
        {"42", 42},          {"0", 0},          {"+7", 7},           {"-3", -3},
        {"12 messages", {}}, {"", {}},          {" 5", {}},          {"5.0", {}},
        {std::nullopt, {}},  {"+", {}},         {"99999999999999999999", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parsePendingDownload(c.value), c.expected) << c.value.value_or("NULL");
}

TEST_F(Dashboard, UploadsInProgressPerDestination)
{
    const auto copy = m_engine.copy();
    std::int64_t a = 0, d = 0, s1 = 0, s2 = 0, s3 = 0, r1 = 0, r2 = 0, r3 = 0, r5 = 0;
    {
        Sql sql(copy);
        a = addAccount(sql, "A");
        d = addAccount(sql, "D");
        s1 = addSink(sql, "One");
        s2 = addSink(sql, "Two");
        s3 = addSink(sql, "Three");
        // The routes go in as One, Three, Two, so the ascending list expected below cannot simply
        // be the order of insertion.
        route(sql, a, s1);
        route(sql, a, s3);
        route(sql, a, s2);
        route(sql, d, s1);
        r1 = addRun(sql, a, "backup", "ok", "2024-05-01T09:00:00Z");
        r2 = addRun(sql, a, "backup", "ok", "2024-05-01T09:30:00Z");
        // A run of kind "upload" has to count here just as the backups do.
        r3 = addRun(sql, a, "upload", "running", "2024-05-01T09:40:00Z");
        r5 = addRun(sql, d, "backup", "ok", "2024-05-01T09:50:00Z");
        // One: an older run still uploading, a newer one waiting.
        upload(sql, r1, s1, "uploading");
        upload(sql, r2, s1, "pending");
        // Two: the older run still uploading, a newer run already done there
        // while it still uploads to Three.
        upload(sql, r1, s2, "uploading");
        upload(sql, r3, s2, "ok");
        upload(sql, r3, s3, "uploading");
        // D: one destination done, one going, one since removed.
        upload(sql, r5, s1, "ok", "One then");
        // No sink has the id 99, so the label and kind can come only from the upload row.
        upload(sql, r5, 99, "uploading", "Gone");
    }
    const DashboardSnapshot snapshot = read(copy);
    // Reduces each record to its sink and run, so that one comparison covers the choice of runs as
    // well as their order.
    const auto key = [](const std::vector<RunSinkRecord> &list) {
        std::vector<std::pair<std::int64_t, std::int64_t>> out;
        for (const auto &r : list)
            out.emplace_back(r.sinkID, r.runID);
        return out;
    };
    using Pairs = std::vector<std::pair<std::int64_t, std::int64_t>>;
    const AccountRecord &ra = account(snapshot, a);
    EXPECT_EQ(ra.destinationIDs, (std::vector<std::int64_t>{s1, s2, s3}));
    // For One, both uploads are unfinished and the newer run r2 wins. For Two, r3 is newer but
    // done, so r1, which is still going, is taken. Three has r3 alone.
    EXPECT_EQ(key(ra.currentUploads), (Pairs{{s1, r2}, {s2, r1}, {s3, r3}}));
    EXPECT_EQ(key(ra.liveUploads), (Pairs{{s1, r2}, {s2, r1}, {s3, r3}}));

    const AccountRecord &rd = account(snapshot, d);
    // The finished upload to One stays in the current list because the same run is still uploading
    // to 99. The live list drops it.
    EXPECT_EQ(key(rd.currentUploads), (Pairs{{s1, r5}, {99, r5}}));
    EXPECT_EQ(key(rd.liveUploads), (Pairs{{99, r5}}));
    const RunSinkRecord &gone = rd.liveUploads.front();
    EXPECT_EQ(gone.label, "Gone");
    EXPECT_EQ(gone.kind, "s3");
    EXPECT_EQ(gone.accountID, d);
    EXPECT_EQ(gone.filesTotal, 10);
    EXPECT_EQ(gone.filesDone, 4);
    EXPECT_EQ(gone.started, std::nullopt) << "an unparsable start";
    EXPECT_EQ(gone.updated, rfc3339("2024-05-01T10:00:00Z"));
    EXPECT_TRUE(gone.isLive());

    // The engine's own account has finished uploads only: in neither list.
    EXPECT_TRUE(account(snapshot, m_engine.accountId).currentUploads.empty());
    // Both accounts are routed to One, and the sink must name them in ascending order.
    for (const auto &sink : snapshot.sinks) {
        if (sink.id == s1) {
            EXPECT_EQ(sink.accountIDs, (std::vector<std::int64_t>{a, d}));
        }
    }
}

// Each account's newest finished upload per destination, with the
// destination's words: uploads still going, destinations turned off for a
// run, and restore or import runs do not count.
TEST_F(Dashboard, TheNewestFinishedUploadPerDestinationWithItsWords)
{
    const auto copy = m_engine.copy();
    std::int64_t a = 0, s1 = 0, s2 = 0, r2 = 0;
    {
        Sql sql(copy);
        a = addAccount(sql, "A");
        s1 = addSink(sql, "One");
        s2 = addSink(sql, "Two");
        route(sql, a, s1);
        route(sql, a, s2);
        const std::int64_t r1 = addRun(sql, a, "backup", "ok", "2024-05-01T09:00:00Z");
        upload(sql, r1, s1, "ok");
        upload(sql, r1, s2, "failed");
        r2 = addRun(sql, a, "backup", "partial", "2024-05-01T10:00:00Z");
        upload(sql, r2, s1, "failed");
        // The upload helper takes no error text, so it is added afterwards; run and sink together
        // pick out the one row.
        sql.exec(fill("UPDATE run_sinks SET error = 'I/O error: Read-only file system' WHERE run_id = {} AND "
                      "sink_id = {}",
                      r2, s1));
        upload(sql, r2, s2, "ok");
        // This run is newer than r2, but one of its uploads is unfinished and the other was
        // skipped, so both destinations must fall back to r2.
        const std::int64_t r3 = addRun(sql, a, "backup", "running", "2024-05-01T11:00:00Z");
        upload(sql, r3, s1, "uploading");
        upload(sql, r3, s2, "skipped");
        // The newest run of all, with a successful upload to One. If restore runs counted, it
        // would hide the failure that the test expects there.
        upload(sql, addRun(sql, a, "restore", "ok", "2024-05-01T12:00:00Z"), s1, "ok");
    }
    const DashboardSnapshot snapshot = read(copy);
    const AccountRecord &record = account(snapshot, a);
    ASSERT_EQ(record.lastUploads.size(), 2u);
    // One result per destination, ordered by sink id. For One the failure of r2 replaces the older
    // success of r1; for Two it is the other way round.
    EXPECT_EQ(record.lastUploads[0].sinkID, s1);
    EXPECT_EQ(record.lastUploads[0].runID, r2);
    EXPECT_EQ(record.lastUploads[0].status, "failed");
    EXPECT_EQ(record.lastUploads[0].error, std::optional<std::string>("I/O error: Read-only file system"));
    EXPECT_EQ(record.lastUploads[1].sinkID, s2);
    EXPECT_EQ(record.lastUploads[1].runID, r2);
    EXPECT_EQ(record.lastUploads[1].status, "ok");
    // Asserted because the next line dereferences the result. One is the destination reported,
    // since its newest finished upload failed while that of Two succeeded.
    ASSERT_TRUE(record.copiesLeftOut(snapshot.sinks));
    EXPECT_EQ(record.copiesLeftOut(snapshot.sinks)->sinkID, s1);
}

TEST_F(Dashboard, UploadFailureStreaks)
{
    const auto copy = m_engine.copy();
    // The id comes last and has a default, so the table below can leave it out; it is filled in
    // once the account has been created.
    struct Case {
        std::string label;
        std::vector<std::string> statuses;  // oldest first
        int expected;
        std::int64_t id = 0;
    };
    // The streak is counted from the newest upload backwards, and "partial" counts as a failure.
    // "mixed" gives failed, partial and then ok, which ends it at 2. A newest upload that is
    // pending or uploading gives 0 whatever came before, and seventeen failures are reported as
    // 16, the upper limit.
    std::vector<Case> cases = {
        {"mixed", {"failed", "ok", "partial", "failed"}, 2},
        {"newest ok", {"failed", "failed", "ok"}, 0},
        {"seventeen", std::vector<std::string>(17, "failed"), 16},
        {"newest pending", {"failed", "failed", "pending"}, 0},
        {"newest uploading", {"partial", "uploading"}, 0},
    };
    std::int64_t other = 0;
    {
        Sql sql(copy);
        const std::int64_t sink = addSink(sql, "On");
        const std::int64_t off = addSink(sql, "Off", false);
        // Taken by reference, so that the new id is still in the case when the results are
        // checked. All the runs share one start time, so the start cannot tell which is newest;
        // the order of insertion has to.
        for (auto &c : cases) {
            c.id = addAccount(sql, c.label);
            route(sql, c.id, sink);
            for (const auto &status : c.statuses)
                upload(sql, addRun(sql, c.id, "backup", "ok", "2024-05-01T00:00:00Z"), sink, status);
        }
        // Failures on a disabled destination and of restore or import runs
        // never count.
        other = addAccount(sql, "other kinds");
        route(sql, other, sink);
        route(sql, other, off);
        // Three failures in a row, which would show up as a streak of at least 3 if disabled
        // destinations counted.
        for (int i = 0; i < 3; ++i)
            upload(sql, addRun(sql, other, "backup", "ok", "2024-05-01T00:00:00Z"), off, "failed");
        upload(sql, addRun(sql, other, "upload", "ok", "2024-05-01T00:00:00Z"), sink, "failed");
        upload(sql, addRun(sql, other, "restore", "ok", "2024-05-01T00:00:00Z"), sink, "failed");
        upload(sql, addRun(sql, other, "import", "ok", "2024-05-01T00:00:00Z"), sink, "partial");
    }
    const DashboardSnapshot snapshot = read(copy);
    for (const auto &c : cases)
        EXPECT_EQ(account(snapshot, c.id).uploadFailures, c.expected) << c.label;
    EXPECT_EQ(account(snapshot, other).uploadFailures, 1) << "only the upload run counts";
}

TEST_F(Dashboard, AnIndexFromBeforeRoutingIsStillRead)
{
    const auto copy = m_engine.copy();
    {
        Sql sql(copy);
        // With these tables gone, the reader must treat routes and uploads as empty instead of
        // failing.
        sql.exec("DROP TABLE run_restores; DROP TABLE run_sinks; DROP TABLE account_sinks");
    }
    const DashboardSnapshot snapshot = read(copy);
    ASSERT_EQ(snapshot.accounts.size(), 1u);
    const AccountRecord &a = snapshot.accounts.front();
    EXPECT_TRUE(a.destinationIDs.empty());
    EXPECT_TRUE(a.currentUploads.empty());
    EXPECT_EQ(a.uploadFailures, 0);
    EXPECT_EQ(a.messages, 2);
    EXPECT_TRUE(snapshot.sinks.front().accountIDs.empty());
    // The object count does not depend on the dropped tables, so the sink still shows its
    // contents.
    EXPECT_GT(snapshot.sinks.front().objects, 0);
    // Without a route the account counts as kept on this computer alone, even though the sink
    // holds objects.
    EXPECT_TRUE(a.onlyOnThisMac(snapshot.sinks));
}

TEST_F(Dashboard, AnyOtherMissingTableFailsTheWholeRead)
{
    const auto copy = m_engine.copy();
    {
        Sql sql(copy);
        sql.exec("DROP TABLE progress");
    }
    // Opened by hand, since read() would record the expected error as a test failure. Opening
    // still succeeds; the missing table shows up when the dashboard is read.
    auto index = TolmIndex::open(copy.string());
    ASSERT_TRUE(index.has_value());
    const auto snapshot = (*index)->dashboard();
    ASSERT_FALSE(snapshot.has_value());
    // The message must name the table, so that the error tells which part of the index is missing.
    EXPECT_NE(snapshot.error().message.find("progress"), std::string::npos) << snapshot.error().message;
    // The failed read left no transaction open behind it.
    EXPECT_TRUE((*index)->sinks().has_value());
}

TEST(AccountRecordRules, EffectiveDestinationsAndOnlyOnThisComputer)
{
    // Works on records built by hand, with no index behind them, because these rules depend on
    // nothing but the account and the sinks passed in.
    AccountRecord a;
    a.enabled = true;
    a.destinationIDs = {3, 1, 5};
    const std::vector<SinkRecord> sinks = {SinkRecord{.id = 1, .enabled = false}, SinkRecord{.id = 3, .enabled = true},
                                           SinkRecord{.id = 4, .enabled = true}};
    // Of the destinations 3, 1 and 5, sink 1 is disabled and 5 is not in the list, which leaves 3.
    // Sink 4 is enabled but the account is not routed to it.
    EXPECT_EQ(a.effectiveDestinationIDs(sinks), std::vector<std::int64_t>{3});
    EXPECT_FALSE(a.onlyOnThisMac(sinks));
    a.destinationIDs = {1, 5};
    EXPECT_TRUE(a.onlyOnThisMac(sinks)) << "disabled or no longer listed";
    a.destinationIDs = {};
    // No destinations would normally mean that the mail is on this computer alone; a delete that
    // has begun overrides that.
    a.deleteStartedAt = rfc3339("2024-01-01T00:00:00Z");
    EXPECT_FALSE(a.onlyOnThisMac(sinks));
}

} // namespace
} // namespace tolm
