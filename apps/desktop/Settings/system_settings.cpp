// The desktop's settings tools and the pages of them that Tolm opens.
#include "system_settings.h"

#include <QProcess>
#include <QStandardPaths>

#include <array>

namespace tolm {

namespace {

// Maps the session's desktop name and a wanted page to a command line from a fixed table, and
// starts it. canOpen() and open() both go through installedCommand(), which looks the command up
// and checks that its program is found. Nothing is cached, so open() can still return false after
// canOpen() said true.
struct DesktopTool {
    const char *desktop;       // an entry of XDG_CURRENT_DESKTOP
    const char *notifications; // "program arg": the notifications page; nullptr: none
    const char *language;      // the region and language page; nullptr: none
};

constexpr std::array<DesktopTool, 9> tools{{
    {"GNOME", "gnome-control-center notifications", "gnome-control-center region"},
    {"Unity", "gnome-control-center notifications", "gnome-control-center region"},
    {"ubuntu", "gnome-control-center notifications", "gnome-control-center region"},
    {"Budgie", "budgie-control-center notifications", "budgie-control-center region"},
    {"KDE", "systemsettings kcm_notifications", "systemsettings kcm_regionandlang"},
    {"X-Cinnamon", "cinnamon-settings notifications", "cinnamon-settings language"},
    {"Cinnamon", "cinnamon-settings notifications", "cinnamon-settings language"},
    {"XFCE", "xfce4-notifyd-config", nullptr},
    {"MATE", nullptr, nullptr},
}};

} // namespace

std::optional<QStringList> SystemSettings::command(Pane pane, const QString &currentDesktop)
{
    const QStringList names = currentDesktop.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString &name : names) {
        // The session's order decides, not the table's: "ubuntu:GNOME" matches the ubuntu row
        // first.
        for (const DesktopTool &tool : tools) {
            if (name.trimmed().compare(QLatin1String(tool.desktop), Qt::CaseInsensitive) != 0)
                continue;
            const char *line = pane == Notifications ? tool.notifications : tool.language;
            // A known desktop without the page ends the search, so "MATE:GNOME" gives nothing
            // instead of the GNOME tool.
            if (!line)
                return std::nullopt;
            // Splitting at each space means that no program name or argument in the table may
            // contain one.
            return QString::fromLatin1(line).split(QLatin1Char(' '));
        }
    }
    return std::nullopt;
}

std::optional<QStringList> SystemSettings::installedCommand(Pane pane)
{
    auto found = command(pane, qEnvironmentVariable("XDG_CURRENT_DESKTOP"));
    if (!found || QStandardPaths::findExecutable(found->first()).isEmpty())
        return std::nullopt;
    return found;
}

bool SystemSettings::canOpen(Pane pane) const
{
    return installedCommand(pane).has_value();
}

bool SystemSettings::open(Pane pane) const
{
    const auto found = installedCommand(pane);
    if (!found)
        return false;
    QStringList arguments = *found;
    // Removes the program from the list, leaving only its arguments; for "xfce4-notifyd-config"
    // that is an empty list.
    const QString program = arguments.takeFirst();
    return QProcess::startDetached(program, arguments);
}

} // namespace tolm
