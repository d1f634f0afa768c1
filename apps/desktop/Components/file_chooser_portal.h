// FileChooserPortal: the file dialogs are the desktop's own where it has one.
// GNOME and KDE answer org.freedesktop.portal.FileChooser; Qt's
// "xdgdesktopportal" platform theme hands every Qt Quick file and folder
// dialog to it, and keeps the desktop's own theme under it for the rest.
// That theme takes every file dialog, with or without a portal, so it is
// chosen only when the portal answers; elsewhere Qt Quick's own dialogs are
// used.
#pragma once

namespace tolm::FileChooserPortal {

// The FileChooser portal's version on the session bus (up to 2 s); 0 when
// no portal answers.
unsigned version();

// Before the application object exists: routes Qt's file dialogs to the
// portal when it answers with a version that also chooses folders (3 or
// later) and the person has not chosen a platform theme of their own
// (QT_QPA_PLATFORMTHEME). Returns whether it did.
bool useWhenPresent();

// After the application object exists: takes back the environment variable
// useWhenPresent set, so that programs started from here choose afresh.
void forgetEnvironment();

} // namespace tolm::FileChooserPortal
