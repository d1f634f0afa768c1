// Software updates against a scripted PackageKit on a private bus: no
// update, an update of the product, an install that polkit refuses, a
// failing transaction, the agent told before an install, and updates off
// without the product's APT source.
#include "software_updates.h"

#include "dbus_mock.h"
#include "temp_dir.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QSettings>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <fstream>

namespace tolm {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const QString mockTemplate = QStringLiteral(TOLM_SOURCE_DIR "/apps/desktop/Settings/tests/packagekit_mock.py");
// A package id has four fields: name, version, architecture and origin. The tests expect the
// second field back as the available version.
const QString productUpdate = QStringLiteral("tolm;0.2.0-1;amd64;tolm-stable");

// A test calls REQUIRE_BUS, then start, then check and install, which each run the event loop
// until the controller reports. The scripted service numbers its transactions in order, so after
// one check the refresh is /tx1, the list /tx2 and the install /tx3. A failed assertion in a
// helper ends only that helper, not the test that called it.
class SoftwareUpdatesTest : public testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(home / "apt");
        // The controller is on only while both this source file and the key file exist. The key it
        // looks for is the one named in options(), in the temporary folder, not the path written
        // in this text.
        std::ofstream(home / "apt" / "tolm.sources") << "Types: deb\nSigned-By: /usr/share/keyrings/tolm.gpg\n";
        std::ofstream(home / "apt" / "tolm.gpg") << "key";
    }

    // Starts the scripted PackageKit with `scenario` and an update
    // controller on its bus; waits until the controller has decided.
    void start(const QString &scenario, std::optional<std::string> agentSocket = std::string())
    {
        // The service must be on the bus before the controller starts, because the controller
        // decides then whether updates are on.
        mock = test::DBusMock::startTemplate(*bus, mockTemplate, QStringLiteral("org.freedesktop.PackageKit"), scenario);
        ASSERT_TRUE(mock) << "the scripted PackageKit did not start";
        updates = std::make_unique<SoftwareUpdates>(options(std::move(agentSocket)));
        QSignalSpy ready(updates.get(), &SoftwareUpdates::ready);
        updates->start();
        // The signal may already have come during start(); wait() sees only later ones, so the
        // count is looked at first.
        ASSERT_TRUE(ready.count() > 0 || ready.wait(10000));
    }

    // Points the controller at the private bus and the temporary files. Controllers made from
    // these options in one test share one settings file, so a second one reads what the first has
    // stored.
    SoftwareUpdates::Options options(std::optional<std::string> agentSocket)
    {
        SoftwareUpdates::Options options;
        options.busAddress = bus->address();
        options.aptSource = home / "apt" / "tolm.sources";
        options.keyring = home / "apt" / "tolm.gpg";
        options.agentSocket = std::move(agentSocket);
        const QString settingsFile = QString::fromStdString((home / "Tolm.conf").string());
        // The path is captured by value because the function is called after options() has
        // returned.
        options.openDefaults = [settingsFile] {
            return std::make_unique<QSettings>(settingsFile, QSettings::IniFormat);
        };
        return options;
    }

    // Runs one check to its end. The finished signal comes for a failed check too, so callers look
    // at state() for the outcome.
    void check()
    {
        QSignalSpy finished(updates.get(), &SoftwareUpdates::finished);
        ASSERT_TRUE(updates->canCheck());
        updates->checkNow();
        EXPECT_FALSE(updates->canCheck()) << "no second check while one runs";
        ASSERT_TRUE(finished.wait(10000));
    }

    // Like check(), this returns on success, refusal and failure alike. The wait is longer than a
    // check's because the agent may have to be asked before the install starts.
    void install()
    {
        QSignalSpy finished(updates.get(), &SoftwareUpdates::finished);
        ASSERT_TRUE(updates->canInstall());
        updates->install();
        ASSERT_TRUE(finished.wait(15000));
    }

    // Members are destroyed in reverse order: the controller goes first, then the scripted
    // service, then the bus both are connected to, and the folder last.
    test::TempDir home{"tolm-updates"};
    std::unique_ptr<test::PrivateBus> bus;
    std::unique_ptr<test::DBusMock> mock;
    std::unique_ptr<SoftwareUpdates> updates;
};

// A macro, since the inner one declares privateBus in the block it is used in; the bus is then
// moved to the fixture so that it lives as long as the test.
#define REQUIRE_BUS()                                                                                                  \
    do {                                                                                                               \
        TOLM_REQUIRE_PRIVATE_BUS(privateBus);                                                                          \
        bus = std::move(privateBus);                                                                                   \
    } while (0)

