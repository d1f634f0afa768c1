// The dialogs of the log export, shared by every "Export Logs…" button and
// menu item: start() asks where to save (proposing "Tolm Doze Zidivi logs
// <date> <time>.txt"), joins the log files of `logsDirectory` ("" for none)
// there and shows the file in the file manager; a failure says so and
// leaves the chosen place as it was. Cancelling does nothing.
import QtQuick
import QtQuick.Dialogs
import Tolm

Item {
    id: root

    property string logsDirectory: ""
    readonly property alias exporter: exporter
    readonly property alias saveDialog: dialog
    readonly property alias failureDialog: failure

    function start() {
        dialog.selectedFile = dialog.currentFolder + "/" + encodeURIComponent(exporter.suggestedName())
        dialog.open()
    }

    LogExport {
        id: exporter
        onFinished: (ok, file) => {
            if (!ok)
                failure.open()
        }
    }

    FileDialog {
        id: dialog
        // The desktop's file chooser shows a title and nothing else: what
        // the logs hold is said there too.
        title: qsTr("Export Logs") + " — "
               + qsTr("Tolm’s logs hold ids, counts and error codes only: no subjects, addresses or message content.")
        fileMode: FileDialog.SaveFile
        defaultSuffix: "txt"
        nameFilters: [qsTr("Text files (*.txt)")]
        onAccepted: exporter.exportTo(selectedFile, root.logsDirectory)
    }

    MessageDialog {
        id: failure
        title: qsTr("Export Logs")
        text: qsTr("The logs couldn’t be exported")
        informativeText: qsTr("Choose another folder and try again.")
        buttons: MessageDialog.Ok
    }
}
