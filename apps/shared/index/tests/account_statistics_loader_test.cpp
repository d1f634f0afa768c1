// The statistics change key, and the loader's reads: merged requests, live
// spacing, a wait cut short, an account switch that drops the old read, and
// observers told only of real changes. Reads are fakes the test finishes;
// the live interval is shortened.
#include "index/account_statistics_key.h"
#include "index/account_statistics_loader.h"
#include "index/tolm_index.h"

#include "engine_index.h"

#include <QElapsedTimer>
#include <QPromise>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tolm {
namespace {

using namespace std::chrono_literals;

// Tests the key that tells when statistics are out of date, and the loader that reads them. For
// the loader, FakeReads hands out unfinished futures and notes the account and start time of each
// call; the test then finishes them when it likes, which makes overlapping reads repeatable.
// Results arrive through the Qt event loop, so each step waits with qWait or qWaitFor before
// looking. The fake is declared before the loader, because the read operation points back into it.
// The last test uses a real index instead.
TEST(AccountStatisticsKey, ChangesWithWhatTheStatisticsShow)
{
    AccountRecord account;
    account.id = 4;
    account.enabled = true;
    account.label = "Work";
    account.messages = 120;
    account.bytes = 5000;
    account.lastRun = RunSummary{9, "backup", "running", "2025-06-01T10:00:00Z", std::nullopt, 0, 0, 0};
    RunSinkRecord live;
    live.runID = 9;
    live.sinkID = 2;
    live.status = "uploading";
    account.liveUploads = {live};
    SinkRecord sink;
    sink.id = 2;
    sink.objects = 10;
    sink.label = "Disk";
    const AccountStatisticsKey key(account, {sink});
    // Each live upload becomes run, sink and status joined by colons: run 9 to sink 2 gives
    // "9:2:uploading".
    EXPECT_EQ(key.live, std::vector<std::string>{"9:2:uploading"});
    EXPECT_EQ(key.lifecycle, "active");
    EXPECT_EQ(key.lastRun, 9);
    EXPECT_EQ(key.lastRunStatus, "running");
    EXPECT_EQ(key.lastRunFinishedAt, std::nullopt);
    EXPECT_EQ(key, AccountStatisticsKey(account, {sink}));
    // Equal keys must hash alike, or a hashed container would miss an entry it holds.
    EXPECT_EQ(std::hash<AccountStatisticsKey>{}(key), std::hash<AccountStatisticsKey>{}(AccountStatisticsKey(account, {sink})));

    // Labels, byte counts and progress leave it equal.
    AccountRecord same = account;
    same.label = "Renamed";
    same.bytes = 9999;
    same.progress = ProgressSummary{"fetch", 3, 10, "2025-06-01T10:01:00Z"};
    SinkRecord renamed = sink;
    renamed.label = "Other";
    EXPECT_EQ(AccountStatisticsKey(same, {renamed}), key);

    // Both records are taken by value and compared with the first key. The checks below go back to
    // the original account or sink before each change, so that an earlier change can't be what
    // makes the keys differ.
    auto differs = [&](AccountRecord changed, SinkRecord changedSink) {
        return !(AccountStatisticsKey(changed, {changedSink}) == key);
    };
    SinkRecord uploaded = sink;
    uploaded.lastUpload = rfc3339("2025-06-01T10:05:00Z");
    EXPECT_TRUE(differs(account, uploaded));
    uploaded = sink;
    uploaded.objects = 11;
    EXPECT_TRUE(differs(account, uploaded));
    AccountRecord changed = account;
    changed.messages = 121;
    EXPECT_TRUE(differs(changed, sink));
    changed = account;
    // The status stays "running", so the finish time alone has to change the key.
    changed.lastRun->finishedAt = "2025-06-01T10:30:00Z";
    EXPECT_TRUE(differs(changed, sink));
    changed = account;
    changed.liveUploads.front().status = "pending";
    EXPECT_TRUE(differs(changed, sink));
    changed = account;
    changed.liveUploads.clear();
    EXPECT_TRUE(differs(changed, sink));
    changed = account;
    changed.enabled = false;
    changed.stoppedAt = rfc3339("2025-06-01T11:00:00Z");
    EXPECT_TRUE(differs(changed, sink));
    // Dropping the only sink changes the key although the account is the same.
    EXPECT_FALSE(AccountStatisticsKey(account, {}) == key);
}

// Reads the test finishes by hand, in the order they were asked for.
class FakeReads {
public:
    // The operation captures this object, so it must not be called after the fake is gone. Each
    // call adds one entry, and its position in the list is the index the other methods take.
    AccountStatisticsLoader::ReadOperation operation()
    {
        return [this](std::int64_t account) {
            auto promise = std::make_shared<QPromise<std::optional<AccountStatistics>>>();
            promise->start();
            // Keeping the promise matters: a QPromise destroyed before it is finished cancels its
            // future.
            m_calls.push_back({account, promise, m_clock.elapsed()});
            return promise->future();
        };
    }
    std::size_t count() const { return m_calls.size(); }
    std::int64_t account(std::size_t i) const { return m_calls.at(i).account; }
    qint64 startedAt(std::size_t i) const { return m_calls.at(i).started; }
    // A failed read is a result that holds an empty optional, not a future without a result. Reads
    // may be finished in any order, but each only once.
    void finish(std::size_t i, std::optional<AccountStatistics> value)
    {
        if (value)
            m_calls.at(i).promise->addResult(std::move(value));
        else
            m_calls.at(i).promise->addResult(std::optional<AccountStatistics>());
        m_calls.at(i).promise->finish();
    }
    // Returns as soon as at least `calls` reads have begun, running the event loop meanwhile, and
    // gives false after `ms`. It doesn't notice extra reads, so the tests compare count() as well.
    bool waitFor(std::size_t calls, int ms = 3000)
    {
        return QTest::qWaitFor([&] { return m_calls.size() >= calls; }, ms);
    }
    // Same clock as startedAt(), so the two can be subtracted.
    qint64 now() const { return m_clock.elapsed(); }

private:
    struct Call {
        std::int64_t account;
        std::shared_ptr<QPromise<std::optional<AccountStatistics>>> promise;
        qint64 started;
    };
    std::vector<Call> m_calls;
    QElapsedTimer m_clock = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
};

AccountStatistics withMessages(std::int64_t messages)
{
    AccountStatistics statistics;
    statistics.messages = messages;
    return statistics;
}

TEST(AccountStatisticsLoader, MergesRequestsIntoOneReadAfterTheRunningOne)
{
    FakeReads reads;
    AccountStatisticsLoader loader(200ms, reads.operation());
    loader.refresh(1, false);
    loader.refresh(1, false);
    ASSERT_TRUE(reads.waitFor(1));
    // Gives an unwanted second read time to show up; checking at once would pass too easily.
    QTest::qWait(50);
    EXPECT_EQ(reads.count(), 1u) << "two refreshes while idle, one read";

    // Both come in while read 0 is open, so they must share read 1, which may start only after
    // read 0 has finished.
    loader.refresh(1, false);
    loader.refresh(1, false);
    QTest::qWait(50);
    EXPECT_EQ(reads.count(), 1u) << "no second read while one is under way";
    reads.finish(0, withMessages(5));
    ASSERT_TRUE(reads.waitFor(2));
    // The first result is shown although a further read is already under way.
    EXPECT_EQ(loader.statistics(1), withMessages(5));
    reads.finish(1, withMessages(6));
    QTest::qWait(100);
    EXPECT_EQ(reads.count(), 2u) << "the merged requests took one more read";
    EXPECT_EQ(loader.statistics(1), withMessages(6));
    EXPECT_EQ(loader.statistics(2), std::nullopt);
}

TEST(AccountStatisticsLoader, LiveReadsAreSpacedAndAPlainRefreshEndsTheWait)
{
    FakeReads reads;
    AccountStatisticsLoader loader(400ms, reads.operation());
    loader.refresh(1, true);
    ASSERT_TRUE(reads.waitFor(1));
    reads.finish(0, withMessages(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return loader.statistics().has_value(); }, 1000));
    // Taken once the result has been seen, slightly after the loader got it, so the gap measured
    // below can come out just under 400 ms; hence the limit of 395.
    const qint64 finished = reads.now();

