// One selectable row of the sidebar: a symbol and a title, or, when
// `rowUrl` names a row file of the program, that row (given
// `rowProperties`); an attention badge when `badge` is above 0. Highlighted
// while selected; a right click asks for the row's context menu.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolm

ItemDelegate {
    id: row

    property string symbol: ""
    property bool selected: false
    property int badge: 0
    property string accessibleText: text
    property url rowUrl
    property var rowProperties: ({})
    readonly property bool customRow: custom.page !== null

    signal contextMenuRequested()

    Layout.fillWidth: true
    Layout.leftMargin: 8
    Layout.rightMargin: 8
    implicitHeight: Math.max(30, contentItem.implicitHeight + 8)
    leftPadding: 8
    rightPadding: 8
    highlighted: selected
    Accessible.role: Accessible.ListItem
    Accessible.name: accessibleText
    Accessible.selected: selected
    Accessible.onPressAction: clicked()

    background: Rectangle {
        radius: 6
        color: row.selected ? Theme.tint(Theme.accent, Theme.dark ? 0.35 : 0.18)
                            : (row.hovered ? Theme.tint(Theme.text, 0.06) : "transparent")
    }

    contentItem: Item {
        implicitHeight: Math.max(plain.implicitHeight, custom.page ? custom.page.implicitHeight : 0)

        RowLayout {
            id: plain
            anchors.fill: parent
            spacing: 6
            visible: !row.customRow
            SymbolIcon {
                symbol: row.symbol
                visible: row.symbol.length > 0
                size: 16
                color: row.selected ? Theme.accent : Theme.secondaryText
            }
            Label {
                Layout.fillWidth: true
                text: row.text
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Theme.text
                Accessible.ignored: true
            }
            Item { implicitWidth: 4 }
            Rectangle {
                objectName: "attentionBadge"
                visible: row.badge > 0
                implicitWidth: badgeRow.implicitWidth + 12
                implicitHeight: badgeRow.implicitHeight + 2
                radius: height / 2
                color: Theme.red
                Accessible.ignored: true
                RowLayout {
                    id: badgeRow
                    anchors.centerIn: parent
                    spacing: 2
                    SymbolIcon {
                        symbol: "exclamationmark.triangle.fill"
                        size: 10
                        color: "white"
                    }
                    Label {
                        text: GroupedNumber.string(row.badge)
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.captionSize
                        font.weight: Font.Bold
                        color: "white"
                    }
                }
            }
        }

        PageHost {
            id: custom
            anchors.fill: parent
            source: row.rowUrl
            properties: row.rowProperties
            visible: page !== null
            showPlaceholder: false
            updateInPlace: true
        }
    }

    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: row.contextMenuRequested()
    }
}
