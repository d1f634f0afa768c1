// One attachment in the preview's header: its symbol, name and size, and
// "Save…".
import QtQuick
import Tolm
import QtQuick.Layouts

Rectangle {
    id: chip

    property string name: ""
    property string sizeText: ""
    property string symbol: "doc"
    property bool pdf: false
    signal save()

    implicitWidth: 220
    implicitHeight: row.implicitHeight + 16
    radius: 8
    color: Theme.tint(Theme.text, 0.06)

    RowLayout {
        id: row
        x: 12
        width: chip.width - 24
        anchors.verticalCenter: parent.verticalCenter
        spacing: 10
        SymbolIcon {
            symbol: chip.symbol
            size: Theme.title3Size
            color: chip.pdf ? Theme.red : Theme.secondaryText
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 1
            Text {
                Layout.fillWidth: true
                text: chip.name
                textFormat: Text.PlainText
                font.pixelSize: Theme.calloutSize
                font.weight: Font.DemiBold
                color: Theme.text
                elide: Text.ElideMiddle
                maximumLineCount: 1
            }
            Text {
                text: chip.sizeText
                textFormat: Text.PlainText
                font.pixelSize: Theme.captionSize
                color: Theme.secondaryText
            }
        }
        Text {
            textFormat: Text.PlainText
            objectName: "saveAttachment"
            text: qsTr("Save\u2026")
            color: Theme.accent
            Accessible.role: Accessible.Button
            Accessible.name: qsTr("Save %1").arg(SearchTexts.spoken(chip.name))
            Accessible.onPressAction: chip.save()
            TapHandler { onTapped: chip.save() }
            HoverHandler { cursorShape: Qt.PointingHandCursor }
        }
    }

    PlainToolTip { text: chip.name }
}
