// What the notification server receives for the states the background agent
// finds an account or a destination in, through the steps the agent runs:
// its finished backups through the notification policy, and its stale-backup
// check through the local channel. Each state gets the notice the policy
// chooses, with its texts as the server received them, and never a notice
// of another cause (this computer's connection; a full disk is told beside
// a cause of its own, never as it).
#include "notifications/backup_notices.h"
#include "notifications/local_notification_channel.h"
#include "notifications/notifier.h"
#include "services/job_supervisor.h"
#include "services/tolm_settings.h"

#include "index/tests/status_test_support.h"

#include "dbus_mock.h"
#include "notice_test_support.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>

namespace tolm {
namespace {

using namespace test;

std::string rfc3339Text(Instant at)
{
    return QDateTime::fromSecsSinceEpoch(at.time_since_epoch().count(), QTimeZone::utc())
        .toString(Qt::ISODate)
        .toStdString();
}

struct Shown {
    QString summary;
    QString body;
    qlonglong account = 0;  // the account a click opens, 0 for none
    bool operator==(const Shown &) const = default;
};

void PrintTo(const Shown &shown, std::ostream *out)
{
    *out << '"' << shown.summary.toStdString() << "\" / \"" << shown.body.toStdString() << "\" / account "
         << shown.account;
}

class StateNotices : public ::testing::Test {
protected:
    void SetUp() override
    {
        TOLM_REQUIRE_PRIVATE_BUS(started);
        m_bus = std::move(started);
        m_daemon = DBusMock::startTemplate(*m_bus, "notification_daemon", "org.freedesktop.Notifications");
        ASSERT_TRUE(m_daemon);
        m_center = std::make_unique<NotificationCenter>(m_bus->connect());
        // Each account has its first backup behind it.
        NotificationState state;
        state.firstCopyDone = {1, 2};
        state.store(settings);
    }

    QFuture<void> post(const std::vector<TolmNotice> &notices, const NoticeLabels &accounts,
                       const NoticeLabels &sinks)
    {
        return Notifier::post(notices, accounts, sinks, *m_center);
    }

    // One finished backup job, as the agent's supervisor hands it on.
    void finish(const EngineStatus::Job::Result &result, bool diskFull = false)
    {
        EngineStatus::Job job;
        job.jobId = ++m_jobs;
        job.kind = "backup";
        job.state = "done";
        job.result = result;
        BackupNotices::deliver(
            {job}, diskFull, settings, [this](const auto &n, const auto &a, const auto &s) { return post(n, a, s); },
            [this] { return std::pair{accounts, sinks}; });
    }

    // Every notice the server received so far, and none of another cause.
    std::vector<Shown> shown()
    {
        std::vector<Shown> all;
        for (const MockCall &call : m_daemon->calls("/org/freedesktop/Notifications", "Notify")) {
            Shown one{call.arguments[3].toString(), call.arguments[4].toString(),
                      call.arguments[6].toMap().value("x-tolm-account_id").toLongLong()};
            EXPECT_FALSE(one.body.contains("internet connection")) << one.body.toStdString();
            EXPECT_FALSE(one.body.contains("Check")) << one.body.toStdString();
            EXPECT_FALSE(one.body.contains("stopped because")) << "a full disk told as the cause: "
                                                                << one.body.toStdString();
            all.push_back(one);
        }
        return all;
    }

