// The one check mark of the program: a rounded square, filled with the
// accent colour and a white check when selected (a white bar when
// `partial`), an empty grey outline otherwise. The option cards show it at
// 22, every check box of the style at 16. Decorative: the control that
// holds it announces its state.
import QtQuick

Rectangle {
    id: mark

    property bool selected: false
    // Some but not all (a tri-state check box's middle state).
    property bool partial: false
    property real size: 22
    readonly property bool filled: selected || partial

    implicitWidth: size
    implicitHeight: size
    radius: size >= 20 ? Theme.checkRadius : Math.round(size / 4)
    color: filled ? Theme.accent : Theme.base
    border.width: filled ? 0 : Math.max(1, size / 14)
    border.color: Theme.tint(Theme.secondaryText, 0.75)
    Accessible.ignored: true

    SymbolIcon {
        anchors.centerIn: parent
        visible: mark.selected && !mark.partial
        symbol: "checkmark"
        size: Math.round(mark.size * 0.6)
        color: Theme.accentText
    }
    Rectangle {
        anchors.centerIn: parent
        visible: mark.partial
        width: Math.round(mark.size * 0.55)
        height: Math.max(2, Math.round(mark.size / 8))
        radius: height / 2
        color: Theme.accentText
    }
}
