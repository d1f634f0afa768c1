// One sheet of the main window: a modal popup over the window, sized to
// its content, that shows one sheet: an object of the component `sheet`
// (a sheet view's type), made with `properties`. The sheet ends itself with
// its `dismissed()` signal; Escape calls the sheet's `cancel()` (its footer
// may take Escape first). The popup destroys itself once closed, after
// `finished`.
import QtQuick
import QtQuick.Controls
import Tolm

Popup {
    id: popup

    // The sheet's type, as `Component { RestoreView {} }`.
    property Component sheet
    // Its properties, set before it completes (only those it declares).
    property var properties: ({})
    // The sheet made of them.
    property Item content: null

    // The sheet has closed (by itself or by the window).
    signal finished()

    function dismiss() {
        if (popup.opened || popup.visible)
            popup.close()
    }

    function handleEscape() {
        content.cancel()
    }

    objectName: "sheetPopup"
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    closePolicy: Popup.NoAutoClose
    padding: 0
    palette: Theme.palette
    width: Math.min(Math.max(content ? content.implicitWidth : 0, 360), parent ? parent.width - 40 : 600)
    height: Math.min(Math.max(content ? content.implicitHeight : 0, 160), parent ? parent.height - 40 : 500)

    background: Rectangle {
        color: Theme.window
        radius: Theme.cardRadius
        border.color: Theme.separator
        border.width: Theme.hairline
    }

    contentItem: FocusScope {
        id: scope
        focus: true
        Keys.onEscapePressed: popup.handleEscape()
    }

    Component.onCompleted: {
        content = sheet.createObject(scope, properties)
        content.anchors.fill = scope
        content.dismissed.connect(popup.dismiss)
        content.forceActiveFocus()
    }

    onClosed: {
        popup.finished()
        popup.destroy()
    }
}
