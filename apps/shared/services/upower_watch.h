// UPowerWatch: whether the computer runs on battery, as UPower's OnBattery
// property says, kept up to date from UPower's PropertiesChanged signal
// rather than asked for at every check. It reads the property once when made
// and again whenever UPower (re)appears on the bus or invalidates it; it
// knows nothing while UPower gives no answer (not running, no such
// property).
//
// Threads: make it on a thread with an event loop (the signals and answers
// arrive there); onBattery() may be read from any thread.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <mutex>
#include <optional>

class QDBusPendingCallWatcher;

namespace tolm {

class UPowerWatch : public QObject {
    Q_OBJECT

public:
    static constexpr const char *service = "org.freedesktop.UPower";
    static constexpr const char *path = "/org/freedesktop/UPower";

    explicit UPowerWatch(const QDBusConnection &systemBus, QObject *parent = nullptr);
    ~UPowerWatch() override;

    // UPower's last word on OnBattery; nothing while it has none.
    std::optional<bool> onBattery() const;

private slots:
    void propertiesChanged(const QString &interface, const QVariantMap &changed, const QStringList &invalidated);
    void ownerChanged(const QString &name, const QString &oldOwner, const QString &newOwner);
    void readFinished(QDBusPendingCallWatcher *call);

private:
    void read();
    void set(std::optional<bool> value);

    QDBusConnection m_bus;
    mutable std::mutex m_mutex;
    std::optional<bool> m_onBattery;
    // Bumped by every read asked for and every value taken: an answer to an
    // older read does not overwrite a newer change.
    quint64 m_generation = 0;
};

} // namespace tolm
