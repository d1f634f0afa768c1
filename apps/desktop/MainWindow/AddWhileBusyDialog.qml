// "A backup is running": asked when an account is to be added while a
// backup uses the archive. "Stop Backup and Continue" stops it and then
// opens the add-account flow; "Cancel" (or closing) leaves everything as
// it was.
import QtQuick
import QtQuick.Controls
import Tolm

WindowDialog {
    id: dialog

    property MainNavigation navigation

    objectName: "addWhileBusyDialog"
    title: qsTr("A backup is running")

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
        width: dialog.availableWidth
        text: qsTr("Tolm can’t save a new account while a backup is using its data. Stop the backup now? What it saved stays, and it continues from there next time.")
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.text
    }

    footer: DialogButtonBox {
        palette: Theme.palette
        background: Item {}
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
