// One sheet of the main window: a modal popup over the window, sized to
// its content, that shows a sheet file by URL. The sheet ends itself with
// its `dismissed()` signal; Escape calls the sheet's `cancel()` when it has
// one (its footer may take Escape first), else dismisses it. The popup
// destroys itself once closed, after `finished`.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolm

Popup {
    id: sheet

    property alias source: host.source
    property alias properties: host.properties
    readonly property Item content: host.page

    // The sheet has closed (by itself or by the window).
    signal finished()
    // The sheet's content was made.
    signal contentLoaded(Item page)

    function dismiss() {
        if (sheet.opened || sheet.visible)
            sheet.close()
    }

    function handleEscape() {
        if (host.page && typeof host.page.cancel === "function")
            host.page.cancel()
        else
            dismiss()
    }

    objectName: "sheetPopup"
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    closePolicy: Popup.NoAutoClose
    padding: 0
    palette: Theme.palette
    width: Math.min(Math.max(host.implicitWidth, 360), parent ? parent.width - 40 : 600)
    height: Math.min(Math.max(host.implicitHeight, 160), parent ? parent.height - 40 : 500)

    background: Rectangle {
        color: Theme.window
        radius: Theme.cardRadius
        border.color: Theme.separator
        border.width: Theme.hairline
    }

    contentItem: FocusScope {
        focus: true
        Keys.onEscapePressed: sheet.handleEscape()

        PageHost {
            id: host
            anchors.fill: parent
            onLoaded: function (page) {
                if (page.dismissed)
                    page.dismissed.connect(sheet.dismiss)
                page.forceActiveFocus()
                sheet.contentLoaded(page)
            }
        }
        TolmButton {
            objectName: "closeUnavailableSheet"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 16
            visible: host.page === null
            text: qsTr("Close")
            onClicked: sheet.dismiss()
        }
    }

    onClosed: {
        sheet.finished()
        sheet.destroy()
    }
}
