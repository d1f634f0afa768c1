// Run conditions: the blocker rules as tables, the power source from UPower
// (python3-dbusmock on a private bus) and from power-supply folders, and the
// network's cost from NetworkManager through QNetworkInformation.
#include "services/run_conditions.h"

#include "services/tolm_settings.h"

#include "dbus_mock.h"
#include "scoped_environment.h"
#include "temp_dir.h"

#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QNetworkInformation>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>

// Qt's NetworkManager backend, once loaded, stays for the process, and the
// D-Bus interface descriptions it builds are never freed. They are Qt's, not
// ours: leave them out of the leak report of this program.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libQt6DBus.so\n";
}

namespace tolm {
namespace {

using Blocker = RunConditions::Blocker;
namespace fs = std::filesystem;

TEST(RunConditions, BatteryWinsAndEachConditionCountsOnlyWhenItsSwitchIsOn)
{
    const struct {
        bool onlyOnPower, avoidExpensive, mains, metered;
        std::optional<Blocker> expected;
    } cases[] = {
        {true, true, false, true, Blocker::onBattery},
        {true, false, false, false, Blocker::onBattery},
        {false, true, false, true, Blocker::meteredNetwork},
        {true, true, true, true, Blocker::meteredNetwork},
        {false, false, false, true, std::nullopt},
        {true, false, true, true, std::nullopt},
        {false, true, false, false, std::nullopt},
        {true, true, true, false, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RunConditions::blocker(c.onlyOnPower, c.avoidExpensive, c.mains, c.metered), c.expected)
            << c.onlyOnPower << c.avoidExpensive << c.mains << c.metered;
}

TEST(RunConditions, WaitingShowsTheBlockerOnlyForScheduledWork)
{
    EXPECT_EQ(RunConditions::waiting(false, Blocker::onBattery), std::nullopt);
    EXPECT_EQ(RunConditions::waiting(true, Blocker::meteredNetwork), Blocker::meteredNetwork);
    EXPECT_EQ(RunConditions::waiting(true, std::nullopt), std::nullopt);
}

TEST(RunConditions, RawValuesAndTexts)
{
    EXPECT_EQ(RunConditions::blockerFromRawValue("on_battery"), Blocker::onBattery);
    EXPECT_EQ(RunConditions::blockerFromRawValue("metered_network"), Blocker::meteredNetwork);
    for (const char *other : {"On_Battery", "on battery", "", "metered"})
        EXPECT_EQ(RunConditions::blockerFromRawValue(other), std::nullopt) << other;
    EXPECT_EQ(RunConditions::rawValue(Blocker::onBattery), "on_battery");
    EXPECT_EQ(RunConditions::rawValue(Blocker::meteredNetwork), "metered_network");
    EXPECT_EQ(RunConditions::text(Blocker::onBattery), "Waiting: on battery");
    EXPECT_EQ(RunConditions::text(Blocker::meteredNetwork), "Waiting: metered network");
}

// A power-supply folder as the kernel shows it: one subfolder per supply
// with one-line files.
struct Supply {
    std::string name;
    std::map<std::string, std::string> files;
};

void writeSupplies(const fs::path &folder, const std::vector<Supply> &supplies)
{
    fs::remove_all(folder);
    fs::create_directories(folder);
    for (const Supply &supply : supplies) {
        fs::create_directories(folder / supply.name);
        for (const auto &[file, text] : supply.files)
            std::ofstream(folder / supply.name / file) << text << "\n";
    }
}

TEST(RunConditions, PowerSuppliesGiveBatteryOnlyWhenNoMainsIsOnlineAndTheBatteryDischarges)
{
    test::TempDir folder{"tolm-power"};
    const fs::path supplies = folder / "power_supply";
    const Supply mainsOff{"AC", {{"type", "Mains"}, {"online", "0"}}};
    const Supply mainsOn{"AC", {{"type", "Mains"}, {"online", "1"}}};
    const Supply usbOn{"ucsi-source-psy-USBC000:001", {{"type", "USB"}, {"online", "1"}}};
    const Supply discharging{"BAT0", {{"type", "Battery"}, {"scope", "System"}, {"status", "Discharging"}}};
    const Supply dischargingUnscoped{"BAT1", {{"type", "Battery"}, {"status", "Discharging"}}};
    const Supply full{"BAT0", {{"type", "Battery"}, {"status", "Full"}}};
    const Supply mouse{"hidpp_battery_0", {{"type", "Battery"}, {"scope", "Device"}, {"status", "Discharging"}}};
    const struct {
        const char *what;
        std::vector<Supply> supplies;
        bool mains;
    } cases[] = {
        {"nothing", {}, true},
        {"on battery", {mainsOff, discharging}, false},
        {"battery without scope", {dischargingUnscoped}, false},
        {"plugged in", {mainsOn, discharging}, true},
        {"USB-C power", {mainsOff, usbOn, discharging}, true},
        {"battery full", {mainsOff, full}, true},
        {"a mouse's battery", {mainsOff, mouse}, true},
    };
    for (const auto &c : cases) {
        writeSupplies(supplies, c.supplies);
        EXPECT_EQ(RunConditions::onACPowerBySupplies(supplies), c.mains) << c.what;
    }
    EXPECT_TRUE(RunConditions::onACPowerBySupplies(folder / "missing"));
}

constexpr auto kUPower = "org.freedesktop.UPower";

class PowerFromUPower : public testing::Test {
protected:
    void SetUp() override
    {
        TOLM_REQUIRE_PRIVATE_BUS(started);
        bus = std::move(started);
        // The supplies say "battery": UPower's answer must win over them.
        writeSupplies(supplies, {{"BAT0", {{"type", "Battery"}, {"status", "Discharging"}}}});
    }

    std::unique_ptr<test::PrivateBus> bus;
    test::TempDir folder{"tolm-upower"};
    fs::path supplies = folder / "power_supply";
    test::TempDir settingsFolder{"tolm-run-settings"};
    TolmSettings settings{settingsFolder / "shared.conf"};
};

// The power source is UPower's announced state: a check asks UPower
// nothing, a change it announces arrives by itself, and a UPower that goes
// away and comes back is followed.
TEST_F(PowerFromUPower, OnBatteryFollowsUPowersAnnouncementsWithoutAskingAtEachCheck)
{
    auto upower = test::DBusMock::startTemplate(*bus, "upower", kUPower, R"({"OnBattery": true})");
    ASSERT_TRUE(upower);
    const RunConditions conditions(bus->connect(), supplies);
    EXPECT_FALSE(conditions.onACPower()) << "the first reading";

    ASSERT_TRUE(upower->updateProperties("/org/freedesktop/UPower", kUPower, {{"OnBattery", false}}))
        << upower->lastError().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return conditions.onACPower(); }, 5000));

