// UPower's OnBattery, cached and followed through its signals.
#include "services/upower_watch.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

namespace tolm {

namespace {

constexpr const char *propertiesInterface = "org.freedesktop.DBus.Properties";
constexpr const char *onBatteryName = "OnBattery";
// UPower answers at once; a hung one must not hold the first reading long.
constexpr int readTimeoutMs = 2000;

QDBusMessage getOnBattery()
{
    QDBusMessage get =
        QDBusMessage::createMethodCall(UPowerWatch::service, UPowerWatch::path, propertiesInterface, "Get");
    get << QString(UPowerWatch::service) << QString(onBatteryName);
    return get;
}

std::optional<bool> boolOf(const QVariant &value)
{
    const QVariant plain = value.canConvert<QDBusVariant>() ? value.value<QDBusVariant>().variant() : value;
    if (plain.typeId() != QMetaType::Bool)
        return std::nullopt;
    return plain.toBool();
}

// The value of a Get reply; nothing for an error or another type.
std::optional<bool> answerOf(const QDBusMessage &reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return boolOf(reply.arguments().first());
}

} // namespace

UPowerWatch::UPowerWatch(const QDBusConnection &systemBus, QObject *parent) : QObject(parent), m_bus(systemBus)
{
    if (!m_bus.isConnected())
        return;
    m_bus.connect(service, path, propertiesInterface, "PropertiesChanged", this,
                  SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
    auto *owner = new QDBusServiceWatcher(service, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(owner, &QDBusServiceWatcher::serviceOwnerChanged, this, &UPowerWatch::ownerChanged);
    // The first reading is waited for, so that the first check already
    // knows; later ones arrive by themselves.
    set(answerOf(m_bus.call(getOnBattery(), QDBus::Block, readTimeoutMs)));
}

UPowerWatch::~UPowerWatch() = default;

std::optional<bool> UPowerWatch::onBattery() const
{
    std::lock_guard lock(m_mutex);
    return m_onBattery;
}

void UPowerWatch::propertiesChanged(const QString &interface, const QVariantMap &changed,
                                    const QStringList &invalidated)
{
    if (interface != QLatin1String(service))
        return;
    if (const auto found = changed.constFind(QLatin1String(onBatteryName)); found != changed.constEnd())
        set(boolOf(*found));
    else if (invalidated.contains(QLatin1String(onBatteryName)))
        read();
}

void UPowerWatch::ownerChanged(const QString &, const QString &, const QString &newOwner)
{
    // A UPower that went away knows nothing; one that came (back) is asked.
    if (newOwner.isEmpty())
        set(std::nullopt);
    else
        read();
}

void UPowerWatch::read()
{
    quint64 generation = 0;
    {
        std::lock_guard lock(m_mutex);
        generation = ++m_generation;
    }
    auto *call = new QDBusPendingCallWatcher(m_bus.asyncCall(getOnBattery(), readTimeoutMs), this);
    call->setProperty("generation", QVariant::fromValue(generation));
    connect(call, &QDBusPendingCallWatcher::finished, this, &UPowerWatch::readFinished);
}

void UPowerWatch::readFinished(QDBusPendingCallWatcher *call)
{
    call->deleteLater();
    const quint64 generation = call->property("generation").value<quint64>();
    const std::optional<bool> value = answerOf(call->reply());
    std::lock_guard lock(m_mutex);
    if (generation == m_generation)
        m_onBattery = value;
}

void UPowerWatch::set(std::optional<bool> value)
{
    std::lock_guard lock(m_mutex);
    ++m_generation;
    m_onBattery = value;
}

} // namespace tolm
