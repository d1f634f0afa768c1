// A folder chooser: the desktop's own where it has one, else Qt's
// (widget_file_dialog.h), opening in the home folder.
import QtQuick
import Tolm

WidgetFileDialog {
    fileMode: WidgetFileDialog.Folder
    palette: Theme.palette
}
