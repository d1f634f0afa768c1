// Change observation on a copy of an engine-made index written by a second
// connection: the first poll always yields, idle polls read nothing, a
// commit causes one read and yields only a changed value, stopping ends a
// pending sleep at once, and an error ends the observation with it.
#include "index/dashboard.h"
#include "index/index_changes.h"

#include "engine_index.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace tolm {
namespace {

using namespace std::chrono_literals;

// One observation on its own thread, recording what it reads and yields.
class Observation {
public:
    // The thread keeps a pointer to this object, so the object must stay where it is until the
    // thread has ended.
    Observation(std::shared_ptr<TolmIndex> index, std::chrono::milliseconds every,
                std::function<IndexResult<std::vector<std::string>>(const TolmIndex &)> read)
        : m_index(std::move(index))
    {
        m_thread = std::jthread([this, every, read = std::move(read)](std::stop_token stop) {
            const std::function<IndexResult<std::vector<std::string>>(const TolmIndex &)> counted =
                [&](const TolmIndex &index) {
                    // Counted before the read runs, so a read that fails is included too.
                    ++m_reads;
                    return read(index);
                };
            const std::function<void(const std::vector<std::string> &)> yield = [&](const auto &value) {
                std::lock_guard lock(m_mutex);
                m_values.push_back(value);
                m_changed.notify_all();
            };
            // Blocks this thread until a stop is requested or a read fails. The result is empty
            // after a stop and holds the error otherwise.
            auto error = observeChanges(*m_index, every, counted, yield, stop);
            std::lock_guard lock(m_mutex);
            m_error = std::move(error);
            m_ended = true;
            m_changed.notify_all();
        });
    }

    // Waits until `count` values were yielded (or the observation ended).
    std::vector<std::vector<std::string>> values(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        // The time limit keeps a broken observation from hanging the test: after 10 seconds the
        // values so far are returned and the caller's comparison fails. Enough values already
        // there means no wait.
        m_changed.wait_for(lock, 10s, [&] { return m_values.size() >= count || m_ended; });
        return m_values;
    }

    // Does not ask for the end itself. The caller must first request a stop or cause a read error,
    // or this waits its 10 seconds and records a failure.
    std::optional<IndexReadError> waitForEnd()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, 10s, [&] { return m_ended; });
        EXPECT_TRUE(m_ended) << "the observation did not end";
        return m_error;
    }

    int reads() const { return m_reads; }
    std::jthread &thread() { return m_thread; }

private:
    std::shared_ptr<TolmIndex> m_index;
    // Atomic because reads() looks at it from the test's thread without taking the mutex.
    std::atomic<int> m_reads{0};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::vector<std::string>> m_values;
    std::optional<IndexReadError> m_error;
    bool m_ended = false;
    // Must stay the last member. Members are destroyed in reverse order, so the jthread requests a
    // stop and joins while the mutex, the condition and the values it uses still exist.
    std::jthread m_thread;
};

IndexResult<std::vector<std::string>> accountLabels(const TolmIndex &index)
{
    auto overview = index.overview();
    if (!overview)
        return std::unexpected(overview.error());
    std::vector<std::string> labels;
    for (const auto &account : *overview)
        labels.push_back(account.label);
    return labels;
}

class IndexChanges : public testing::Test {
protected:
    void SetUp() override
    {
        m_engine.build();
        // The tests observe the copy and not the engine's own file, so commits by the engine
        // cannot disturb the exact read counts below.
        m_copy = m_engine.copy();
        auto opened = TolmIndex::open(m_copy.string());
        ASSERT_TRUE(opened.has_value()) << opened.error().message;
        m_index = *opened;
    }

    test::EngineIndex m_engine;
    std::filesystem::path m_copy;
    std::shared_ptr<TolmIndex> m_index;
};

TEST_F(IndexChanges, YieldsOnFirstPollAndAfterCommitsThatChangeTheValue)
{
    Observation observation(m_index, 20ms, accountLabels);
    using Values = std::vector<std::vector<std::string>>;
    EXPECT_EQ(observation.values(1), (Values{{"Old mail"}}));

    // Idle: the version stays, nothing is read again.
    std::this_thread::sleep_for(150ms);
    // The pause spans about seven poll intervals of 20 ms, yet the count stays at the one read of
    // the first poll.
    EXPECT_EQ(observation.reads(), 1);

    test::Sql writer(m_copy);
    // A commit that leaves the value as it was: one read, nothing yielded.
    writer.exec("UPDATE sinks SET label = 'Another label'");
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // The test polls the counter here because an unchanged value is not yielded, so m_changed is
    // not notified and values() would have nothing to wait for.
    while (observation.reads() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(observation.reads(), 2);
    std::this_thread::sleep_for(100ms);
    // About five more intervals pass without another read, which shows that one commit costs one
    // read and not one per poll.
    EXPECT_EQ(observation.reads(), 2);
    EXPECT_EQ(observation.values(1).size(), 1u);

    writer.exec("UPDATE accounts SET label = 'Renamed mail'");
    EXPECT_EQ(observation.values(2), (Values{{"Old mail"}, {"Renamed mail"}}));
    // The three reads are the first poll, the commit to sinks and the renaming of the account; two
    // of them yielded a value.
    EXPECT_EQ(observation.reads(), 3);

    observation.thread().request_stop();
    EXPECT_EQ(observation.waitForEnd(), std::nullopt);
}

TEST_F(IndexChanges, StoppingEndsAPendingSleepAtOnce)
{
    // With an interval of one hour, the first value can arrive in time only if the first poll does
    // not wait, and the end only if the stop interrupts the sleep.
    Observation observation(m_index, 1h, accountLabels);
    ASSERT_EQ(observation.values(1).size(), 1u);
    const auto start = std::chrono::steady_clock::now();
    observation.thread().request_stop();
    EXPECT_EQ(observation.waitForEnd(), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST_F(IndexChanges, AnErrorEndsTheObservationWithIt)
{
    // The return type has to be written out, because the two return statements have different
    // types and could not be deduced to one.
    const auto dashboardLabels = [](const TolmIndex &index) -> IndexResult<std::vector<std::string>> {
        auto snapshot = index.dashboard();
        if (!snapshot)
            return std::unexpected(snapshot.error());
        return std::vector<std::string>(snapshot->accounts.size(), "account");
    };
    Observation observation(m_index, 20ms, dashboardLabels);
    ASSERT_EQ(observation.values(1).size(), 1u);
    {
        test::Sql writer(m_copy);
        // Dropping the table is itself a commit, so the next poll reads again, and that read now
        // fails because the dashboard needs the table.
        writer.exec("DROP TABLE progress");
    }
    const auto error = observation.waitForEnd();
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(error->message.find("progress"), std::string::npos) << error->message;
}

} // namespace
} // namespace tolm
