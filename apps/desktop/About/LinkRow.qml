// One row of the About window's link card: symbol, title, the address at
// the trailing edge in the accent colour and an arrow; the whole row is the
// button.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolm

CardRow {
    id: row

    property string symbol: ""
    property string title: ""
    property string value: ""
    signal activated()

    AbstractButton {
        id: button
        objectName: row.objectName.length > 0 ? row.objectName + "Button" : ""
        Layout.fillWidth: true
        implicitHeight: line.implicitHeight
        padding: 0
        background: Item {}
        Accessible.role: Accessible.Link
        Accessible.name: row.title
        Accessible.description: row.value
        Accessible.onPressAction: button.clicked()
        onClicked: row.activated()

        contentItem: RowLayout {
            id: line
            spacing: 12
            SymbolIcon {
                Layout.preferredWidth: 20
                symbol: row.symbol
                color: Theme.secondaryText
            }
            Label {
                text: row.title
                textFormat: Text.PlainText
                color: Theme.text
            }
            Item { Layout.fillWidth: true; Layout.minimumWidth: 12 }
            Label {
                Layout.maximumWidth: 260
                text: row.value
                textFormat: Text.PlainText
                elide: Text.ElideRight
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: Math.round(Theme.bodySize * 0.85)
                color: Theme.accent
            }
            SymbolIcon {
                symbol: "arrow.up.right"
                size: 11
                color: Theme.secondaryText
            }
        }
    }
}
