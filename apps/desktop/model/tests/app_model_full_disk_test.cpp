// The application model and its own engine on a small data disk of their
// own (a tmpfs, root only), told through the dbusmock notification server:
// a disk that is already full when a backup is asked for (a little room
// left, or none at all) and a failure whose cause is not the disk while the
// disk reads as full.
#include "app_model_mail_fixture.h"

#include "notifications/backup_notices.h"
#include "notifications/notification_center.h"
#include "notifications/notifier.h"
#include "services/disk_space.h"

#include "dbus_mock.h"
#include "tmpfs_mount.h"

#include <algorithm>
#include <atomic>
#include <optional>

namespace tolm::test {
namespace {

constexpr auto kNotifications = "/org/freedesktop/Notifications";

class AppModelFullDisk : public AppModelMailTest {
protected:
    void SetUp() override
    {
        AppModelMailTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        if (::geteuid() != 0)
            GTEST_SKIP() << "mounting a small disk needs root";
        TOLM_REQUIRE_PRIVATE_BUS(bus);
        m_bus = std::move(bus);
        m_daemon = DBusMock::startTemplate(*m_bus, "notification_daemon", "org.freedesktop.Notifications");
        ASSERT_TRUE(m_daemon) << "the notification daemon mock did not start";
        m_center = std::make_unique<NotificationCenter>(m_bus->connect());
    }

    // The model with its own engine, whose supervisor tells of finished
    // backups through the notification server of the test, reading the
    // real disk.
    AppModel &modelOnTheDisk()
    {
        auto tell = [this](const std::vector<EngineStatus::Job> &finished, bool diskFull) {
            BackupNotices::deliver(finished, diskFull, TolmSettings::shared(),
                                   [this](const std::vector<TolmNotice> &notices, const BackupNotices::Labels &accounts,
                                          const BackupNotices::Labels &sinks) {
                                       return Notifier::post(notices, accounts, sinks, *m_center);
                                   });
            ++m_evaluations;
        };
        AppModel::Options opts = optionsOnTheRealDisk(m_supervisor, tell);
        AppModel &model = makeModel(opts);
        EXPECT_TRUE(startModel(model));
        EXPECT_TRUE(waitFor([&] { return model.loaded(); }));
        return model;
    }

    // The titles and bodies the notification server was given, in order.
    std::vector<std::pair<QString, QString>> notices()
    {
        std::vector<std::pair<QString, QString>> posted;
        for (const MockCall &call : m_daemon->calls(kNotifications, "Notify"))
            posted.emplace_back(call.arguments.value(3).toString(), call.arguments.value(4).toString());
        return posted;
    }

    static AccountStatus statusNow(const AppModel &model, std::int64_t account)
    {
        const Instant now = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
        return model.status(*model.account(account), now);
    }

    static bool shownFailedOnTheFullDisk(const AppModel &model, std::int64_t account)
    {
        if (!model.account(account))
            return false;
        const AccountStatus status = statusNow(model, account);
        return status.state.is(AccountState::Case::failed) && !status.issues.empty()
            && status.issues.front().type == AccountIssue::Type::diskFull;
    }

    // An account up to date; then the disk is full, with `leave` bytes left
    // at most, and new mail waits on the server; Back Up All: the account
    // reads as failed on the full disk, not as up to date, the notification
    // names the disk and the room the backup needs, and once there is room
    // the backup goes on by itself and fetches the new mail.
    void backUpAllOnAFullDisk(std::uint64_t leave)
    {
        const fs::path folder = dataDirectory();
        auto mounted = TmpfsMount::mount(folder, 16u << 20);
        ASSERT_TRUE(mounted) << mounted.error();
        AppModel &model = modelOnTheDisk();
        std::int64_t account = 0;
        ASSERT_NO_FATAL_FAILURE(stopOnTheFullDisk(model, *mounted, leave, account));

        fs::remove(folder / "filler");
        ASSERT_TRUE(mounted->resize(std::uint64_t{1} << 30));
        ASSERT_TRUE(waitFor([&] { return backedUp(model, account, 12); }, 180s));
        ASSERT_TRUE(waitFor([&] { return !model.isBackingUp(account) && !model.fullDiskStop(); }, 60s));
        EXPECT_TRUE(statusNow(model, account).issues.empty());
    }

    // The first half of the course above: the account (its id in `added`)
    // backed up, nine new messages on the server, the disk filled, Back Up
    // All stopped on it and told, the supervisor waiting for room.
    void stopOnTheFullDisk(AppModel &model, const TmpfsMount &mounted, std::uint64_t leave, std::int64_t &added)
    {
        const std::int64_t account = addAccount(model, 3);
        ASSERT_GT(account, 0);
        added = account;
        await(model.backUpNow(account));
        ASSERT_TRUE(waitFor([&] { return backedUp(model, account) && !model.isBackingUp(account); }, 120s));
        ASSERT_TRUE(waitFor([&] { return m_evaluations >= 1; }, 60s));
        m_daemon->clearCalls(kNotifications);

        const std::string user = model.account(account)->username;
        for (int i = 0; i < 9; ++i) {
            const fs::path message = m_root / ("new" + std::to_string(i) + ".eml");
            std::ofstream(message) << "From: sender@example.org\r\nSubject: new " << i << "\r\nMessage-ID: <new" << i
                                   << "@example.org>\r\n\r\n"
                                   << std::string(20000, 'y') << "\r\n";
            ASSERT_TRUE(doveadm(m_mail.conf, {"save", "-u", user, "-m", "INBOX"}, message.string()));
        }
        ASSERT_TRUE(mounted.fill("filler", leave));

        await(model.backUpNow(0));
        EXPECT_TRUE(waitFor([&] { return shownFailedOnTheFullDisk(model, account); }, 120s))
            << "state " << static_cast<int>(statusNow(model, account).state.kind);
        EXPECT_TRUE(model.diskFull());
        ASSERT_TRUE(waitFor([&] { return !notices().empty(); }, 60s)) << "no notification";
        const auto [title, body] = notices().front();
        EXPECT_EQ(title, QStringLiteral("The disk with Tolm’s data is full"));
        EXPECT_TRUE(body.contains(DiskSpace::roomNeededText())) << body.toStdString();
        ASSERT_TRUE(waitFor([&] { return m_supervisor->waitingForRoom().has_value(); }, 60s));
    }

