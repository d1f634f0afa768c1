// A menu entry whose symbol takes the colour of its text. A checkable entry
// (a choice in a menu, the current entry of a pop-up button's list) shows
// the chosen one with the program's plain check mark, in the colour of its
// text, and keeps the room for it on the others: no box is drawn.
import QtQuick
import QtQuick.Controls.Fusion as Fusion
import Tolm

Fusion.MenuItem {
    id: control

    icon.color: down || highlighted ? palette.highlightedText : palette.text

    indicator: Item {
        objectName: "menuCheck"
        x: control.mirrored ? control.width - width - control.rightPadding : control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        implicitWidth: 14
        implicitHeight: 14
        visible: control.checkable
        Accessible.ignored: true

        SymbolIcon {
            anchors.centerIn: parent
            visible: control.checked
            symbol: "checkmark"
            size: 14
            color: control.down || control.highlighted ? control.palette.highlightedText : control.palette.text
        }
    }
}
