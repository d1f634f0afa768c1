// A labelled text field on one card row: the title at the leading edge, the
// field at the trailing edge with its text right-aligned. `problem` washes
// the whole row red. `secret` makes it a password field. The field is
// reachable as `field` (objectName, validator, focus).
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolm

CardRow {
    id: row

    property string title: ""
    property bool problem: false
    property bool secret: false
    property alias text: field.text
    property alias placeholderText: field.placeholderText
    readonly property alias field: field
    signal edited(string text)

    tint: problem ? Theme.red : undefined

    RowLayout {
        Layout.fillWidth: true
        spacing: 16

        Label {
            text: row.title
            textFormat: Text.PlainText
            color: Theme.text
            Layout.fillWidth: false
            Accessible.ignored: true
        }
        Item {
            Layout.preferredWidth: 8
            Layout.minimumWidth: 8
        }
        TextField {
            id: field
            objectName: row.objectName.length > 0 ? row.objectName + "Field" : ""
            Layout.fillWidth: true
            Layout.minimumWidth: 80
            horizontalAlignment: TextInput.AlignRight
            background: null
            color: Theme.text
            echoMode: row.secret ? TextInput.Password : TextInput.Normal
            inputMethodHints: row.secret ? (Qt.ImhSensitiveData | Qt.ImhNoPredictiveText) : Qt.ImhNone
            Accessible.name: row.title
            // What assistive technology calls a password field.
            readonly property string accessibleTitle: row.title
            onEchoModeChanged: SecretFieldAccessibility.forget(field)
            Component.onCompleted: SecretFieldAccessibility.forget(field)
            onTextEdited: row.edited(text)
        }
    }
}
