// A one-line hint under the sign-in card about a field typed wrongly: red
// for a problem that stops the test, grey for one that only warns.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolm

RowLayout {
    id: hint

    property string text: ""
    property bool warning: false

    Layout.fillWidth: true
    spacing: 6
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    SymbolIcon {
        Layout.alignment: Qt.AlignTop
        symbol: hint.warning ? "info.circle" : "exclamationmark.circle"
        size: Theme.calloutSize + 2
        color: hint.warning ? Theme.secondaryText : Theme.red
    }
    Label {
        Layout.fillWidth: true
        text: hint.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.calloutSize
        color: hint.warning ? Theme.secondaryText : Theme.red
        Accessible.ignored: true
    }
}
