// The index reader on an index made by the real engine: opening read-only,
// the light overview, the destinations and the diagnostic queries, and the
// date rule.
#include "index/dashboard.h"
#include "index/index_date.h"
#include "index/tolm_index.h"

#include "engine_index.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>

namespace tolm {
namespace {

// Checks the date rule on fixed strings, then the reader against index files that the engine has
// written. Each test that needs an index builds its own, opens it through TolmIndex and compares
// the results with what the engine put there. Tests that delete rows or hold locks work on a copy
// through a second, writable connection. Failures are expected as error values in the result, so
// most checks look at has_value() before they use the contents.
TEST(IndexDate, ParsesOnlyTheEnginesForm)
{
    using namespace std::chrono;
    // 2024 is a leap year and 2023 is not, so the two February rows differ only in whether the day
    // exists. The other refusals cover a blank in place of T, a missing Z, hour 24 and text that
    // is no date.
    const struct {
        const char *text;
        std::optional<IndexDate> expected;
    } cases[] = {
        {"2024-03-08T12:10:05Z", sys_days(2024y / March / 8) + 12h + 10min + 5s},
        {"2024-02-29T00:00:00Z", sys_days(2024y / February / 29)},
        {"2023-02-29T00:00:00Z", std::nullopt},
        {"2024-03-08 12:10:05Z", std::nullopt},
        {"2024-03-08T12:10:05", std::nullopt},
        {"2024-03-08T24:00:00Z", std::nullopt},
        {"yesterday", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(rfc3339(c.text), c.expected) << c.text;
    EXPECT_EQ(rfc3339(std::optional<std::string>()), std::nullopt);
    EXPECT_EQ(rfc3339Text(sys_days(2024y / March / 8) + 7h + 5s), "2024-03-08T07:00:05Z");
}

// The finish time wins when there is one, and the start time is used otherwise. With an unreadable
// start and no finish, no date is left.
TEST(RunSummary, DatesFollowTheRule)
{
    RunSummary run{1, "backup", "running", "2024-03-08T12:00:00Z", std::nullopt, 0, 0, 0};
    EXPECT_EQ(run.date(), run.started());
    EXPECT_TRUE(run.started().has_value());
    run.finishedAt = "2024-03-08T12:30:00Z";
    EXPECT_EQ(run.date(), rfc3339("2024-03-08T12:30:00Z"));
    run.startedAt = "soon";
    EXPECT_EQ(run.started(), std::nullopt);
    run.finishedAt.reset();
    EXPECT_EQ(run.date(), std::nullopt);
}

TEST(TolmIndexOpen, RefusesWhatIsNoIndexAndCreatesNothing)
{
    test::TempDir dir("tolm-index-open");
    const auto missing = dir / "missing.sqlite";
    const auto opened = TolmIndex::open(missing.string());
    ASSERT_FALSE(opened.has_value());
    EXPECT_FALSE(std::filesystem::exists(missing));

    const auto text = dir / "notes.txt";
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // open below.
    std::ofstream(text) << "not a database, just some words that are long enough to fill a header page";
    const auto notDatabase = TolmIndex::open(text.string());
    ASSERT_FALSE(notDatabase.has_value());
    EXPECT_NE(notDatabase.error().message.find("not a database"), std::string::npos) << notDatabase.error().message;
}

TEST(TolmIndexOpen, AnEmptyIndexGivesEmptyLists)
{
    test::EngineIndex engine;
    engine.build();
    const auto copy = engine.copy();
    {
        // The inner scope closes the writing connection before the reader opens the file.
        test::Sql sql(copy);
        sql.exec("DELETE FROM run_sinks; DELETE FROM account_sinks; DELETE FROM remote_objects; DELETE FROM progress; "
                 "DELETE FROM errors; DELETE FROM runs; DELETE FROM message_locations; DELETE FROM messages; "
                 "DELETE FROM folders; DELETE FROM accounts; DELETE FROM sinks");
    }
    auto index = TolmIndex::open(copy.string());
    ASSERT_TRUE(index.has_value()) << index.error().message;
    // A default-made result holds a value, here an empty list, so the comparison proves both that
    // the read succeeded and that it found nothing.
    EXPECT_EQ((*index)->overview(), IndexResult<std::vector<AccountOverview>>{});
    EXPECT_EQ((*index)->sinks(), IndexResult<std::vector<SinkSummary>>{});
    EXPECT_EQ((*index)->dashboard(), IndexResult<DashboardSnapshot>{});
}

class EngineMadeIndex : public testing::Test {
protected:
    // A failed ASSERT here makes the test framework skip the test body, so the tests can use
    // m_index without checking it.
    void SetUp() override
    {
        m_engine.build();
        auto opened = TolmIndex::open(m_engine.indexPath().string());
        ASSERT_TRUE(opened.has_value()) << opened.error().message;
        m_index = *opened;
    }

    // Declared before the reader, so it is destroyed after it: the fixture's hold on the
    // connection is released before the engine's index goes.
    test::EngineIndex m_engine;
    std::shared_ptr<TolmIndex> m_index;
};

TEST_F(EngineMadeIndex, OverviewAndDestinationsOfTheLiveIndex)
{
    EXPECT_EQ(m_index->path(), m_engine.indexPath().string());
    const auto overview = m_index->overview();
    ASSERT_TRUE(overview.has_value()) << overview.error().message;
    ASSERT_EQ(overview->size(), 1u);
    const AccountOverview &account = overview->front();
    EXPECT_EQ(account.id, m_engine.accountId);
    EXPECT_EQ(account.label, "Old mail");
    EXPECT_EQ(account.provider, "mbox");
    EXPECT_EQ(account.messages, 2);
    EXPECT_EQ(account.lastBackup, std::nullopt) << "an import is no backup";

    const auto sinks = m_index->sinks();
    ASSERT_TRUE(sinks.has_value()) << sinks.error().message;
    EXPECT_EQ(*sinks, (std::vector<SinkSummary>{
                          SinkSummary{m_engine.sinkId, "local", "Backup disk", true, m_engine.folder.string()}}));
}

TEST_F(EngineMadeIndex, DiagnosticsAndTheReadOnlyConnection)
{
    const auto version = m_index->sqliteVersion();
    ASSERT_TRUE(version.has_value());
    EXPECT_EQ(*version, sqlite3_libversion()) << "one SQLite in the process";
    EXPECT_EQ(m_index->compileOptionUsed("ENABLE_FTS5"), IndexResult<bool>(true));
    EXPECT_EQ(m_index->compileOptionUsed("NO_SUCH_OPTION_AT_ALL"), IndexResult<bool>(false));

    // The reader never writes: a write through its connection is refused.
    const auto written = m_index->read([](const indexsql::Database &db) {
        db.prepare("UPDATE accounts SET label = 'changed'").step();
        return true;
    });
    ASSERT_FALSE(written.has_value());
    // The connection reports extended codes, whose low byte is the primary code. For example 1032
    // & 0xff is 8, which is SQLITE_READONLY.
    EXPECT_EQ(written.error().code & 0xff, SQLITE_READONLY) << written.error().message;
    EXPECT_EQ(m_index->overview()->front().label, "Old mail");

    // The engine's commits move the data version; idle, it stays.
    const auto before = m_index->dataVersion();
    ASSERT_TRUE(before.has_value());
    EXPECT_EQ(m_index->dataVersion(), before);
    const SinkUpdate rename{.sinkId = m_engine.sinkId, .label = "Renamed disk"};
    char *out = nullptr;
    // `out` starts as null so that the failure message can test it. The string goes back through
    // tolm_free_string, and only after the message has used it.
    EXPECT_EQ(tolm_sink_update(test::EngineIndex::encoded(rename).c_str(), &out), 0) << (out ? out : "");
    tolm_free_string(out);
    EXPECT_NE(m_index->dataVersion(), before);
    EXPECT_EQ(m_index->sinks()->front().label, "Renamed disk");
}

TEST_F(EngineMadeIndex, AReadWaitsForALockedFileAndFailsOnlyPastTheWait)
{
    const auto copy = m_engine.copy();
    auto opened = TolmIndex::open(copy.string());
    ASSERT_TRUE(opened.has_value());
    test::Sql writer(copy);
    // In WAL mode a writer does not block readers, so the file is switched to a rollback journal
    // first. That must come before BEGIN, since the mode cannot change inside a transaction.
    writer.exec("PRAGMA journal_mode = DELETE; BEGIN EXCLUSIVE");
    // This read waits out the whole busy timeout of the connection, five seconds, before it fails.
    const auto overview = (*opened)->overview();
    ASSERT_FALSE(overview.has_value());
    EXPECT_TRUE(overview.error().isBusy()) << overview.error().message;
    writer.exec("ROLLBACK");
    EXPECT_TRUE((*opened)->overview().has_value());

    // A lock let go while a read waits: the read gets its answer. A read
    // that did not wait would have failed busy before the writer let go.
    writer.exec("BEGIN EXCLUSIVE");
    // The read needs its own thread, as this one has to release the lock. Until get() returns, no
    // other thread may use this connection.
    auto waiting = std::async(std::launch::async, [&] { return (*opened)->overview(); });
    // Half a second is far below the five-second timeout, so a read still pending here is waiting
    // for the lock and has time left to succeed.
    ASSERT_EQ(waiting.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout)
        << "the read ended while the file was still locked";
    writer.exec("ROLLBACK");
    const auto answered = waiting.get();
    EXPECT_TRUE(answered.has_value()) << answered.error().message;
}

} // namespace
} // namespace tolm
