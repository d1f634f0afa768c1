// The restore sheet: what comes back (all folders, a folder, a month or the
// messages chosen in Search), into which account and new folder, a check
// (dry run) of what the server already has, then the restore with its
// progress, its report and the messages that failed. The sheet follows the
// phase of its RestoreModel; closing it never stops a restore, only "Stop"
// does.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import Tolm

Pane {
    id: sheet

    property AppModel appModel: null
    // The account's RestoreModel.
    property var model: null
    property var accountId: 0
    signal dismissed()

    // The Gmail confirmation is shown.
    property bool confirmingAll: false

    readonly property alias sheetModel: view
    readonly property string phase: view.phase
    readonly property bool setupPhase: phase === "editing" || phase === "checking" || phase === "checked"
    readonly property var report: view.report
    readonly property bool gmail: model ? model.destinationIsGmail : false
    readonly property bool offline: model ? model.offlineSource : false
    // The scroll area: the screen's available height less 260, within 320
    // to 640; 540 without a screen.
    readonly property real scrollMax: Screen.desktopAvailableHeight > 0
        ? Math.max(320, Math.min(640, Screen.desktopAvailableHeight - 260)) : 540

    function num(v) { return v === undefined || v === null ? 0 : v }
    function count(phrase, n) { return CountText.regroup(phrase, n) }
    function stripLabel(phrase, n) { return CountText.label(phrase, n) }
    function close() { sheet.dismissed() }
    // Escape: Cancel, Close or Later, as the footer offers it.
    function cancel() { footer.press(footer.cancelButton) }

    function restoreNow() {
        if (!model || !model.canRestore)
            return
        if (model.needsConfirmation)
            confirmingAll = true
        else
            model.restore(false)
    }

    // The check's progress, its outcome or why it could not run comes into
    // view: it sits below the form, under the fold of a long sheet.
    onPhaseChanged: {
        if (phase === "checking")
            scroll.reveal(checkingBox)
        else if (phase === "checked")
            scroll.reveal(checkOutcome)
    }
    readonly property string checkProblemTitle: view.problemTitle
    onCheckProblemTitleChanged: if (checkProblemTitle.length > 0) scroll.reveal(checkProblem)

    implicitWidth: 600
    implicitHeight: frame.implicitHeight
    padding: 0
    palette: Theme.palette
    background: Rectangle { color: Theme.window }

    RestoreSheetModel {
        id: view
        appModel: sheet.appModel
        restore: sheet.model
        accountId: sheet.accountId
    }

    ColumnLayout {
        id: frame
        width: parent.width
        spacing: 0

        SheetScroll {
            id: scroll
            objectName: "restoreScroll"
            Layout.fillWidth: true
            fitting: true
            maxHeight: sheet.scrollMax

            ColumnLayout {
                Layout.fillWidth: true
                Layout.margins: 24
                spacing: 18

                // --- Setup: editing, checking, checked --------------------------
                ColumnLayout {
                    objectName: "setupBody"
                    visible: sheet.setupPhase
                    Layout.fillWidth: true
                    spacing: 18

                    SheetHeader {
                        objectName: "restoreHeader"
                        title: sheet.offline ? qsTr("Restore “%1” into another account").arg(BidiText.isolated(view.accountLabel))
                                             : qsTr("Restore to %1").arg(BidiText.isolated(view.accountLabel))
                        detail: sheet.offline
                            ? qsTr("The imported messages go into a new folder of the account you choose. Nothing already there is changed.")
                            : qsTr("Messages come back into a new folder of your account. Nothing already on the server is changed.")
                    }

                    IssueCallout {
                        objectName: "noDestinationCallout"
                        visible: sheet.offline && !view.hasDestinations
                        symbol: "person.crop.circle.badge.plus"
                        title: qsTr("Add the account to restore into first")
                        detail: qsTr("Imported mail goes into an account with a server: add it with Add Account…, then restore.")
                    }

                    ColumnLayout {
                        objectName: "setupGroups"
                        Layout.fillWidth: true
                        spacing: 14
                        enabled: !(sheet.model && sheet.model.busy)

                        // What
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 6
                            GroupTitle { text: qsTr("What") }
                            InsetCard {
                                RowLayout {
                                    Layout.fillWidth: true
                                    Layout.leftMargin: 16
                                    Layout.rightMargin: 16
                                    Layout.topMargin: 9
                                    Layout.bottomMargin: 9
                                    spacing: 16
                                    Label { text: qsTr("From"); textFormat: Text.PlainText; color: Theme.text }
                                    Item { Layout.fillWidth: true; Layout.minimumWidth: 8 }
                                    SymbolIcon { symbol: "laptopcomputer"; size: 16 }
                                    Label {
                                        text: qsTr("This computer’s copy")
                                        textFormat: Text.PlainText
                                        color: Theme.secondaryText
                                    }
                                }
                                RowDivider {}
                                RowLayout {
                                    objectName: "messagesLine"
                                    visible: view.messagesScope
                                    Layout.fillWidth: true
                                    Layout.leftMargin: 16
                                    Layout.rightMargin: 16
                                    Layout.topMargin: 12
                                    Layout.bottomMargin: 12
                                    spacing: 8
                                    SymbolIcon { symbol: "checklist"; size: 16 }
                                    Label {
                                        objectName: "messagesChosen"
                                        Layout.fillWidth: true
                                        text: sheet.count(qsTr("%Ln messages chosen in Search", "", sheet.num(view.messageCount)), sheet.num(view.messageCount))
                                        textFormat: Text.PlainText
                                        color: Theme.text
                                    }
                                }
                                MenuRow {
                                    objectName: "foldersMenu"
                                    menu.implicitContentWidthPolicy: ComboBox.WidestText
                                    visible: !view.messagesScope
                                    Layout.leftMargin: 16
                                    Layout.rightMargin: 16
                                    Layout.topMargin: 9
                                    Layout.bottomMargin: 9
                                    title: qsTr("Folders")
                                    options: view.folderOptions
                                    selection: view.folderId
                                    onChosen: (value) => view.chooseFolder(value)
                                }
                                RowDivider { visible: !view.messagesScope }
                                MenuRow {
                                    objectName: "monthMenu"
                                    menu.implicitContentWidthPolicy: ComboBox.WidestText
                                    visible: !view.messagesScope
                                    Layout.leftMargin: 16
                                    Layout.rightMargin: 16
                                    Layout.topMargin: 9
                                    Layout.bottomMargin: 9
                                    title: qsTr("Month")
                                    options: view.monthOptions
                                    selection: view.month
                                    onChosen: (value) => view.chooseMonth(value)
                                }
                            }
                            Label {
                                objectName: "choicesProblem"
                                visible: view.choicesProblem.length > 0 && !view.messagesScope
                                Layout.fillWidth: true
                                text: view.choicesProblem
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font.pixelSize: Theme.captionSize
                                color: Theme.orange
                            }
                        }

                        // Where
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 6
                            GroupTitle { text: qsTr("Where") }
                            InsetCard {
                                MenuRow {
                                    objectName: "intoMenu"
                                    menu.implicitContentWidthPolicy: ComboBox.WidestText
                                    visible: sheet.offline
                                    Layout.leftMargin: 16
                                    Layout.rightMargin: 16
                                    Layout.topMargin: 9
                                    Layout.bottomMargin: 9
                                    title: qsTr("Into account")
                                    options: view.intoOptions
                                    selection: view.intoAccountId
                                    onChosen: (value) => view.chooseInto(value)
                                }
                                RowDivider { visible: sheet.offline }
                                RowLayout {
                                    Layout.fillWidth: true
                                    Layout.leftMargin: 16
                                    Layout.rightMargin: 16
                                    Layout.topMargin: 9
                                    Layout.bottomMargin: 9
                                    spacing: 16
                                    Label { text: qsTr("New folder"); textFormat: Text.PlainText; color: Theme.text }
                                    Item { Layout.fillWidth: true; Layout.minimumWidth: 8 }
                                    TextField {
                                        id: folderField
                                        objectName: "newFolderField"
                                        Layout.preferredWidth: 320
                                        Layout.maximumWidth: 320
                                        placeholderText: qsTr("New folder")
                                        text: view.toFolder
                                        color: Theme.text
                                        Accessible.name: qsTr("Name of the new folder on the server")
                                        onTextEdited: view.toFolder = text
                                    }
                                }
                                RowDivider {}
                                ToggleRow {
                                    objectName: "keepFoldersRow"
                                    Layout.leftMargin: 16
                                    Layout.rightMargin: 16
                                    Layout.topMargin: 10
                                    Layout.bottomMargin: 10
                                    title: qsTr("Keep folders and labels")
                                    subtitle: sheet.gmail
                                        ? qsTr("Each message gets its labels back, inside the new label. Off: all in one label.")
                                        : qsTr("Each message goes back to its folder, inside the new folder. Off: all in one folder.")
                                    checked: view.keepFolders
                                    onToggled: view.keepFolders = checked
                                }
                            }
                            HelpText {
                                text: sheet.gmail
                                    ? qsTr("In Gmail the folder is a new label. Running the same restore again later adds only what is missing.")
                                    : qsTr("Tolm creates the folder if it doesn’t exist. Running the same restore again later adds only what is missing.")
                            }
                        }

                        // What comes back
                        ColumnLayout {
                            visible: !sheet.offline
                            Layout.fillWidth: true
                            spacing: 6
                            GroupTitle { text: qsTr("What comes back") }
                            InsetCard {
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    Layout.leftMargin: 16
                                    Layout.rightMargin: 16
                                    Layout.topMargin: 12
                                    Layout.bottomMargin: 12
                                    spacing: 10
                                    ToggleRow {
                                        objectName: "stillOnServerRow"
                                        title: qsTr("Also restore what is still on the server")
                                        subtitle: view.includeStillOnServer
                                            ? qsTr("On: everything chosen comes back, also what the server still has.")
                                            : qsTr("Off: only what was deleted from the server comes back. That way there are no duplicates.")
                                        checked: view.includeStillOnServer
                                        onToggled: view.includeStillOnServer = checked
                                    }
                                    RowLayout {
                                        objectName: "duplicateWarning"
                                        visible: view.includeStillOnServer
                                        Layout.fillWidth: true
                                        spacing: 8
                                        SymbolIcon {
                                            Layout.alignment: Qt.AlignTop
                                            symbol: "exclamationmark.triangle.fill"
                                            color: Theme.orange
                                        }
                                        Label {
                                            Layout.fillWidth: true
                                            text: sheet.gmail
                                                ? qsTr("This duplicates what you still have: in Gmail the copies show twice in All Mail (messages in the Trash or Spam stay there). You will be asked to confirm.")
                                                : qsTr("This duplicates what you still have: the copies show next to the originals.")
                                            textFormat: Text.PlainText
                                            wrapMode: Text.Wrap
                                            font.pixelSize: Theme.calloutSize
                                            color: Theme.text
                                        }
                                    }
                                }
                            }
                        }
                    }

                    // Outcome of the check
                    ColumnLayout {
                        id: checkOutcome
                        objectName: "checkOutcome"
                        visible: view.phase === "checked"
                        Layout.fillWidth: true
                        spacing: 8
                        CountsStrip {
                            objectName: "checkStrip"
                            tint: Theme.accent
                            items: view.phase !== "checked" ? [] : [
                                { value: sheet.num(view.report.appended), tint: Theme.accent,
                                  label: sheet.stripLabel(qsTr("%Ln will be added", "", sheet.num(view.report.appended)), sheet.num(view.report.appended)) },
                                { value: sheet.num(view.report.alreadyPresent), tint: Theme.secondaryText,
                                  label: sheet.stripLabel(qsTr("%Ln already in the folder", "", sheet.num(view.report.alreadyPresent)), sheet.num(view.report.alreadyPresent)) },
                                { value: sheet.num(view.report.stillOnServer), tint: Theme.secondaryText,
                                  label: sheet.stripLabel(qsTr("%Ln still on the server (skipped)", "", sheet.num(view.report.stillOnServer)), sheet.num(view.report.stillOnServer)) }
                            ]
                        }
                        RestoreDestinationsList {
                            rows: view.phase === "checked" ? view.destinationRows : []
                            gmail: sheet.gmail
                        }
                        Label {
                            objectName: "nothingToRestore"
                            visible: view.phase === "checked" && view.report.appended === 0
                            Layout.fillWidth: true
                            text: (view.report.stillOnServer <= 0 || view.includeStillOnServer)
                                ? qsTr("Nothing to restore: everything chosen is already in that folder.")
                                : qsTr("Nothing to restore: everything chosen is still on the server. Tolm leaves it alone so there are no duplicates.")
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: Theme.calloutSize
                            color: Theme.secondaryText
                        }
                    }
                    Rectangle {
                        id: checkingBox
                        objectName: "checkingBox"
                        visible: view.phase === "checking"
                        Layout.fillWidth: true
                        implicitHeight: Math.max(64, checkingRow.implicitHeight + 24)
                        radius: 10
                        color: Theme.tint(Theme.accent, 0.1)
                        RowLayout {
                            id: checkingRow
                            anchors.centerIn: parent
                            spacing: 8
                            BusyIndicator { implicitWidth: 20; implicitHeight: 20; running: parent.visible }
                            Label {
                                text: qsTr("Checking what the server already has…")
                                textFormat: Text.PlainText
                                color: Theme.secondaryText
                            }
                        }
                    }
                    IssueCallout {
                        id: checkProblem
                        objectName: "checkProblem"
                        visible: view.phase === "editing" && view.problemTitle.length > 0
                        symbol: "exclamationmark.triangle"
                        title: view.problemTitle
                        detail: view.problemDetail
                    }
                    Label {
                        objectName: "checkHint"
                        visible: view.phase === "editing" && view.problemTitle.length === 0
                        Layout.fillWidth: true
                        text: qsTr("Check first: Tolm asks the server what it already has and shows how many messages come back. Nothing changes yet.")
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.calloutSize
                        color: Theme.secondaryText
                    }
                }

                // --- Running --------------------------------------------------------
                ColumnLayout {
                    objectName: "runningBody"
                    visible: view.phase === "running"
                    Layout.fillWidth: true
                    spacing: 18
                    SheetHeader {
                        title: qsTr("Restoring to %1…").arg(BidiText.isolated(view.destinationLabel))
                        detail: qsTr("You can close this window: the restore goes on. If it stops, Tolm offers to continue.")
                        symbol: "clock.arrow.circlepath"
                    }
                    ProgressCard {
                        objectName: "runningProgress"
                        doneText: sheet.count(qsTr("%Ln handled", "", sheet.num(view.done)), sheet.num(view.done))
                        remaining: view.hasTotal ? Math.max(view.total - view.done, 0) : undefined
                        fraction: view.hasTotal && view.total >= 1 ? Math.min(view.done, view.total) / view.total : undefined
                        caption: view.intoLine
                    }
                }

                // --- Finished -------------------------------------------------------
                ColumnLayout {
                    id: reportBody
                    objectName: "reportBody"
                    visible: view.phase === "finished"
                    Layout.fillWidth: true
                    spacing: 18
                    readonly property var r: view.phase === "finished" ? view.report : ({})
                    readonly property bool problems: (r.failed || 0) !== 0
                    SheetHeader {
                        objectName: "reportHeader"
                        title: view.reportTitle
                        detail: qsTr("From this computer’s copy · “%1” · %2").arg(parent.r.toFolder || "").arg(BidiText.isolated(view.destinationLabel))
                        symbol: parent.problems ? "exclamationmark" : "checkmark"
                        tint: parent.problems ? Theme.orange : Theme.green
                    }
                    CountsStrip {
                        objectName: "reportStrip"
                        items: view.phase !== "finished" ? [] : [
                            { value: sheet.num(parent.r.appended), tint: Theme.green,
                              label: sheet.stripLabel(qsTr("%Ln added", "", sheet.num(parent.r.appended)), sheet.num(parent.r.appended)) },
                            { value: sheet.num(parent.r.alreadyPresent), tint: Theme.secondaryText,
                              label: sheet.stripLabel(qsTr("%Ln already there", "", sheet.num(parent.r.alreadyPresent)), sheet.num(parent.r.alreadyPresent)) },
                            { value: sheet.num(parent.r.failed), tint: parent.r.failed >= 1 ? Theme.orange : Theme.secondaryText,
                              label: sheet.stripLabel(qsTr("%Ln couldn’t be added", "", sheet.num(parent.r.failed)), sheet.num(parent.r.failed)) }
                        ]
                    }
                    RestoreDestinationsList {
                        rows: view.phase === "finished" ? view.destinationRows : []
                        gmail: sheet.gmail
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 4
                        Label {
                            objectName: "whereToLook"
                            Layout.fillWidth: true
                            text: {
                                const r = reportBody.r
                                if (r.keptFolders && sheet.gmail)
                                    return qsTr("Open your mail: the messages are inside the label “%1”, with their labels.").arg(r.toFolder)
                                if (r.keptFolders)
                                    return qsTr("Open your mail: the messages are inside the folder “%1”, each in its folder.").arg(r.toFolder)
                                return qsTr("Open your mail: the messages are in the folder “%1”.").arg(r.toFolder || "")
                            }
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: Theme.calloutSize
                            color: Theme.text
                        }
                        Label {
                            objectName: "refusedThenFound"
                            readonly property var n: reportBody.r.refusedThenFound || 0
                            visible: n > 0
                            Layout.fillWidth: true
                            text: sheet.count(qsTr("%Ln were refused at first; Tolm checked again and they are in the folder.", "", sheet.num(n)), sheet.num(n))
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: Theme.captionSize
                            color: Theme.secondaryText
                        }
                    }
                    RestoreFailuresList {
                        objectName: "reportFailures"
                        visible: view.phase === "finished" && view.failureGroups.length > 0
                        groups: view.failureGroups
                        problem: view.failuresProblem
                    }
                    Label {
                        objectName: "retryHint"
                        visible: view.phase === "finished" && view.failureGroups.length === 0 && parent.r.failed >= 1
                        Layout.fillWidth: true
                        text: qsTr("Retry the failed ones: what is already there isn’t added twice.")
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.calloutSize
                        color: Theme.secondaryText
                    }
                }

                // --- Interrupted ----------------------------------------------------
                ColumnLayout {
                    objectName: "interruptedBody"
                    visible: view.phase === "interrupted"
                    Layout.fillWidth: true
                    spacing: 18
                    readonly property bool hasReport: view.phase === "interrupted" && view.report.planned !== undefined
                    readonly property var r: hasReport ? view.report : ({})
                    SheetHeader {
                        objectName: "pausedHeader"
                        title: qsTr("Restore paused")
                        detail: view.interruptionText
                        symbol: "pause.fill"
                    }
                    InsetCard {
                        objectName: "pausedInto"
                        visible: !parent.hasReport
                        padding: 16
                        Label {
                            Layout.fillWidth: true
                            text: view.intoLine
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            color: Theme.secondaryText
                        }
                    }
                    ProgressCard {
                        objectName: "pausedProgress"
                        visible: parent.hasReport
                        readonly property var r: parent.r
                        doneText: sheet.count(qsTr("%Ln added", "", sheet.num(r.appended || 0)), sheet.num(r.appended || 0))
                        remaining: Math.max((r.planned || 0) - (r.appended || 0) - (r.alreadyPresent || 0), 0)
                        fraction: (r.planned || 0) >= 1 ? ((r.appended || 0) + (r.alreadyPresent || 0)) / r.planned : undefined
                        caption: view.intoLine
                    }
                    Label {
                        objectName: "pausedProblem"
                        visible: view.problemDetail.length > 0
                        Layout.fillWidth: true
                        text: view.problemTitle + ". " + view.problemDetail
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.calloutSize
                        color: Theme.secondaryText
                    }
                    RestoreFailuresList {
                        objectName: "pausedFailures"
                        visible: parent.hasReport && view.failureGroups.length > 0
                        groups: view.failureGroups
                        problem: view.failuresProblem
                    }
                    Label {
                        Layout.fillWidth: true
                        text: qsTr("Continue picks up where it stopped. You can also continue later from the account page.")
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.calloutSize
                        color: Theme.secondaryText
                    }
                }
            }
        }

        SheetFooter {
            id: footer
            objectName: "restoreFooter"
            cancelButton: sheet.setupPhase ? cancelButton
                        : view.phase === "running" ? closeButton
                        : view.phase === "interrupted" ? laterButton : null
            primaryButton: view.phase === "checked" ? restoreButton
                         : (view.phase === "editing" || view.phase === "checking") ? checkButton
                         : view.phase === "interrupted" ? continueButton
                         : view.phase === "finished" ? doneButton : null

            // Left-hand buttons.
            TolmButton {
                objectName: "stopButton"
                visible: view.phase === "running"
                text: qsTr("Stop")
                ToolTip.visible: hovered
                ToolTip.delay: 600
                ToolTip.text: qsTr("Stop after the current message. Continue later goes on from there.")
                onClicked: sheet.model.cancel()
            }
            TolmButton {
                objectName: "discardButton"
                visible: view.phase === "interrupted"
                text: qsTr("Discard")
                ToolTip.visible: hovered
                ToolTip.delay: 600
                ToolTip.text: qsTr("Forget this restore. What was restored stays on the server.")
                onClicked: { sheet.model.forget(); sheet.close() }
            }
            ExportLogsButton {
                id: exportLogs
                visible: view.phase === "finished"
                logsDirectory: sheet.appModel ? sheet.appModel.logsDirectory : ""
            }
            TolmButton {
                id: cancelButton
                objectName: "cancelButton"
                visible: sheet.setupPhase
                text: qsTr("Cancel")
                onClicked: sheet.close()
            }
            Item { Layout.fillWidth: true }
            // Right-hand buttons.
            TolmButton {
                id: closeButton
                objectName: "closeButton"
                visible: view.phase === "running"
                text: qsTr("Close")
                onClicked: sheet.close()
            }
            TolmButton {
                id: laterButton
                objectName: "laterButton"
                visible: view.phase === "interrupted"
                text: qsTr("Later")
                onClicked: sheet.close()
            }
            TolmButton {
                id: continueButton
                objectName: "continueButton"
                visible: view.phase === "interrupted"
                prominent: true
                text: qsTr("Continue Restore")
                onClicked: sheet.model.resume()
            }
            TolmButton {
                objectName: "retryFailedButton"
                visible: view.phase === "finished" && sheet.model && sheet.model.canRetryFailed
                text: qsTr("Retry Failed")
                ToolTip.visible: hovered
                ToolTip.delay: 600
                ToolTip.text: qsTr("Send the messages that weren’t added again. What is already there isn’t added twice.")
                onClicked: sheet.model.retryFailed()
            }
            TolmButton {
                id: doneButton
                objectName: "doneButton"
                visible: view.phase === "finished"
                prominent: true
                text: qsTr("Done")
                onClicked: sheet.close()
            }
            TolmButton {
                objectName: "checkAgainButton"
                visible: view.phase === "checked"
                text: qsTr("Check Again")
                onClicked: sheet.model.check()
            }
            TolmButton {
                id: restoreButton
                objectName: "restoreButton"
                visible: view.phase === "checked"
                prominent: true
                enabled: sheet.model ? sheet.model.canRestore : false
                text: sheet.count(qsTr("Restore %Ln Messages", "", sheet.num(view.report.appended || 0)), sheet.num(view.report.appended || 0))
                onClicked: sheet.restoreNow()
            }
            TolmButton {
                id: checkButton
                objectName: "checkButton"
                visible: view.phase === "editing" || view.phase === "checking"
                prominent: true
                enabled: sheet.model ? sheet.model.canCheck : false
                text: qsTr("Check")
                onClicked: sheet.model.check()
            }
        }
    }

    Dialog {
        id: confirmation
        objectName: "confirmDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(440, sheet.width - 40)
        modal: true
        visible: sheet.confirmingAll
        palette: Theme.palette
        title: sheet.offline ? qsTr("Restore the imported mail into Gmail?") : qsTr("Restore also what is still in Gmail?")
        onClosed: sheet.confirmingAll = false
        contentItem: Label {
            text: sheet.offline
                ? qsTr("Messages that are still in that Gmail account may show up twice in All Mail. Messages that were in the Trash or Spam of the export aren’t restored.")
                : qsTr("Gmail doesn’t always merge a restored copy with the original: you will see those messages twice in All Mail. Messages in the Trash or Spam stay there. Only the messages already deleted are a safe restore.")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.text
        }
        footer: DialogButtonBox {
            TolmButton {
                objectName: "confirmCancel"
                text: qsTr("Cancel")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            TolmButton {
                objectName: "confirmRestore"
                text: sheet.offline ? qsTr("Restore Anyway") : qsTr("Restore Everything Anyway")
                destructive: true
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
        }
        onAccepted: { sheet.confirmingAll = false; sheet.model.restore(true) }
        onRejected: sheet.confirmingAll = false
    }
}
