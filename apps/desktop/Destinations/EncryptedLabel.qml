// "Encrypted (age)" with the lock symbol; font and colour are the caller's.
import QtQuick
import Tolm
import QtQuick.Controls
import QtQuick.Layouts

RowLayout {
    id: label

    property color color: Theme.secondaryText
    property real pixelSize: Theme.calloutSize

    spacing: 4
    Accessible.role: Accessible.StaticText
    Accessible.name: qsTr("Encrypted (age)")

    SymbolIcon {
        symbol: "lock.fill"
        size: label.pixelSize
        color: label.color
    }
    Label {
        text: qsTr("Encrypted (age)")
        textFormat: Text.PlainText
        color: label.color
        font.pixelSize: label.pixelSize
        Accessible.ignored: true
    }
}
