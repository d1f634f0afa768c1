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

    // The sheet opens below this item's top edge (the page it belongs to),
    // so that what lies above the page, a window's tab bar, stays in sight;
    // it is at most as tall as the room left, and its body scrolls.
    property Item below: null
    property real topRoom: 0

    function present(properties) {
        topRoom = below ? Math.max(0, Math.round(below.mapToItem(null, 0, 0).y)) : 0
        pendingProperties = properties || {}
        loader.active = true
        open()
    }

    modal: true
    closePolicy: Popup.NoAutoClose
    // Centred in the window's overlay, in the coordinates of the popup's own parent.
    readonly property Item room: Overlay.overlay
    x: room && parent ? Math.round(room.mapToItem(parent, (room.width - width) / 2, 0).x) : 0
    y: room && parent ? Math.round(room.mapToItem(parent, 0, topRoom + Math.max(0, (room.height - topRoom - height) / 2)).y) : 0
    height: room ? Math.min(implicitHeight, room.height - topRoom) : implicitHeight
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
