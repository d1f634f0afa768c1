// The look of the main window's confirmations and alerts: a modal dialog
// centred over the window in the theme's colours (light and dark), its
// title in bold above the text, the buttons at the bottom right. Its
// children stack in a column; one that wraps its text takes the width
// `availableWidth`. (The title and the children sit in columns, which lay
// them out once their text is laid out: a wrapping text straight in the
// dialog has its height read while it is worked out, a binding loop.)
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

    contentItem: Column {
        spacing: 12
    }

    background: Rectangle {
        color: Theme.window
        radius: Theme.cardRadius
        border.color: Theme.separator
        border.width: Theme.hairline
    }

    header: Column {
        Label {
            width: parent.width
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
}
