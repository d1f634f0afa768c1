// The program's push button: drawn by ButtonFace, its symbol in the colour
// of its text (symbolic icons follow the palette of the appearance).
// `destructive` draws it in the destructive colour; such a button is never
// a sheet's Return action.
import QtQuick
import QtQuick.Templates as T
import QtQuick.Controls.impl
import QtQuick.Controls.Fusion as Fusion
import Tolm

Fusion.Button {
    id: control

    property bool destructive: false
    readonly property color textColor: highlighted || destructive ? Theme.accentText : palette.buttonText

    padding: 5
    // A symbol alone needs no room for text at its sides: a button as wide
    // as it is tall still shows it whole.
    leftPadding: display === T.AbstractButton.IconOnly ? 6 : 12
    rightPadding: leftPadding
    spacing: 6
    icon.color: textColor

    contentItem: IconLabel {
        spacing: control.spacing
        mirrored: control.mirrored
        display: control.display
        icon: control.icon
        text: control.text
        font: control.font
        color: control.textColor
        opacity: control.enabled ? 1 : 0.6
    }

    background: ButtonFace {
        control: control
        destructive: control.destructive
    }
}
