// What a destination does with earlier copies of a file, as its write test
// found: `note` is {text, symbol, tint} from the destination's row.
import QtQuick
import Tolm
import QtQuick.Controls
import QtQuick.Layouts

RowLayout {
    id: note

    property var note: ({})

    objectName: "protectionNote"
    Layout.fillWidth: true
    spacing: 6
    Accessible.role: Accessible.StaticText
    Accessible.name: note.note.text || ""

    SymbolIcon {
        Layout.alignment: Qt.AlignTop
        symbol: note.note.symbol || ""
        size: Theme.calloutSize + 2
        color: note.note.tint === "green" ? Theme.green : Theme.orange
    }
    Label {
        Layout.fillWidth: true
        text: note.note.text || ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.calloutSize
        color: Theme.secondaryText
        Accessible.ignored: true
    }
}
