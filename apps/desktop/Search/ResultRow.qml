// One search hit in the result list: sender, date, subject, where the
// message lies, an attachment mark and the deleted-on-server badge.
// `accessibleName` is what the list's row tells assistive technology.
import QtQuick
import Tolm
import QtQuick.Layouts

Item {
    id: row

    property string sender: ""
    property string subject: ""
    property string dateText: ""
    property string whereText: ""
    property bool hasAttachments: false
    property bool deleted: false
    property bool selected: false

    implicitHeight: column.implicitHeight + 10
    // The row is read as one: its parts in the order they show, the
    // paperclip as its words.
    readonly property string accessibleName:
        SearchTexts.spoken([sender, hasAttachments ? qsTr("Has attachments") : "", dateText, subject, whereText,
                            deleted ? qsTr("Deleted on server") : ""]
                           .filter(part => part.length > 0).join(", "))

    readonly property color primary: selected ? Theme.accentText : Theme.text
    readonly property color secondary: selected ? Theme.tint(Theme.accentText, 0.8) : Theme.secondaryText

    ColumnLayout {
        id: column
        x: 4
        y: 5
        width: row.width - 8
        spacing: 3

        RowLayout {
            Layout.fillWidth: true
            spacing: 6
            Text {
                Layout.fillWidth: true
                text: row.sender
                textFormat: Text.PlainText
                font.pixelSize: Theme.headlineSize
                font.weight: Font.DemiBold
                color: row.primary
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            SymbolIcon {
                visible: row.hasAttachments
                symbol: "paperclip"
                size: Theme.calloutSize
                color: row.secondary
            }
            Text {
                text: row.dateText
                textFormat: Text.PlainText
                color: row.secondary
            }
        }
        Text {
            Layout.fillWidth: true
            text: row.subject
            textFormat: Text.PlainText
            color: row.primary
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 6
            visible: row.whereText.length > 0 || row.deleted
            Text {
                Layout.fillWidth: true
                text: row.whereText
                textFormat: Text.PlainText
                font.pixelSize: Theme.calloutSize
                color: row.secondary
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            DeletedBadge {
                visible: row.deleted
            }
        }
    }
}
