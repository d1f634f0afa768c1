// Opening links in the running application over the session bus: the
// agent's request and the application's service, on a private bus.
#include "notifications/application_open_client.h"
#include "notifications/application_open_service.h"
#include "notifications/notification_opener.h"

#include "dbus_mock.h"

#include <QTest>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

namespace tolm {
namespace {

using namespace test;

TEST(ApplicationOpen, TheNameAndPathComeFromTheBundleIdentifier)
{
    EXPECT_EQ(ApplicationOpenClient::serviceName(), "com.dunmarrow.tolm");
    EXPECT_EQ(ApplicationOpenClient::objectPath(), "/com/dunmarrow/tolm");
}

TEST(ApplicationOpen, TheRunningApplicationReceivesTheLinksAndTheToken)
{
    TOLM_REQUIRE_PRIVATE_BUS(bus);
    QList<QStringList> received;
    ApplicationOpenService service([&](const QStringList &uris, const QString &token) {
        received.append(uris);
        received.append({token});
    });
    ASSERT_TRUE(service.registerOn(bus->connect()));

    // The call blocks until answered, and the service answers on this
    // thread's event loop: ask from another thread.
    const ApplicationOpenClient client(bus->connect());
    auto asked = QtConcurrent::run([&] { return client.open({"zarizeruzidive://account/3"}, "token-9"); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked.isFinished(); }, 10000));
    EXPECT_TRUE(asked.result());
    EXPECT_EQ(received, (QList<QStringList>{{"zarizeruzidive://account/3"}, {"token-9"}}));
}

TEST(ApplicationOpen, WithoutARunningApplicationTheRequestFails)
{
    TOLM_REQUIRE_PRIVATE_BUS(bus);
    EXPECT_FALSE(ApplicationOpenClient(bus->connect()).open({"zarizeruzidive://overview"}));
}

TEST(ApplicationOpen, ASecondApplicationFindsTheNameTaken)
{
    TOLM_REQUIRE_PRIVATE_BUS(bus);
    ApplicationOpenService first([](const QStringList &, const QString &) {});
    ApplicationOpenService second([](const QStringList &, const QString &) {});
    ASSERT_TRUE(first.registerOn(bus->connect()));
    EXPECT_FALSE(second.registerOn(bus->connect()));
}

// The agent's default way of opening a clicked notice's place, with the
// private bus as this process's session bus (each test runs in a process of
// its own, so nothing has reached another session bus yet).
class AgentOpensThePlace : public testing::Test {
protected:
    void SetUp() override
    {
        TOLM_REQUIRE_PRIVATE_BUS(started);
        bus = std::move(started);
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus->address().toUtf8());
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
    }

    std::unique_ptr<PrivateBus> bus;
};

TEST_F(AgentOpensThePlace, TheRunningApplicationIsAskedOverTheSessionBus)
{
    // The application is another process; here its service answers on a
    // thread of its own while the opener's call waits on the main thread.
    QThread applicationThread;
    applicationThread.start();
    QStringList received;
    auto *service = new ApplicationOpenService([&](const QStringList &uris, const QString &token) {
        received = uris;
        received.append(token);
    });
    service->moveToThread(&applicationThread);
    ASSERT_TRUE(service->registerOn(bus->connect()));

    NotificationOpener::openInApplication("zarizeruzidive://sink/4", "token-1");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !received.isEmpty(); }, 10000));
    EXPECT_EQ(received, (QStringList{"zarizeruzidive://sink/4", "token-1"}));

    QMetaObject::invokeMethod(service, [service] { delete service; }, Qt::BlockingQueuedConnection);
    applicationThread.quit();
    applicationThread.wait();
}

} // namespace
} // namespace tolm
