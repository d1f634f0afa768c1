// "Export Logs…": asks where to save, joins the log files there and shows
// the file in the file manager; a failure says so and changes nothing.
// Used by Settings › Advanced, the Help menu and the import and restore
// sheets; `logsDirectory` is the engine's log folder ("" for none).
import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import Tolm

TolmButton {
    id: button

    property string logsDirectory: ""
    readonly property alias exporter: exporter
    readonly property alias failureDialog: failure

    text: qsTr("Export Logs…")
    enabled: !exporter.busy
    ToolTip.visible: hovered
    ToolTip.delay: 600
    ToolTip.text: qsTr("Save Tolm’s logs (no message content) to send them with a problem report")
    onClicked: {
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
        title: qsTr("Export Logs")
        fileMode: FileDialog.SaveFile
        defaultSuffix: "txt"
        nameFilters: [qsTr("Text files (*.txt)")]
        onAccepted: exporter.exportTo(selectedFile, button.logsDirectory)
    }

    MessageDialog {
        id: failure
        title: qsTr("Export Logs")
        text: qsTr("The logs couldn’t be exported")
        informativeText: qsTr("Choose another folder and try again.")
        buttons: MessageDialog.Ok
    }
}
