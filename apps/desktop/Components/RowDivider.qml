// The line between two card rows, starting where the row text starts.
import QtQuick
import QtQuick.Layouts

Rectangle {
    Layout.fillWidth: true
    Layout.leftMargin: 14
    implicitHeight: Theme.hairline
    color: Theme.separator
    Accessible.ignored: true
}
