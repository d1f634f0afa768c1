// A system service's properties, cached and followed through its signals.
#include "services/dbus_properties_watch.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

#include <algorithm>

namespace tolm {

namespace {

constexpr const char *propertiesInterface = "org.freedesktop.DBus.Properties";
// The services answer at once; a hung one must not hold the first reading
// long.
constexpr int readTimeoutMs = 2000;

QVariant plain(const QVariant &value)
{
    // Takes off one D-Bus variant wrapper; a value without one passes through unchanged.
    return value.canConvert<QDBusVariant>() ? value.value<QDBusVariant>().variant() : value;
}

// The properties of a GetAll reply; none for an error.
QVariantMap answerOf(const QDBusMessage &reply)
{
    // A timeout arrives as an error message too, so a hung service gives the same empty map as a
    // refused call.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    const QVariant first = reply.arguments().first();
    // Qt leaves a map inside a reply as an undecoded QDBusArgument, which has to be cast to be
    // read.
    if (first.canConvert<QDBusArgument>())
        return qdbus_cast<QVariantMap>(first.value<QDBusArgument>());
    return first.toMap();
}

} // namespace

DBusPropertiesWatch::DBusPropertiesWatch(const QDBusConnection &bus, const QString &service, const QString &path,
                                         const QStringList &names, QObject *parent)
    : QObject(parent), m_bus(bus), m_service(service), m_path(path), m_names(names)
{
    // Without a bus nothing is subscribed or read, and value gives nothing for every name.
    if (!m_bus.isConnected())
        return;
    // Subscribed before the first read, so that a change made while that read is under way is not
    // lost; its signal is handled afterwards, on top of the answer.
    m_bus.connect(m_service, m_path, propertiesInterface, "PropertiesChanged", this,
                  SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
    auto *owner = new QDBusServiceWatcher(m_service, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(owner, &QDBusServiceWatcher::serviceOwnerChanged, this, &DBusPropertiesWatch::ownerChanged);
    const QVariantMap first = watched(answerOf(m_bus.call(getAll(), QDBus::Block, readTimeoutMs)));
    std::lock_guard lock(m_mutex);
    m_values = first;
}

DBusPropertiesWatch::~DBusPropertiesWatch() = default;

std::optional<QVariant> DBusPropertiesWatch::value(const QString &name) const
{
    // The value is copied out while the lock is held, since the slots may replace the map at any
    // moment.
    std::lock_guard lock(m_mutex);
    const auto found = m_values.constFind(name);
    if (found == m_values.constEnd())
        return std::nullopt;
    return *found;
}

QDBusMessage DBusPropertiesWatch::getAll() const
{
    QDBusMessage get = QDBusMessage::createMethodCall(m_service, m_path, propertiesInterface, "GetAll");
    get << m_service;
    return get;
}

QVariantMap DBusPropertiesWatch::watched(const QVariantMap &properties) const
{
    QVariantMap out;
    // A name that the input lacks is left out rather than stored empty, so value reports nothing
    // for it and a change signal leaves its cached value alone.
    for (const QString &name : m_names)
        if (const auto found = properties.constFind(name); found != properties.constEnd())
            out.insert(name, plain(*found));
    return out;
}

void DBusPropertiesWatch::propertiesChanged(const QString &interface, const QVariantMap &changed,
                                            const QStringList &invalidated)
{
    // One object can carry several interfaces, and the signal for each arrives on the same path.
    if (interface != m_service)
        return;
    const QVariantMap taken = watched(changed);
    // Signals about other properties must not raise the generation, or they would void a read that
    // is still on its way.
    if (!taken.isEmpty()) {
        std::lock_guard lock(m_mutex);
        ++m_generation;
        // Merges: the changed names are overwritten and the rest stay, whereas a finished read
        // replaces the whole map.
        m_values.insert(taken);
    }
    // Invalidated names come without their new values, so they have to be fetched. The lock above
    // is released by now; read takes the same non-recursive mutex.
    if (std::ranges::any_of(m_names, [&](const QString &name) { return invalidated.contains(name); }))
        read();
}

void DBusPropertiesWatch::ownerChanged(const QString &, const QString &, const QString &newOwner)
{
    // A service that went away knows nothing; one that came (back) is asked.
    if (newOwner.isEmpty()) {
        std::lock_guard lock(m_mutex);
        // Makes answers still on their way outdated, so that none can refill the map after the
        // service has gone.
        ++m_generation;
        m_values.clear();
    } else {
        read();
    }
}

void DBusPropertiesWatch::read()
{
    quint64 generation = 0;
    {
        std::lock_guard lock(m_mutex);
        // The number marks this read. If it gets 5 and a signal then raises the counter to 6, the
        // answer carrying 5 is ignored; a second read outdates the first in the same way.
        generation = ++m_generation;
    }
    // As a child of this object the watcher goes when the object does, so an answer that comes
    // later has no slot to reach.
    auto *call = new QDBusPendingCallWatcher(m_bus.asyncCall(getAll(), readTimeoutMs), this);
    call->setProperty("generation", QVariant::fromValue(generation));
    connect(call, &QDBusPendingCallWatcher::finished, this, &DBusPropertiesWatch::readFinished);
}

void DBusPropertiesWatch::readFinished(QDBusPendingCallWatcher *call)
{
    // The watcher is the sender of the signal being handled, so it must outlive this slot.
    call->deleteLater();
    const quint64 generation = call->property("generation").value<quint64>();
    const QVariantMap answer = watched(answerOf(call->reply()));
    std::lock_guard lock(m_mutex);
    // A failed read that is still the latest empties the map, so old values do not outlast a
    // service that stopped answering.
    if (generation == m_generation)
        m_values = answer;
}

} // namespace tolm
