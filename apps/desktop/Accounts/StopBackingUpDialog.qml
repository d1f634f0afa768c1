// The confirmation for stopping an account's backup. It shows while the
// account's actions model asks for it (`confirmingStop`); "Stop Backing Up"
// confirms on that model and is disabled while the model runs another
// action, so a confirmed stop is never dropped; "Cancel" and any other way
// of closing it withdraw the request.
import QtQuick
import Tolm
import QtQuick.Controls
import QtQuick.Layouts

Dialog {
    id: dialog

    // The account's AccountActionsModel (or null: never shown).
    property var actions: null
    // From the accounts list: view.stopTitle and view.stopMessage.
    property string heading: ""
    property string message: ""
    readonly property bool working: actions !== null && actions.state === 2

    objectName: "stopBackingUpDialog"
    modal: true
    anchors.centerIn: parent
    width: Math.min(460, parent ? parent.width - 48 : 460)
    padding: 20
    closePolicy: Popup.CloseOnEscape
    palette: Theme.palette

    function follow() {
        if (actions !== null && actions.confirmingStop)
            open()
        else
            close()
    }
    onActionsChanged: follow()
    Component.onCompleted: follow()
    Connections {
        target: dialog.actions
        function onConfirmingStopChanged() { dialog.follow() }
    }
    // Closed without a button: only the question goes away.
    onClosed: if (actions !== null && actions.confirmingStop) actions.confirmingStop = false

    contentItem: ColumnLayout {
        spacing: 12
        Accessible.role: Accessible.AlertMessage
        Accessible.name: dialog.heading
        Label {
            objectName: "stopDialogTitle"
            Layout.fillWidth: true
            text: dialog.heading
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.title3Size
            font.weight: Font.DemiBold
            color: Theme.text
        }
        Label {
            objectName: "stopDialogMessage"
            Layout.fillWidth: true
            text: dialog.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.secondaryText
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 8
            spacing: 10
            Item { Layout.fillWidth: true }
            TolmButton {
                objectName: "stopDialogCancel"
                text: qsTr("Cancel")
                onClicked: {
                    if (dialog.actions !== null)
                        dialog.actions.cancelStop()
                    dialog.close()
                }
            }
            TolmButton {
                objectName: "stopDialogConfirm"
                text: qsTr("Stop Backing Up")
                destructive: true
                enabled: !dialog.working
                onClicked: {
                    if (dialog.actions !== null)
                        dialog.actions.confirmStop()
                    dialog.close()
                }
            }
        }
    }
}
