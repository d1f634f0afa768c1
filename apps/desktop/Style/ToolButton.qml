// A tool button: a flat button of the program (ButtonFace), bare until
// hovered or pressed, its symbol in the colour of its text.
import QtQuick
import QtQuick.Controls.impl
import QtQuick.Controls.Fusion as Fusion
import Tolm

Fusion.ToolButton {
    id: control

    flat: true
    padding: 5
    icon.color: palette.buttonText

    contentItem: IconLabel {
        spacing: control.spacing
        mirrored: control.mirrored
        display: control.display
        icon: control.icon
        text: control.text
        font: control.font
        color: control.palette.buttonText
        opacity: control.enabled ? 1 : 0.6
    }

    background: ButtonFace {
        control: control
        implicitWidth: 28
    }
}