    // Changed behind UPower's announcements: only a check that asks sees it.
    ASSERT_TRUE(upower->addMethod("/org/freedesktop/UPower", "org.tolm.Test", "SetQuietly", "b", "",
                                  "self.props['org.freedesktop.UPower']['OnBattery'] = args[0]"));
    ASSERT_TRUE(upower->call("/org/freedesktop/UPower", "org.tolm.Test", "SetQuietly", {true}))
        << upower->lastError().toStdString();
    QTest::qWait(100);
    EXPECT_TRUE(conditions.onACPower()) << "a check asked UPower";

    // Gone: the power supplies answer (a discharging battery here).
    upower.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !conditions.onACPower(); }, 5000));
    writeSupplies(supplies, {});
    EXPECT_TRUE(conditions.onACPower());
    writeSupplies(supplies, {{"BAT0", {{"type", "Battery"}, {"status", "Discharging"}}}});
    // Back: asked again.
    upower = test::DBusMock::startTemplate(*bus, "upower", kUPower, R"({"OnBattery": false})");
    ASSERT_TRUE(upower);
    EXPECT_TRUE(QTest::qWaitFor([&] { return conditions.onACPower(); }, 5000));
}

TEST_F(PowerFromUPower, WithoutUPowerThePowerSuppliesAnswer)
{
    const RunConditions conditions(bus->connect(), supplies);
    EXPECT_FALSE(conditions.onACPower());
    writeSupplies(supplies, {});
    EXPECT_TRUE(conditions.onACPower()) << "no information is mains power";
}

TEST_F(PowerFromUPower, BatteryWinsOverAMeteredNetwork)
{
    const auto upower = test::DBusMock::startTemplate(*bus, "upower", kUPower, R"({"OnBattery": true})");
    ASSERT_TRUE(upower);
    RunConditions conditions(bus->connect(), supplies);
    EXPECT_FALSE(conditions.onExpensiveNetwork()) << "not metered before a report";
    conditions.networkReported(true);

    EXPECT_EQ(conditions.blocker(settings), std::nullopt) << "both switches off";
    settings.setAvoidExpensiveNetworks(true);
    EXPECT_EQ(conditions.blocker(settings), Blocker::meteredNetwork);
    settings.setOnlyOnPower(true);
    EXPECT_EQ(conditions.blocker(settings), Blocker::onBattery);
    ASSERT_TRUE(upower->updateProperties("/org/freedesktop/UPower", kUPower, {{"OnBattery", false}}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return conditions.onACPower(); }, 5000));
    EXPECT_EQ(conditions.blocker(settings), Blocker::meteredNetwork);
    conditions.networkReported(false);
    EXPECT_EQ(conditions.blocker(settings), std::nullopt);
}

