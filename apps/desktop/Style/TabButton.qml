// A tab whose symbol takes the colour of its text.
import QtQuick
import QtQuick.Controls.Fusion as Fusion

Fusion.TabButton {
    icon.color: palette.buttonText
}
