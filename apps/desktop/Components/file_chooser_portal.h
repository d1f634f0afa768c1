// FileChooserPortal: the file dialogs are the desktop's own where it has one.
// GNOME and KDE answer org.freedesktop.portal.FileChooser; Qt's
// "xdgdesktopportal" platform theme hands every Qt Quick file and folder
// dialog to it, and keeps the desktop's own theme under it for the rest.
// That theme takes every file dialog, with or without a portal, so it is
// chosen only when the portal answers; elsewhere the program shows Qt's
// widget dialog of its own (widget_file_dialog.h).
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

// Whether the file dialogs go to the desktop's own chooser: the portal was
// chosen at start, or the person chose a platform theme of their own
// (which then shows its dialogs). False before useWhenPresent.
bool desktopChooses();

// After the application object exists: takes back the environment variable
// useWhenPresent set, so that programs started from here choose afresh.
void forgetEnvironment();

} // namespace tolm::FileChooserPortal
