// One symbol of the symbol table, drawn in one colour at a given size.
// Decorative: hidden from accessibility.
import QtQuick
import QtQuick.Controls.impl

IconImage {
    property string symbol: ""
    property real size: 16

    name: Symbols.icon(symbol)
    sourceSize: Qt.size(size, size)
    width: size
    height: size
    fillMode: Image.PreserveAspectFit
    color: Theme.secondaryText
    Accessible.ignored: true
}
