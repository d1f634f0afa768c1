// The top of a sheet: an optional symbol in a tinted circle, the title and
// an optional detail line. Texts come localised and show as written. One
// element to accessibility: the title, then the detail.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolm

RowLayout {
    id: header

    property string title: ""
    property string detail: ""
    property string symbol: ""
    property color tint: Theme.accent

    Layout.fillWidth: true
    spacing: 14
    Accessible.role: Accessible.Heading
    Accessible.name: BidiText.spoken(detail.length > 0 ? title + "\n" + detail : title)

    Rectangle {
        Layout.alignment: Qt.AlignTop
        visible: header.symbol.length > 0
        implicitWidth: 44
        implicitHeight: 44
        radius: 22
        color: Theme.tint(header.tint, 0.15)
        Accessible.ignored: true
        SymbolIcon {
            anchors.centerIn: parent
            symbol: header.symbol
            size: 20
            color: header.tint
        }
    }
    ColumnLayout {
        objectName: "sheetHeaderText"
        Layout.alignment: Qt.AlignTop
        Layout.fillWidth: true
        Layout.topMargin: header.symbol.length > 0 ? 2 : 0
        spacing: 4
        Label {
            Layout.fillWidth: true
            text: header.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.title2Size
            font.weight: Font.DemiBold
            color: Theme.text
            Accessible.ignored: true
        }
        Label {
            Layout.fillWidth: true
            visible: header.detail.length > 0
            text: header.detail
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.secondaryText
            Accessible.ignored: true
        }
    }
}
