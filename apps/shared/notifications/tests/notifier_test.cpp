// The notifier: the texts of each notice, and posting and clicking against
// the python3-dbusmock notification daemon on a private bus.
#include "notifications/notifier.h"

#include "notifications/notification_opener.h"

#include "dbus_mock.h"
#include "notice_test_support.h"

#include <QDBusConnection>
#include <QMutex>
#include <QTest>

#include <gtest/gtest.h>

namespace tolm {

// GoogleTest finds this through the namespace of the request type, so it must stay in tolm and
// outside the unnamed namespace; otherwise a failed comparison would print raw bytes instead of
// the texts.
void PrintTo(const Notifier::Request &request, std::ostream *out)
{
    *out << request.identifier.toStdString() << " | " << request.content.title.toStdString() << " | "
         << request.content.body.toStdString() << " | " << request.content.threadIdentifier.toStdString();
    for (const auto &[key, id] : request.content.userInfo)
        *out << " | " << key << "=" << id;
}

namespace {

using namespace test;

// Account 2 carries characters that mean something in markup, and account 3 starts with a
// right-to-left override, which would turn the text after it round if it reached the notification.
const NoticeLabels kAccounts{{1, "Work"}, {2, "R&D <x>"}, {3, "\u202Emoc.knab"}};
// Id 4 exists only here and id 1 only among the accounts, so a label looked up in the wrong list
// shows.
const NoticeLabels kSinks{{4, "USB disk"}};

// The bodies hold curly apostrophes and the Unicode isolates U+2068 and U+2069, which keep the
// direction of a label from affecting the sentence around it; hence the explicit reading as UTF-8.
Notifier::Request expected(const char *identifier, const char *title, const char *body, const char *thread,
                           NoticeUserInfo userInfo)
{
    return {identifier, {title, QString::fromUtf8(body), std::move(userInfo), thread}};
}

// The identifier is the kind and the subject's id, so that notices of one kind about two accounts
// can stand side by side. The full disk is the exception: there is one disk, so its identifier
// carries no id, while its thread and payload still name the account.
TEST(Notifier, EachNoticeHasItsTextsIdentifierAndPayload)
{
    const struct {
        TolmNotice notice;
        Notifier::Request request;
    } cases[] = {
        {TolmNotice::firstCopyFinished(1),
         expected("first-copy-1", "First backup finished", "The mail of \u2068Work\u2069 is now backed up.", "account-1",
                  {{"account_id", 1}})},
        {TolmNotice::failingAccount(1, 3),
         expected("failing-1", "Backups are failing", "The last 3 backups of \u2068Work\u2069 failed. Open Tolm to see why.",
                  "account-1", {{"account_id", 1}})},
        {TolmNotice::diskFull(1),
         expected("disk-full", "The disk with Tolm’s data is full",
                  "The backup of \u2068Work\u2069 stopped because almost no space is left on this computer. Free up space "
                  "until at least 537 MB is free: the backup then continues by itself from where it stopped.",
                  "account-1", {{"account_id", 1}})},
        // An account whose name could not be read (the index lies on the
        // full disk) is not named by its number.
        {TolmNotice::diskFull(12),
         expected("disk-full", "The disk with Tolm’s data is full",
                  "A backup stopped because almost no space is left on this computer. Free up space until at "
                  "least 537 MB is free: the backup then continues by itself from where it stopped.",
                  "account-12", {{"account_id", 12}})},
        // Beside the backup's own cause: the next backup stops on it.
        {TolmNotice::diskFull(1, true),
         expected("disk-full", "The disk with Tolm’s data is full",
                  "Almost no space is left on this computer, so the next backup of \u2068Work\u2069 can’t save mail. Free up "
                  "space until at least 537 MB is free.",
                  "account-1", {{"account_id", 1}})},
        {TolmNotice::passwordRefused(1),
         expected("password-1", "The server no longer accepts the password",
                  "Backups of \u2068Work\u2069 wait until you give Tolm the new password. Open the account to enter it.",
                  "account-1", {{"account_id", 1}})},
        {TolmNotice::destinationUnavailable(4, at()),
         expected("destination-4", "Destination unavailable",
                  "\u2068USB disk\u2069 has been unreachable for more than 48 hours. Connect it or open Tolm.", "sink-4",
                  {{"sink_id", 4}})},
        {TolmNotice::destinationUnavailable(1, at()),  // labelled from the destinations, not the accounts
         expected("destination-1", "Destination unavailable",
                  "#1 has been unreachable for more than 48 hours. Connect it or open Tolm.", "sink-1",
                  {{"sink_id", 1}})},
        {TolmNotice::noRecentBackup(1, 5, std::nullopt),
         expected("stale-1", "No recent backup",
                  "\u2068Work\u2069 has gone 5 days without a successful backup. Open Tolm to see what’s happening.",
                  "account-1", {{"account_id", 1}})},
        {TolmNotice::noRecentBackup(12, 9, StaleReason::meteredNetwork),
         expected("stale-12", "No recent backup",
                  "#12 has gone 9 days without a successful backup. Waiting for a network that isn’t metered.",
                  "account-12", {{"account_id", 12}})},
        // An override in a label turns neither the label nor the sentence
        // round.
        {TolmNotice::firstCopyFinished(3),
         expected("first-copy-3", "First backup finished", "The mail of \u2068moc.knab\u2069 is now backed up.",
                  "account-3", {{"account_id", 3}})},
        // A label is put in once, as it is: markers in it stay.
        {TolmNotice::failingAccount(2, 4),
         expected("failing-2", "Backups are failing", "The last 4 backups of \u2068R&D <x>\u2069 failed. Open Tolm to see why.",
                  "account-2", {{"account_id", 2}})},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Notifier::request(c.notice, kAccounts, kSinks), c.request);

    // The label looks like the place markers of QString::arg. If the label and the number of days
    // were put in one after the other, the second step would replace the %1 inside the label.
    const NoticeLabels percent{{3, "%1 %2"}};
    EXPECT_EQ(Notifier::request(TolmNotice::noRecentBackup(3, 6, StaleReason::needsSignIn), percent, {})
                  .content.body,
              "\u2068%1 %2\u2069 has gone 6 days without a successful backup. Tolm needs you to sign in again.");
}

// These sentences end the body of a stale notice. Without a known reason the text sends the user
// to the program instead.
TEST(Notifier, ReasonTexts)
{
    const std::pair<std::optional<StaleReason>, QString> cases[] = {
        {StaleReason::backgroundOff, "Background backups are turned off."},
        {StaleReason::waitingForPower, "Waiting for power."},
        {StaleReason::meteredNetwork, "Waiting for a network that isn’t metered."},
        {StaleReason::needsPassword, "Tolm needs the password again."},
        {StaleReason::needsSignIn, "Tolm needs you to sign in again."},
        {std::nullopt, "Open Tolm to see what’s happening."},
    };
    for (const auto &[reason, text] : cases)
        EXPECT_EQ(Notifier::text(reason), text);
}

// An account id is used only if it is positive, then a sink id; if neither will do, a click still
// opens the overview. So {account 0, sink 4} leads to the sink and account -3 to the overview.
TEST(NotificationOpener, OnlyAClickOnTheNotificationOpensItsPlace)
{
    const struct {
        const char *action;
        NoticeUserInfo userInfo;
        // No value means that nothing is opened, which differs from a click without a usable id:
        // that one opens the overview.
        std::optional<QString> url;
    } cases[] = {
        {"default", {{"account_id", 12}}, "zarizeruzidive://account/12"},
        {"default", {{"sink_id", 4}}, "zarizeruzidive://sink/4"},
        {"default", {{"account_id", 0}, {"sink_id", 4}}, "zarizeruzidive://sink/4"},
        {"default", {}, "zarizeruzidive://overview"},
        {"default", {{"account_id", -3}}, "zarizeruzidive://overview"},
        {"dismiss", {{"account_id", 12}}, std::nullopt},
        {"Open", {{"account_id", 12}}, std::nullopt},
        {"", {}, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(NotificationOpener::url(c.action, c.userInfo), c.url) << c.action;
}

// Log lines of the notifications category, captured while the test runs.
class NotificationLog {
public:
    // The list is static and still holds the lines of an earlier test. It is cleared before the
    // handler goes in, so no line that arrives afterwards can be lost.
    NotificationLog() { s_lines.clear(), m_previous = qInstallMessageHandler(&NotificationLog::handle); }
    // The handler that was there before is put back, so later tests log as usual.
    ~NotificationLog() { qInstallMessageHandler(m_previous); }
    // Gives a copy made under the lock, since messages may be added from another thread while the
    // test reads.
    QStringList lines() const
    {
        QMutexLocker lock(&s_mutex);
        return s_lines;
    }

private:
    // Qt takes a plain function here, so the handler and what it writes to are static; two logs
    // alive at the same time would share one list. Messages of other categories are swallowed
    // while a log is in place.
    static void handle(QtMsgType, const QMessageLogContext &context, const QString &message)
    {
        // The category is a plain character pointer; wrapped like this it is compared by its text.
        if (QByteArray(context.category) == "tolm.notifications") {
            QMutexLocker lock(&s_mutex);
            s_lines.append(message);
        }
    }
    static inline QMutex s_mutex;
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

constexpr auto kPath = "/org/freedesktop/Notifications";
constexpr auto kInterface = "org.freedesktop.Notifications";

// Each test gets its own bus, mock server and notification center, so the ids the mock gives start
// at 1 and the recorded calls belong to this test alone.
class NotificationDaemon : public testing::Test {
protected:
    void SetUp() override { startDaemon({}); }

    void startDaemon(const QString &parameters)
    {
        // The bus is made only once, so a test may call this again to get a server with other
        // abilities on the same bus.
        if (!bus) {
            TOLM_REQUIRE_PRIVATE_BUS(started);
            bus = std::move(started);
        }
        daemon = DBusMock::startTemplate(*bus, "notification_daemon", "org.freedesktop.Notifications", parameters);
        ASSERT_TRUE(daemon) << "the notification daemon mock did not start";
        // The center gets a connection of its own to the private bus, so nothing reaches the
        // notifications of the real desktop.
        center = std::make_unique<NotificationCenter>(bus->connect());
    }

    // The calls the mock has recorded so far, in order, including those it answered with an error.
    std::vector<MockCall> notifyCalls() { return daemon->calls(kPath, "Notify"); }

    // The members are destroyed in reverse order: the center goes first, then the server, and the
    // bus they both need last.
    std::unique_ptr<PrivateBus> bus;
    std::unique_ptr<DBusMock> daemon;
    std::unique_ptr<NotificationCenter> center;
};

TEST_F(NotificationDaemon, PostsEachNoticeWithItsTextsActionsAndPayload)
{
    // Posting goes on in the background and returns a future; without the wait the recorded calls
    // could be read too early.
    Notifier::post({TolmNotice::firstCopyFinished(1), TolmNotice::destinationUnavailable(4, at())}, kAccounts,
                   kSinks, *center)
        .waitForFinished();
    const auto calls = notifyCalls();
    // Must hold before the calls are indexed below, hence a check that ends the test.
    ASSERT_EQ(calls.size(), 2u) << daemon->lastError().toStdString();

    // Notify(app, replaces id, icon, summary, body, actions, hints, time-out)
    const QVariantList &first = calls[0].arguments;
    ASSERT_EQ(first.size(), 8);
    EXPECT_EQ(first[0].toString(), "Tolm Doze Zidivi") << "signed with the name the windows carry";
    // Zero replaces nothing: this is a new notification.
    EXPECT_EQ(first[1].toUInt(), 0u);
    EXPECT_EQ(first[3].toString(), "First backup finished");
    EXPECT_EQ(first[4].toString(), "The mail of \u2068Work\u2069 is now backed up.");
    // Actions come in pairs of key and label. The key "default" is the one the opener accepts when
    // a click comes back.
    EXPECT_EQ(first[5].toStringList(), (QStringList{"default", "Open"}));
    const QVariantMap hints = first[6].toMap();
    EXPECT_EQ(hints.value("desktop-entry").toString(), "com.dunmarrow.tolm");
    EXPECT_EQ(hints.value("sound-name").toString(), "message-new-instant") << "the desktop's new-message sound";
    // The payload travels as hints, each key with a prefix of the program's own.
    EXPECT_EQ(hints.value("x-tolm-account_id").toLongLong(), 1);
    // Minus one leaves it to the server how long the notification stays.
    EXPECT_EQ(first[7].toInt(), -1);

    const QVariantList &second = calls[1].arguments;
    EXPECT_EQ(second[3].toString(), "Destination unavailable");
    EXPECT_EQ(second[6].toMap().value("x-tolm-sink_id").toLongLong(), 4);
}

// The center remembers the server's id for each identifier and passes it as the one to replace.
// The first post gets ids 1 and 2; in the second, failing-1 names 1, failing-2 is unknown and
// names 0, and the disk notice for account 2 names 2, because its identifier has no account in it.
TEST_F(NotificationDaemon, ANewerNoticeOfTheSameKindAndSubjectTakesTheOldersPlace)
{
    Notifier::post({TolmNotice::failingAccount(1, 3), TolmNotice::diskFull(1)}, kAccounts, {}, *center)
        .waitForFinished();
    Notifier::post({TolmNotice::failingAccount(1, 3), TolmNotice::failingAccount(2, 3), TolmNotice::diskFull(2)},
                   kAccounts, {}, *center)
        .waitForFinished();
    const auto calls = notifyCalls();
    ASSERT_EQ(calls.size(), 5u);
    // The mock numbers new notifications 1, 2, 3 and keeps a replaced one's.
    EXPECT_EQ(calls[2].arguments[1].toUInt(), 1u) << "failing-1 again";
    EXPECT_EQ(calls[3].arguments[1].toUInt(), 0u) << "failing-2 is new";
    EXPECT_EQ(calls[4].arguments[1].toUInt(), 2u) << "disk-full, whatever the account";
}

// The escaping happens on the way to the server, not in the request: the texts tested above still
// hold the plain characters. Unescaped, the label's <x> could be read as a tag and vanish.
TEST_F(NotificationDaemon, BodiesAreEscapedForServersThatReadMarkup)
{
    Notifier::post({TolmNotice::failingAccount(2, 3)}, kAccounts, {}, *center).waitForFinished();
    const auto calls = notifyCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].arguments[4].toString(), "The last 3 backups of \u2068R&amp;D &lt;x&gt;\u2069 failed. Open Tolm to see why.");
    EXPECT_EQ(calls[0].arguments[3].toString(), "Backups are failing") << "summaries are never markup";
}

// The counterpart of the test above: a server that shows the body as plain text would display an
// escaped ampersand literally, so what the server says it can do decides.
TEST_F(NotificationDaemon, BodiesGoAsTheyAreToServersWithoutMarkup)
{
    // SetUp has already started a server with the default abilities. It has to go before another
    // can take the same name on the bus, and the center made for it goes first.
    center.reset();
    daemon.reset();
    // The list lacks the markup ability, which is all that differs from the default server here.
    startDaemon(R"({"capabilities": "body actions"})");
    Notifier::post({TolmNotice::failingAccount(2, 3)}, kAccounts, {}, *center).waitForFinished();
    const auto calls = notifyCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].arguments[4].toString(), "The last 3 backups of \u2068R&D <x>\u2069 failed. Open Tolm to see why.");
}

// An empty list ends early, before the server is asked who it is, and leaves no line in the log
// either, so it is not mistaken for a post that failed.
TEST_F(NotificationDaemon, AnEmptyListAsksTheServerNothing)
{
    NotificationLog log;
    Notifier::post({}, kAccounts, kSinks, *center).waitForFinished();
    EXPECT_TRUE(daemon->calls(kPath, "GetServerInformation").empty());
    EXPECT_TRUE(notifyCalls().empty());
    EXPECT_TRUE(log.lines().isEmpty());
}

// There is no permission to ask for on this desktop; a server that answers stands for a yes.
// Without one the request gives no, but the status is undetermined rather than refused, since a
// server may still appear.
TEST_F(NotificationDaemon, AServerThatAnswersCountsAsAllowed)
{
    EXPECT_TRUE(Notifier::requestAuthorization(*center).result());
    EXPECT_EQ(Notifier::authorizationStatus(*center).result(), NotificationCenter::AuthorizationStatus::authorized);

    daemon.reset();  // nothing answers any more
    NotificationLog log;
    EXPECT_FALSE(Notifier::requestAuthorization(*center).result());
    EXPECT_EQ(Notifier::authorizationStatus(*center).result(),
              NotificationCenter::AuthorizationStatus::notDetermined);
    // With no server the post still finishes, without an error to the caller; the log line gives
    // the number of notices that were not shown.
    Notifier::post({TolmNotice::diskFull(1), TolmNotice::firstCopyFinished(1)}, kAccounts, {}, *center)
        .waitForFinished();
    EXPECT_TRUE(log.lines().contains("notifications not authorized: 2 not shown")) << log.lines().join("; ").toStdString();
}

// Replaces the mock's method with a few lines of Python. Argument 3 is the summary: "The disk with
// Tolm’s data is full" contains the word and raises an error, while "First backup finished" does
// not and gets id 7.
TEST_F(NotificationDaemon, AServerThatRefusesOneNoticeStillGetsTheOthers)
{
    // The server refuses any notification whose summary mentions a full disk.
    ASSERT_TRUE(daemon->addMethod(kPath, kInterface, "Notify", "susssasa{sv}i", "u",
                                  "if 'disk' in args[3]: raise dbus.exceptions.DBusException('full', "
                                  "name='org.freedesktop.DBus.Error.Failed')\nret = 7"))
        << daemon->lastError().toStdString();
    NotificationLog log;
    // The refused notice goes first, so the second call shows that the error did not end the loop.
    Notifier::post({TolmNotice::diskFull(1), TolmNotice::firstCopyFinished(1)}, kAccounts, {}, *center)
        .waitForFinished();
    EXPECT_EQ(notifyCalls().size(), 2u);
    EXPECT_TRUE(log.lines().contains("could not post a notification"));
}

// Adds an installed opener to the fixture and records what it would open. The tests play the
// server's side by emitting its signals on the bus.
class ClickedNotification : public NotificationDaemon {
protected:
    void SetUp() override
    {
        NotificationDaemon::SetUp();
        // A skip or a failed check in the base returns only from the base's own function. Without
        // this test the code below would go on and use a center that was never made.
        if (IsSkipped() || HasFatalFailure())
            return;
        // The first callback gets the place to open and the activation token; the second is called
        // for each click that was answered, whether or not it opened a place.
        opener = std::make_unique<NotificationOpener>(
            [this](const QString &url, const QString &token) { opens.append({url, token}); }, [this] { ++opened; });
        opener->install(*center);
    }

