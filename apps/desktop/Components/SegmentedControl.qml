// One choice among a few, side by side in one rounded frame, the chosen
// segment filled with the accent colour (in both looks). `options` is a
// list of {value, text}; the caller keeps the choice: `selection` says
// which segment shows chosen, `chosen(value)` runs on a press of another.
// To accessibility each segment is a radio button named by its text,
// inside a group named by the control's Accessible.name; each segment's
// objectName is `segmentPrefix` followed by its value.
import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T

Rectangle {
    id: control

    property var options: []
    property var selection
    property string segmentPrefix: objectName.length > 0 ? objectName + "_" : ""
    signal chosen(var value)

    implicitWidth: segments.implicitWidth + 4
    implicitHeight: 28
    radius: Theme.controlRadius
    color: Theme.button
    border.width: 1
    border.color: Theme.controlBorder
    Accessible.role: Accessible.Grouping

    Row {
        id: segments
        x: 2
        y: 2
        spacing: 2

        Repeater {
            model: control.options

            T.AbstractButton {
                id: segment

                required property var modelData
                function choose() {
                    if (!checked)
                        control.chosen(modelData.value)
                }

                objectName: control.segmentPrefix + modelData.value
                text: modelData.text
                // Shown, not toggled: a press asks the caller, who moves the choice.
                checkable: false
                checked: control.selection === modelData.value
                implicitWidth: Math.max(64, label.implicitWidth + 24)
                implicitHeight: control.height - 4
                focusPolicy: Qt.StrongFocus
                hoverEnabled: true
                Accessible.role: Accessible.RadioButton
                Accessible.name: text
                Accessible.checkable: true
                Accessible.checked: checked
                Accessible.onPressAction: choose()
                onClicked: choose()

                background: Rectangle {
                    radius: Theme.controlRadius - 2
                    color: segment.checked ? (segment.down ? Theme.accentPressed : Theme.accent)
                         : segment.down ? Theme.flatPressed
                         : segment.hovered ? Theme.flatHover : "transparent"

                    // Tight to the segment: its neighbours stand 2 away.
                    FocusRing {
                        objectName: "segmentFocusRing"
                        target: parent
                        gap: 0
                        shown: segment.visualFocus
                    }
                }
                contentItem: Text {
                    id: label
                    text: segment.text
                    textFormat: Text.PlainText
                    font: segment.font
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    color: segment.checked ? Theme.accentText : Theme.text
                }
            }
        }
    }
}
