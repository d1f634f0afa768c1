// The background switch against a user service manager from
// python3-dbusmock (its systemd template, with the unit-file methods
// scripted): on, off, no manager at all, and a manager that refuses.
#include "app_model_fixture.h"

#include "dbus_mock.h"

#include <QDBusInterface>

namespace tolm::test {
namespace {

const QString manager = QStringLiteral("/org/freedesktop/systemd1");
const QString managerInterface = QStringLiteral("org.freedesktop.systemd1.Manager");

class BackgroundSwitch : public AppModelTest {
protected:
    void SetUp() override
    {
        AppModelTest::SetUp();
        TOLM_REQUIRE_PRIVATE_BUS(bus);
        m_bus = std::move(bus);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", m_bus->address().toUtf8().constData(), 1);
    }

    void startManager(const char *enableCode = nullptr)
    {
        const QString unit = QStringLiteral("com.dunmarrow.tolm.agent.service");
        m_systemd = enableCode ? startSystemdManager(*m_bus, unit, QString::fromLatin1(enableCode))
                               : startSystemdManager(*m_bus, unit);
        ASSERT_TRUE(m_systemd);
    }

    // An agent program systemd can find: a copy of a real executable in a
    // folder of the given name.
    fs::path program(const std::string &folder)
    {
        const fs::path path = m_root / "programs" / folder / "TolmAgent";
        fs::create_directories(path.parent_path());
        fs::copy_file("/bin/true", path);
        return path;
    }

    AppModel &model(bool installed = true, std::optional<fs::path> agent = std::nullopt)
    {
        AppModel::Options opts = options();
        opts.agentSocket = "";  // no agent answers
        opts.agentInstalled = installed;
        opts.loginItem = AppModel::LoginItem::systemd("com.dunmarrow.tolm.agent", agent ? *agent : program("tolm"));
        // The problem's name beside the detail, to tell the problems apart.
        opts.problemText = [](SetupProblem problem, const std::string &detail) {
            return QString::fromLatin1(problem.name()) + QStringLiteral(": ") + QString::fromStdString(detail);
        };
        return makeModel(opts);
    }

