// The program's check box: the one check mark (CheckMark, as on the option
// cards) at 16, the middle state of a tri-state box as a bar, the label as
// written (check box labels are folder and account names too).
import QtQuick
import QtQuick.Controls.Fusion as Fusion
import Tolm

Fusion.CheckBox {
    id: control

    spacing: 8

    indicator: CheckMark {
        x: control.text ? (control.mirrored ? control.width - width - control.rightPadding : control.leftPadding)
                        : control.leftPadding + (control.availableWidth - width) / 2
        y: control.topPadding + (control.availableHeight - height) / 2
        size: 16
        selected: control.checkState === Qt.Checked
        partial: control.checkState === Qt.PartiallyChecked
        opacity: control.enabled ? 1 : 0.45

        FocusRing {
            target: parent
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
        opacity: control.enabled ? 1 : 0.6
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
    }
}
