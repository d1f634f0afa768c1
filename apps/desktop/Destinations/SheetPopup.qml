// A modal popup that shows one sheet of a destination screen: the sheet
// (an Item with `signal dismissed()`) is made when presented, given the
// properties passed to present(), and destroyed when the popup closes.
// Escape reaches the sheet's own footer.
import QtQuick
import Tolm
import QtQuick.Controls

Popup {
    id: popup

    property Component sheet
    readonly property Item sheetItem: loader.item
    property var pendingProperties: ({})
    // After the sheet was dismissed and destroyed.
    signal sheetClosed()

    function present(properties) {
        pendingProperties = properties || {}
        loader.active = true
        open()
    }

    modal: true
    closePolicy: Popup.NoAutoClose
    anchors.centerIn: Overlay.overlay
    padding: 0
    background: Rectangle {
        color: Theme.window
        radius: 12
        border.width: Theme.hairline
        border.color: Theme.separator
    }

    contentItem: Loader {
        id: loader
        active: false
        sourceComponent: popup.sheet
        onLoaded: {
            for (const key in popup.pendingProperties)
                item[key] = popup.pendingProperties[key]
            item.forceActiveFocus()
        }
    }

    Connections {
        target: loader.item
        ignoreUnknownSignals: true
        function onDismissed() { popup.close() }
    }

    onClosed: {
        loader.active = false
        pendingProperties = {}
        sheetClosed()
    }
}
