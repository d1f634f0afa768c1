// A card of rows: the rows stacked without gaps on an inset card, the first
// and last row's tint following the card's rounded corners. The caller puts
// a RowDivider before every row but the first.
import QtQuick
import QtQuick.Layouts

InsetCard {
    id: rows

    padding: 0

    // The rows at the top and bottom edge round their tint like the card.
    function markEdges() {
        const items = []
        for (let i = 0; i < contentColumn.children.length; ++i) {
            const child = contentColumn.children[i]
            if (child.visible && child.cardTop !== undefined)
                items.push(child)
        }
        for (let i = 0; i < items.length; ++i) {
            items[i].cardTop = i === 0
            items[i].cardBottom = i === items.length - 1
        }
    }

    Component.onCompleted: markEdges()
    Connections {
        target: rows.contentColumn
        function onChildrenChanged() { rows.markEdges() }
    }
}
