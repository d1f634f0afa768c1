// Large numbers with captions summing up a result. `items` is a list of
// {value, label, tint}; `tint` given: on a tinted rounded panel, else in an
// inset card. Each column reads as one element (number and caption).
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolm

Item {
    id: strip

    property var items: []
    // A colour, or undefined for the inset card.
    property var tint: undefined

    Layout.fillWidth: true
    implicitHeight: columns.implicitHeight + 32
    implicitWidth: columns.implicitWidth + (tint === undefined ? 32 : 24)

    Rectangle {
        anchors.fill: parent
        visible: strip.tint !== undefined
        radius: Theme.cardRadius
        color: strip.tint === undefined ? "transparent" : Theme.tint(strip.tint, 0.1)
    }
    InsetCard {
        anchors.fill: parent
        visible: strip.tint === undefined
    }

    RowLayout {
        id: columns
        x: strip.tint === undefined ? 16 : 12
        y: 16
        width: strip.width - 2 * x
        spacing: 12

        Repeater {
            model: strip.items
            delegate: ColumnLayout {
                id: column
                required property var modelData
                readonly property string number: GroupedNumber.string(modelData.value, GroupedNumber.locale)
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.alignment: Qt.AlignTop
                spacing: 4
                Accessible.role: Accessible.StaticText
                Accessible.name: number + " " + modelData.label
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    text: column.number
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.titleSize
                    font.weight: Font.DemiBold
                    color: column.modelData.tint === undefined ? Theme.secondaryText : column.modelData.tint
                    Accessible.ignored: true
                }
                Label {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: column.modelData.label
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.calloutSize
                    color: Theme.secondaryText
                    Accessible.ignored: true
                }
            }
        }
    }
}
