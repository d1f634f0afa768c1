// The icon theme search path and fallback theme of the program.
#include "icon_theme.h"

#include <QDir>
#include <QIcon>
#include <QStandardPaths>
#include <QStringList>

namespace tolm {

// Appends the XDG icons folders after the search paths Qt already has, which keep precedence, then
// selects Adwaita where the platform names no real theme.
void setUpIconTheme()
{
    QStringList paths = QIcon::themeSearchPaths();
    const QStringList found =
        QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"), QStandardPaths::LocateDirectory);
    for (const QString &folder : found) {
        const QString clean = QDir::cleanPath(folder);
        if (!paths.contains(clean))
            paths << clean;
    }
    QIcon::setThemeSearchPaths(paths);
    QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
    // hicolor is the bare base that other themes fall back on, so it counts here as none chosen.
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor"))
        QIcon::setThemeName(QStringLiteral("Adwaita"));
}

} // namespace tolm