TEST_F(SoftwareUpdatesTest, NoUpdate)
{
    REQUIRE_BUS();
    // An update is on offer, but for another package, so Tolm still counts as up to date.
    start(R"({"updates": ["other-package;1.0;amd64;debian"]})");
    EXPECT_TRUE(updates->on());
    check();
    EXPECT_EQ(updates->state(), SoftwareUpdates::State::upToDate);
    EXPECT_EQ(updates->statusText(), "Tolm is up to date.");
    EXPECT_FALSE(updates->canInstall());
    EXPECT_TRUE(updates->canCheck());
    // A refresh, then the list of updates with no filter but "none".
    ASSERT_EQ(mock->calls("/tx1", "RefreshCache").size(), 1u);
    const auto listed = mock->calls("/tx2", "GetUpdates");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].arguments.value(0).toULongLong(), 2u);
}

TEST_F(SoftwareUpdatesTest, UpdateAvailableIsInstalledAsTrustedOnly)
{
    REQUIRE_BUS();
    start(QStringLiteral(R"({"updates": ["%1", "libfoo;2;amd64;debian"]})").arg(productUpdate));
    check();
    EXPECT_EQ(updates->state(), SoftwareUpdates::State::available);
    EXPECT_EQ(updates->availableVersion(), "0.2.0-1");
    EXPECT_EQ(updates->availablePackages(), QStringList{productUpdate}) << "only the product's own packages";
    install();
    EXPECT_EQ(updates->state(), SoftwareUpdates::State::installed);
    const auto installed = mock->calls("/tx3", "UpdatePackages");
    ASSERT_EQ(installed.size(), 1u);
    EXPECT_EQ(installed[0].arguments.value(0).toULongLong(), 2u) << "only trusted packages";
    // The list sent to the service holds the product's id alone; libfoo, though it has an update
    // too, is left out.
    EXPECT_EQ(installed[0].arguments.value(1).toStringList(), QStringList{productUpdate});
}

TEST_F(SoftwareUpdatesTest, InstallRefusedByPolkit)
{
    REQUIRE_BUS();
    start(QStringLiteral(R"({"updates": ["%1"], "install_refused": true})").arg(productUpdate));
    check();
    install();
    // A refusal has a state of its own, apart from installFailed, and the update found stays on
    // offer.
    EXPECT_EQ(updates->state(), SoftwareUpdates::State::refused);
    EXPECT_EQ(updates->statusText(), QString::fromUtf8("The update wasn’t installed: permission was refused."));
    EXPECT_TRUE(updates->canInstall()) << "the user may try again";
}

TEST_F(SoftwareUpdatesTest, TransactionErrors)
{
    REQUIRE_BUS();
    start(R"({"refresh_error": [2, "No network connection available"]})");
    check();
    EXPECT_EQ(updates->state(), SoftwareUpdates::State::failed);
    EXPECT_TRUE(updates->statusText().contains("No network connection available"));
    EXPECT_TRUE(updates->canCheck());
    EXPECT_TRUE(mock->calls("/tx2", "GetUpdates").empty()) << "no list after a failed refresh";

    // The first service has to give up its bus name before the second asks for it. Assigning the
    // new one in start() alone would come too late, as it is started before the old one is
    // destroyed.
    mock.reset();
    start(QStringLiteral(R"({"updates": ["%1"], "install_error": [30, "The GPG signature is bad"]})").arg(productUpdate));
    check();
    install();
    // An error during the install gives installFailed, while one during the check above gives
    // failed.
    EXPECT_EQ(updates->state(), SoftwareUpdates::State::installFailed);
    EXPECT_TRUE(updates->statusText().contains("The GPG signature is bad"));
}

TEST_F(SoftwareUpdatesTest, TheAgentIsToldBeforeTheInstall)
{
    REQUIRE_BUS();
    // A stand-in agent in a private folder that answers "restart".
    fs::create_directory(home / "run");
    fs::permissions(home / "run", fs::perms::owner_all);
    const QString socketPath = QString::fromStdString((home / "run" / "agent.sock").string());
    QLocalServer agent;
    ASSERT_TRUE(agent.listen(socketPath));
    QByteArray request;
    bool installedBeforeAgent = false;
    QObject::connect(&agent, &QLocalServer::newConnection, [&] {
        QLocalSocket *connection = agent.nextPendingConnection();
        QObject::connect(connection, &QLocalSocket::readyRead, [&, connection] {
            request += connection->readAll();
            // The request may arrive in several pieces; the newline marks its end, and only then
            // is it answered.
            if (!request.endsWith('\n'))
                return;
            // Looks at the moment the agent has the whole request: a call to UpdatePackages
            // recorded by now would mean that the install did not wait for the answer.
            installedBeforeAgent = !mock->calls("/tx3", "UpdatePackages").empty();
            // The "json" value is itself JSON packed in a string. The controller unpacks it, so
            // agentReply() is the inner object without the escapes.
            connection->write(R"({"code":0,"json":"{\"restart\":\"now\"}"})" "\n");
            connection->flush();
        });
    });

    start(QStringLiteral(R"({"updates": ["%1"]})").arg(productUpdate), socketPath.toStdString());
    check();
    install();
    // Also shows that the handler ran; without it installedBeforeAgent would stay false and prove
    // nothing.
    EXPECT_TRUE(request.contains(R"("cmd":"restart")")) << request.toStdString();
    EXPECT_FALSE(installedBeforeAgent);
    EXPECT_EQ(updates->agentReply(), R"({"restart":"now"})");
    EXPECT_EQ(updates->state(), SoftwareUpdates::State::installed);
}

