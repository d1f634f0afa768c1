// A Save dialog: the desktop's file chooser where the desktop has one, else
// Qt's own (widget_file_dialog.h). It opens in the home folder (later in the
// folder last chosen) with the name offered, and its button says Save.
// openFor(name) offers `name` and opens it.
import QtQuick
import Tolm

WidgetFileDialog {
    id: dialog

    function openFor(name) {
        dialog.open(name)
    }

    fileMode: WidgetFileDialog.SaveFile
    acceptLabel: qsTr("Save")
    palette: Theme.palette
}
