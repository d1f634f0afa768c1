// The Settings window (Ctrl+,): its content is SettingsView, at the fixed
// size of 660 × 540. The program keeps one and shows it again. Ctrl+W
// or Escape closes it, as they close other windows of the desktop.
import QtQuick
import QtQuick.Window
import Tolm

Window {
    id: window

    property AppModel appModel
    // The update controller (the program's one; tests hand a stand-in).
    property var updates: SoftwareUpdates

    title: qsTr("Settings")
    width: 660
    height: 540
    minimumWidth: 660
    minimumHeight: 540
    maximumWidth: 660
    maximumHeight: 540
    color: Theme.window

    // Shows the window's `tab`, or with "" the tab last chosen.
    function showTab(tab) {
        view.show(tab)
    }

    SettingsView {
        id: view
        objectName: "settingsView"
        anchors.fill: parent
        appModel: window.appModel
        updates: window.updates
        onCloseRequested: window.close()
    }
}
