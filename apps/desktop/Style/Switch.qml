// The program's switch: a rounded track in the accent colour when on and
// in a grey that stands out on the window in both looks when off, with a
// white knob; the focus ring outside the track.
import QtQuick
import QtQuick.Controls.Fusion as Fusion
import Tolm

Fusion.Switch {
    id: control

    spacing: 8

    indicator: Rectangle {
        id: track
        implicitWidth: 36
        implicitHeight: 20
        x: control.text ? (control.mirrored ? control.width - width - control.rightPadding : control.leftPadding)
                        : control.leftPadding + (control.availableWidth - width) / 2
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: height / 2
        color: control.checked ? (control.down ? Theme.accentPressed : Theme.accent)
                               : (control.down ? Qt.darker(Theme.switchOff, 1.1) : Theme.switchOff)
        opacity: control.enabled ? 1 : 0.45
        Accessible.ignored: true

        Rectangle {
            objectName: "switchKnob"
            width: track.height - 4
            height: width
            radius: width / 2
            y: 2
            x: Math.max(2, Math.min(track.width - width - 2, control.visualPosition * (track.width - width - 4) + 2))
            color: Theme.switchKnob
            border.width: 1
            border.color: Qt.rgba(0, 0, 0, 0.12)
            Behavior on x {
                enabled: !control.down
                NumberAnimation { duration: 100 }
            }
        }

        FocusRing {
            target: track
            shown: control.visualFocus
        }
    }

    contentItem: Text {
        leftPadding: control.indicator && !control.mirrored ? control.indicator.width + control.spacing : 0
        rightPadding: control.indicator && control.mirrored ? control.indicator.width + control.spacing : 0
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        color: control.palette.windowText
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
    }
}
