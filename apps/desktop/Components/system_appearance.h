// SystemAppearance: whether the desktop prefers a dark look, from the
// settings portal (org.freedesktop.appearance color-scheme: 1 prefers
// dark, 0 and 2 light), followed live through the portal's SettingChanged
// signal, also when the portal starts after the program. Without a portal:
// light. Lives on the GUI thread.
#pragma once

#include <QDBusConnection>
#include <QObject>

class QDBusMessage;

namespace tolm {

class SystemAppearance : public QObject {
    Q_OBJECT

public:
    // Follows the portal on `bus` (the session bus in the program).
    explicit SystemAppearance(QDBusConnection bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);

    bool prefersDark() const { return m_dark; }
    // Whether the signal's match is installed on the bus: without it a
    // change on the desktop would never reach the program.
    bool following() const { return m_following; }

signals:
    void changed();

private slots:
    void settingChanged(const QDBusMessage &message);

private:
    void read();
    void apply(bool dark);

    QDBusConnection m_bus;
    bool m_dark = false;
    bool m_following = false;
    // A change announced before the read answered is newer than the answer.
    bool m_announced = false;
};

} // namespace tolm
