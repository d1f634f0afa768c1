// Deletes one account's files on one destination once the user has typed
// the account's name: confirmation, the deletion under way, its outcome.
// The copy on this computer and on other destinations stays. All the work
// is the model's (DeleteFromDestinationModel); the sheet cannot be closed
// while the deletion runs.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolm

Item {
    id: sheet

    property var model: null
    readonly property var view: values.view
    readonly property string phase: view.phase || ""
    signal dismissed()

    // Escape: closes the sheet, except while the deletion runs.
    function cancel() {
        if (sheet.model && sheet.model.busy)
            return
        sheet.dismissed()
    }

    implicitWidth: 540
    implicitHeight: column.implicitHeight
    palette: Theme.palette

    DeletionView {
        id: values
        model: sheet.model
    }

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 0

        SheetScroll {
            Layout.fillWidth: true
            fitting: true
            maxHeight: Screen.desktopAvailableHeight > 0
                       ? Math.max(320, Math.min(640, Screen.desktopAvailableHeight - 260)) : 540

            ColumnLayout {
                objectName: "destinationConfirming"
                visible: sheet.phase === "confirming"
                Layout.fillWidth: true
                Layout.margins: 24
                spacing: 18

                SheetHeader {
                    Layout.fillWidth: true
                    title: sheet.view.title || ""
                    detail: sheet.view.detail || ""
                    symbol: "trash"
                    tint: Theme.red
                }
                CardRows {
                    CardRow {
                        cardTop: true
                        cardBottom: true
                        RowLayout {
                            objectName: "destinationRow"
                            Layout.fillWidth: true
                            spacing: 8
                            Accessible.role: Accessible.StaticText
                            Accessible.name: (sheet.view.destination || "") + ", " + (sheet.view.filesAndSize || "")
                            SymbolIcon { symbol: sheet.view.symbol || ""; size: Theme.bodySize }
                            Label {
                                text: sheet.view.destination || ""
                                textFormat: Text.PlainText
                                color: Theme.text
                                elide: Text.ElideRight
                                Layout.fillWidth: true
                                Accessible.ignored: true
                            }
                            Label {
                                textFormat: Text.PlainText
                                text: sheet.view.filesAndSize || ""
                                color: Theme.secondaryText
                                Accessible.ignored: true
                            }
                        }
                    }
                }
                HelpText {
                    Layout.fillWidth: true
                    text: qsTr("Only this account’s mail is deleted there; the mail of other accounts on it stays as it is.")
                }
                TechnicalDetail {
                    text: qsTr("The account’s mbox files are deleted. The index copy and manifest.json are rewritten without this account, and earlier manifests are kept.")
                }
                IssueCallout {
                    objectName: "destinationVersionsNote"
                    visible: (sheet.view.versionsNote || "").length > 0
                    Layout.fillWidth: true
                    symbol: "info.circle"
                    title: sheet.view.versionsNote || ""
                    tint: Theme.orange
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 6
                    Label {
                        text: sheet.view.confirmLabel || ""
                        textFormat: Text.PlainText
                        font.weight: Font.DemiBold
                        color: Theme.text
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                    TextField {
                        objectName: "destinationNameField"
                        Layout.fillWidth: true
                        placeholderText: sheet.view.label || ""
                        text: sheet.model ? sheet.model.typedName : ""
                        inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                        Accessible.name: sheet.view.confirmLabel || ""
                        onTextEdited: sheet.model.typedName = text
                        Component.onCompleted: forceActiveFocus()
                    }
                }
            }

            ColumnLayout {
                objectName: "destinationRunning"
                visible: sheet.phase === "running"
                Layout.fillWidth: true
                Layout.margins: 24
                spacing: 18
                SheetHeader {
                    Layout.fillWidth: true
                    title: sheet.view.runningTitle || ""
                    detail: qsTr("You can close Tolm: deleting them again continues where it stopped.")
                    symbol: "trash"
                    tint: Theme.red
                }
                InsetCard {
                    padding: 16
                    Label { textFormat: Text.PlainText; text: qsTr("Deleting files on the destination…"); color: Theme.text }
                    ProgressBar {
                        Layout.fillWidth: true
                        Layout.topMargin: 6
                        indeterminate: true
                        Accessible.name: qsTr("Deleting files on the destination…")
                    }
                }
            }

            ColumnLayout {
                objectName: "destinationFinished"
                visible: sheet.phase === "finished"
                Layout.fillWidth: true
                Layout.margins: 24
                spacing: 18
                SheetHeader {
                    objectName: "outcomeHeader"
                    Layout.fillWidth: true
                    title: sheet.view.outcomeTitle || ""
                    detail: sheet.view.outcomeLine || ""
                    symbol: sheet.view.outcomeSymbol || ""
                    tint: sheet.view.outcomeOk ? Theme.green : Theme.orange
                }
                Label {
                    textFormat: Text.PlainText
                    objectName: "outcomeNote"
                    visible: text.length > 0
                    text: sheet.view.outcomeNote || ""
                    color: Theme.secondaryText
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
            }

            ColumnLayout {
                objectName: "destinationFailed"
                visible: sheet.phase === "failed"
                Layout.fillWidth: true
                Layout.margins: 24
                spacing: 16
                SheetHeader {
                    Layout.fillWidth: true
                    title: qsTr("The files weren’t deleted")
                    detail: sheet.view.failedDetail || ""
                    symbol: "exclamationmark.triangle"
                    tint: Theme.orange
                }
                ProblemView {
                    Layout.fillWidth: true
                    problem: sheet.phase === "failed" ? sheet.view.problem : -1
                }
            }

            ColumnLayout {
                objectName: "destinationUnseen"
                visible: sheet.phase === "unseen" || sheet.phase === "interrupted"
                Layout.fillWidth: true
                Layout.margins: 24
                spacing: 16
                SheetHeader {
                    Layout.fillWidth: true
                    title: sheet.phase === "unseen" ? sheet.view.texts.unseenTitle : (sheet.view.texts || {}).interruptedTitle || ""
                    detail: sheet.phase === "unseen" ? sheet.view.texts.unseenDetail : (sheet.view.texts || {}).interruptedDetail || ""
                    symbol: "exclamationmark.triangle"
                    tint: Theme.orange
                }
            }
        }

        SheetFooter {
            cancelButton: sheet.phase === "confirming" ? cancelButton : null
            primaryButton: sheet.phase === "finished" || sheet.phase === "failed" ? doneButton
                         : sheet.phase === "unseen" ? checkButton
                         : sheet.phase === "interrupted" ? resumeButton : null
            TolmButton {
                id: cancelButton
                objectName: "destinationCancelButton"
                visible: sheet.phase === "confirming"
                text: qsTr("Cancel")
                onClicked: sheet.dismissed()
            }
            TolmButton {
                objectName: "destinationCloseButton"
                visible: sheet.phase === "unseen" || sheet.phase === "interrupted"
                text: qsTr("Close")
                onClicked: sheet.dismissed()
            }
            Item { Layout.fillWidth: true }
            BusyIndicator {
                visible: sheet.phase === "running"
                running: visible
                implicitWidth: 22
                implicitHeight: 22
                Accessible.name: qsTr("Deleting")
            }
            TolmButton {
                id: checkButton
                objectName: "destinationCheckAgainButton"
                visible: sheet.phase === "unseen"
                prominent: true
                text: qsTr("Check Again")
                onClicked: sheet.model.checkAgain()
            }
            TolmButton {
                id: resumeButton
                objectName: "destinationResumeButton"
                visible: sheet.phase === "interrupted"
                prominent: true
                text: qsTr("Continue Deleting")
                onClicked: sheet.model.resume()
            }
            TolmButton {
                id: doneButton
                objectName: "destinationDoneButton"
                visible: sheet.phase === "finished" || sheet.phase === "failed"
                prominent: true
                text: qsTr("Done")
                onClicked: sheet.dismissed()
            }
            TolmButton {
                id: deleteButton
                objectName: "destinationDeleteButton"
                visible: sheet.phase === "confirming"
                // Return never deletes: the person presses this button.
                destructive: true
                text: qsTr("Delete Files")
                enabled: sheet.model !== null && sheet.model.canDelete
                onClicked: sheet.model.deleteFiles()
            }
        }
    }
}
