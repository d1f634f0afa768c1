// D-Bus services for tests: a private dbus-daemon of the test's own and
// python3-dbusmock services on it (its templates: notification_daemon,
// upower, networkmanager, systemd, logind, ...), with the mock's own
// interface (recorded calls, emitted signals, changed properties) reachable
// from C++. The bus is a plain session-style daemon; a test that needs a
// "system bus" hands its address to the code under test as such.
//
// Each object stops what it started when it is destroyed.
#pragma once

#include "peer_env.h"

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <vector>

namespace tolm::test {

class PrivateBus {
public:
    // Whether dbus-daemon and python3-dbusmock are installed; `why` says
    // what is missing.
    static bool available(QString *why = nullptr);

    // Starts `dbus-daemon --session`; nothing when it does not come up.
    static std::unique_ptr<PrivateBus> start();
    ~PrivateBus();
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;

    const QString &address() const { return m_address; }

    // A new connection of its own to this bus (disconnected with the bus).
    QDBusConnection connect();

    // Waits until `service` has an owner on this bus.
    bool waitForOwner(const QString &service, int timeoutMs = 10000);

private:
    PrivateBus() = default;

    std::unique_ptr<QProcess> m_daemon;
    QString m_address;
    QStringList m_connections;
    QDBusConnection m_control{QString()};
};

// One call the mock recorded: its arguments with D-Bus containers turned
// into plain values (arrays into QVariantList or QStringList, dictionaries
// into QVariantMap, structures into QVariantList).
struct MockCall {
    QVariantList arguments;
};

class DBusMock {
public:
    // `python3 -m dbusmock --session --template <name>` on `bus`, with the
    // template's parameters as JSON text; ready once `busName` has an owner.
    static std::unique_ptr<DBusMock> startTemplate(PrivateBus &bus, const QString &templateName,
                                                   const QString &busName, const QString &parametersJson = {});
    // `python3 -m dbusmock --session <busName> <path> <interface>` on `bus`:
    // one bare object with the mock's interface, for a service that has no
    // template; give it methods with addMethod. Ready once `busName` has an
    // owner.
    static std::unique_ptr<DBusMock> startObject(PrivateBus &bus, const QString &busName, const QString &path,
                                                 const QString &interface);
    ~DBusMock();
    DBusMock(const DBusMock &) = delete;
    DBusMock &operator=(const DBusMock &) = delete;

    const QString &busName() const { return m_busName; }

    // The calls of `method` recorded on the object at `path`.
    std::vector<MockCall> calls(const QString &path, const QString &method);
    bool clearCalls(const QString &path);
    // Emits a signal from the object at `path`; `arguments` are converted to
    // `signature` by the mock.
    bool emitSignal(const QString &path, const QString &interface, const QString &name, const QString &signature,
                    const QVariantList &arguments);
    // Adds or changes properties of the object at `path` and announces the
    // change (PropertiesChanged).
    bool updateProperties(const QString &path, const QString &interface, const QVariantMap &properties);
    // Adds a property to the object at `path`, without any announcement.
    bool addProperty(const QString &path, const QString &interface, const QString &name, const QVariant &value);
    // Adds a method whose Python `code` sets `ret` (the mock's own form).
    bool addMethod(const QString &path, const QString &interface, const QString &name, const QString &inSignature,
                   const QString &outSignature, const QString &code);

    // Calls any method of the mocked service; false on an error reply.
    bool call(const QString &path, const QString &interface, const QString &method, const QVariantList &arguments,
              QVariantList *reply = nullptr);

    // The last error of a call to the mock, for test messages.
    const QString &lastError() const { return m_lastError; }

private:
    DBusMock() = default;
    static std::unique_ptr<DBusMock> start(PrivateBus &bus, const QString &busName, const QStringList &arguments);
    bool callMock(const QString &path, const QString &method, const QVariantList &arguments,
                  QVariantList *reply = nullptr)
    {
        return call(path, "org.freedesktop.DBus.Mock", method, arguments, reply);
    }

    std::unique_ptr<QProcess> m_process;
    QString m_busName;
    QDBusConnection m_connection{QString()};
    QString m_lastError;
};

// The user's service manager: python3-dbusmock's systemd template, with the
// unit-file methods it lacks (Reload, EnableUnitFiles, DisableUnitFiles,
// GetUnitFileState) scripted around one state kept on the mock, and `unit`
// known to it. `enableCode` is EnableUnitFiles' Python body. Nothing when
// a step fails.
std::unique_ptr<DBusMock> startSystemdManager(PrivateBus &bus, const QString &unit,
                                              const QString &enableCode =
                                                  QStringLiteral("self.unit_state = 'enabled'\nret = (True, [])"));

// A D-Bus value as plain Qt values (see MockCall).
QVariant plainDBusValue(const QVariant &value);

} // namespace tolm::test

// Declares `var` as a started PrivateBus, or skips the test (fails under
// scripts/test, TOLM_REQUIRE_PEERS=1) when dbus-daemon or python3-dbusmock
// is missing. For a test body or SetUp.
#define TOLM_REQUIRE_PRIVATE_BUS(var)                                                                                 \
    std::unique_ptr<::tolm::test::PrivateBus> var;                                                                    \
    do {                                                                                                              \
        QString tolm_bus_why_;                                                                                        \
        if (!::tolm::test::PrivateBus::available(&tolm_bus_why_)) {                                                   \
            if (::tolm::test::peers_required())                                                                       \
                FAIL() << tolm_bus_why_.toStdString();                                                                \
            GTEST_SKIP() << tolm_bus_why_.toStdString();                                                              \
        }                                                                                                             \
        var = ::tolm::test::PrivateBus::start();                                                                      \
        ASSERT_TRUE(var) << "dbus-daemon did not start";                                                              \
    } while (0)
