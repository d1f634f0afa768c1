// The where-to-save step of setup: which destinations the new account is
// backed up to (folders, buckets, or only this computer), adding new ones
// through the folder and S3 sheets (routed to no account yet, noted in the
// setup session and chosen), turning a paused one on when it is checked,
// and write tests. The wizard reads `choice` (sinkIds, onlyOnThisMac) when
// the user continues.
import QtQuick
import Tolm
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts

Pane {
    id: step

    property AppModel appModel: null
    property string accountName: ""
    // The wizard's session: an object with noteAdded(sinkId), or null.
    property var session: null
    // Whether the wizard can be cancelled from here.
    property bool canCancel: false
    readonly property alias choice: choiceModel
    readonly property alias list: list
    readonly property string name: accountName.length > 0 ? accountName : qsTr("this account")
    // A paused destination being turned on because it was checked.
    property var pending: 0
    readonly property bool sheetOpen: folderPopup.visible || s3Popup.visible
    signal backRequested()
    signal cancelRequested()
    signal continueRequested()

    // As wide as the setup's other steps: at most 700, centred, at least
    // 48 at the sides.
    readonly property real sideMargin: Math.max(48, Math.round((width - 700) / 2))

    implicitWidth: 620
    implicitHeight: 640
    padding: 0
    palette: Theme.palette
    background: Rectangle { color: Theme.window }

    DestinationChoiceModel {
        id: choiceModel
        appModel: step.appModel
    }

    DestinationListModel {
        id: list
        appModel: step.appModel
        onRevisionChanged: step.pendingArrived()
    }

    function entriesOf(kind) {
        list.revision
        return list.rows().filter((row) => (kind === "local") === (row.kind === "local"))
    }

    function isChosen(id) {
        choiceModel.revision
        return choiceModel.isChosen(id)
    }

    function choose(kind, entries) {
        if (entries.length === 0)
            return add(kind)
        for (const row of entries)
            if (isChosen(row.sinkId))
                return
        setChosen(entries[0], true)
    }

    function setChosen(row, on) {
        if (!on) {
            choiceModel.set(row.sinkId, false)
            if (pending === row.sinkId)
                pending = 0
        } else if (row.inUse) {
            choiceModel.set(row.sinkId, true)
        } else {
            pending = row.sinkId
            list.setInUse(row.sinkId, true)
        }
    }

    function pendingArrived() {
        if (!pending)
            return
        const row = list.row(pending)
        if (row.sinkId !== undefined && row.inUse) {
            choiceModel.set(pending, true)
            pending = 0
        }
    }

    function addFolder(folder) {
        present(folderPopup, folder)
    }

    function add(kind) {
        if (kind === "local")
            folderDialog.open()
        else
            present(s3Popup, "")
    }

    Component {
        id: adderComponent
        DestinationAdder {}
    }

    function present(popup, folder) {
        const adder = adderComponent.createObject(step, { appModel: step.appModel, accountIds: [] })
        if (folder.length > 0)
            adder.folder = folder
        adder.outcomeChanged.connect(() => step.applyOutcome(adder))
        popup.adder = adder
        popup.present({ appModel: step.appModel, adder: adder })
    }

    // An add is applied once its sheet has closed (at once when it ends
    // after the sheet was closed).
    function applyOutcome(adder) {
        if (!adder.closed || adder.applied || adder.outcome === "")
            return
        adder.applied = true
        if (adder.outcome === "existing") {
            const row = list.row(adder.sinkId)
            if (row.sinkId !== undefined)
                setChosen(row, true)
        } else {
            if (session)
                session.noteAdded(adder.sinkId)
            list.noteAdded(adder)
            choiceModel.set(adder.sinkId, true)
        }
        adder.destroy()
    }

    function sheetClosed(popup) {
        const adder = popup.adder
        popup.adder = null
        if (!adder)
            return
        adder.closed = true
        applyOutcome(adder)
    }

    ChooseFolderDialog {
        id: folderDialog
        title: qsTr("Choose a folder on this computer, an external disk or a mounted network share.")
        acceptLabel: qsTr("Use as Destination")
        onAccepted: step.addFolder(selectedFolder.toString())
    }
    SheetPopup {
        id: folderPopup
        objectName: "stepFolderPopup"
        property var adder: null
        sheet: Component { FolderDestinationSheet {} }
        onSheetClosed: step.sheetClosed(folderPopup)
    }
    SheetPopup {
        id: s3Popup
        objectName: "stepS3Popup"
        property var adder: null
        sheet: Component { S3Sheet {} }
        onSheetClosed: step.sheetClosed(s3Popup)
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Label {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            Layout.leftMargin: step.sideMargin
            Layout.rightMargin: step.sideMargin
            Layout.topMargin: 24
            text: qsTr("Where should Tolm save your mail?")
            wrapMode: Text.Wrap
            font.pixelSize: Theme.titleSize
            font.weight: Font.Bold
            color: Theme.text
        }

        SheetScroll {
            fitting: false

            ColumnLayout {
                Layout.fillWidth: true
                Layout.margins: 24
                Layout.leftMargin: step.sideMargin
                Layout.rightMargin: step.sideMargin
                spacing: 14

                Label {
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    Layout.topMargin: -6
                    text: qsTr("Check where %1 is backed up: at least one place, or this computer only. Your other accounts keep their own destinations.").arg(step.name)
                    wrapMode: Text.Wrap
                    color: Theme.secondaryText
                }

                Repeater {
                    model: [
                        { kind: "local", symbol: "externaldrive", title: qsTr("A folder or external disk"),
                          subtitle: qsTr("Choose a folder on this computer, an external drive or a NAS."),
                          more: qsTr("Add Another Folder…") },
                        { kind: "s3", symbol: "cloud", title: qsTr("My cloud storage (S3)"),
                          subtitle: qsTr("Wasabi, Backblaze B2, Cloudflare R2, Hetzner or any S3-compatible bucket."),
                          more: qsTr("Add Another Bucket…") }
                    ]
                    delegate: OptionCard {
                        id: card
                        required property var modelData
                        readonly property var entries: step.entriesOf(modelData.kind)
                        objectName: "option-" + modelData.kind
                        symbol: modelData.symbol
                        title: modelData.title
                        subtitle: modelData.subtitle
                        selected: { choiceModel.revision; return card.entries.some((row) => choiceModel.isChosen(row.sinkId)) }
                        onActivated: step.choose(modelData.kind, card.entries)

                        Rectangle {
                            Layout.fillWidth: true
                            visible: card.entries.length > 0
                            implicitHeight: entryColumn.implicitHeight + 24
                            radius: 8
                            color: Theme.tint(Theme.secondaryText, 0.08)
                            ColumnLayout {
                                id: entryColumn
                                x: 12
                                y: 12
                                width: parent.width - 24
                                spacing: 10
                                Repeater {
                                    model: card.entries
                                    delegate: EntryResult {
                                        required property var modelData
                                        row: modelData
                                        accountName: step.name
                                        chosen: step.isChosen(modelData.sinkId)
                                        onSetChosen: (on) => step.setChosen(modelData, on)
                                        onTest: list.test(modelData.sinkId)
                                    }
                                }
                                TolmButton {
                                    objectName: "addAnother-" + card.modelData.kind
                                    flat: true
                                    text: card.modelData.more
                                    onClicked: step.add(card.modelData.kind)
                                }
                            }
                        }
                    }
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    CheckBox {
                        objectName: "onlyOnThisComputer"
                        padding: 0
                        text: qsTr("Keep it only on this computer for now")
                        checked: { choiceModel.revision; return choiceModel.onlyOnThisMac }
                        Accessible.name: text
                        onToggled: {
                            const value = checked
                            checked = Qt.binding(() => { choiceModel.revision; return choiceModel.onlyOnThisMac })
                            choiceModel.keepOnlyOnThisMac(value)
                            if (value)
                                step.pending = 0
                        }
                    }
                    IssueCallout {
                        visible: choiceModel.onlyOnThisMac
                        symbol: "exclamationmark.triangle"
                        tint: Theme.orange
                        title: qsTr("If this computer is lost, stolen or its disk fails, the backup of %1 is lost with it.").arg(step.name)
                        detail: qsTr("Choose a destination for it later with Edit.")
                    }
                }

                HelpText {
                    text: qsTr("Tolm also keeps a working copy in its own folder on this computer. You can change where each account goes later with Edit.")
                }
            }
        }

        SheetFooter {
            // An adding sheet above takes Escape and Return while it is open.
            cancelButton: step.canCancel && !step.sheetOpen ? cancelButton : null
            primaryButton: step.sheetOpen ? null : continueButton
            TolmButton {
                id: cancelButton
                objectName: "stepCancelButton"
                visible: step.canCancel
                text: qsTr("Cancel")
                onClicked: step.cancelRequested()
            }
            TolmButton {
                objectName: "stepBackButton"
                text: qsTr("Back")
                onClicked: step.backRequested()
            }
            Item { Layout.fillWidth: true }
            TolmButton {
                id: continueButton
                objectName: "stepContinueButton"
                prominent: true
                text: qsTr("Continue")
                enabled: choiceModel.canContinue
                onClicked: step.continueRequested()
            }
        }
    }
}
