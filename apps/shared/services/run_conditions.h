// RunConditions: whether scheduled work should wait now because the
// computer runs on battery or the network connection is metered, as the
// user's two switches ask ("onlyOnPower", "avoidExpensiveNetworks"). Only
// scheduled and resumed backups ask; a backup started by hand does not.
//
// The network's cost is NetworkManager's own Metered property on the system
// bus (NetworkManagerWatch), which also says whether the computer reaches
// the internet; while NetworkManager has no answer, the reports of
// QNetworkInformation (without a backend that reports it the network is
// never metered). The power
// source is UPower's OnBattery on the system bus, followed through UPower's
// signals (UPowerWatch), so a check makes no call; while UPower has no
// answer, the kernel's /sys/class/power_supply is read at each check; with
// no information at all the computer counts as on mains power.
//
// Make it on the main thread (network reports and UPower's signals arrive
// there); the readings may be taken from any thread.
#pragma once

#include "index/stale_backup_health.h"

#include <QDBusConnection>
#include <QString>

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

class QObject;

namespace tolm {

class NetworkManagerWatch;
class TolmSettings;
class UPowerWatch;

class RunConditions {
public:
    using Blocker = RunBlocker;

    static constexpr const char *powerSupplyFolder = "/sys/class/power_supply";

    // The system bus, the kernel's power supplies, the network reports.
    RunConditions();
    // Another bus and folder standing in for the system's; network reports
    // come from NetworkManager on that bus and through networkReported().
    RunConditions(const QDBusConnection &systemBus, std::filesystem::path powerSupplies);
    ~RunConditions();
    RunConditions(const RunConditions &) = delete;
    RunConditions &operator=(const RunConditions &) = delete;

    // NetworkManager says the network is metered; without its word, the
    // last network report said so (false before any report).
    bool onExpensiveNetwork() const;
    // NetworkManager's word on whether this computer reaches the internet;
    // nothing while it has none.
    std::optional<bool> online() const;
    // Takes a network report; the reports of QNetworkInformation come here.
    void networkReported(bool metered);

    // The computer draws mains power now.
    bool onACPower() const;
    // From the kernel's power supplies alone: false only when no mains
    // supply is online and a system battery is discharging.
    static bool onACPowerBySupplies(const std::filesystem::path &powerSupplies);

    // What holds scheduled work back now: battery first, then a metered
    // network, each only when its switch is on.
    std::optional<Blocker> blocker(const TolmSettings &settings) const;
    static std::optional<Blocker> blocker(bool onlyOnPower, bool avoidExpensiveNetworks, bool onACPower,
                                          bool onExpensiveNetwork);

    // What the status line shows: nothing while the background agent is off.
    static std::optional<Blocker> waiting(bool scheduled, std::optional<Blocker> conditions);

    static std::string_view rawValue(Blocker blocker);  // "on_battery", "metered_network"
    static std::optional<Blocker> blockerFromRawValue(std::string_view text);
    static QString text(Blocker blocker);  // "Waiting: on battery", "Waiting: metered network"

private:
    void watchNetwork();

    struct State;
    std::shared_ptr<State> m_state;
    std::unique_ptr<UPowerWatch> m_power;
    std::unique_ptr<NetworkManagerWatch> m_network;
    std::filesystem::path m_powerSupplies;
    std::unique_ptr<QObject> m_networkContext;
};

} // namespace tolm
