// A list row whose symbol takes the colour of its text.
import QtQuick
import QtQuick.Controls.Fusion as Fusion

Fusion.ItemDelegate {
    icon.color: highlighted ? palette.highlightedText : palette.text
}
