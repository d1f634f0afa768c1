// What an import reads: .mbox files (such as Google Takeout's), an Apple
// Mail mailbox or a Thunderbird profile folder. The desktop's file chooser
// picks either files or a folder, so this asks first which it is, then
// opens the chooser for it, whose button reads "Import". Cancelling either
// step imports nothing.
import QtQuick
import QtQuick.Controls
import Tolm

WindowDialog {
    id: chooser

    // The account the mail goes into (below 1: a new offline account).
    property var accountId: -1
    readonly property alias fileDialog: files
    readonly property alias folderDialog: folder

    // The files or the folder chosen, as URLs.
    signal chosen(var urls, var accountId)

    function ask(account) {
        accountId = account
        open()
    }

    objectName: "importChooser"
    title: qsTr("Import an .mbox File")

    Label {
        objectName: "importChooserMessage"
        width: chooser.availableWidth
        text: qsTr("Choose .mbox files (such as Google Takeout’s), Apple Mail mailboxes or a Thunderbird profile folder.")
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.text
    }

    footer: DialogButtonBox {
        palette: Theme.palette
        background: Item {}
        TolmButton {
            objectName: "chooseImportFiles"
            text: qsTr("Choose Files…")
            prominent: true
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
        TolmButton {
            objectName: "chooseImportFolder"
            text: qsTr("Choose a Folder…")
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
            onClicked: {
                chooser.close()
                folder.open()
            }
        }
        TolmButton {
            objectName: "cancelImportChoice"
            text: qsTr("Cancel")
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
    }
    onAccepted: files.open()

    OpenFileDialog {
        id: files
        objectName: "importFileDialog"
        title: qsTr("Import an .mbox File")
        fileMode: WidgetFileDialog.OpenFiles
        acceptLabel: qsTr("Import")
        nameFilters: [qsTr("Mail files (*.mbox *.mbx *.mbs *.zip *.tgz *.gz)"), qsTr("All files (*)")]
        onAccepted: chooser.chosen(selectedFiles, chooser.accountId)
    }

    ChooseFolderDialog {
        id: folder
        objectName: "importFolderDialog"
        title: qsTr("Import an .mbox File")
        acceptLabel: qsTr("Import")
        onAccepted: chooser.chosen([selectedFolder], chooser.accountId)
    }
}