// NetworkManager's own properties on the system bus: Metered holds
// scheduled work back though no network report came (the network reports
// in use may never tell), later changes arrive by themselves, and its word
// wins over a report; Connectivity says whether this computer reaches the
// internet. Without NetworkManager the reports answer again.
TEST_F(PowerFromUPower, NetworkManagersOwnPropertiesSayMeteredAndOnline)
{
    const QString manager = "/org/freedesktop/NetworkManager";
    const QString nm = "org.freedesktop.NetworkManager";
    auto networkManager = test::DBusMock::startTemplate(*bus, "networkmanager", nm);
    ASSERT_TRUE(networkManager);
    ASSERT_TRUE(networkManager->addProperty(manager, nm, "Metered", 1u)) << networkManager->lastError().toStdString();
    RunConditions conditions(bus->connect(), supplies);
    EXPECT_TRUE(conditions.onExpensiveNetwork()) << "the first reading";
    EXPECT_EQ(conditions.online(), true);
    settings.setAvoidExpensiveNetworks(true);
    EXPECT_EQ(conditions.blocker(settings), Blocker::meteredNetwork);

    const struct {
        const char *property;
        uint value;
        bool metered;
        std::optional<bool> online;
    } changes[] = {
        {"Metered", 4, false, true},       // guessed no
        {"Metered", 3, true, true},        // guessed yes
        {"Connectivity", 1, true, false},  // none
        {"Connectivity", 3, true, false},  // limited
        {"Metered", 2, false, false},      // no
        {"Connectivity", 0, false, std::nullopt},  // not checked
        {"Connectivity", 4, false, true},  // full
    };
    for (const auto &c : changes) {
        ASSERT_TRUE(networkManager->updateProperties(manager, nm, {{c.property, c.value}}))
            << networkManager->lastError().toStdString();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return conditions.onExpensiveNetwork() == c.metered && conditions.online() == c.online; }, 30000))
            << c.property << " " << c.value;
    }
    conditions.networkReported(true);
    EXPECT_FALSE(conditions.onExpensiveNetwork()) << "NetworkManager says not metered";

    networkManager.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !conditions.online().has_value(); }, 30000));
    EXPECT_TRUE(conditions.onExpensiveNetwork()) << "the report answers without NetworkManager";
}

// NetworkManager's Metered property: 1 yes, 2 no, 3 guessed yes, 4 guessed no.
TEST_F(PowerFromUPower, NetworkManagerReportsTheNetworkCostThroughQNetworkInformation)
{
    // The system bus of this process is the private bus (each test runs in
    // a process of its own, so nothing has reached the real one yet).
    if (QNetworkInformation::instance())
        GTEST_SKIP() << "the network reports were loaded by an earlier test of this process";
    test::ScopedEnvironment environment;
    environment.set("DBUS_SYSTEM_BUS_ADDRESS", bus->address().toStdString());
    const auto networkManager =
        test::DBusMock::startTemplate(*bus, "networkmanager", "org.freedesktop.NetworkManager");
    ASSERT_TRUE(networkManager);
    const QString manager = "/org/freedesktop/NetworkManager";
    const QString nm = "org.freedesktop.NetworkManager";
    // A wired device, metered, behind the primary connection: where the
    // first reading comes from. Later changes come as the manager's own
    // Metered property.
    QVariantList reply;
    ASSERT_TRUE(networkManager->call("/org/freedesktop", "org.freedesktop.DBus.Mock", "AddEthernetDevice",
                                     {"mock_wired", "eth0", 100}, &reply))
        << networkManager->lastError().toStdString();
    const QString device = reply.value(0).toString();
    ASSERT_TRUE(networkManager->addProperty(device, nm + ".Device", "Metered", 1u));
    ASSERT_TRUE(networkManager->addMethod(
        "/org/freedesktop", "org.tolm.Test", "AddWiredConnection", "o", "o",
        "self.AddObject('/org/freedesktop/NetworkManager/ActiveConnection/1', "
        "'org.freedesktop.NetworkManager.Connection.Active', "
        "{'Devices': dbus.Array([args[0]], signature='o')}, [])\n"
        "ret = dbus.ObjectPath('/org/freedesktop/NetworkManager/ActiveConnection/1')"));
    ASSERT_TRUE(networkManager->call("/org/freedesktop", "org.tolm.Test", "AddWiredConnection",
                                     {QVariant::fromValue(QDBusObjectPath(device))}, &reply))
        << networkManager->lastError().toStdString();
    ASSERT_TRUE(networkManager->addProperty(manager, nm, "PrimaryConnection", reply.value(0)));
    ASSERT_TRUE(networkManager->addProperty(manager, nm, "Metered", 1u));
    const auto upower = test::DBusMock::startTemplate(*bus, "upower", kUPower);
    ASSERT_TRUE(upower);

    RunConditions conditions;
    ASSERT_TRUE(QNetworkInformation::instance()) << "no network backend on the private bus";
    EXPECT_EQ(QNetworkInformation::instance()->backendName(), "networkmanager");
    EXPECT_TRUE(conditions.onExpensiveNetwork());
    EXPECT_TRUE(conditions.onACPower()) << "UPower on the same bus says mains";

    settings.setAvoidExpensiveNetworks(true);
    EXPECT_EQ(conditions.blocker(settings), Blocker::meteredNetwork);

    ASSERT_TRUE(networkManager->updateProperties(manager, "org.freedesktop.NetworkManager", {{"Metered", 4u}}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !conditions.onExpensiveNetwork(); }, 5000));
    EXPECT_EQ(conditions.blocker(settings), std::nullopt);

    ASSERT_TRUE(networkManager->updateProperties(manager, "org.freedesktop.NetworkManager", {{"Metered", 3u}}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return conditions.onExpensiveNetwork(); }, 5000));
}

} // namespace
} // namespace tolm
