// A rounded, filled card with a thin border that holds any content. The
// content sits in a column as wide as the card (children use
// Layout.fillWidth to span it); the card's height follows the content.
// Without `stroke` the border is a hairline in the separator colour; with
// one it is 1 wide in that colour. The border lies inside the card.
import QtQuick
import QtQuick.Layouts

Item {
    id: card

    property real padding: 0
    // A colour, or undefined for the hairline border.
    property var stroke: undefined
    default property alias content: column.data
    readonly property alias contentColumn: column

    implicitWidth: column.implicitWidth + 2 * padding
    implicitHeight: column.implicitHeight + 2 * padding
    Layout.fillWidth: true

    Rectangle {
        anchors.fill: parent
        radius: Theme.cardRadius
        color: Theme.insetGroupFill
    }

    ColumnLayout {
        id: column
        x: card.padding
        y: card.padding
        width: card.width - 2 * card.padding
        spacing: 0
    }

    Rectangle {
        objectName: "insetCardBorder"
        anchors.fill: parent
        radius: Theme.cardRadius
        color: "transparent"
        border.width: card.stroke === undefined ? Theme.hairline : 1
        border.color: card.stroke === undefined ? Theme.separator : card.stroke
        antialiasing: true
    }
}
