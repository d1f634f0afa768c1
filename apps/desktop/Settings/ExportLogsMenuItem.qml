// "Export Logs…" for the Help menu, after its standard items.
// `logsDirectory` is the engine's log folder ("" for none).
import QtQuick
import QtQuick.Controls
import Tolm

MenuItem {
    id: item

    property string logsDirectory: ""
    readonly property alias exporter: dialogs.exporter

    objectName: "exportLogsMenuItem"
    text: qsTr("Export Logs…")
    enabled: !dialogs.exporter.busy
    Accessible.name: text
    onTriggered: dialogs.start()

    LogExportDialogs {
        id: dialogs
        logsDirectory: item.logsDirectory
    }
}
