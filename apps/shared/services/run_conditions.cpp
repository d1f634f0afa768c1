// Battery and metered-network conditions for scheduled work.
#include "services/run_conditions.h"

#include "services/network_manager_watch.h"
#include "services/tolm_settings.h"
#include "services/upower_watch.h"

#include <QCoreApplication>
#include <QNetworkInformation>
#include <QObject>

#include <fstream>
#include <mutex>

namespace tolm {

namespace {

// Decides whether scheduled work has to wait, from the power source and the network's cost. Each
// reading asks its D-Bus watch first and falls back when that has no answer: to the kernel's
// supply files for power, to the last stored report for the network. blocker() takes both readings
// and applies the user's switches to them. The stored report sits behind a mutex, since reports
// and readings may come from different threads. firstLine() gives an empty string for a file it
// cannot read, which matches none of the values compared here.
std::string firstLine(const std::filesystem::path &file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

} // namespace

// Held through a shared_ptr so that the signal handler can own a share of it and needs no pointer
// to the RunConditions object.
struct RunConditions::State {
    mutable std::mutex mutex;
    bool expensive = false;
};

RunConditions::RunConditions() : RunConditions(QDBusConnection::systemBus(), powerSupplyFolder)
{
    // Only this constructor subscribes to QNetworkInformation; with the other one, stored reports
    // come solely from calls to networkReported().
    watchNetwork();
}

RunConditions::RunConditions(const QDBusConnection &systemBus, std::filesystem::path powerSupplies)
    : m_state(std::make_shared<State>()), m_power(std::make_unique<UPowerWatch>(systemBus)),
      m_network(std::make_unique<NetworkManagerWatch>(systemBus)), m_powerSupplies(std::move(powerSupplies))
{
}

RunConditions::~RunConditions() = default;

void RunConditions::watchNetwork()
{
    // The instance is one per process, so a backend that is already loaded is used as it is.
    if (!QNetworkInformation::instance())
        QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Metered);
    QNetworkInformation *information = QNetworkInformation::instance();
    if (!information || !information->supports(QNetworkInformation::Feature::Metered))
        return;  // nothing reports the network's cost: never metered
    // The connection lives as long as this context object. It is the last member declared, hence
    // the first destroyed, which disconnects the handler before the other members go.
    m_networkContext = std::make_unique<QObject>();
    QObject::connect(information, &QNetworkInformation::isMeteredChanged, m_networkContext.get(),
                     [state = m_state](bool metered) {
                         std::lock_guard lock(state->mutex);
                         state->expensive = metered;
                     });
    // The signal tells only of changes, so the present value is stored once by hand. Connecting
    // first means that a change just before this reading is not lost.
    networkReported(information->isMetered());
}

bool RunConditions::onExpensiveNetwork() const
{
    // A "no" from NetworkManager is an answer too and returns false here; the stored report counts
    // only when there is no answer at all.
    if (const std::optional<bool> metered = m_network->metered())
        return *metered;
    std::lock_guard lock(m_state->mutex);
    return m_state->expensive;
}

std::optional<bool> RunConditions::online() const
{
    return m_network->online();
}

void RunConditions::networkReported(bool metered)
{
    std::lock_guard lock(m_state->mutex);
    m_state->expensive = metered;
}

bool RunConditions::onACPower() const
{
    if (const auto onBattery = m_power->onBattery())
        return !*onBattery;
    return onACPowerBySupplies(m_powerSupplies);
}

bool RunConditions::onACPowerBySupplies(const std::filesystem::path &powerSupplies)
{
    std::error_code error;
    std::filesystem::directory_iterator entries(powerSupplies, error);
    // Without a readable folder nothing points to a battery, so scheduled work is not held back.
    if (error)
        return true;
    bool mainsOnline = false;
    bool batteryDischarging = false;
    // The entries come in no fixed order, so all are read before deciding; a mains supply found
    // last still outweighs a discharging battery found first.
    for (const auto &entry : entries) {
        const std::string type = firstLine(entry.path() / "type");
        if ((type == "Mains" || type.starts_with("USB")) && firstLine(entry.path() / "online") == "1")
            mainsOnline = true;
        // A battery of a device (mouse, headset) says nothing about this
        // computer's power.
        if (type == "Battery" && firstLine(entry.path() / "scope") != "Device"
            && firstLine(entry.path() / "status") == "Discharging")
            batteryDischarging = true;
    }
    // With "online" 0 on the mains supply and a battery "Discharging" this is false || false, so
    // on battery. A battery that is "Full" or "Charging", or no battery at all, gives true even
    // without an online supply.
    return mainsOnline || !batteryDischarging;
}

std::optional<RunConditions::Blocker> RunConditions::blocker(const TolmSettings &settings) const
{
    // The power source is read whatever the switches say.
    const bool mains = onACPower();
    return blocker(settings.onlyOnPower(), settings.avoidExpensiveNetworks(), mains, onExpensiveNetwork());
}

std::optional<RunConditions::Blocker> RunConditions::blocker(bool onlyOnPower, bool avoidExpensiveNetworks,
                                                             bool onACPower, bool onExpensiveNetwork)
{
    // Battery is tested first, so when both conditions hold only onBattery is reported, and the
    // network shows up once power is back.
    if (onlyOnPower && !onACPower)
        return Blocker::onBattery;
    if (avoidExpensiveNetworks && onExpensiveNetwork)
        return Blocker::meteredNetwork;
    return std::nullopt;
}

std::optional<RunConditions::Blocker> RunConditions::waiting(bool scheduled, std::optional<Blocker> conditions)
{
    return scheduled ? conditions : std::nullopt;
}

std::string_view RunConditions::rawValue(Blocker blocker)
{
    // These strings must match those in blockerFromRawValue(), or a value written here would not
    // be read back. Whatever is not onBattery becomes "metered_network", so a further Blocker
    // value would need its own case here and in text().
    return blocker == Blocker::onBattery ? "on_battery" : "metered_network";
}

std::optional<RunConditions::Blocker> RunConditions::blockerFromRawValue(std::string_view text)
{
    if (text == "on_battery")
        return Blocker::onBattery;
    if (text == "metered_network")
        return Blocker::meteredNetwork;
    // Unknown text gives nothing instead of a guess; the comparison is exact, including case.
    return std::nullopt;
}

QString RunConditions::text(Blocker blocker)
{
    return blocker == Blocker::onBattery ? QCoreApplication::translate("RunConditions", "Waiting: on battery")
                                         : QCoreApplication::translate("RunConditions", "Waiting: metered network");
}

} // namespace tolm
