// The local notification channel: the shared state read and written back
// around the policy, and the chosen notices posted, through a recording
// poster and through the notification daemon mock.
#include "notifications/local_notification_channel.h"

#include "services/tolm_settings.h"

#include "dbus_mock.h"
#include "notice_test_support.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

namespace tolm {
namespace {

using namespace test;

// The arguments of one call to the poster, kept as copies so that the tests can compare them after
// deliver() has returned.
struct Posted {
    std::vector<TolmNotice> notices;
    NoticeLabels accounts;
    NoticeLabels sinks;
};

// Gives each test its own settings file in a temporary folder, so a state stored by one test is
// not seen by another. The channel works on `settings`, and the tests read the same object to see
// what was kept.
class LocalChannel : public testing::Test {
protected:
    LocalNotificationChannel recordingChannel()
    {
        // The poster records the call in `posts` through `this`, so the channel must not outlive
        // the fixture. It returns a finished future because nothing is really sent.
        return LocalNotificationChannel(settings, [this](const auto &notices, const auto &accounts, const auto &sinks) {
            posts.push_back({notices, accounts, sinks});
            return QtFuture::makeReadyFuture();
        });
    }

    // Declared before `settings`, whose path is built from it. Members are destroyed in reverse
    // order, so the folder also outlasts the settings object.
    TempDir folder{"tolm-health-channel"};
    TolmSettings settings{folder / "shared.conf"};
    std::vector<Posted> posts;
};

TEST_F(LocalChannel, PostsTheChosenNoticesWithTheAccountLabelsAndKeepsTheState)
{
    auto channel = recordingChannel();
    EXPECT_EQ(channel.name(), "local");
    const NoticeLabels labels{{1, "Work"}, {2, "Home"}};
    // Account 2 is handed over before account 1, so the order expected below shows that the
    // notices are sorted by account id and do not follow the input.
    channel.deliver({incident(2, at(-5 * kDay), 5, true, StaleReason::backgroundOff), incident(1, at(-4 * kDay), 4)},
                    labels, at());

    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].notices, (std::vector{TolmNotice::noRecentBackup(1, 4, std::nullopt),
                                             TolmNotice::noRecentBackup(2, 5, StaleReason::backgroundOff)}));
    EXPECT_EQ(posts[0].accounts, labels);
    EXPECT_TRUE(posts[0].sinks.empty());
    // Both accounts get the time of the delivery, at(), and not the start of their incidents four
    // and five days earlier: the wait for a reminder counts from the notice.
    EXPECT_EQ(NotificationState::load(settings).staleNotifiedAt,
              (std::map<std::int64_t, Instant>{{1, at()}, {2, at()}}));

    // The same incidents an hour later: the stored state holds them back.
    channel.deliver({incident(1, at(-4 * kDay), 4)}, labels, at(kHour));
    // One hour is 3600 seconds, far below the 604800 that must pass before a reminder, so the
    // count of posts stays at one.
    EXPECT_EQ(posts.size(), 1u);
}

TEST_F(LocalChannel, AnEmptyCheckPostsNothingButStoresTheState)
{
    // Account 3 starts with a stale notice and two reminders on record, plus an announced first
    // backup, which a health check has no reason to touch.
    NotificationState stored;
    stored.firstCopyDone = {3};
    stored.staleNotifiedAt = {{3, at()}};
    stored.staleReminders = {{3, 2}};
    stored.store(settings);

    recordingChannel().deliver({}, {}, at(kDay));
    EXPECT_TRUE(posts.empty());
    // Compares the whole state: both stale entries of account 3 must be gone, so that a later
    // stale period starts afresh, while firstCopyDone must survive.
    NotificationState expected;
    expected.firstCopyDone = {3};
    EXPECT_EQ(NotificationState::load(settings), expected) << "the account is no longer stale";
}

TEST_F(LocalChannel, NoticesReachTheNotificationServer)
{
    TOLM_REQUIRE_PRIVATE_BUS(bus);
    const auto daemon = DBusMock::startTemplate(*bus, "notification_daemon", "org.freedesktop.Notifications");
    ASSERT_TRUE(daemon);
    // Declared before the channel, whose poster refers to it, and connected to the private bus so
    // that the mock receives the calls instead of the desktop.
    NotificationCenter center(bus->connect());
    LocalNotificationChannel channel(settings, [&](const auto &notices, const auto &accounts, const auto &sinks) {
        return Notifier::post(notices, accounts, sinks, center);
    });
    channel.deliver({incident(7, at(-6 * kDay), 6, true, StaleReason::needsPassword)}, {{7, "Family"}}, at());
    // Read without waiting, so the test relies on the post having finished by the time deliver()
    // returns.
    const auto calls = daemon->calls("/org/freedesktop/Notifications", "Notify");
    ASSERT_EQ(calls.size(), 1u);
    // Notify takes the application name, the replaced id, the icon, the summary and the body in
    // that order, so index 3 is the title and index 4 the body.
    EXPECT_EQ(calls[0].arguments[3].toString(), "No recent backup");
    // The escapes are the isolating characters that labelOf() puts round the name. The last
    // sentence comes from Notifier::text() for needsPassword.
    EXPECT_EQ(calls[0].arguments[4].toString(),
              "\u2068Family\u2069 has gone 6 days without a successful backup. Tolm needs the password again.");
}

} // namespace
} // namespace tolm
