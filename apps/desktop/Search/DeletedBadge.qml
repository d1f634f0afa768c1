// The small orange capsule of a message that no longer exists on the
// server but stays in the archive.
import QtQuick
import Tolm
import QtQuick.Layouts

Rectangle {
    id: badge

    implicitWidth: row.implicitWidth + 12
    implicitHeight: row.implicitHeight + 2
    Layout.preferredWidth: implicitWidth
    Layout.minimumWidth: implicitWidth
    radius: height / 2
    color: Theme.tint(Theme.orange, 0.15)
    objectName: "deletedBadge"
    Accessible.role: Accessible.StaticText
    Accessible.name: label.text

    RowLayout {
        id: row
        anchors.centerIn: parent
        spacing: 3
        SymbolIcon {
            symbol: "trash"
            size: Theme.captionSize
            color: Theme.orange
        }
        Text {
            id: label
            textFormat: Text.PlainText
            text: qsTr("Deleted on server")
            font.pixelSize: Theme.captionSize
            font.weight: Font.DemiBold
            color: Theme.orange
        }
    }

    PlainToolTip {
        text: qsTr("This message no longer exists on the server. Tolm keeps it.")
    }
}
