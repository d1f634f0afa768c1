// One row of the acknowledgements: title over subtitle, the licence chip and
// a chevron; the whole row opens the licence page.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolm

CardRow {
    id: row

    property string title: ""
    property string subtitle: ""
    property string chip: ""
    signal open()

    AbstractButton {
        id: button
        objectName: row.objectName.length > 0 ? row.objectName + "Button" : ""
        Layout.fillWidth: true
        implicitHeight: line.implicitHeight
        padding: 0
        background: Item {}
        Accessible.role: Accessible.Button
        Accessible.name: row.title + (row.chip.length > 0 ? ", " + row.chip : "")
        Accessible.description: qsTr("Shows the licence texts")
        Accessible.onPressAction: button.clicked()
        onClicked: row.open()

        contentItem: RowLayout {
            id: line
            spacing: 12
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    Layout.fillWidth: true
                    text: row.title
                    textFormat: Text.PlainText
                    font.weight: Font.DemiBold
                    elide: Text.ElideRight
                    color: Theme.text
                }
                Label {
                    Layout.fillWidth: true
                    visible: text.length > 0
                    text: row.subtitle
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.calloutSize
                    elide: Text.ElideRight
                    color: Theme.secondaryText
                }
            }
            Item { Layout.minimumWidth: 12 }
            Rectangle {
                visible: row.chip.length > 0
                implicitWidth: chipText.implicitWidth + 18
                implicitHeight: chipText.implicitHeight + 6
                radius: height / 2
                color: Theme.tint(Theme.secondaryText, 0.15)
                Label {
                    id: chipText
                    anchors.centerIn: parent
                    text: row.chip
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.captionSize
                    font.weight: Font.DemiBold
                    color: Theme.secondaryText
                }
            }
            SymbolIcon {
                symbol: "chevron.right"
                size: 11
                color: Theme.secondaryText
                opacity: 0.7
            }
        }
    }
}
