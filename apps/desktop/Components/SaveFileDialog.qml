// A Save dialog: the desktop's file chooser where the desktop has one
// (file_chooser_portal.h), else Qt Quick's own. It opens in the home folder
// (later in the folder last chosen) with the name offered, and its button
// says Save. openFor(name) offers `name` and opens it.
import QtCore
import QtQuick
import QtQuick.Dialogs

FileDialog {
    id: dialog

    function openFor(name) {
        dialog.selectedFile = dialog.currentFolder + "/" + encodeURIComponent(name)
        dialog.open()
    }

    fileMode: FileDialog.SaveFile
    acceptLabel: qsTr("Save")
    currentFolder: StandardPaths.writableLocation(StandardPaths.HomeLocation)
}
