// One account in the sidebar: its provider symbol and name, and a red badge
// with the number of problems that ask for an action when the account needs
// attention or its last backup failed. Read as one element: "label, pill".
// `record` and `status` are the accounts list's roles.
import QtQuick
import Tolm
import QtQuick.Controls
import QtQuick.Layouts

RowLayout {
    id: sidebarRow
    objectName: "accountSidebarRow"

    property var record: ({})
    property var status: ({})
    readonly property int badge: status.badge || 0

    spacing: 6
    Accessible.role: Accessible.ListItem
    Accessible.name: (record.label || "") + ", " + (status.pillTitle || "")

    SymbolIcon {
        symbol: sidebarRow.record.providerSymbol || ""
        size: Theme.bodySize + 2
        color: Theme.accent
        Accessible.ignored: true
    }
    Label {
        objectName: "sidebarRowLabel"
        Layout.fillWidth: true
        text: sidebarRow.record.label || ""
        textFormat: Text.PlainText
        elide: Text.ElideRight
        color: Theme.text
        Accessible.ignored: true
    }
    Item { Layout.preferredWidth: 4 }
    Rectangle {
        objectName: "attentionBadge"
        visible: sidebarRow.badge > 0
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
                size: Theme.captionSize - 1
                color: "white"
            }
            Label {
                objectName: "attentionBadgeCount"
                text: sidebarRow.status.badgeText || ""
                textFormat: Text.PlainText
                color: "white"
                font.pixelSize: Theme.captionSize
                font.weight: Font.Bold
            }
        }
    }
}