    std::unique_ptr<PrivateBus> m_bus;
    std::unique_ptr<DBusMock> m_systemd;
};

TEST_F(BackgroundSwitch, OnRegistersAndAsksForNotificationsAndOffUnregisters)
{
    startManager();
    AppModel &app = model();
    await(app.setAgentEnabled(true));
    EXPECT_EQ(app.agentStatus(), LoginItemStatus::enabled);
    EXPECT_TRUE(app.backgroundOn());
    EXPECT_EQ(app.errorMessage(), QString());
    EXPECT_TRUE(waitFor([&] { return m_permissionAsked == 1; }));

    await(app.setAgentEnabled(false));
    EXPECT_EQ(app.agentStatus(), LoginItemStatus::notRegistered);
    EXPECT_EQ(app.agentState(), AgentState::off);
    EXPECT_EQ(app.errorMessage(), QString());
    QTest::qWait(100);
    EXPECT_EQ(m_permissionAsked, 1);  // none when turning off
}

// The agent program is installed beside this one, but no user service
// manager runs: background backups are missing (not off), from the start.
TEST_F(BackgroundSwitch, WithoutAServiceManagerBackgroundBackupsAreMissingThoughTheAgentIsInstalled)
{
    AppModel &app = model(true);
    app.start();
    ASSERT_TRUE(waitFor([&] { return app.agentStatus() == LoginItemStatus::notFound; }));
    EXPECT_EQ(app.agentState(), AgentState::missing);
    EXPECT_FALSE(app.backgroundOn());
    // A switch turned on anyway fails visibly and stays missing.
    await(app.setAgentEnabled(true));
    EXPECT_EQ(app.agentState(), AgentState::missing);
    EXPECT_NE(app.errorMessage(), QString());
}

TEST_F(BackgroundSwitch, AManagerThatDoesNotKnowTheUnitYetIsOff)
{
    startManager();
    AppModel &app = model(true);
    app.start();
    ASSERT_TRUE(waitFor([&] { return app.agentStatus() == LoginItemStatus::notRegistered; }));
    EXPECT_EQ(app.agentState(), AgentState::off);
}

TEST_F(BackgroundSwitch, ARefusalOfTheManagerIsShownUnlessTheStateIsAsAsked)
{
    startManager("raise dbus.exceptions.DBusException('access denied', name='org.freedesktop.DBus.Error.AccessDenied')");
    AppModel &app = model();
    await(app.setAgentEnabled(true));
    EXPECT_EQ(app.errorMessage(), QStringLiteral("unknown: access denied"));
    EXPECT_FALSE(app.backgroundOn());

    // Turning off a unit that is already off: its error is not news.
    app.dismissError();
    ASSERT_TRUE(m_systemd->addMethod(manager, managerInterface, QStringLiteral("DisableUnitFiles"), QStringLiteral("asb"),
                                     QStringLiteral("a(sss)"),
                                     QStringLiteral("raise dbus.exceptions.DBusException('nope', "
                                                    "name='org.freedesktop.DBus.Error.Failed')")));
    await(app.setAgentEnabled(false));
    EXPECT_EQ(app.errorMessage(), QString());
}

TEST_F(BackgroundSwitch, AProgramFolderSystemdCannotTakeIsRefusedWithTheReasonAndNothingIsEnabled)
{
    startManager();
    const fs::path unitFile = m_root / "config" / "systemd" / "user" / "com.dunmarrow.tolm.agent.service";
    struct Case {
        const char *folder;
        const char *why;
    };
    for (const Case &c : {Case{"it's mine", "holds a quotation mark"}, Case{"back\\slash", "holds a backslash"},
                          Case{"line\nbreak", "holds a line break"}}) {
        SCOPED_TRACE(c.folder);
        const fs::path agent = program(c.folder);
        AppModel &app = model(true, agent);
        await(app.setAgentEnabled(true));
        EXPECT_EQ(app.errorMessage(), QStringLiteral("programFolderUnusable: “") + QString::fromStdString(agent.string()) +
                                          QStringLiteral("” ") + QString::fromLatin1(c.why));
        EXPECT_FALSE(app.backgroundOn()) << "the switch shows on";
        EXPECT_FALSE(fs::exists(unitFile)) << "a unit systemd refuses was installed";
        EXPECT_TRUE(m_systemd->calls(manager, QStringLiteral("EnableUnitFiles")).empty());
    }

    // A folder whose name needs quoting works, "$" and "%" included; what
    // systemd reads back is checked before anything is enabled.
    const fs::path odd = program("100% $HOME & more");
    AppModel &app = model(true, odd);
    await(app.setAgentEnabled(true));
    EXPECT_EQ(app.errorMessage(), QString());
    EXPECT_TRUE(app.backgroundOn());
    EXPECT_TRUE(fs::exists(unitFile));
}

TEST_F(BackgroundSwitch, AUnitWhoseProgramSystemdCannotFindIsNeitherInstalledNorEnabled)
{
    startManager();
    AppModel &app = model(true, m_root / "nowhere" / "TolmAgent");
    await(app.setAgentEnabled(true));
    EXPECT_TRUE(app.errorMessage().startsWith(QStringLiteral("programFolderUnusable: "))) << app.errorMessage().toStdString();
    EXPECT_TRUE(app.errorMessage().contains(QStringLiteral("not executable"))) << app.errorMessage().toStdString();
    EXPECT_FALSE(app.backgroundOn());
    EXPECT_FALSE(fs::exists(m_root / "config" / "systemd" / "user" / "com.dunmarrow.tolm.agent.service"));
    EXPECT_TRUE(m_systemd->calls(manager, QStringLiteral("Reload")).empty());
}

} // namespace
} // namespace tolm::test
