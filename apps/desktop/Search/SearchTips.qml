// The search tips popover's card: the query operators, each one a link that
// hands its operator text to `inserted`.
import QtQuick
import Tolm
import QtQuick.Controls
import QtQuick.Layouts

ColumnLayout {
    id: tips

    signal inserted(string operatorText)

    width: 440
    spacing: 8

    Text {
        textFormat: Text.PlainText
        text: qsTr("Search Tips")
        font.pixelSize: Theme.headlineSize
        font.weight: Font.DemiBold
        color: Theme.text
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }

    GridLayout {
        columns: 2
        columnSpacing: 12
        rowSpacing: 4
        Layout.fillWidth: true

        Repeater {
            model: SearchTexts.revision >= 0 ? SearchTexts.tips() : []
            delegate: Item {
                id: cell
                required property var modelData
                required property int index
                Layout.row: index
                Layout.column: 0
                implicitWidth: link.implicitWidth
                implicitHeight: link.implicitHeight
                Text {
                    id: link
                    objectName: "tip" + cell.index
                    text: cell.modelData.shown
                    textFormat: Text.PlainText
                    font.family: "monospace"
                    color: Theme.accent
                    Accessible.role: Accessible.Link
                    Accessible.name: text
                    Accessible.onPressAction: tips.inserted(cell.modelData.insert)
                    TapHandler { onTapped: tips.inserted(cell.modelData.insert) }
                    HoverHandler { cursorShape: Qt.PointingHandCursor }
                    PlainToolTip { text: qsTr("Add to the search") }
                }
            }
        }
        Repeater {
            model: SearchTexts.revision >= 0 ? SearchTexts.tips() : []
            delegate: Text {
                required property var modelData
                required property int index
                Layout.row: index
                Layout.column: 1
                Layout.fillWidth: true
                text: modelData.meaning
                textFormat: Text.PlainText
                color: Theme.secondaryText
                wrapMode: Text.Wrap
            }
        }
    }

    Text {
        Layout.fillWidth: true
        text: qsTr("Words, operators and filters all have to match. The filters above the results add to what you type.")
        textFormat: Text.PlainText
        font.pixelSize: Theme.calloutSize
        color: Theme.secondaryText
        wrapMode: Text.Wrap
    }
}
