// A licence text in small monospaced type on a tinted panel; selectable,
// as tall as the whole text.
import QtQuick
import QtQuick.Controls
import Tolm

Rectangle {
    id: panel

    property alias text: body.text
    property real padding: 12

    implicitHeight: body.implicitHeight + 2 * padding
    radius: Theme.calloutRadius
    color: Theme.tint(Theme.secondaryText, 0.08)

    TextEdit {
        id: body
        x: panel.padding
        y: panel.padding
        width: panel.width - 2 * panel.padding
        textFormat: TextEdit.PlainText
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.Wrap
        font.family: "monospace"
        font.pixelSize: Theme.captionSize
        color: Theme.secondaryText
        selectionColor: Theme.accent
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
