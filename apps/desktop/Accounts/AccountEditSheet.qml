// The sheet in which the user changes one account: its name, how it signs
// in, which folders are backed up, its schedule and which destinations
// receive its backup. A thin view over the AccountEditModel `model`: Save
// sends only what changed, and closes the sheet once saved; a failed save
// shows its problem at the end of the body. While a save is under way the
// body and Cancel are disabled, so a save is never left without a witness.
import QtQuick
import Tolm
import QtQuick.Controls
import QtQuick.Layouts

Item {
    id: sheet

    property var appModel: null
    property var navigation: null
    // The AccountEditModel.
    property var model: null
    signal dismissed()
    signal signInAgain()

    // AccountEditModel.State: failed 0, editing 1, saving 2, saved 3.
    readonly property bool saving: model !== null && model.state === 2
    readonly property bool failed: model !== null && model.state === 0
    // The deletion of the account's files on one destination, while its sheet is open.
    property var deletion: null

    objectName: "accountEditSheet"
    implicitWidth: 540
    implicitHeight: 640

    function cancel() {
        if (!saving)
            dismissed()
    }

    AccountEditAdapter {
        id: adapter
        model: sheet.model
        appModel: sheet.appModel
    }
    Connections {
        target: sheet.model
        function onStateChanged() {
            if (sheet.model.state === 3)
                sheet.dismissed()
        }
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.window
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        SheetHeader {
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.topMargin: 24
            Layout.bottomMargin: 12
            title: adapter.title
            detail: adapter.detail
            tint: Theme.accent
        }

        SheetScroll {
            id: body
            objectName: "accountEditBody"
            fitting: false
            enabled: !sheet.saving

            ColumnLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                Layout.topMargin: 4
                Layout.bottomMargin: 20
                spacing: 20

                // Name and sign-in.
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 6
                    CardRows {
                        FieldRow {
                            id: nameRow
                            objectName: "editName"
                            title: qsTr("Name")
                            placeholderText: qsTr("Name")
                            problem: sheet.model !== null && sheet.model.labelProblem
                            text: sheet.model !== null ? sheet.model.label : ""
                            onEdited: text => sheet.model.label = text
                        }
                        RowDivider {}
                        CardRow {
                            RowLayout {
                                Layout.fillWidth: true
                                Label {
                                    objectName: "signInText"
                                    Layout.fillWidth: true
                                    text: adapter.signInText
                                    textFormat: Text.PlainText
                                    color: Theme.text
                                }
                                // The sign-in sheet opens over this one, which
                                // keeps its edits for when it is closed.
                                TolmButton {
                                    objectName: "signInAgain"
                                    text: adapter.signInButton
                                    onClicked: sheet.signInAgain()
                                }
                            }
                        }
                    }
                    RowLayout {
                        visible: sheet.model !== null && sheet.model.labelProblem
                        spacing: 6
                        SymbolIcon {
                            symbol: "exclamationmark.circle"
                            color: Theme.red
                            size: Theme.calloutSize
                        }
                        Label {
                            textFormat: Text.PlainText
                            objectName: "nameProblem"
                            text: qsTr("Enter a name for this account.")
                            color: Theme.red
                            font.pixelSize: Theme.calloutSize
                        }
                    }
                }

                // Folders.
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 6
                    GroupTitle { text: qsTr("Folders to Back Up") }
                    FolderChecklist {
                        id: checklist
                        objectName: "editFolders"
                        folders: adapter.folders
                        included: adapter.included
                        provider: adapter.provider
                        counts: adapter.counts
                        maxListHeight: 260
                        onIncludedChanged: if (adapter.included !== checklist.included) adapter.included = checklist.included
                    }
                    NoFolderHint {
                        visible: sheet.model !== null && sheet.model.leavesNothing
                    }
                    HelpText {
                        Layout.fillWidth: true
                        text: adapter.folderFooter
                    }
                }

                // Schedule.
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 6
                    GroupTitle { text: qsTr("Schedule") }
                    ScheduleForm {
                        id: scheduleForm
                        objectName: "scheduleForm"
                        Layout.fillWidth: true
                        plan: adapter.plan
                        showsConditions: false
                    }
                }

                // Destinations.
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 6
                    GroupTitle { text: qsTr("Destinations") }
                    CardRows {
                        objectName: "editDestinations"
                        Repeater {
                            model: adapter.destinations
                            delegate: ColumnLayout {
                                id: destination
                                required property var modelData
                                required property int index
                                objectName: "destinationRow_" + modelData.id
                                Layout.fillWidth: true
                                spacing: 0
                                RowDivider { visible: destination.index > 0 }
                                CardRow {
                                    ColumnLayout {
                                        Layout.fillWidth: true
                                        spacing: 4
                                        RowLayout {
                                            Layout.fillWidth: true
                                            spacing: 8
                                            CheckBox {
                                                objectName: "destinationCheck"
                                                checked: destination.modelData.on
                                                onToggled: adapter.setDestination(destination.modelData.id, checked)
                                                Accessible.name: qsTr("Back up to %1").arg(destination.modelData.label)
                                            }
                                            SymbolIcon {
                                                symbol: destination.modelData.symbol
                                                color: Theme.secondaryText
                                                Accessible.ignored: true
                                            }
                                            Label {
                                                Layout.fillWidth: true
                                                text: destination.modelData.label
                                                textFormat: Text.PlainText
                                                elide: Text.ElideRight
                                                color: Theme.text
                                            }
                                            Label {
                                                objectName: "destinationUsage"
                                                visible: text.length > 0
                                                text: destination.modelData.usage
                                                textFormat: Text.PlainText
                                                color: Theme.secondaryText
                                            }
                                        }
                                        Label {
                                            textFormat: Text.PlainText
                                            objectName: "destinationPaused"
                                            visible: destination.modelData.pausedNote
                                            Layout.leftMargin: 20
                                            text: qsTr("Paused for every account")
                                            font.pixelSize: Theme.captionSize
                                            color: Theme.secondaryText
                                        }
                                        Label {
                                            objectName: "destinationLeft"
                                            visible: text.length > 0
                                            Layout.leftMargin: 20
                                            Layout.fillWidth: true
                                            text: destination.modelData.leftNote
                                            textFormat: Text.PlainText
                                            wrapMode: Text.Wrap
                                            font.pixelSize: Theme.captionSize
                                            color: Theme.orange
                                        }
                                        Button {
                                            objectName: "destinationDelete"
                                            visible: destination.modelData.offersDeletion
                                            Layout.leftMargin: 20
                                            flat: true
                                            text: qsTr("Delete this account’s files there…")
                                            font.pixelSize: Theme.calloutSize
                                            palette.buttonText: Theme.accent
                                            Accessible.name: text
                                            Accessible.onPressAction: clicked()
                                            onClicked: sheet.startDeletion(destination.modelData.id)
                                        }
                                        Label {
                                            textFormat: Text.PlainText
                                            objectName: "destinationStays"
                                            visible: destination.modelData.staysNote
                                            Layout.leftMargin: 20
                                            text: qsTr("Its files there stay. After saving, you can delete them.")
                                            font.pixelSize: Theme.captionSize
                                            color: Theme.secondaryText
                                        }
                                    }
                                }
                            }
                        }
                        RowDivider { visible: adapter.destinations.length > 0 }
                        CardRow {
                            RowLayout {
                                Layout.fillWidth: true
                                SymbolIcon {
                                    visible: sheet.model !== null && sheet.model.onlyOnThisMac
                                    symbol: "laptopcomputer"
                                    color: Theme.orange
                                }
                                Label {
                                    textFormat: Text.PlainText
                                    objectName: "editOnlyOnThisComputer"
                                    visible: sheet.model !== null && sheet.model.onlyOnThisMac
                                    text: qsTr("Only on this computer")
                                    color: Theme.orange
                                }
                                Item { Layout.fillWidth: true }
                                TolmButton {
                                    objectName: "manageDestinations"
                                    text: qsTr("Manage Destinations…")
                                    onClicked: sheet.navigation.openSettings("destinations")
                                }
                            }
                        }
                    }
                    HelpText {
                        Layout.fillWidth: true
                        text: sheet.model !== null && sheet.model.onlyOnThisMac
                              ? qsTr("No destination receives this account’s backup: if this computer is lost, so is its backup. Unchecking a destination never deletes what is already there.")
                              : qsTr("Unchecking a destination stops backing up this account there; nothing already there is deleted.")
                    }
                }

                IssueCallout {
                    objectName: "editProblem"
                    visible: sheet.failed
                    symbol: "exclamationmark.triangle"
                    title: adapter.problemTitle
                    detail: adapter.problemAdvice
                    tint: Theme.orange
                }
            }
        }

        SheetFooter {
            cancelButton: cancelButton
            primaryButton: saveButton
            TolmButton {
                id: cancelButton
                objectName: "editCancel"
                text: qsTr("Cancel")
                enabled: !sheet.saving
                onClicked: sheet.cancel()
            }
            Item { Layout.fillWidth: true }
            BusyIndicator {
                objectName: "editSaving"
                visible: sheet.saving
                running: visible
                implicitWidth: 20
                implicitHeight: 20
            }
            TolmButton {
                id: saveButton
                objectName: "editSave"
                text: qsTr("Save")
                prominent: true
                enabled: sheet.model !== null && sheet.model.canSave
                onClicked: sheet.model.save()
            }
        }
    }

    // The deletion of this account's files on one destination.
    function startDeletion(sinkId) {
        deletion = adapter.makeDeletion(sinkId)
        if (deletion !== null)
            deletionPopup.open()
    }
    Popup {
        id: deletionPopup
        objectName: "deletionPopup"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        padding: 0
        closePolicy: Popup.NoAutoClose
        palette: Theme.palette
        contentItem: Loader {
            active: deletionPopup.visible
            sourceComponent: DeleteFromDestinationSheet {
                model: sheet.deletion
                onDismissed: deletionPopup.close()
            }
        }
        onClosed: {
            adapter.deletionClosed(sheet.deletion)
            sheet.deletion = null
        }
    }
}
