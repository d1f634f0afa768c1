// The main window's confirmations and alerts: a modal dialog centred over
// the window, drawn by the program's style (its title in bold above the
// text, the buttons at the bottom, the window dimmed behind it). Its
// children stack in a column; one that wraps its text takes the width
// `availableWidth`. (The children sit in a column, which lays them out once
// their text is laid out: a wrapping text straight in the dialog has its
// height read while it is worked out, a binding loop.)
import QtQuick
import QtQuick.Controls
import Tolm

Dialog {
    id: dialog

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    width: Math.max(280, Math.min(460, parent ? parent.width - 40 : 460))
    closePolicy: Popup.CloseOnEscape
    palette: Theme.palette

    contentItem: Column {
        spacing: 12
    }
}
