// A small grey paragraph under a field or a group; it spans the width and
// wraps onto as many lines as it needs.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

Label {
    Layout.fillWidth: true
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    font.pixelSize: Theme.captionSize
    color: Theme.secondaryText
}