    std::unique_ptr<PrivateBus> m_bus;
    std::unique_ptr<DBusMock> m_daemon;
    std::unique_ptr<NotificationCenter> m_center;
    std::shared_ptr<JobSupervisor> m_supervisor;
    std::atomic<int> m_evaluations = 0;
};

TEST_F(AppModelFullDisk, ABackupAskedForOnADiskWithLittleRoomLeftIsToldAndGoesOnOnceThereIsRoom)
{
    backUpAllOnAFullDisk(48u << 10);
}

TEST_F(AppModelFullDisk, ABackupAskedForOnADiskWithNoRoomAtAllIsToldAndGoesOnOnceThereIsRoom)
{
    backUpAllOnAFullDisk(0);
}

// Tolm quits (Ctrl+Q) while a backup waits for room, room is made, and Tolm
// starts again: the backup goes on by itself at that start and fetches the
// new mail, as after a kill, rather than waiting for the schedule.
TEST_F(AppModelFullDisk, ABackupWaitingForRoomWhenTolmQuitsGoesOnAtTheNextStart)
{
    const fs::path folder = dataDirectory();
    auto mounted = TmpfsMount::mount(folder, 16u << 20);
    ASSERT_TRUE(mounted) << mounted.error();
    std::int64_t account = 0;
    {
        AppModel &model = modelOnTheDisk();
        ASSERT_NO_FATAL_FAILURE(stopOnTheFullDisk(model, *mounted, 0, account));
        int ready = 0;
        QObject::connect(&model, &AppModel::readyToQuit, [&] { ++ready; });
        model.requestQuit();
        ASSERT_TRUE(waitFor([&] { return ready == 1; }));
    }
    m_model.reset();
    m_supervisor.reset();
    EXPECT_EQ(TolmSettings::shared().resumeBackups(), std::vector<std::int64_t>{account})
        << "the backup waiting for room is noted to go on";

    fs::remove(folder / "filler");
    ASSERT_TRUE(mounted->resize(std::uint64_t{1} << 30));
    AppModel &model = modelOnTheDisk();
    ASSERT_TRUE(waitFor([&] { return backedUp(model, account, 12); }, 180s));
    ASSERT_TRUE(waitFor([&] { return !model.isBackingUp(account) && !model.fullDiskStop(); }, 60s));
    EXPECT_TRUE(statusNow(model, account).issues.empty());
    EXPECT_TRUE(TolmSettings::shared().resumeBackups().empty());
}

// The server is down while the data disk reads as full (a small disk has
// less than 512 MiB free): the failure keeps its own cause, first, in the
// window; the disk is told beside it, as an issue of its own and by a notice
// that says the next backup can't save mail, never that this one stopped on
// the disk.
TEST_F(AppModelFullDisk, AServerThatIsDownKeepsItsCauseAndTheDiskIsToldBesideIt)
{
    auto mounted = TmpfsMount::mount(dataDirectory(), 32u << 20);
    ASSERT_TRUE(mounted) << mounted.error();
    AppModel &model = modelOnTheDisk();
    std::optional<GateProxy> server(std::in_place, static_cast<std::uint16_t>(m_mail.port));
    const std::int64_t account = addAccount(model, 2, server->port());
    ASSERT_GT(account, 0);
    server.reset();  // the port refuses every connection now
    ASSERT_TRUE(waitFor([&] { return model.diskFull(); })) << "a small disk reads as full";

    await(model.backUpNow(account));
    ASSERT_TRUE(waitFor([&] { return m_evaluations >= 1; }, 120s)) << "the backup was not evaluated";
    ASSERT_TRUE(waitFor([&] {
        return model.account(account) && statusNow(model, account).state.is(AccountState::Case::failed);
    }));
    const AccountStatus status = statusNow(model, account);
    ASSERT_FALSE(status.issues.empty());
    EXPECT_NE(status.issues.front().type, AccountIssue::Type::diskFull);
    EXPECT_TRUE(status.issues.front().hasCauseBeyondThisComputer()) << "issue " << int(status.issues.front().type);
    EXPECT_TRUE(std::ranges::any_of(status.issues,
                                    [](const AccountIssue &issue) { return issue.type == AccountIssue::Type::diskFull; }))
        << "the disk is not told beside the server's cause";
    const QString diskTitle = QStringLiteral("The disk with Tolm’s data is full");
    ASSERT_TRUE(waitFor([&] {
        return std::ranges::any_of(notices(), [&](const auto &notice) { return notice.first == diskTitle; });
    }, 60s)) << "no notice names the disk";
    for (const auto &[title, body] : notices()) {
        if (title != diskTitle)
            continue;
        EXPECT_TRUE(body.contains(QStringLiteral("the next backup"))) << body.toStdString();
        EXPECT_FALSE(body.contains(QStringLiteral("stopped"))) << body.toStdString();
    }
}

} // namespace
} // namespace tolm::test
