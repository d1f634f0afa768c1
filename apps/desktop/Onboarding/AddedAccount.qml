// The account the engine just added: a line confirming the connection with
// "Use Another Account", the question which folders to back up, the folder
// checklist (ticks kept in the step's `included`) and a help line.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolm

ColumnLayout {
    id: view

    property AccountSetup setup

    Layout.fillWidth: true
    spacing: 18

    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        SymbolIcon {
            symbol: "checkmark.circle"
            size: Theme.title3Size
            color: Theme.green
            Accessible.ignored: true
        }
        Label {
            objectName: "connectedTo"
            Layout.fillWidth: true
            text: qsTr("Connected to %1").arg(view.setup ? view.setup.email : "")
            textFormat: Text.PlainText
            elide: Text.ElideMiddle
            font.bold: true
            color: Theme.text
        }
        TolmButton {
            objectName: "useAnotherAccount"
            flat: true
            text: qsTr("Use Another Account")
            palette.buttonText: Theme.accent
            onClicked: view.setup.useAnotherAccount()
        }
    }
    Label {
        Layout.fillWidth: true
        text: qsTr("Which folders should Tolm back up?")
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.title2Size
        font.bold: true
        color: Theme.text
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 6
        FolderChecklist {
            id: checklist
            objectName: "addedFolders"
            folders: view.setup ? view.setup.addedFolders : []
            included: view.setup ? view.setup.included : ({})
            provider: view.setup ? view.setup.addedProvider : ""
        }
        Connections {
            target: checklist.model
            function onIncludedChanged() {
                if (view.setup)
                    view.setup.included = checklist.model.included
            }
        }
        NoFolderHint {
            objectName: "noFolderHint"
            visible: view.setup !== null && view.setup.leavesNothing
        }
    }
    HelpText {
        text: view.setup && view.setup.addedProvider === "gmail"
              ? qsTr("Labels like Inbox, Sent or your own labels are included in All Mail, so they aren’t copied twice.")
              : qsTr("Leaving a folder out doesn’t delete anything; you can change it later with Edit.")
    }
}
