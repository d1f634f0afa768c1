// The desktop's light or dark preference, against a settings portal mocked
// with python3-dbusmock on a private bus: the first read (both value forms
// a portal answers with), live changes through SettingChanged, other
// settings left alone, and a portal that only starts after the program.
// Each test runs in a process of its own (CTest), as the program does: the
// subscription must hold in a process where nothing else used D-Bus types.
#include "system_appearance.h"

#include "dbus_mock.h"

#include <QDBusVariant>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

namespace tolm::test {
namespace {

const QString portal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settings = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearance = QStringLiteral("org.freedesktop.appearance");

// The portal with a Read that answers `scheme` for the colour scheme,
// wrapped in `variants` variants (xdg-desktop-portal's Read wraps twice).
std::unique_ptr<DBusMock> startPortal(PrivateBus &bus, int scheme, int variants = 2)
{
    auto mock = DBusMock::startObject(bus, portal, portalPath, settings);
    if (!mock)
        return nullptr;
    const QString code =
        QStringLiteral("if args[0] != 'org.freedesktop.appearance' or args[1] != 'color-scheme':\n"
                       "    raise dbus.exceptions.DBusException('no such setting', "
                       "name='org.freedesktop.portal.Error.NotFound')\n"
                       "ret = dbus.UInt32(%1, variant_level=%2)")
            .arg(scheme)
            .arg(variants);
    if (!mock->addMethod(portalPath, settings, QStringLiteral("Read"), QStringLiteral("ss"), QStringLiteral("v"),
                         code))
        return nullptr;
    return mock;
}

bool announce(DBusMock &mock, const QString &group, const QString &key, uint value)
{
    return mock.emitSignal(portalPath, settings, QStringLiteral("SettingChanged"), QStringLiteral("ssv"),
                           {group, key, QVariant::fromValue(value)});
}

struct FirstRead {
    int scheme;
    int variants;
    bool dark;
};

void PrintTo(const FirstRead &read, std::ostream *out)
{
    *out << "scheme " << read.scheme << " in " << read.variants << " variants";
}

class SystemAppearanceFirstRead : public testing::TestWithParam<FirstRead> {};

TEST_P(SystemAppearanceFirstRead, TheSchemeTheDesktopPrefersAtStartDecides)
{
    TOLM_REQUIRE_PRIVATE_BUS(bus);
    const FirstRead read = GetParam();
    auto mock = startPortal(*bus, read.scheme, read.variants);
    ASSERT_TRUE(mock);

    SystemAppearance system(bus->connect());
    QSignalSpy changes(&system, &SystemAppearance::changed);
    // Once the portal has answered, the answer is being handled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !mock->calls(portalPath, QStringLiteral("Read")).empty(); }, 10000));
    if (read.dark)
        ASSERT_TRUE(changes.wait(10000)) << "the first read's answer was not applied";
    else
        QTest::qWait(300);
    EXPECT_EQ(system.prefersDark(), read.dark);
    EXPECT_EQ(changes.count(), read.dark ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Schemes, SystemAppearanceFirstRead,
                         testing::Values(FirstRead{1, 2, true}, FirstRead{1, 1, true}, FirstRead{0, 2, false},
                                         FirstRead{2, 2, false}),
                         [](const testing::TestParamInfo<FirstRead> &info) {
                             return "Scheme" + std::to_string(info.param.scheme) + "In" +
                                    std::to_string(info.param.variants) + "Variants";
                         });

// A light desktop's portal, and the program following it.
class SystemAppearanceFollowing : public testing::Test {
protected:
    void SetUp() override
    {
        TOLM_REQUIRE_PRIVATE_BUS(started);
        bus = std::move(started);
        mock = startPortal(*bus, 0);
        ASSERT_TRUE(mock);
        system = std::make_unique<SystemAppearance>(bus->connect());
        changes = std::make_unique<QSignalSpy>(system.get(), &SystemAppearance::changed);
        ASSERT_TRUE(system->following());
    }

    std::unique_ptr<PrivateBus> bus;
    std::unique_ptr<DBusMock> mock;
    std::unique_ptr<SystemAppearance> system;
    std::unique_ptr<QSignalSpy> changes;
};

TEST_F(SystemAppearanceFollowing, FollowsTheDesktopWhenItSwitchesBetweenLightAndDark)
{
    ASSERT_TRUE(announce(*mock, appearance, QStringLiteral("color-scheme"), 1)) << mock->lastError().toStdString();
    ASSERT_TRUE(changes->wait(10000)) << "the switch to dark never arrived";
    EXPECT_TRUE(system->prefersDark());

    ASSERT_TRUE(announce(*mock, appearance, QStringLiteral("color-scheme"), 2));
    ASSERT_TRUE(changes->wait(10000)) << "the switch back to light never arrived";
    EXPECT_FALSE(system->prefersDark());
    EXPECT_EQ(changes->count(), 2);
}

TEST_F(SystemAppearanceFollowing, OtherSettingsChangeNothing)
{
    ASSERT_TRUE(announce(*mock, appearance, QStringLiteral("accent-color"), 1));
    ASSERT_TRUE(announce(*mock, QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("color-scheme"), 1));
    // A change that counts, after them: once it is here, the others were seen too.
    ASSERT_TRUE(announce(*mock, appearance, QStringLiteral("color-scheme"), 1));
    ASSERT_TRUE(changes->wait(10000));
    EXPECT_EQ(changes->count(), 1);
    EXPECT_TRUE(system->prefersDark());
}

TEST(SystemAppearance, APortalThatStartsAfterTheProgramIsFollowed)
{
    TOLM_REQUIRE_PRIVATE_BUS(bus);
    SystemAppearance system(bus->connect());
    QSignalSpy changes(&system, &SystemAppearance::changed);
    ASSERT_TRUE(system.following());
    EXPECT_FALSE(system.prefersDark());

    // The bus announces the new owner before anything the owner sends.
    auto mock = startPortal(*bus, 0);
    ASSERT_TRUE(mock);
    ASSERT_TRUE(announce(*mock, appearance, QStringLiteral("color-scheme"), 1));
    ASSERT_TRUE(changes.wait(10000)) << "the late portal's change never arrived";
    EXPECT_TRUE(system.prefersDark());
}

TEST(SystemAppearance, WithoutAPortalTheLookIsLight)
{
    TOLM_REQUIRE_PRIVATE_BUS(bus);
    SystemAppearance system(bus->connect());
    QSignalSpy changes(&system, &SystemAppearance::changed);
    QTest::qWait(500);
    EXPECT_FALSE(system.prefersDark());
    EXPECT_EQ(changes.count(), 0);
}

} // namespace
} // namespace tolm::test
