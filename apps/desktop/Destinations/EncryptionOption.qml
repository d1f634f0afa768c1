// The encryption switch of the adding sheets with what it means. It only
// holds the value; the sheet reads it when the user confirms.
import QtQuick
import Tolm
import QtQuick.Controls
import QtQuick.Layouts

ColumnLayout {
    id: option

    property bool isOn: false
    readonly property alias checkBox: box

    Layout.fillWidth: true
    spacing: 4

    CheckBox {
        id: box
        objectName: "encryptCheckBox"
        Layout.fillWidth: true
        padding: 0
        text: qsTr("Encrypt the backups on this destination")
        checked: option.isOn
        Accessible.name: text
        onToggled: option.isOn = checked
    }
    HelpText {
        Layout.leftMargin: 28
        text: qsTr("Encryption (with age) protects the messages, their subjects and addresses. Folder and month names and file sizes stay visible. It can’t be changed later.")
    }
}
