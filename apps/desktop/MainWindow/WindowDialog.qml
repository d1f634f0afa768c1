// The look of the main window's confirmations and alerts: a modal dialog
// centred over the window in the theme's colours (light and dark), its
// title in bold above the text, the buttons at the bottom right.
import QtQuick
import QtQuick.Controls
import Tolm

Dialog {
    id: dialog

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    width: Math.max(280, Math.min(460, parent ? parent.width - 40 : 460))
    padding: 20
    topPadding: 8
    closePolicy: Popup.CloseOnEscape
    palette: Theme.palette

    background: Rectangle {
        color: Theme.window
        radius: Theme.cardRadius
        border.color: Theme.separator
        border.width: Theme.hairline
    }

    header: Label {
        text: dialog.title
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        padding: 20
        bottomPadding: 0
        font.pixelSize: Theme.title3Size
        font.weight: Font.DemiBold
        color: Theme.text
    }
}