    TempDir folder{"tolm-state-notices"};
    TolmSettings settings{folder / "shared.conf"};
    NoticeLabels accounts{{1, "Home"}, {2, "Work mail"}};
    NoticeLabels sinks{{5, "USB disk"}};

private:
    std::unique_ptr<PrivateBus> m_bus;
    std::unique_ptr<DBusMock> m_daemon;
    std::unique_ptr<NotificationCenter> m_center;
    std::int64_t m_jobs = 0;
};

// A mail server that does not answer while the other account backs up
// fine: its account is told as failing on the third failure in a row, by
// its name, with nothing about the connection of this computer. A disk that
// reads as full meanwhile is told beside it, once, as what the next backup
// stops on, not as the cause of the failures (a failed connection keeps
// its cause).
TEST_F(StateNotices, AServerThatIsDownBesideOneThatAnswersIsToldAsFailingBackupsOfItsAccount)
{
    EngineStatus::Job::Result result = backupResult({{1, "ok"}, {2, "failed"}});
    result.accounts->at(1).error = EngineStatus::Job::Failure{6, "cannot reach the server", "unreachable"};
    finish(result);
    EXPECT_TRUE(shown().empty()) << "told before the third failure";
    finish(result, true);
    const Shown disk{"The disk with Tolm’s data is full",
                     "Almost no space is left on this computer, so the next backup of \u2068Home\u2069 can’t save mail. Free up "
                     "space until at least 537 MB is free.",
                     1};
    EXPECT_EQ(shown(), std::vector<Shown>{disk});
    finish(result, true);
    EXPECT_EQ(shown(), (std::vector<Shown>{disk,
                                           {"Backups are failing",
                                            "The last 3 backups of \u2068Work mail\u2069 failed. Open Tolm to see why.", 2}}));
    finish(result);
    EXPECT_EQ(shown().size(), 2u) << "told once per run of failures";
}

// The server refuses the password of an account at its first backup with
// it: the notice comes at once (such an account is not tried again by the
// schedule, so no run of failures would ever tell it), names the account
// and opens it; the next refused backup is not told again.
TEST_F(StateNotices, ARefusedPasswordIsToldAtTheFirstRefusalAndOpensTheAccount)
{
    EngineStatus::Job::Result result = backupResult({{2, "failed"}});
    result.accounts->front().error =
        EngineStatus::Job::Failure{5, "the server rejected the user name or password", "login_rejected"};
    finish(result);
    const std::vector<Shown> told{{"The server no longer accepts the password",
                                   "Backups of \u2068Work mail\u2069 wait until you give Tolm the new password. Open the account "
                                   "to enter it.",
                                   2}};
    EXPECT_EQ(shown(), told);
    finish(result);
    EXPECT_EQ(shown(), told) << "once per refusal";
}

// The only destination of an account unreachable: the account's backups go
// on (no account notice), the destination is told once it has failed for
// more than 48 hours, and only then.
TEST_F(StateNotices, TheOnlyDestinationUnavailableIsToldAfterMoreThanTwoDays)
{
    const Instant now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    NotificationState state = NotificationState::load(settings);
    state.sinkDownSince = {{5, now - std::chrono::hours(47)}};
    state.store(settings);
    const EngineStatus::Job::Result result = backupResult({{1, "ok"}}, {{5, "failed"}});
    finish(result);
    EXPECT_TRUE(shown().empty()) << "told within 48 hours";

    state = NotificationState::load(settings);
    state.sinkDownSince = {{5, now - std::chrono::hours(49)}};
    state.store(settings);
    finish(result);
    finish(result);
    EXPECT_EQ(shown(), (std::vector<Shown>{{"Destination unavailable",
                                            "\u2068USB disk\u2069 has been unreachable for more than 48 hours. Connect it or "
                                            "open Tolm.",
                                            0}}));
}

// The stale-backup check the agent runs over the index, with its accounts
// overdue: waiting on a metered network, and a password the server
// rejected (which waits for a new password, no retry on a timer).
TEST_F(StateNotices, OverdueAccountsAreToldWhatTheyWaitFor)
{
    using tolm::testing::error;
    using tolm::testing::run;
    using tolm::testing::serverAccount;
    const Instant now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    const auto lastGood = now - std::chrono::days(10);
    auto overdue = [&](std::int64_t id, std::string label) {
        AccountRecord record = serverAccount(id);
        record.label = std::move(label);
        record.schedule = BackupSchedule::interval(360);
        record.lastGoodBackup = lastGood;
        record.createdAt = lastGood;
        // Its last attempt just now: nothing counts as just due.
        record.lastRun = run("failed", rfc3339Text(now - std::chrono::minutes(1)),
                             rfc3339Text(now - std::chrono::minutes(1)));
        return record;
    };
    AccountRecord waiting = overdue(1, "Home");
    waiting.lastRun = run("ok", rfc3339Text(lastGood), rfc3339Text(lastGood));
    AccountRecord rejected = overdue(2, "Work mail");
    rejected.errors = {error("connect", "login_rejected")};
    const std::vector<AccountRecord> records{waiting, rejected};

    JobSupervisor supervisor(JobSupervisor::Options{.accounts = [&] { return std::optional(records); }});
    const auto channel = std::make_shared<LocalNotificationChannel>(
        settings, [this](const auto &n, const auto &a, const auto &s) { return post(n, a, s); });
    const HealthContext context{3, false, RunBlocker::meteredNetwork};
    supervisor.checkHealth(context, now - std::chrono::hours(3), now, {channel});

    EXPECT_EQ(shown(),
              (std::vector<Shown>{
                  {"No recent backup",
                   "\u2068Home\u2069 has gone 10 days without a successful backup. Waiting for a network that isn’t metered.", 1},
                  {"No recent backup",
                   "\u2068Work mail\u2069 has gone 10 days without a successful backup. Tolm needs the password again.", 2}}));
}

} // namespace
} // namespace tolm
