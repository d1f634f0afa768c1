// Start-up without an agent (the engine of this process makes the store and
// the index) and the index observation as the windows see it: an error with
// Retry instead of an endless spinner when the first read fails, and the
// last data kept while the index is gone.
#include "app_model_fixture.h"

#include "tmpfs_mount.h"

#include "services/disk_space.h"

#include <sqlite3.h>

#include <atomic>
#include <fstream>
#include <memory>

namespace tolm::test {
namespace {

class AppModelStart : public AppModelTest {
protected:
    AppModel &modelWithoutAgent()
    {
        AppModel::Options opts = options();
        opts.agentSocket = "";
        return makeModel(opts);
    }

    // Starts a model without an agent; whether the start finished failed.
    bool startFails(AppModel &model)
    {
        bool failed = false;
        const auto connection =
            QObject::connect(&model, &AppModel::startFinished, [&](bool started) { failed = !started; });
        model.start();
        const bool finished = waitFor([&] { return failed; });
        QObject::disconnect(connection);
        return finished;
    }

    void copyIndex(const fs::path &to)
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(indexPath().c_str(), &db), SQLITE_OK);
        const std::string sql = "VACUUM INTO '" + to.string() + "'";
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }

    void removeIndex()
    {
        for (const char *suffix : {"", "-wal", "-shm"})
            fs::remove(indexPath().string() + suffix);
    }
};

TEST_F(AppModelStart, WithoutAnAgentTheEngineHereMakesTheIndexAndTheFirstSnapshotLoads)
{
    AppModel &model = modelWithoutAgent();
    int loadedSignals = 0;
    QObject::connect(&model, &AppModel::loadedChanged, [&] { ++loadedSignals; });
    ASSERT_TRUE(startModel(model));
    EXPECT_TRUE(model.localEngineReady());
    EXPECT_FALSE(model.agentRunning());
    EXPECT_TRUE(model.sharedWithAgent());
    ASSERT_TRUE(model.index());
    ASSERT_TRUE(waitFor([&] { return model.loaded(); }));
    EXPECT_FALSE(model.onboardingDone());  // an empty index: the wizard shows
    EXPECT_TRUE(model.accounts().empty());
    EXPECT_FALSE(model.engineBusy());

    // A second start changes nothing; the index that never changes gives
    // no second snapshot.
    model.start();
    QTest::qWait(300);
    EXPECT_EQ(loadedSignals, 1);
}

TEST_F(AppModelStart, AFirstReadThatFailsShowsAnErrorWithRetryAndRetryLoads)
{
    AppModel &model = modelWithoutAgent();
    model.start();
    // The start-up has opened the index by now; its result waits in the
    // event queue. The index file disappears before the first read.
    ASSERT_TRUE(waitFor([&] { return fs::exists(indexPath()); }));
    std::this_thread::sleep_for(3s);
    const fs::path aside = m_root / "index-aside.sqlite";
    copyIndex(aside);
    removeIndex();

    ASSERT_TRUE(waitFor([&] { return model.observationFailed(); }));
    EXPECT_FALSE(model.loaded());
    // The file is gone: the page says so, with no alert over it.
    EXPECT_TRUE(model.startFailed());
    EXPECT_EQ(model.startProblem(), SetupProblem::indexMissing);
    EXPECT_EQ(model.errorMessage(), QString());

    fs::rename(aside, indexPath());
    model.retryObservation();
    ASSERT_TRUE(waitFor([&] { return model.loaded(); }, 5s));
    EXPECT_FALSE(model.observationFailed());
    EXPECT_FALSE(model.startFailed());
}

// The index deleted while the window runs (a cleaner, a sync tool): the
// window stops on the missing index file, as at a start without it, rather
// than go on showing what the file held; no alert comes over that page.
TEST_F(AppModelStart, AnIndexThatGoesAwayAfterwardsStopsTheWindowOnTheMissingFileUntilItIsBack)
{
    AppModel &model = modelWithoutAgent();
    ASSERT_TRUE(startModel(model));
    ASSERT_TRUE(waitFor([&] { return model.loaded(); }));
    const std::shared_ptr<TolmIndex> first = model.index();
    EXPECT_FALSE(model.startFailed());

    const fs::path aside = m_root / "index-aside.sqlite";
    copyIndex(aside);
    removeIndex();
    ASSERT_TRUE(waitFor([&] { return model.startFailed(); }));
    EXPECT_EQ(model.startProblem(), SetupProblem::indexMissing);
    EXPECT_TRUE(model.loaded());
    EXPECT_FALSE(model.observationFailed());
    EXPECT_EQ(model.errorMessage(), QString());

    // The file comes back: the model reads the new one and the page goes.
    fs::rename(aside, indexPath());
    ASSERT_TRUE(waitFor([&] { return model.index() != first; }, 5s));
    ASSERT_TRUE(waitFor([&] { return !model.startFailed(); }));
}

