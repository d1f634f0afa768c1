// An alert of the main window: a title, a text shown exactly as given (an
// error or notice text of the model, never looked up or formatted), and
// "OK". It shows while `text` is not empty; closing it in any way calls
// `acknowledged`, which clears the text.
import QtQuick
import QtQuick.Controls
import Tolm

WindowDialog {
    id: alert

    property string text: ""
    signal acknowledged()


    onTextChanged: {
        if (text.length > 0 && !opened)
            open()
        else if (text.length === 0 && opened)
            close()
    }
    Component.onCompleted: if (text.length > 0) open()
    onClosed: if (text.length > 0) acknowledged()

    Label {
        objectName: "alertText"
        width: alert.availableWidth
        text: alert.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.text
        Accessible.name: text
    }

    footer: DialogButtonBox {
        palette: Theme.palette
        background: Item {}
        TolmButton {
            objectName: "alertOkButton"
            text: qsTr("OK")
            prominent: true
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
    }
}
