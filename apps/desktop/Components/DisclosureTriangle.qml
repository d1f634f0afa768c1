// The one disclosure mark of the program: a small chevron that points to
// the reading direction's end while its content is folded and down while it
// shows. Every folding row (technical details, the import's advanced
// options, a history row's destinations) draws this one. Decorative: the
// control that holds it announces its state.
import QtQuick

SymbolIcon {
    id: mark

    property bool expanded: false
    // Of the text beside it (a right-to-left page points the other way).
    property bool mirrored: false

    objectName: "disclosure"
    symbol: "chevron.right"
    size: 10
    rotation: expanded ? 90 : (mirrored ? 180 : 0)
}
