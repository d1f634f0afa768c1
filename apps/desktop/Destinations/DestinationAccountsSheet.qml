// Which accounts back up to a destination just added. "Done" saves the
// choice through the library; a save that has to wait for another change
// waits (and says so), and a save that could not be made keeps the sheet
// open with the problem instead of closing as if it had worked.
import QtQuick
import Tolm
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window

Item {
    id: sheet

    property AppModel appModel: null
    property DestinationListModel list: null
    property string label: ""
    property var sinkId: 0
    property bool saving: false
    property bool saveFailed: false
    readonly property alias draft: draft
    signal dismissed()

    function cancel() {
        if (!saving)
            dismissed()
    }

    function done() {
        saving = true
        saveFailed = false
        list.saveAccounts(draft, (ok) => {
            saving = false
            if (ok)
                dismissed()
            else
                saveFailed = true
        })
    }

    implicitWidth: 480
    implicitHeight: column.implicitHeight
    palette: Theme.palette

    AccountsDraft {
        id: draft
        appModel: sheet.appModel
        sinkId: sheet.sinkId
        useDefaults: true
        live: false
    }

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 0

        SheetScroll {
            fitting: true
            maxHeight: Screen.desktopAvailableHeight > 0
                       ? Math.max(320, Math.min(640, Screen.desktopAvailableHeight - 260)) : 540

            ColumnLayout {
                Layout.fillWidth: true
                Layout.margins: 24
                spacing: 14

                SheetHeader {
                    title: qsTr("Which accounts back up to %1?").arg(sheet.label)
                    detail: qsTr("You can change this at any time in Settings › Destinations or with Edit on each account’s page.")
                }
                InsetCard {
                    visible: draft.accounts.length === 0
                    padding: 16
                    Label {
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        text: qsTr("No account yet.")
                        color: Theme.secondaryText
                        wrapMode: Text.Wrap
                    }
                }
                CardRows {
                    visible: draft.accounts.length > 0
                    AccountChecklist {
                        objectName: "followUpChecklist"
                        draft: draft
                        disabled: sheet.saving
                    }
                }
                HelpText {
                    visible: draft.chosen.length === 0 && draft.accounts.length > 0
                    text: qsTr("No account will be uploaded there until you check one.")
                }
                HelpText {
                    objectName: "waitingNote"
                    visible: sheet.saving && sheet.list !== null && sheet.list.library.waitingSaves > 0
                    text: qsTr("Waiting for the change to another destination to finish…")
                }
                ColumnLayout {
                    objectName: "saveFailedNote"
                    Layout.fillWidth: true
                    visible: sheet.saveFailed
                    spacing: 6
                    IssueCallout {
                        symbol: "exclamationmark.triangle.fill"
                        tint: Theme.red
                        title: qsTr("The accounts weren’t saved")
                        detail: qsTr("This destination still backs up the accounts it had. Try again, or close and choose them later in Settings.")
                    }
                    DestinationProblem {
                        // The library keeps the failure of its last action on this destination.
                        problem: sheet.saveFailed && sheet.list && !sheet.list.library.busy
                                 && sheet.list.library.stateSinkId === sheet.sinkId ? sheet.list.library.problem : -1
                    }
                }
            }
        }

        SheetFooter {
            cancelButton: closeButton
            primaryButton: doneButton
            TolmButton {
                id: closeButton
                objectName: "accountsCloseButton"
                visible: sheet.saveFailed
                enabled: !sheet.saving
                text: qsTr("Close")
                onClicked: sheet.dismissed()
            }
            Item { Layout.fillWidth: true }
            BusyIndicator {
                visible: sheet.saving
                running: visible
                implicitWidth: 22
                implicitHeight: 22
                Accessible.name: qsTr("Saving")
            }
            TolmButton {
                id: doneButton
                objectName: "accountsDoneButton"
                prominent: true
                text: sheet.saveFailed ? qsTr("Try Again") : qsTr("Done")
                enabled: !sheet.saving
                onClicked: sheet.done()
            }
        }
    }
}
