// SystemSettings: opens a page of the desktop's own settings tool (the
// notifications page, the region and language page). The tool is chosen
// from XDG_CURRENT_DESKTOP and started with a fixed argument list, never
// through a shell; on a desktop we do not know, or when its tool is not
// installed, there is nothing to open and the buttons that would open it
// are hidden.
//
// Threads: the GUI thread (it reads the environment and starts a process).
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqml.h>

#include <optional>

namespace tolm {

class SystemSettings : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    enum Pane { Notifications, Language };
    Q_ENUM(Pane)

    explicit SystemSettings(QObject *parent = nullptr) : QObject(parent) {}

    // The program and its arguments that open `pane` on the desktop named
    // by `currentDesktop` (XDG_CURRENT_DESKTOP: names separated by colons,
    // the first one we know wins, case-insensitive); nothing when none is
    // known or that desktop has no such page.
    static std::optional<QStringList> command(Pane pane, const QString &currentDesktop);

    // command() for this session, kept only when its program is installed.
    static std::optional<QStringList> installedCommand(Pane pane);

    Q_INVOKABLE bool canOpen(tolm::SystemSettings::Pane pane) const;
    // Starts the tool detached; false when there is none or it did not start.
    Q_INVOKABLE bool open(tolm::SystemSettings::Pane pane) const;
};

} // namespace tolm
