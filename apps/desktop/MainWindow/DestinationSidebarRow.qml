// A destination's row in the sidebar: its label with a drive (a folder) or
// cloud (a bucket) symbol, a lock when it is encrypted, and an orange
// warning while it is unavailable. One element to accessibility: "<label>,
// Encrypted (age), <state>". Reads the roles of SidebarDestinationsModel.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolm

ItemDelegate {
    id: row

    required property string label
    required property string symbol
    required property bool encrypted
    required property bool unavailable
    required property string accessibleName
    property bool selected: false

    Layout.fillWidth: true
    Layout.leftMargin: 8
    Layout.rightMargin: 8
    implicitHeight: Math.max(30, content.implicitHeight + 8)
    leftPadding: 8
    rightPadding: 8
    highlighted: selected
    // A click gives the row the keyboard, so the arrow keys go on from it
    // (and nothing hidden, such as the search field, keeps it).
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.ListItem
    Accessible.name: accessibleName
    Accessible.selected: selected
    Accessible.onPressAction: clicked()

    background: Rectangle {
        radius: 6
        color: row.selected ? Theme.selectionFill
                            : (row.hovered ? Theme.tint(Theme.text, 0.06) : "transparent")
    }

    contentItem: RowLayout {
        id: content
        spacing: 6
        SymbolIcon {
            symbol: row.symbol
            size: 16
            color: row.selected ? Theme.accent : Theme.secondaryText
        }
        Label {
            objectName: "destinationLabel"
            Layout.fillWidth: true
            text: row.label
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: Theme.text
            Accessible.ignored: true
        }
        SymbolIcon {
            objectName: "encryptedMark"
            visible: row.encrypted
            symbol: "lock.fill"
            size: 12
        }
        Item { implicitWidth: 4 }
        SymbolIcon {
            objectName: "unavailableMark"
            visible: row.unavailable
            symbol: "exclamationmark.triangle.fill"
            size: 14
            color: Theme.orange
        }
    }
}