    QTest::qWait(100);
    // Asked about 100 ms into the interval, so the read should begin some 300 ms later, counted
    // from the end of the last read and not from this request.
    loader.refresh(1, true);
    ASSERT_TRUE(reads.waitFor(2));
    EXPECT_GE(reads.startedAt(1) - finished, 395) << "a live read waits out the interval after the last read";
    reads.finish(1, withMessages(2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return loader.statistics() == withMessages(2); }, 1000));
    const qint64 second = reads.now();

    loader.refresh(1, true);
    QTest::qWait(50);
    EXPECT_EQ(reads.count(), 2u) << "waiting";
    // Comes about 50 ms into a wait of 400 ms; a start before 350 ms shows that the wait was cut
    // short.
    loader.refresh(1, false);
    ASSERT_TRUE(reads.waitFor(3));
    EXPECT_LT(reads.startedAt(2) - second, 350) << "a plain refresh does not wait";
}

TEST(AccountStatisticsLoader, AnotherAccountDropsTheReadUnderWay)
{
    FakeReads reads;
    AccountStatisticsLoader loader(200ms, reads.operation());
    QSignalSpy statisticsChanged(&loader, &AccountStatisticsLoader::statisticsChanged);
    QSignalSpy accountChanged(&loader, &AccountStatisticsLoader::accountIDChanged);
    loader.refresh(1, false);
    ASSERT_TRUE(reads.waitFor(1));
    reads.finish(0, withMessages(10));
    ASSERT_TRUE(QTest::qWaitFor([&] { return loader.statistics().has_value(); }, 1000));
    // Left open on purpose: read 1 is the one still running when the account changes.
    loader.refresh(1, false);
    ASSERT_TRUE(reads.waitFor(2));

    // Whoever hears of the new account finds none of the old one's figures.
    std::vector<std::optional<AccountStatistics>> heard;
    // Runs inside refresh(2) and asks for the new id each time. If the id changed before the old
    // figures were cleared, the 10 messages of account 1 would be heard here as account 2's.
    const auto listen = [&] { heard.push_back(loader.statistics(2)); };
    const auto onAccount = QObject::connect(&loader, &AccountStatisticsLoader::accountIDChanged, listen);
    const auto onStatistics = QObject::connect(&loader, &AccountStatisticsLoader::statisticsChanged, listen);
    loader.refresh(2, false);
    // Disconnected before further results arrive, so `heard` holds only what the switch itself
    // caused.
    QObject::disconnect(onAccount);
    QObject::disconnect(onStatistics);
    EXPECT_EQ(heard, (std::vector<std::optional<AccountStatistics>>{std::nullopt, std::nullopt}))
        << "the account's change and the emptying are each told once, with nothing shown under the new id";
    EXPECT_EQ(loader.statistics(), std::nullopt) << "emptied at once";
    EXPECT_EQ(loader.accountID(), 2);
    ASSERT_TRUE(reads.waitFor(3)) << "the new account's read starts without waiting for the old one";
    EXPECT_EQ(reads.account(2), 2);
    // The old read ends after the switch, and its 11 messages must appear under neither id.
    reads.finish(1, withMessages(11));
    QTest::qWait(50);
    EXPECT_EQ(loader.statistics(), std::nullopt) << "the old account's result is dropped";
    EXPECT_EQ(loader.statistics(1), std::nullopt);
    reads.finish(2, withMessages(20));
    ASSERT_TRUE(QTest::qWaitFor([&] { return loader.statistics(2) == withMessages(20); }, 1000));
    // One change for the first account and one for the second; refreshing the same account again
    // adds none.
    EXPECT_EQ(accountChanged.count(), 2);

    // The same value again tells nobody; a failed read empties.
    const auto told = statisticsChanged.count();
    loader.refresh(2, false);
    ASSERT_TRUE(reads.waitFor(4));
    reads.finish(3, withMessages(20));
    QTest::qWait(50);
    EXPECT_EQ(statisticsChanged.count(), told);
    loader.refresh(2, false);
    ASSERT_TRUE(reads.waitFor(5));
    reads.finish(4, std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !loader.statistics().has_value(); }, 1000));
    EXPECT_EQ(statisticsChanged.count(), told + 1);
    QTest::qWait(50);
    // The five are two for account 1 and three for account 2. The failed read is not tried again
    // by itself.
    EXPECT_EQ(reads.count(), 5u) << "no read without a refresh";
}

