// One choice among several: a clickable line (symbol, title, subtitle,
// check mark) above an optional detail that is shown in every state. The
// caller keeps the selection: `activated` runs on a click of the line, and
// `selected` says what to show. Clicks in the detail do not choose.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

Rectangle {
    id: card

    property string symbol: ""
    property string title: ""
    property string subtitle: ""
    property bool selected: false
    default property alias detail: detailColumn.data
    readonly property alias choice: choice
    signal activated()

    Layout.fillWidth: true
    implicitWidth: stack.implicitWidth + 32
    implicitHeight: stack.implicitHeight + 32
    radius: Theme.optionRadius
    color: Theme.insetGroupFill
    border.width: selected ? 2 : Theme.hairline
    border.color: selected ? Theme.accent : Theme.separator

    ColumnLayout {
        id: stack
        x: 16
        y: 16
        width: card.width - 32
        spacing: 12

        AbstractButton {
            id: choice
            objectName: "optionCardChoice"
            Layout.fillWidth: true
            implicitHeight: line.implicitHeight
            focusPolicy: Qt.StrongFocus
            Accessible.role: Accessible.RadioButton
            Accessible.name: card.title
            Accessible.description: card.selected ? qsTr("On") : qsTr("Off")
            Accessible.checkable: true
            Accessible.checked: card.selected
            Accessible.onPressAction: card.activated()
            onClicked: card.activated()

            contentItem: RowLayout {
                id: line
                spacing: 14
                SymbolIcon {
                    Layout.preferredWidth: 30
                    symbol: card.symbol
                    size: Theme.title2Size
                    color: card.selected ? Theme.accent : Theme.secondaryText
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        Accessible.ignored: true
                        Layout.fillWidth: true
                        text: card.title
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.headlineSize
                        font.weight: Font.DemiBold
                        color: Theme.text
                    }
                    Label {
                        Accessible.ignored: true
                        Layout.fillWidth: true
                        visible: text.length > 0
                        text: card.subtitle
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: Theme.secondaryText
                    }
                }
                Item { Layout.minimumWidth: 8 }
                CheckMark { selected: card.selected }
            }
            background: Item {}
        }

        ColumnLayout {
            id: detailColumn
            Layout.fillWidth: true
            visible: children.length > 0
            spacing: 6
        }
    }
}
