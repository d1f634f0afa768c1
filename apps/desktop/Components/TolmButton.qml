// The program's push button. The accessibility "press" action clicks it
// (a plain Button of Qt 6.4 answers the action without emitting clicked),
// and `symbol` takes a name of the symbol table; the symbol is drawn in the
// colour of the text. The program's style draws it: `prominent` (the main
// action of a page, sheet or toolbar) filled with the accent colour, and
// `destructive` (the style's own property: a delete or stop confirmation)
// in the destructive colour.
import QtQuick
import QtQuick.Controls

Button {
    id: control

    property string symbol: ""
    property bool prominent: false

    icon.name: symbol.length > 0 ? Symbols.icon(symbol) : ""
    highlighted: prominent
    Accessible.name: text
    Accessible.onPressAction: if (enabled) clicked()
}
