// The program's push button. The accessibility "press" action clicks it
// (a plain Button of Qt 6.4 answers the action without emitting clicked),
// and `symbol` takes a name of the symbol table.
import QtQuick
import QtQuick.Controls

Button {
    id: control

    property string symbol: ""
    // The main action of a toolbar or sheet: drawn in the accent colour.
    property bool prominent: false

    icon.name: symbol.length > 0 ? Symbols.icon(symbol) : ""
    highlighted: prominent
    Accessible.name: text
    Accessible.onPressAction: if (enabled) clicked()
}
