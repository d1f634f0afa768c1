// One row of a card: 14 at the sides, 9 above and below, at least 40 high,
// as wide as the card, content at the leading edge and vertically centred.
// `tint` washes the whole row at 0.1 (no tint: the card shows through).
// The content is a column: give children Layout.fillWidth to span the row.
import QtQuick
import QtQuick.Layouts

Item {
    id: row

    // A colour, or undefined for none.
    property var tint: undefined
    // Set by CardRows: the row is the card's first or last one.
    property bool cardTop: false
    property bool cardBottom: false
    default property alias content: column.data

    Layout.fillWidth: true
    implicitWidth: column.implicitWidth + 28
    implicitHeight: Math.max(40, column.implicitHeight + 18)

    Item {
        anchors.fill: parent
        visible: row.tint !== undefined
        readonly property color wash: row.tint === undefined ? "transparent" : Theme.tint(row.tint, 0.1)
        Rectangle {
            anchors.fill: parent
            radius: (row.cardTop || row.cardBottom) ? Theme.cardRadius : 0
            color: parent.wash
        }
        // Square corners where the row does not touch the card's edge.
        Rectangle {
            visible: !row.cardTop && row.cardBottom
            width: parent.width
            height: Math.min(Theme.cardRadius, parent.height / 2)
            color: parent.wash
        }
        Rectangle {
            visible: row.cardTop && !row.cardBottom
            width: parent.width
            y: parent.height - height
            height: Math.min(Theme.cardRadius, parent.height / 2)
            color: parent.wash
        }
    }

    ColumnLayout {
        id: column
        x: 14
        width: row.width - 28
        anchors.verticalCenter: parent.verticalCenter
        spacing: 0
    }
}
