// A folder chooser: the desktop's own where it has one
// (file_chooser_portal.h), else Qt Quick's, opening in the home folder.
import QtCore
import QtQuick
import QtQuick.Dialogs

FolderDialog {
    currentFolder: StandardPaths.writableLocation(StandardPaths.HomeLocation)
}
