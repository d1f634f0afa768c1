// The Destinations tab of Settings: every destination with its state, the
// add menu (a folder through the folder dialog and the folder sheet, or a
// bucket through the S3 sheet), "Test Again", "Remove…", a context menu
// per row, and the accounts that back up to the selected destination
// (saved at once). A destination just added is followed by the accounts
// sheet once its adding sheet has closed; an add that ends after its sheet
// was cancelled is followed up as soon as no other sheet is open.
import QtQuick
import Tolm
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import QtQuick.Window

Pane {
    id: page

    property AppModel appModel: null
    property var selectedId: 0
    readonly property var selected: { list.revision; return selectedId ? list.row(selectedId) : ({}) }
    readonly property bool hasSelection: selected.sinkId !== undefined
    readonly property alias list: list
    // Adds whose outcome still has to be followed up, oldest first.
    property var followUps: []

    palette: Theme.palette
    padding: 0
    background: Rectangle { color: Theme.window }
    implicitWidth: 640
    implicitHeight: 560

    DestinationListModel {
        id: list
        appModel: page.appModel
    }

    // The first destination is selected when the page comes on screen with
    // nothing selected; destinations that arrive later select nothing.
    function cameOnScreen() {
        if (appModel && visible && !selectedId && list.count > 0)
            selectedId = list.firstId()
    }
    Component.onCompleted: cameOnScreen()
    onAppModelChanged: Qt.callLater(cameOnScreen)
    onVisibleChanged: cameOnScreen()

    function anySheetOpen() {
        return folderPopup.visible || s3Popup.visible || accountsPopup.visible || renamePopup.visible
               || removeDialog.visible
    }

    // --- Adding -------------------------------------------------------------

    Component {
        id: adderComponent
        DestinationAdder {}
    }

    function newAdder() {
        const adder = adderComponent.createObject(page, { appModel: page.appModel, accountIds: null })
        adder.outcomeChanged.connect(() => page.outcomeOf(adder))
        adder.stateChanged.connect(() => page.releaseIfDone(adder))
        return adder
    }

    function outcomeOf(adder) {
        if (adder.outcome === "added") {
            list.noteAdded(adder)
            selectedId = adder.sinkId
        }
        followUpWhenClosed(adder)
    }

    function sheetClosed(adder) {
        adder.closed = true
        followUpWhenClosed(adder)
        releaseIfDone(adder)
        presentNextFollowUp()
    }

    function followUpWhenClosed(adder) {
        if (!adder.closed || adder.applied || adder.outcome === "")
            return
        adder.applied = true
        if (adder.outcome === "existing") {
            selectedId = adder.sinkId
        } else {
            followUps = followUps.concat([{ id: adder.sinkId, label: adder.addedLabel }])
            presentNextFollowUp()
        }
        adder.destroy()
    }

    // An adder whose sheet closed without an outcome and that runs nothing.
    function releaseIfDone(adder) {
        if (adder.closed && !adder.applied && adder.outcome === "" && !adder.testing && !adder.checkingKeys)
            adder.destroy()
    }

    function presentNextFollowUp() {
        if (followUps.length === 0 || anySheetOpen())
            return
        const next = followUps[0]
        followUps = followUps.slice(1)
        const entry = list.row(next.id)
        accountsPopup.present({ appModel: page.appModel, list: list, sinkId: next.id,
                                label: entry.label !== undefined ? entry.label : next.label })
    }

    function addFolder(folder) {
        const adder = newAdder()
        adder.folder = folder
        folderPopup.adder = adder
        folderPopup.present({ appModel: page.appModel, adder: adder })
    }

    function addBucket() {
        const adder = newAdder()
        s3Popup.adder = adder
        s3Popup.present({ appModel: page.appModel, adder: adder })
    }

    ChooseFolderDialog {
        id: folderDialog
        title: qsTr("Choose a folder on this computer, an external disk or a mounted network share.")
        acceptLabel: qsTr("Use as Destination")
        onAccepted: page.addFolder(selectedFolder.toString())
    }

    SheetPopup {
        id: folderPopup
        objectName: "folderPopup"
        below: page
        property var adder: null
        sheet: Component { FolderDestinationSheet {} }
        onSheetClosed: { const a = adder; adder = null; if (a) page.sheetClosed(a) }
    }
    SheetPopup {
        id: s3Popup
        objectName: "s3Popup"
        below: page
        property var adder: null
        sheet: Component { S3Sheet {} }
        onSheetClosed: { const a = adder; adder = null; if (a) page.sheetClosed(a) }
    }
    SheetPopup {
        id: accountsPopup
        objectName: "accountsPopup"
        below: page
        sheet: Component { DestinationAccountsSheet {} }
        onSheetClosed: page.presentNextFollowUp()
    }
    SheetPopup {
        id: renamePopup
        objectName: "renamePopup"
        below: page
        sheet: Component { RenameDestinationSheet {} }
        onSheetClosed: page.presentNextFollowUp()
    }

    function rename(sinkId) {
        const entry = list.row(sinkId)
        renamePopup.present({ list: list, sinkId: sinkId, currentLabel: entry.label, location: entry.location })
    }

    property var removing: ({})
    function askRemove(sinkId) {
        removing = list.row(sinkId)
        removeDialog.open()
    }

    // The destination's name is in the title: the kit's dialog shows it as
    // written.
    WindowDialog {
        id: removeDialog
        objectName: "removeDialog"
        title: qsTr("Remove “%1” from Tolm?").arg(page.removing.label || "")
        onClosed: { page.removing = ({}); page.presentNextFollowUp() }
        contentItem: Label {
            textFormat: Text.PlainText
            text: qsTr("Tolm stops uploading there and forgets its keys. The files already there stay where they are.")
            wrapMode: Text.Wrap
            color: Theme.text
        }
        footer: DialogButtonBox {
            TolmButton {
                objectName: "removeCancelButton"
                text: qsTr("Cancel")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            TolmButton {
                objectName: "removeConfirmButton"
                text: qsTr("Remove")
                destructive: true
                DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole
                onClicked: {
                    if (page.removing.sinkId !== undefined)
                        list.remove(page.removing.sinkId)
                    removeDialog.close()
                }
            }
        }
    }

    Menu {
        id: rowMenu
        objectName: "destinationMenu"
        property var sinkId: 0
        MenuItem { objectName: "menuRename"; text: qsTr("Rename…"); onTriggered: page.rename(rowMenu.sinkId) }
        MenuItem { objectName: "menuTest"; text: qsTr("Test Again"); onTriggered: list.test(rowMenu.sinkId) }
        MenuSeparator {}
        MenuItem {
            objectName: "menuRemove"
            text: qsTr("Remove…")
            // Removing carries the destructive colour (a menu entry's text is its palette's text).
            palette.text: Theme.red
            onTriggered: page.askRemove(rowMenu.sinkId)
        }
    }

    // --- Layout -------------------------------------------------------------

    SheetScroll {
        anchors.fill: parent
        fitting: false

        ColumnLayout {
            Layout.fillWidth: true
            Layout.margins: 20
            spacing: 14

            Label {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: qsTr("Each account is uploaded to the destinations checked for it. Turning a destination off pauses it for every account.")
                wrapMode: Text.Wrap
                color: Theme.secondaryText
            }

            InsetCard {
                objectName: "emptyLibrary"
                visible: list.count === 0
                padding: 16
                stroke: "transparent"
                Label {
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: qsTr("No destination yet. Add at least one; you can add more later.")
                    wrapMode: Text.Wrap
                    color: Theme.secondaryText
                }
            }

            CardRows {
                id: rows
                visible: list.count > 0
                Repeater {
                    model: list
                    delegate: ColumnLayout {
                        id: line
                        required property var row
                        required property var sinkId
                        required property int index
                        Layout.fillWidth: true
                        spacing: 0
                        RowDivider { visible: line.index > 0 }
                        DestinationLibraryRow {
                            id: rowItem
                            objectName: "destinationRow" + line.sinkId
                            row: line.row
                            selected: page.selectedId === line.sinkId
                            onClicked: page.selectedId = line.sinkId
                            onSetInUse: (on) => list.setInUse(line.sinkId, on)
                            onMenuRequested: (x, y) => {
                                rowMenu.sinkId = line.sinkId
                                rowMenu.popup(rowItem, x, y)
                            }
                        }
                    }
                }
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 14
                TolmButton {
                    id: addButton
                    objectName: "addDestinationButton"
                    text: qsTr("Add Destination…")
                    symbol: "plus"
                    onClicked: addMenu.popup(addButton, 0, addButton.height)
                    Menu {
                        id: addMenu
                        MenuItem { objectName: "addFolderItem"; text: qsTr("Folder or Disk…"); onTriggered: folderDialog.open() }
                        MenuItem { objectName: "addBucketItem"; text: qsTr("S3-Compatible Storage…"); onTriggered: page.addBucket() }
                    }
                }
                Item { Layout.fillWidth: true }
                TolmButton {
                    objectName: "testAgainButton"
                    flat: true
                    text: qsTr("Test Again")
                    enabled: page.hasSelection && !list.busy
                    onClicked: list.test(page.selectedId)
                }
                TolmButton {
                    objectName: "removeButton"
                    flat: true
                    text: qsTr("Remove…")
                    enabled: page.hasSelection && !list.busy
                    palette.buttonText: page.hasSelection ? Theme.red : Theme.secondaryText
                    onClicked: page.askRemove(page.selectedId)
                }
            }

            ColumnLayout {
                objectName: "accountsGroup"
                Layout.fillWidth: true
                visible: page.hasSelection
                spacing: 6

                GroupTitle { text: qsTr("Accounts that back up here") }
                AccountsDraft {
                    id: selectedDraft
                    appModel: page.appModel
                    sinkId: page.hasSelection ? page.selectedId : 0
                    current: page.hasSelection ? page.selected.accountIds : []
                    onEdited: list.saveAccounts(selectedDraft)
                }
                InsetCard {
                    visible: selectedDraft.accounts.length === 0
                    padding: 16
                    stroke: "transparent"
                    Label {
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        text: qsTr("No account yet.")
                        color: Theme.secondaryText
                    }
                }
                CardRows {
                    visible: selectedDraft.accounts.length > 0
                    AccountChecklist {
                        objectName: "selectedChecklist"
                        draft: selectedDraft
                        disabled: list.busy
                    }
                }
                HelpText {
                    text: page.selected.inUse
                          ? qsTr("The accounts checked are uploaded to %1. Unchecking one stops its uploads there; nothing already there is deleted.").arg(page.selected.label || "")
                          : qsTr("%1 is off: none of these accounts is uploaded there until it is turned on again.").arg(page.selected.label || "")
                }
            }

            HelpText {
                text: qsTr("Removing a destination doesn’t delete anything already saved there.")
            }
        }
    }
}
