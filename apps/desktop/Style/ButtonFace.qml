// What every push button of the program stands on: the prominent action
// (`highlighted`) filled with the accent colour, a destructive one with
// the destructive colour, a flat one bare until hovered, the others on the
// button colour inside a thin border. Keyboard focus draws a ring outside
// the button, apart from the fill, so a focused button never reads as the
// prominent one or the reverse.
import QtQuick
import QtQuick.Templates as T
import Tolm

Rectangle {
    id: face

    // A button, or a pop-up button (which is neither highlighted nor checked).
    required property T.Control control
    property bool destructive: false
    readonly property bool checked: control.checked === true
    readonly property bool flat: control.flat === true
    readonly property bool filled: control.highlighted === true || destructive
    readonly property bool pressed: control.down === true

    implicitWidth: 72
    implicitHeight: 28
    radius: Theme.controlRadius
    opacity: control.enabled ? 1 : 0.45
    color: {
        if (filled) {
            const hot = control.enabled && control.hovered
            if (destructive)
                return pressed ? Theme.destructivePressed : hot ? Theme.destructiveHover : Theme.red
            return pressed ? Theme.accentPressed : hot ? Theme.accentHover : Theme.accent
        }
        if (checked)
            return Theme.selectionFill
        if (pressed)
            return flat ? Theme.flatPressed : Theme.buttonPressed
        if (control.enabled && control.hovered)
            return flat ? Theme.flatHover : Theme.buttonHover
        return flat ? "transparent" : Theme.button
    }
    border.width: filled || flat ? 0 : 1
    border.color: checked ? Theme.tint(Theme.accent, 0.6) : Theme.controlBorder

    FocusRing {
        target: face
        shown: face.control.visualFocus
    }
}
