// ApplicationOpenClient: asks the running desktop application to open links
// (its places, such as the page of one account), through the name the
// application owns on the session bus and its org.freedesktop.Application
// Open method. The background agent uses it when a notification it posted is
// clicked.
#pragma once

#include <QDBusConnection>
#include <QString>
#include <QStringList>

namespace tolm {

class ApplicationOpenClient {
public:
    static constexpr const char *interfaceName = "org.freedesktop.Application";

    explicit ApplicationOpenClient(const QDBusConnection &bus = QDBusConnection::sessionBus());

    // The application's bus name (its bundle identifier) and object path
    // ("/" followed by the name with "." written as "/", "-" as "_").
    static QString serviceName();
    static QString objectPath();

    // False when no application owns the name or it did not answer. Blocks
    // for at most a few seconds.
    bool open(const QStringList &uris, const QString &activationToken = {}) const;

private:
    QDBusConnection m_bus;
};

} // namespace tolm
