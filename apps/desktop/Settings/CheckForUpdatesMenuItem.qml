// "Check for Updates…" for the program's menu, right after "About Tolm Doze
// Zidivi". Absent (no height, not reachable) while updates are off; disabled
// while a check or an install runs. The result shows in Settings › General.
import QtQuick
import QtQuick.Controls
import Tolm

MenuItem {
    id: item

    property var updates: SoftwareUpdates

    objectName: "checkForUpdatesMenuItem"
    text: qsTr("Check for Updates…")
    visible: updates !== null && updates.on
    height: visible ? implicitHeight : 0
    enabled: visible && updates.canCheck
    Accessible.name: text
    onTriggered: updates.checkNow()
}
