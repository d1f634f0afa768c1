// One program per session: through the runtime folder when there is no
// session bus, and the real program twice on a private bus, where a second
// start with a link brings the first to the linked account and ends.
#include "single_instance.h"
#include "window_model_fixture.h"

#include "dbus_mock.h"

#include <QDBusConnection>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>

namespace tolm::test {
namespace {

TEST(SingleInstanceSocket, WithoutABusTheSecondStartHandsItsLinksToTheFirst)
{
    TempDir root("tolm-single");
    const fs::path folder = root / "runtime" / "tolm";
    const QDBusConnection noBus(QStringLiteral("no bus"));
    ASSERT_FALSE(noBus.isConnected());

    SingleInstance first;
    QSignalSpy opened(&first, &SingleInstance::opened);
    ASSERT_EQ(first.claim(noBus, folder, {}, {}), SingleInstance::Role::primary);
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);

    SingleInstance second;
    EXPECT_EQ(second.claim(noBus, folder, {"zarizeruzidive://account/7", "zarizeruzidive://overview"}, {}),
              SingleInstance::Role::forwarded);
    ASSERT_TRUE(opened.wait(5000) || opened.count() > 0);
    EXPECT_EQ(opened.at(0).at(0).toStringList(),
              (QStringList{"zarizeruzidive://account/7", "zarizeruzidive://overview"}));

    // A start without links only asks the first to come forward.
    SingleInstance third;
    EXPECT_EQ(third.claim(noBus, folder, {}, {}), SingleInstance::Role::forwarded);
    ASSERT_TRUE(opened.wait(5000) || opened.count() > 1);
    EXPECT_TRUE(opened.at(1).at(0).toStringList().isEmpty());
}

TEST(SingleInstanceSocket, TheSocketOfAnEndedInstanceIsReplaced)
{
    TempDir root("tolm-single");
    const fs::path folder = root / "tolm";
    const QDBusConnection noBus(QStringLiteral("no bus"));
    {
        SingleInstance ended;
        ASSERT_EQ(ended.claim(noBus, folder, {}, {}), SingleInstance::Role::primary);
    }
    SingleInstance next;
    EXPECT_EQ(next.claim(noBus, folder, {}, {}), SingleInstance::Role::primary);
}

using TwoPrograms = WindowModelTest;

TEST_F(TwoPrograms, ASecondStartWithALinkBringsTheFirstToTheAccountAndEnds)
{
    TOLM_REQUIRE_PRIVATE_BUS(bus);
    // An account in this home, made before the program runs on it.
    std::int64_t account = 0;
    {
        AppModel &model = startedModel();
        account = importAccount(model, "Letters");
        ASSERT_NE(account, 0);
        m_model.reset();
    }

    QProcess first;
    first.setProcessEnvironment(programEnvironment(bus->address()));
    first.setProcessChannelMode(QProcess::MergedChannels);
    first.start(TOLM_DESKTOP_PROGRAM, {});
    ASSERT_TRUE(first.waitForStarted());
    ASSERT_TRUE(bus->waitForOwner("com.dunmarrow.tolm", 30000)) << first.readAll().toStdString();

    QProcess second;
    second.setProcessEnvironment(programEnvironment(bus->address()));
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(TOLM_DESKTOP_PROGRAM, {QStringLiteral("zarizeruzidive://account/%1").arg(account)});
    ASSERT_TRUE(second.waitForFinished(30000)) << second.readAll().toStdString();
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAll().toStdString();

    QByteArray log;
    const QByteArray expected = "link applied: selected account " + QByteArray::number(account);
    EXPECT_TRUE(waitFor([&] {
        log += first.readAll();
        return log.contains(expected);
    }, 60s)) << log.toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);

    // SIGTERM ends the first the orderly way.
    first.terminate();
    ASSERT_TRUE(first.waitForFinished(30000));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
}

} // namespace
} // namespace tolm::test
