// DBusPropertiesWatch: some properties of one interface of a D-Bus object
// (a system service's: UPower, NetworkManager), kept up to date from its
// PropertiesChanged signal rather than asked for at every check. It reads
// them once when made (waiting for the answer, so the first check already
// knows) and again whenever the service (re)appears on the bus or
// invalidates one of them; it knows nothing while the service gives no
// answer (not running, no such property).
//
// Threads: make it on a thread with an event loop (the signals and answers
// arrive there); value() may be read from any thread.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <mutex>
#include <optional>

class QDBusPendingCallWatcher;

namespace tolm {

class DBusPropertiesWatch : public QObject {
    Q_OBJECT

public:
    // The interface is named as the service is (as UPower's and
    // NetworkManager's are).
    DBusPropertiesWatch(const QDBusConnection &bus, const QString &service, const QString &path,
                        const QStringList &names, QObject *parent = nullptr);
    ~DBusPropertiesWatch() override;

    // The service's last word on the property (unwrapped); nothing while it
    // has none.
    std::optional<QVariant> value(const QString &name) const;

private slots:
    void propertiesChanged(const QString &interface, const QVariantMap &changed, const QStringList &invalidated);
    void ownerChanged(const QString &name, const QString &oldOwner, const QString &newOwner);
    void readFinished(QDBusPendingCallWatcher *call);

private:
    QDBusMessage getAll() const;
    QVariantMap watched(const QVariantMap &properties) const;
    void read();

    QDBusConnection m_bus;
    const QString m_service;
    const QString m_path;
    const QStringList m_names;
    mutable std::mutex m_mutex;
    QVariantMap m_values;
    // Bumped by every read asked for and every value taken: an answer to an
    // older read does not overwrite a newer change.
    quint64 m_generation = 0;
};

} // namespace tolm
