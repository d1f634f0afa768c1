// The main window's confirmations and alerts: a modal dialog centred over
// the window, drawn by the program's style (its title in bold above the
// text, the buttons at the bottom, the window dimmed behind it).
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
}
