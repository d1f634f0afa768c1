// The selection mark of an option card: a rounded square, filled with the
// accent colour and a white check when selected, an empty grey outline
// otherwise. Decorative: the card announces the selection.
import QtQuick

Rectangle {
    property bool selected: false

    implicitWidth: 22
    implicitHeight: 22
    radius: Theme.checkRadius
    color: selected ? Theme.accent : "transparent"
    border.width: 1.5
    border.color: selected ? Theme.accent : Theme.tint(Theme.secondaryText, 0.6)
    Accessible.ignored: true

    SymbolIcon {
        anchors.centerIn: parent
        visible: parent.selected
        symbol: "checkmark"
        size: 12
        color: "white"
    }
}
