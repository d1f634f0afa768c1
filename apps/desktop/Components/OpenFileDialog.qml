// An Open dialog for one file, or several with `fileMode:
// WidgetFileDialog.OpenFiles`: the desktop's file chooser where it has one,
// else Qt's own (widget_file_dialog.h), opening in the home folder.
import QtQuick
import Tolm

WidgetFileDialog {
    fileMode: WidgetFileDialog.OpenFile
    palette: Theme.palette
}