TEST_F(SoftwareUpdatesTest, ASilentAgentDelaysTheInstallAtMostItsCap)
{
    REQUIRE_BUS();
    fs::create_directory(home / "run");
    fs::permissions(home / "run", fs::perms::owner_all);
    const QString socketPath = QString::fromStdString((home / "run" / "agent.sock").string());
    QLocalServer agent;  // accepts and never answers
    ASSERT_TRUE(agent.listen(socketPath));

    start(QStringLiteral(R"({"updates": ["%1"]})").arg(productUpdate), socketPath.toStdString());
    check();
    // The agent is asked and never answers; the install goes on after the
    // cap (3 s), well before install()'s own wait of 15 s runs out.
    install();
    // Nothing here takes the connection from the server's queue, so it is still pending if the
    // controller connected.
    EXPECT_TRUE(agent.hasPendingConnections()) << "the agent was not asked";
    EXPECT_EQ(updates->state(), SoftwareUpdates::State::installed);
}

TEST_F(SoftwareUpdatesTest, OffWithoutTheProductsAptSourceOrKeyring)
{
    REQUIRE_BUS();
    for (const char *missing : {"tolm.sources", "tolm.gpg"}) {
        // Writes both files again, so that the second round lacks the key only and not the source
        // file removed in the first.
        SetUp();
        fs::remove(home / "apt" / missing);
        // PackageKit does answer here, so the missing file is what turns updates off.
        start("{}");
        EXPECT_FALSE(updates->on()) << missing;
        EXPECT_FALSE(updates->canCheck());
        // With updates off, a request to check starts nothing and the state stays idle.
        updates->checkNow();
        EXPECT_EQ(updates->state(), SoftwareUpdates::State::idle);
        mock.reset();
    }
}

TEST_F(SoftwareUpdatesTest, OffWhenPackageKitDoesNotAnswer)
{
    REQUIRE_BUS();
    // No scripted service is started: the bus works, but nobody on it answers for PackageKit. The
    // controller must still report that it is ready, with updates off.
    updates = std::make_unique<SoftwareUpdates>(options(std::string()));
    QSignalSpy ready(updates.get(), &SoftwareUpdates::ready);
    updates->start();
    ASSERT_TRUE(ready.count() > 0 || ready.wait(30000));
    EXPECT_FALSE(updates->on());
}

TEST_F(SoftwareUpdatesTest, AutomaticChecksSettingIsKept)
{
    REQUIRE_BUS();
    start("{}");
    EXPECT_TRUE(updates->automaticChecks());
    QSignalSpy changed(updates.get(), &SoftwareUpdates::automaticChecksChanged);
    updates->setAutomaticChecks(false);
    EXPECT_EQ(changed.count(), 1);
    // A second controller, never started, reads the choice from the settings file, so it was
    // stored and not just kept in memory.
    EXPECT_FALSE(SoftwareUpdates(options(std::string())).automaticChecks());
}

TEST(SoftwareUpdatesIdTest, PackageIds)
{
    const auto parsed = SoftwareUpdates::parsePackageId("tolm;0.2.0-1;amd64;tolm-stable");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->name, "tolm");
    EXPECT_EQ(parsed->version, "0.2.0-1");
    // Each breaks one rule: four fields are needed, and neither the name nor the version may be
    // empty. "a;b;c" has one field too few, "tolm;;amd64;x" has no version and ";1;amd64;x" has no
    // name.
    for (const char *bad : {"", "tolm", "tolm;;amd64;x", ";1;amd64;x", "a;b;c"})
        EXPECT_FALSE(SoftwareUpdates::parsePackageId(QString::fromLatin1(bad))) << bad;
}

} // namespace
} // namespace tolm
