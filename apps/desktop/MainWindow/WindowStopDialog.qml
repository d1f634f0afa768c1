// The confirmation of stopping an account's backups, asked when the delete
// sheet offers to stop backing up instead: it shows while its actions model
// asks (confirmingStop) and answers on that model.
import QtQuick
import QtQuick.Controls
import Tolm

Dialog {
    id: dialog

    property var model: null
    property string label: ""

    objectName: "stopBackingUpDialog"
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    width: Math.min(460, parent ? parent.width - 40 : 460)
    title: qsTr("Stop backing up “%1”?").arg(label)
    closePolicy: Popup.CloseOnEscape
    palette: Theme.palette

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
        width: parent.width
        text: qsTr("Tolm stops backing up this account. The mail it saved stays, and you can resume at any time.")
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.text
    }

    footer: DialogButtonBox {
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
