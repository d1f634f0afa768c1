// The tray icon and its menu (StatusNotifierItem through QSystemTrayIcon).
// The program's main calls installTrayIcon once, with its one AppModel and
// its MainNavigation (reached through its meta-object: `select(kind, id)`
// and `openSettings()`).
#pragma once

class QObject;

namespace tolm {

// Shows the tray icon when the desktop has a tray, and then lets the
// program run on with no window open; without a tray the program quits
// with its last window, as any window program does. Returns whether the
// icon is shown. Needs a QApplication.
bool installTrayIcon(QObject *appModel, QObject *navigation);

} // namespace tolm
