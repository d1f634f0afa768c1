// "A backup is running": asked when an account is to be added while a
// backup uses the archive. "Stop Backup and Continue" stops it and then
// opens the add-account flow; "Cancel" (or closing) leaves everything as
// it was.
import QtQuick
import QtQuick.Controls
import Tolm

Dialog {
    id: dialog

    property MainNavigation navigation

    objectName: "addWhileBusyDialog"
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    width: Math.min(460, parent ? parent.width - 40 : 460)
    title: qsTr("A backup is running")
    closePolicy: Popup.CloseOnEscape
    palette: Theme.palette

    Connections {
        target: dialog.navigation
        function onConfirmingAddWhileBusyChanged() {
            if (dialog.navigation.confirmingAddWhileBusy)
                dialog.open()
            else
                dialog.close()
        }
    }
    Component.onCompleted: if (navigation && navigation.confirmingAddWhileBusy) open()
    onClosed: if (navigation) navigation.confirmingAddWhileBusy = false

    Label {
        width: parent.width
        text: qsTr("Tolm can’t save a new account while a backup is using its data. Stop the backup now? What it saved stays, and it continues from there next time.")
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.text
    }

    footer: DialogButtonBox {
        TolmButton {
            objectName: "stopAndContinueButton"
            text: qsTr("Stop Backup and Continue")
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
        TolmButton {
            objectName: "cancelAddButton"
            text: qsTr("Cancel")
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
    }
    onAccepted: navigation.stopBackupAndAdd()
}
