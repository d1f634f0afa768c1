// A menu entry whose symbol takes the colour of its text.
import QtQuick
import QtQuick.Controls.Fusion as Fusion

Fusion.MenuItem {
    icon.color: down || highlighted ? palette.highlightedText : palette.text
}
