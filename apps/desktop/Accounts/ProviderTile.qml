// The provider's symbol on a rounded square (15/32 of the side for the
// symbol, 7/32 for the corners). Decorative: hidden from accessibility.
import QtQuick
import Tolm

Rectangle {
    id: tile

    property string symbol: ""
    property real size: 32

    implicitWidth: size
    implicitHeight: size
    radius: size * 7 / 32
    color: Theme.dark ? Qt.rgba(1, 1, 1, 0.08) : Qt.rgba(0, 0, 0, 0.05)
    Accessible.ignored: true

    SymbolIcon {
        anchors.centerIn: parent
        symbol: tile.symbol
        size: tile.size * 15 / 32
        color: Theme.secondaryText
    }
}
