// Shown under a folder checklist whose choice leaves no folder at all.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

RowLayout {
    Layout.fillWidth: true
    spacing: 6
    Accessible.role: Accessible.StaticText
    Accessible.name: hint.text

    SymbolIcon {
        Layout.alignment: Qt.AlignTop
        symbol: "exclamationmark.circle"
        size: Theme.calloutSize + 2
        color: Theme.red
    }
    Label {
        id: hint
        Layout.fillWidth: true
        text: qsTr("Choose at least one folder.")
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.calloutSize
        color: Theme.red
        Accessible.ignored: true
    }
}
