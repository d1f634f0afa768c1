// "Export Logs…" as a button: Settings › Advanced and the import and restore
// sheets. `logsDirectory` is the engine's log folder ("" for none).
import QtQuick
import QtQuick.Controls
import Tolm

TolmButton {
    id: button
    objectName: "exportLogsButton"

    property string logsDirectory: ""
    readonly property alias exporter: dialogs.exporter
    readonly property alias saveDialog: dialogs.saveDialog
    readonly property alias failureDialog: dialogs.failureDialog

    text: qsTr("Export Logs…")
    enabled: !dialogs.exporter.busy
    ToolTip.visible: hovered
    ToolTip.delay: 600
    ToolTip.text: qsTr("Save Tolm’s logs (no message content) to send them with a problem report")
    onClicked: dialogs.start()

    LogExportDialogs {
        id: dialogs
        logsDirectory: button.logsDirectory
    }
}