// A data folder whose archive holds saved mail but no index (deleted while
// Tolm was closed) is no first start: the start says the index file is
// missing and the engine here makes no empty index over the archive.
TEST_F(AppModelStart, AStartWithAnArchiveButNoIndexSaysTheIndexFileIsMissingAndMakesNone)
{
    const fs::path mbox = indexPath().parent_path() / "accounts" / "a-1" / "folders" / "inbox" / "2024" / "2024-03.mbox";
    fs::create_directories(mbox.parent_path());
    std::ofstream(mbox) << "From a@example.com Sat Mar  2 10:00:00 2024\nSubject: kept\n\nbody\n";
    AppModel &model = modelWithoutAgent();
    ASSERT_TRUE(startFails(model));
    EXPECT_TRUE(model.startFailed());
    EXPECT_EQ(model.startProblem(), SetupProblem::indexMissing) << model.startProblemDetail().toStdString();
    EXPECT_FALSE(model.loaded());
    EXPECT_FALSE(fs::exists(indexPath()));
    EXPECT_TRUE(fs::exists(mbox));
}

TEST_F(AppModelStart, TheAgentWatchFollowsTheLoginItemAndWhyScheduledBackupsWait)
{
    AppModel::Options opts = options();
    opts.agentSocket = "";
    opts.blocker = [] { return std::optional<RunBlocker>(RunBlocker::onBattery); };
    AppModel &model = makeModel(opts);
    ASSERT_TRUE(startModel(model));
    QTest::qWait(300);
    // The background agent is off: nothing is scheduled, so nothing waits.
    EXPECT_FALSE(model.scheduledWaiting());
    EXPECT_TRUE(model.healthContext().backgroundOff);

    // Switched on elsewhere (the system settings): the next pass sees it.
    m_itemStatus = LoginItemStatus::enabled;
    ASSERT_TRUE(waitFor([&] { return model.backgroundOn(); }, 5s));
    ASSERT_TRUE(waitFor([&] { return model.scheduledWaiting() == RunBlocker::onBattery; }, 5s));
    EXPECT_EQ(model.scheduledWaitingText(), QStringLiteral("on_battery"));
    EXPECT_FALSE(model.healthContext().backgroundOff);
    EXPECT_EQ(model.healthContext().blocker, RunBlocker::onBattery);
}

// A first start on a data disk that is already full: the engine cannot make
// its index. The start says why (a full disk) instead of opening for ever,
// and Try Again starts once there is room.
TEST_F(AppModelStart, AStartOnAFullDiskSaysSoAndTryAgainStartsOnceThereIsRoom)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small disk needs root";
    auto disk = TmpfsMount::mount(dataDirectory(), 2u << 20);
    ASSERT_TRUE(disk) << disk.error();
    ASSERT_TRUE(disk->fill());
    AppModel &model = modelWithoutAgent();
    ASSERT_TRUE(startFails(model));
    EXPECT_TRUE(model.startFailed());
    EXPECT_EQ(model.startProblem(), SetupProblem::diskFull);
    EXPECT_FALSE(model.loaded());
    EXPECT_EQ(model.errorMessage(), QString()) << "the window's page says it, not an alert over it";

    ASSERT_TRUE(disk->resize(64u << 20));
    model.retryObservation();
    ASSERT_TRUE(waitFor([&] { return model.started() && model.loaded(); }));
    EXPECT_FALSE(model.startFailed());
    EXPECT_TRUE(model.localEngineReady());
}

// The same start on a full disk, left alone: it goes on by itself once the
// disk reads as having room, with no Try Again.
TEST_F(AppModelStart, AStartOnAFullDiskGoesOnByItselfOnceThereIsRoom)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small disk needs root";
    auto disk = TmpfsMount::mount(dataDirectory(), 2u << 20);
    ASSERT_TRUE(disk) << disk.error();
    ASSERT_TRUE(disk->fill());
    AppModel::Options opts = options();
    opts.agentSocket = "";
    // The real reading of the data disk, through this process's first
    // thread: the small disk is mounted for it, and the pool's threads may
    // be older than the mount. The test waits for a look at the full disk.
    const fs::path seen = fs::path("/proc") / std::to_string(::getpid()) / "root" / dataDirectory().relative_path();
    auto looks = std::make_shared<std::atomic<int>>(0);
    opts.diskFull = [seen, looks] {
        const bool full = DiskSpace::tolmDataIsFull([seen] { return DiskSpace::read(seen); });
        if (full)
            ++*looks;
        return full;
    };
    opts.timing.roomCheck = 50ms;
    AppModel &model = makeModel(opts);
    ASSERT_TRUE(startFails(model));
    EXPECT_EQ(model.startProblem(), SetupProblem::diskFull);

    ASSERT_TRUE(waitFor([&] { return *looks > 0; })) << "the full disk is not looked at";
    // Above the room a backup needs: the disk no longer reads as full.
    ASSERT_TRUE(disk->resize(std::uint64_t{1} << 30));
    ASSERT_TRUE(waitFor([&] { return model.started() && model.loaded(); }));
    EXPECT_FALSE(model.startFailed());
    EXPECT_TRUE(model.localEngineReady());
}

// A start on an index file whose first page is destroyed: the start says
// that the index file is damaged, and which one, instead of "Something went
// wrong".
TEST_F(AppModelStart, AStartOnADestroyedIndexSaysTheIndexFileIsDamaged)
{
    ASSERT_TRUE(writeDamagedIndex(indexPath()));
    AppModel &model = modelWithoutAgent();
    ASSERT_TRUE(startFails(model));
    EXPECT_TRUE(model.startFailed());
    EXPECT_EQ(model.startProblem(), SetupProblem::indexDamaged) << model.startProblemDetail().toStdString();
}

} // namespace
} // namespace tolm::test