TEST(AccountStatisticsLoader, GoingAwayDuringARead)
{
    FakeReads reads;
    auto loader = std::make_unique<AccountStatisticsLoader>(200ms, reads.operation());
    loader->refresh(1, false);
    ASSERT_TRUE(reads.waitFor(1));
    // The loader goes first and its read finishes afterwards, so a callback still tied to it would
    // run on a destroyed object. The test has no value to compare; getting to the end is the
    // result.
    loader.reset();
    reads.finish(0, withMessages(1));
    QTest::qWait(50);
    SUCCEED() << "the end of the read reached nothing";
}

TEST(AccountStatisticsLoader, ReadsTheIndexOffTheGuiThread)
{
    // Declared in order of need, so that the loader is destroyed before the index, and the index
    // before the engine's files.
    test::EngineIndex engine;
    engine.build();
    auto index = TolmIndex::open(engine.indexPath().string());
    ASSERT_TRUE(index.has_value());
    AccountStatisticsLoader loader(AccountStatisticsLoader::liveInterval,
                                   AccountStatisticsLoader::indexRead(*index));
    loader.refresh(engine.accountId, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return loader.statistics().has_value(); }, 10000));
    EXPECT_EQ(loader.statistics(engine.accountId)->messages, 2);
    // The loaded figures must equal a direct read of the same account from the index.
    EXPECT_EQ(loader.statistics(engine.accountId), (*index)->statistics(engine.accountId).value());
}

} // namespace
} // namespace tolm