    // Posts the notices and gives the ids the server gave them.
    void post(const std::vector<TolmNotice> &notices)
    {
        // The mock numbers notifications from 1 in the order posted, so the tests can name the ids
        // beforehand.
        Notifier::post(notices, kAccounts, kSinks, *center).waitForFinished();
    }

    // Sends the signal a server emits when the user picks an action. It only reports that the
    // signal went out; the effect arrives later through the event loop, so the caller has to wait
    // for it.
    void click(uint id, const QString &action)
    {
        ASSERT_TRUE(daemon->emitSignal(kPath, kInterface, "ActionInvoked", "us", {id, action}))
            << daemon->lastError().toStdString();
    }

    // Belongs to the derived fixture, so it is destroyed before the center it is installed on.
    std::unique_ptr<NotificationOpener> opener;
    // One entry for each opened place: the URL and then the token.
    QList<QStringList> opens;
    int opened = 0;
};

// The token arrives in a signal of its own ahead of the click and is matched to it by the
// notification's id.
TEST_F(ClickedNotification, AClickOpensThePlaceOfItsNotice)
{
    post({TolmNotice::firstCopyFinished(1), TolmNotice::destinationUnavailable(4, at())});  // ids 1 and 2
    ASSERT_TRUE(daemon->emitSignal(kPath, kInterface, "ActivationToken", "us", {2u, QString("token-2")}));
    click(2, "default");
    // The wait runs the event loop, which delivers the signals, and ends as soon as the click is
    // answered.
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened == 1; }, 5000));
    EXPECT_EQ(opens, (QList<QStringList>{{"zarizeruzidive://sink/4", "token-2"}}));

    // No token was sent for this one, so it must come out empty; the token of notification 2 must
    // not be used again.
    click(1, "default");
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened == 2; }, 5000));
    EXPECT_EQ(opens.last(), (QStringList{"zarizeruzidive://account/1", ""}));
}

// Waiting for the answer first gives the empty list its meaning: the click has been handled by
// then and is not merely still on its way.
TEST_F(ClickedNotification, AnotherActionOpensNothingButIsAnswered)
{
    post({TolmNotice::firstCopyFinished(1)});
    click(1, "snooze");
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened == 1; }, 5000));
    EXPECT_TRUE(opens.isEmpty());
}

// The bus delivers the server's signals to every program that listens, so the id decides whose
// click it is. An id is given up once its notification is closed.
TEST_F(ClickedNotification, ClicksOnOtherProgramsNotificationsAreNotOurs)
{
    post({TolmNotice::firstCopyFinished(1)});
    click(99, "default");  // a notification this process never posted
    ASSERT_TRUE(daemon->emitSignal(kPath, kInterface, "NotificationClosed", "uu", {1u, 2u}));
    click(1, "default");  // closed: no longer this process's to answer
    // Nothing is expected to happen, so there is no condition to wait for; the fixed time lets the
    // event loop deliver all three signals before the counts are checked.
    QTest::qWait(300);
    EXPECT_EQ(opened, 0);
    EXPECT_TRUE(opens.isEmpty());
}

} // namespace
} // namespace tolm
