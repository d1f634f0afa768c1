// Sets up this installation's encryption keys before the first encrypted
// destination: shows the recovery key once, lets the user copy it or save
// it to an owner-only file, then asks for it back and has the engine
// confirm it. done(true) once confirmed, done(false) on Cancel; then
// dismissed(). The key material lives in `flow`, never here.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolm

Item {
    id: sheet

    property RecoveryKeyFlow flow
    signal done(bool confirmed)
    signal dismissed()

    // The flow's steps (RecoveryKeyFlow::Step) and check results: none 0,
    // not a key 1, mismatch 2.
    readonly property int stepFailed: 0
    readonly property int stepLoading: 1
    readonly property int stepShow: 2
    readonly property int stepCheck: 3
    readonly property int stepConfirming: 4
    readonly property int stepConfirmed: 5
    readonly property int step: flow ? flow.step : stepLoading
    property bool wasShown: false
    property bool finished: false

    function cancel() {
        if (finished)
            return
        finished = true
        flow.discard()
        sheet.done(false)
        sheet.dismissed()
    }
    function confirm() {
        if (flow.step === sheet.stepCheck)
            flow.confirm()
    }

    palette: Theme.palette
    implicitWidth: 560
    implicitHeight: column.implicitHeight

    Component.onCompleted: {
        if (flow)
            flow.start()
    }
    Component.onDestruction: {
        if (flow)
            flow.discard()
    }
    Connections {
        target: sheet.flow
        function onStepChanged() {
            if (sheet.flow.step === sheet.stepShow || sheet.flow.step === sheet.stepCheck)
                sheet.wasShown = true
            if (sheet.flow.step === sheet.stepConfirmed && !sheet.finished) {
                sheet.finished = true
                sheet.flow.discard()
                sheet.done(true)
                sheet.dismissed()
            }
        }
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.window
    }

    SaveFileDialog {
        id: saveDialog
        title: qsTr("Save it somewhere other than this computer’s disk, such as a USB drive, or print it.")
        nameFilters: [qsTr("Text files (*.txt)")]
        onAccepted: sheet.flow.saveToFile(RecoveryKeyFiles.pathOf(selectedFile))
    }
    OpenFileDialog {
        id: openDialog
        title: qsTr("Use This File")
        acceptLabel: qsTr("Use This File")
        nameFilters: [qsTr("Text files (*.txt)"), qsTr("All files (*)")]
        onAccepted: sheet.flow.confirmFileContents(RecoveryKeyFiles.readKeyFile(selectedFile))
    }

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 0

        SheetScroll {
            fitting: true
            maxHeight: Math.max(320, Math.min(Screen.desktopAvailableHeight - 260, 640))
            ColumnLayout {
                Layout.fillWidth: true
                Layout.margins: 24
                spacing: 14

                // Loading or confirmed.
                RowLayout {
                    visible: sheet.step === sheet.stepLoading || sheet.step === sheet.stepConfirmed
                    Layout.fillWidth: true
                    Layout.minimumHeight: 120
                    spacing: 10
                    BusyIndicator { implicitWidth: 20; implicitHeight: 20; running: parent.visible }
                    Label {
                        Layout.fillWidth: true
                        text: qsTr("Creating the encryption keys…")
                        textFormat: Text.PlainText
                        color: Theme.secondaryText
                    }
                }

                // Failed.
                SheetHeader {
                    visible: sheet.step === sheet.stepFailed
                    title: qsTr("Save Your Recovery Key")
                }
                ProblemView {
                    objectName: "recoveryProblem"
                    visible: sheet.step === sheet.stepFailed
                    problem: sheet.flow ? sheet.flow.problem : -1
                }

                // Show.
                ColumnLayout {
                    visible: sheet.step === sheet.stepShow
                    Layout.fillWidth: true
                    spacing: 14
                    SheetHeader {
                        title: qsTr("Save Your Recovery Key")
                        detail: qsTr("Tolm encrypts this destination for two keys: this computer’s, kept in its keyring, and this recovery key, which only you keep. Tolm shows it only now and doesn’t save it.")
                        symbol: "key"
                        tint: Theme.orange
                    }
                    // A key shown before and never confirmed is replaced by this one.
                    InfoCallout {
                        objectName: "replacesEarlierKey"
                        visible: sheet.flow !== null && sheet.flow.replacesEarlierKey
                        symbol: "exclamationmark.triangle"
                        tint: Theme.orange
                        Label {
                            Layout.fillWidth: true
                            text: qsTr("This is a new recovery key. A recovery key file you saved before, from a setup that wasn’t finished, no longer opens your backups: keep this one instead.")
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            color: Theme.text
                        }
                    }
                    InsetCard {
                        padding: 16
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 10
                            TextEdit {
                                objectName: "recoveryKey"
                                Layout.fillWidth: true
                                text: sheet.flow ? sheet.flow.secret : ""
                                textFormat: TextEdit.PlainText
                                readOnly: true
                                selectByMouse: true
                                wrapMode: TextEdit.WrapAnywhere
                                font.family: "monospace"
                                color: Theme.text
                                Accessible.role: Accessible.StaticText
                                Accessible.name: qsTr("Recovery key")
                            }
                            RowLayout {
                                spacing: 10
                                TolmButton {
                                    objectName: "copyKey"
                                    text: sheet.flow && sheet.flow.copied ? qsTr("Copied") : qsTr("Copy")
                                    symbol: sheet.flow && sheet.flow.copied ? "checkmark" : "doc.on.doc"
                                    onClicked: sheet.flow.copy()
                                    PlainToolTip {
                                        text: qsTr("Copies the key hidden from clipboard managers. Tolm removes it from the clipboard when you continue.")
                                    }
                                }
                                TolmButton {
                                    objectName: "saveKey"
                                    text: qsTr("Save as File…")
                                    symbol: "square.and.arrow.down"
                                    onClicked: saveDialog.openFor(RecoveryKeyFiles.defaultFileName())
                                }
                                RowLayout {
                                    visible: sheet.flow !== null && sheet.flow.savedToFile && !sheet.flow.saveFailed
                                    spacing: 4
                                    SymbolIcon { symbol: "checkmark.circle.fill"; color: Theme.green; size: Theme.calloutSize + 2 }
                                    Label {
                                        objectName: "savedLabel"
                                        text: qsTr("Saved")
                                        textFormat: Text.PlainText
                                        font.pixelSize: Theme.calloutSize
                                        color: Theme.green
                                    }
                                }
                            }
                            FieldHint {
                                visible: sheet.flow !== null && sheet.flow.copyFailed
                                text: qsTr("Tolm couldn’t copy the key hidden from clipboard managers, so it isn’t on the clipboard. Save it as a file instead.")
                            }
                            FieldHint {
                                objectName: "saveFailedHint"
                                visible: sheet.flow !== null && sheet.flow.saveFailed
                                text: qsTr("Tolm couldn’t save the file there. Choose another place.")
                            }
                            FieldHint {
                                visible: sheet.flow !== null && sheet.flow.savedWithoutPermissions && !sheet.flow.saveFailed
                                warning: true
                                text: qsTr("That drive has no file permissions: anyone who can read the drive can read the key.")
                            }
                        }
                    }
                    IssueCallout {
                        symbol: "exclamationmark.triangle.fill"
                        title: qsTr("Without this key, these backups can’t be read on another computer")
                        detail: qsTr("If this computer is lost or its disk fails, the recovery key is the only way to open them, with Tolm or with the age tool. Keep it in a password manager, or print it and store it somewhere safe.")
                        tint: Theme.orange
                    }
                    HelpText { text: qsTr("Next, Tolm asks you to give the key back, to be sure it was saved.") }
                }

                // Check and confirming.
                ColumnLayout {
                    visible: sheet.step === sheet.stepCheck || sheet.step === sheet.stepConfirming
                    Layout.fillWidth: true
                    spacing: 14
                    SheetHeader {
                        title: qsTr("Confirm You Saved the Key")
                        detail: qsTr("Paste the recovery key from where you saved it, type it, or choose the file you saved. Tolm checks that it’s this computer’s recovery key.")
                    }
                    CardRows {
                        FieldRow {
                            id: keyRow
                            objectName: "recoveryKeyRow"
                            title: qsTr("Recovery key")
                            secret: false
                            text: sheet.flow ? sheet.flow.typed : ""
                            placeholderText: "AGE-SECRET-KEY-1…"
                            problem: sheet.flow !== null && sheet.flow.checkResult !== 0
                            field.objectName: "recoveryKeyField"
                            field.font.family: "monospace"
                            field.inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                            onEdited: (text) => sheet.flow.typed = text
                        }
                    }
                    RowLayout {
                        TolmButton {
                            objectName: "chooseKeyFile"
                            flat: true
                            text: qsTr("Choose Saved File…")
                            palette.buttonText: Theme.accent
                            onClicked: openDialog.open()
                        }
                        Item { Layout.fillWidth: true }
                    }
                    FieldHint {
                        objectName: "checkResult"
                        visible: sheet.flow !== null && sheet.flow.checkResult !== 0
                        text: sheet.flow && sheet.flow.checkResult === 2
                              ? qsTr("That isn’t this computer’s recovery key. Check that you pasted all of it.")
                              : qsTr("That doesn’t look like a recovery key: it starts with %1.").arg("AGE-SECRET-KEY-1")
                    }
                    HelpText {
                        visible: sheet.flow !== null && sheet.flow.clearedPasteboard
                        text: qsTr("Tolm took the key off the clipboard: paste it from where you saved it.")
                    }
                }
            }
        }
        SheetFooter {
            cancelButton: cancelButton
            primaryButton: sheet.step === sheet.stepShow ? continueButton
                         : (sheet.step === sheet.stepCheck ? confirmButton : null)
            // Return in the key field checks even an empty field, which then
            // says it is not a key; Confirm itself stays disabled.
            returnAction: sheet.step === sheet.stepCheck && keyRow.field.activeFocus ? sheet.confirm : null
            TolmButton {
                id: cancelButton
                objectName: "recoveryCancel"
                text: qsTr("Cancel")
                onClicked: sheet.cancel()
            }
            Item { Layout.fillWidth: true }
            TolmButton {
                id: continueButton
                objectName: "recoveryContinue"
                visible: sheet.step === sheet.stepShow
                prominent: true
                text: qsTr("Continue")
                onClicked: sheet.flow.continueToCheck()
            }
            BusyIndicator {
                visible: sheet.step === sheet.stepConfirming
                running: visible
                implicitWidth: 20
                implicitHeight: 20
            }
            TolmButton {
                objectName: "recoveryBack"
                visible: sheet.step === sheet.stepCheck || sheet.step === sheet.stepConfirming
                enabled: sheet.step === sheet.stepCheck
                text: qsTr("Back")
                onClicked: sheet.flow.back()
            }
            TolmButton {
                id: confirmButton
                objectName: "recoveryConfirm"
                visible: sheet.step === sheet.stepCheck || sheet.step === sheet.stepConfirming
                enabled: sheet.flow !== null && sheet.flow.canConfirm
                prominent: true
                text: qsTr("Confirm")
                onClicked: sheet.confirm()
            }
        }
    }
}
