// A problem or noteworthy state inside a page or sheet: symbol, bold title,
// optional grey detail and an optional control at the trailing edge, on the
// tint at 0.12. Texts come localised from the caller and show as written.
// The control (usually a TolmButton) is the callout's default content.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolm

Rectangle {
    id: callout

    property string symbol: "exclamationmark.triangle.fill"
    property string title: ""
    property string detail: ""
    property color tint: Theme.orange
    default property alias action: actionHolder.data

    Layout.fillWidth: true
    implicitWidth: row.implicitWidth + 20
    implicitHeight: row.implicitHeight + 20
    radius: Theme.calloutRadius
    color: Theme.tint(tint, 0.12)
    Accessible.role: Accessible.Grouping

    RowLayout {
        id: row
        x: 10
        y: 10
        width: callout.width - 20
        spacing: 10

        SymbolIcon {
            Layout.preferredWidth: 20
            Layout.alignment: Qt.AlignVCenter
            symbol: callout.symbol
            size: Theme.bodySize + 2
            color: callout.tint
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Accessible.role: Accessible.StaticText
            Accessible.name: BidiText.spoken(callout.detail.length > 0 ? callout.title + "\n" + callout.detail : callout.title)
            Label {
                objectName: "issueCalloutTitle"
                Layout.fillWidth: true
                text: callout.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.calloutSize
                font.bold: true
                color: Theme.text
                Accessible.ignored: true
            }
            Label {
                objectName: "issueCalloutDetail"
                Layout.fillWidth: true
                visible: callout.detail.length > 0
                text: callout.detail
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.captionSize
                color: Theme.secondaryText
                Accessible.ignored: true
            }
        }
        RowLayout {
            id: actionHolder
            Layout.alignment: Qt.AlignVCenter
            spacing: 8
        }
    }
}
