// The index observation on an index made by the real engine of this
// process: it follows changes, and it outlives a deleted or replaced index
// file and a lock held longer than the reads wait.
#include "index_observer.h"

#include "app_model_fixture.h"

#include <tolm/tolm.h>

#include <sqlite3.h>

#include <mutex>

namespace tolm::test {
namespace {

class IndexObserverTest : public AppModelTest {
protected:
    void SetUp() override
    {
        AppModelTest::SetUp();
        fs::create_directories(dataDirectory());
        ASSERT_EQ(tolm_init(dataDirectory().c_str(), "{}"), 0);
        ASSERT_TRUE(fs::exists(indexPath()));
    }

    std::unique_ptr<IndexObserver> observe(const fs::path &path)
    {
        auto index = TolmIndex::open(path.string());
        EXPECT_TRUE(index);
        IndexObserver::Events events;
        events.snapshot = [this](const IndexSnapshot &snapshot) {
            std::lock_guard lock(m_mutex);
            m_snapshots.push_back(snapshot);
        };
        events.failed = [this](const IndexReadError &error, std::chrono::milliseconds) {
            std::lock_guard lock(m_mutex);
            m_failures.push_back(error);
        };
        events.reopened = [this](const std::shared_ptr<TolmIndex> &) { ++m_reopened; };
        return std::make_unique<IndexObserver>(*index, IndexObserver::Timing{20ms, 20ms, 200ms, 3}, events);
    }

    std::size_t snapshots()
    {
        std::lock_guard lock(m_mutex);
        return m_snapshots.size();
    }
    std::size_t failures()
    {
        std::lock_guard lock(m_mutex);
        return m_failures.size();
    }

    // Runs SQL through a connection of the test's own, as the engine would.
    static void exec(const fs::path &path, const std::string &sql)
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        sqlite3_busy_timeout(db, 5000);
        char *error = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
        sqlite3_free(error);
        sqlite3_close(db);
    }
    static void addSinkRow(const fs::path &path, const std::string &label)
    {
        exec(path, "INSERT INTO sinks(kind, label, config_json, enabled) VALUES('local', '" + label + "', '{}', 1)");
    }

    std::mutex m_mutex;
    std::vector<IndexSnapshot> m_snapshots;
    std::vector<IndexReadError> m_failures;
    std::atomic<int> m_reopened{0};
};

TEST(IndexObserverBackOff, DoublesFromTheFirstRetryUpToTheLongest)
{
    const IndexObserver::Timing timing{1000ms, 1000ms, 30000ms, 3};
    const std::pair<int, std::chrono::milliseconds> cases[] = {
        {1, 1000ms}, {2, 2000ms}, {3, 4000ms}, {5, 16000ms}, {6, 30000ms}, {40, 30000ms}};
    for (const auto &[failures, delay] : cases)
        EXPECT_EQ(IndexObserver::backOff(failures, timing), delay) << failures;
}

TEST_F(IndexObserverTest, OutlivesADeletedIndexFileAndFollowsTheOneThatReplacesIt)
{
    const auto observer = observe(indexPath());
    ASSERT_TRUE(waitFor([&] { return snapshots() == 1; }));

    // The file goes away: failures, retried, nothing handed out.
    const fs::path aside = m_root / "index-aside.sqlite";
    exec(indexPath(), "VACUUM INTO '" + aside.string() + "'");
    fs::remove(indexPath());
    fs::remove(indexPath().string() + "-wal");
    fs::remove(indexPath().string() + "-shm");
    ASSERT_TRUE(waitFor([&] { return failures() >= 4; }));
    EXPECT_EQ(snapshots(), 1u);

    // A new file appears in its place (the engine made the index again):
    // the observer opens it and hands out what it holds.
    addSinkRow(aside, "Returned");
    fs::rename(aside, indexPath());
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard lock(m_mutex);
        return !m_snapshots.empty() && m_snapshots.back().sinks.size() == 1 &&
               m_snapshots.back().sinks[0].label == "Returned";
    })) << failures();
    EXPECT_GE(m_reopened.load(), 1);
}

TEST_F(IndexObserverTest, OutlivesALockHeldLongerThanTheReadsWait)
{
    // A copy of the engine's index in rollback-journal mode, where a writer
    // that holds the database shuts readers out.
    const fs::path copy = m_root / "copy.sqlite";
    exec(indexPath(), "VACUUM INTO '" + copy.string() + "'");
    exec(copy, "PRAGMA journal_mode=DELETE");
    const auto observer = observe(copy);
    ASSERT_TRUE(waitFor([&] { return snapshots() == 1; }));

    // Another process takes the database for itself for longer than a read
    // waits (5 s), in the middle of a change.
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(copy.c_str(), &db), SQLITE_OK);
    auto run = [db](const char *sql) {
        char *error = nullptr;
        const int code = sqlite3_exec(db, sql, nullptr, nullptr, &error);
        EXPECT_EQ(code, SQLITE_OK) << (error ? error : "");
        sqlite3_free(error);
    };
    run("BEGIN EXCLUSIVE");
    run("INSERT INTO sinks(kind, label, config_json, enabled) VALUES('local', 'Locked', '{}', 1)");
    run("INSERT INTO sinks(kind, label, config_json, enabled) VALUES('local', 'Second', '{}', 1)");
    EXPECT_TRUE(waitFor([&] { return failures() >= 1; }, 15s));
    run("COMMIT");
    sqlite3_close(db);

    // Once the lock is gone the observation goes on by itself.
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard lock(m_mutex);
        return !m_snapshots.empty() && m_snapshots.back().sinks.size() == 2;
    }, 15s));
}

} // namespace
} // namespace tolm::test
