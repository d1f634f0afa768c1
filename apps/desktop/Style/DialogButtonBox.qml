// The button row of a confirmation: on the dialog's own background.
import QtQuick
import QtQuick.Controls.Fusion as Fusion

Fusion.DialogButtonBox {
    padding: 16
    leftPadding: 20
    rightPadding: 20
    spacing: 10
    background: Item {}
}
