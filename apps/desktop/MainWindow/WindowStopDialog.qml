// The confirmation of stopping an account's backups, asked when the delete
// sheet offers to stop backing up instead: it shows while its actions model
// asks (confirmingStop) and answers on that model.
import QtQuick
import QtQuick.Controls
import Tolm

WindowDialog {
    id: dialog

    property var model: null
    property string label: ""

    objectName: "stopBackingUpDialog"
    title: qsTr("Stop backing up “%1”?").arg(label)

    Connections {
        target: dialog.model
        ignoreUnknownSignals: true
        function onConfirmingStopChanged() {
            if (dialog.model.confirmingStop)
                dialog.open()
            else
                dialog.close()
        }
    }

    Label {
        width: dialog.availableWidth
        text: qsTr("Tolm stops backing up this account. The mail it saved stays, and you can resume at any time.")
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.text
    }

    footer: DialogButtonBox {
        palette: Theme.palette
        background: Item {}
        TolmButton {
            objectName: "confirmStopButton"
            text: qsTr("Stop Backing Up")
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
        TolmButton {
            objectName: "cancelStopButton"
            text: qsTr("Cancel")
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
    }
    onAccepted: if (model) model.confirmStop()
    onRejected: if (model && model.confirmingStop) model.cancelStop()
}
