// The About window (Help ▸ About Tolm Doze Zidivi): AboutView, 520 wide and
// as tall as its content. Escape or Ctrl+W closes it, as they close the
// Settings window.
import QtQuick
import QtQuick.Window
import Tolm

Window {
    id: window

    property AppModel appModel

    //: %1 is the program's name
    title: qsTr("About %1").arg(Qt.application.displayName)
    width: 520
    height: view.implicitHeight
    minimumWidth: 520
    maximumWidth: 520
    minimumHeight: view.implicitHeight
    maximumHeight: view.implicitHeight
    color: Theme.window

    // The engine's version is asked again each time the window is shown.
    onVisibleChanged: if (visible) view.refresh()

    Shortcut {
        sequences: [StandardKey.Close, "Escape"]
        onActivated: window.close()
    }

    AboutView {
        id: view
        objectName: "aboutView"
        width: parent.width
    }
}
