// The agent's login item against a user service manager on a private bus
// (python3-dbusmock's systemd template, with the unit-file methods the
// template lacks scripted here): registering writes the unit and enables and
// starts it, unregistering stops and disables it, and the status follows.
#include "services/systemd_login_item.h"

#include "dbus_mock.h"
#include "temp_dir.h"

#include <QDBusInterface>
#include <QDBusReply>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace tolm {
namespace {

const QString manager = QStringLiteral("/org/freedesktop/systemd1");
const QString managerInterface = QStringLiteral("org.freedesktop.systemd1.Manager");
constexpr const char *identifier = "com.dunmarrow.tolm.agent";
const QString unit = QStringLiteral("com.dunmarrow.tolm.agent.service");

class SystemdLoginItemTest : public testing::Test {
protected:
    void SetUp() override
    {
        TOLM_REQUIRE_PRIVATE_BUS(bus);
        m_bus = std::move(bus);
        // The code under test talks to "the session bus" of this process.
        ::setenv("DBUS_SESSION_BUS_ADDRESS", m_bus->address().toUtf8().constData(), 1);
        ::setenv("XDG_CONFIG_HOME", (m_home / "config").c_str(), 1);
    }

    void startManager()
    {
        m_systemd = test::startSystemdManager(*m_bus, unit);
        ASSERT_TRUE(m_systemd);
    }

    std::vector<QString> methodsCalled()
    {
        std::vector<QString> names;
        for (const char *name : {"Reload", "EnableUnitFiles", "StartUnit", "StopUnit", "DisableUnitFiles"})
            if (!m_systemd->calls(manager, QString::fromLatin1(name)).empty())
                names.push_back(QString::fromLatin1(name));
        return names;
    }

    // An agent program systemd can find (it reads the unit back first).
    std::filesystem::path program()
    {
        const std::filesystem::path path = m_home / "opt" / "TolmAgent";
        std::filesystem::create_directories(path.parent_path());
        if (!std::filesystem::exists(path))
            std::filesystem::copy_file("/bin/true", path);
        return path;
    }

    test::TempDir m_home{"tolm-login-item"};
    std::unique_ptr<test::PrivateBus> m_bus;
    std::unique_ptr<test::DBusMock> m_systemd;
};

TEST_F(SystemdLoginItemTest, RegisterWritesEnablesAndStartsTheUnitAndUnregisterUndoesIt)
{
    startManager();
    SystemdLoginItem item(identifier, program());
    // A manager that does not know the unit yet: off, ready to register.
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
    EXPECT_EQ(AgentState(item.status(), true), AgentState::off);

    ASSERT_TRUE(item.registerItem().has_value());
    std::ifstream written(m_home.path / "config" / "systemd" / "user" / unit.toStdString());
    std::stringstream text;
    text << written.rdbuf();
    EXPECT_EQ(text.str(), AgentUnit::text(program(), identifier).value());
    const std::vector<QString> registered{"Reload", "EnableUnitFiles", "StartUnit"};
    EXPECT_EQ(methodsCalled(), registered);
    const auto enable = m_systemd->calls(manager, QStringLiteral("EnableUnitFiles"));
    ASSERT_EQ(enable.size(), 1u);
    EXPECT_EQ(enable[0].arguments.value(0).toStringList(), QStringList{unit});
    EXPECT_EQ(item.status(), LoginItemStatus::enabled);
    EXPECT_EQ(AgentState(item.status(), true), AgentState::on);

    ASSERT_TRUE(m_systemd->clearCalls(manager));
    ASSERT_TRUE(item.unregisterItem().has_value());
    const std::vector<QString> unregistered{"StopUnit", "DisableUnitFiles"};
    EXPECT_EQ(methodsCalled(), unregistered);
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
    EXPECT_EQ(AgentState(item.status(), true), AgentState::off);
}

TEST_F(SystemdLoginItemTest, AFailureOfTheManagerComesBackWithItsName)
{
    startManager();
    ASSERT_TRUE(m_systemd->addMethod(manager, managerInterface, QStringLiteral("EnableUnitFiles"),
                                     QStringLiteral("asbb"), QStringLiteral("ba(sss)"),
                                     QStringLiteral("raise dbus.exceptions.DBusException('access denied', "
                                                    "name='org.freedesktop.DBus.Error.AccessDenied')")));
    SystemdLoginItem item(identifier, program());
    const auto registered = item.registerItem();
    ASSERT_FALSE(registered.has_value());
    EXPECT_EQ(registered.error().domain, "org.freedesktop.DBus.Error.AccessDenied");
    EXPECT_EQ(registered.error().message, "access denied");
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
}

TEST_F(SystemdLoginItemTest, WithoutAUserServiceManagerTheItemIsMissing)
{
    SystemdLoginItem item(identifier, "/opt/tolm/TolmAgent");
    EXPECT_EQ(item.status(), LoginItemStatus::notFound);
    // Missing, not off, even with the agent installed: nothing could start it.
    EXPECT_EQ(AgentState(item.status(), true), AgentState::missing);
    EXPECT_EQ(AgentState(item.status(), false), AgentState::missing);
    EXPECT_FALSE(item.registerItem().has_value());
}

} // namespace
} // namespace tolm
