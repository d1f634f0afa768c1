// A destination's row in the sidebar: its label with a drive (a folder) or
// cloud (a bucket) symbol, a lock when it is encrypted, and an orange
// warning while it is unavailable. One element to accessibility: "<label>,
// Encrypted (age), <state>". Reads the roles of SidebarDestinationsModel;
// the row itself (highlight, focus ring) is the sidebar's own.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolm

SidebarRow {
    id: row

    required property string label
    required symbol
    required property bool encrypted
    required property bool unavailable
    required property string accessibleName

    text: label
    accessibleText: accessibleName

    contentItem: RowLayout {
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
