// Deletes everything Tolm saved of one account: its mail on this computer
// and, when ticked, its files on the destinations. The user types the
// account's name, confirms once more in a final alert, and follows the
// deletion to its outcome. All the work is the model's (DeleteBackupModel);
// the sheet shows its phase. It cannot be closed while the deletion runs.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolm

Item {
    id: sheet

    property var appModel: null
    property var model: null
    property string providerName: ""
    property bool canStopInstead: false
    readonly property var view: values.view
    readonly property string phase: view.phase || ""
    readonly property bool confirming: phase === "confirming" || phase === "finalCheck"
    signal stopInstead()
    signal dismissed()

    // Escape: closes the sheet, except while the deletion runs.
    function cancel() {
        if (sheet.phase === "finalCheck") {
            sheet.model.backToConfirming()
            return
        }
        if (sheet.model && sheet.model.busy)
            return
        sheet.dismissed()
    }

    implicitWidth: 560
    implicitHeight: column.implicitHeight
    palette: Theme.palette

    DeletionView {
        id: values
        model: sheet.model
        providerName: sheet.providerName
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

            // --- Confirming ------------------------------------------------------
            ColumnLayout {
                objectName: "deleteConfirming"
                visible: sheet.confirming
                Layout.fillWidth: true
                Layout.margins: 24
                spacing: 18

                SheetHeader {
                    objectName: "deleteHeader"
                    Layout.fillWidth: true
                    title: sheet.view.title || ""
                    detail: sheet.view.detail || ""
                    symbol: "trash"
                    tint: Theme.red
                }

                CardRows {
                    CardRow {
                        cardTop: true
                        cardBottom: !sheet.view.holds
                        WhatRow {
                            objectName: "whatHere"
                            title: qsTr("Saved mail on this computer")
                            detail: sheet.view.savedHere || ""
                            checked: true
                            enabled: false
                        }
                    }
                    RowDivider { visible: sheet.view.holds === true }
                    CardRow {
                        visible: sheet.view.holds === true
                        cardBottom: (sheet.view.destinations || []).length === 0
                        WhatRow {
                            objectName: "whatDestinations"
                            title: sheet.view.alsoOnTitle || ""
                            detail: sheet.view.alsoOnDetail || ""
                            checked: sheet.model ? sheet.model.fromDestinations : false
                            onToggled: (on) => sheet.model.fromDestinations = on
                        }
                    }
                    Repeater {
                        model: sheet.view.destinations || []
                        delegate: ColumnLayout {
                            required property var modelData
                            required property int index
                            Layout.fillWidth: true
                            spacing: 0
                            Rectangle {
                                Layout.fillWidth: true
                                Layout.leftMargin: 46
                                implicitHeight: Theme.hairline
                                color: Theme.separator
                            }
                            RowLayout {
                                objectName: "holdingRow_" + index
                                Layout.fillWidth: true
                                Layout.leftMargin: 46
                                Layout.rightMargin: 16
                                Layout.topMargin: 8
                                Layout.bottomMargin: 8
                                spacing: 6
                                readonly property color ink: sheet.model && sheet.model.fromDestinations
                                                             ? Theme.text : Theme.secondaryText
                                Accessible.role: Accessible.StaticText
                                Accessible.name: modelData.label + ", " + modelData.detail
                                SymbolIcon { symbol: modelData.symbol; size: Theme.bodySize; color: parent.ink }
                                Label {
                                    text: modelData.label
                                    textFormat: Text.PlainText
                                    color: parent.ink
                                    elide: Text.ElideRight
                                    Layout.fillWidth: true
                                    Accessible.ignored: true
                                }
                                Label {
                                    textFormat: Text.PlainText
                                    text: modelData.detail
                                    color: Theme.secondaryText
                                    Accessible.ignored: true
                                }
                            }
                        }
                    }
                }

                HelpText {
                    objectName: "sharedNote"
                    visible: sheet.view.sharedNote === true
                    Layout.fillWidth: true
                    text: qsTr("Only this account’s mail files are deleted there. The files it shares with other accounts stay: the index copy and manifest.json are rewritten without this account, and earlier manifests (manifests folder) are kept.")
                }
                IssueCallout {
                    objectName: "versionsNote"
                    visible: (sheet.view.versionsNote || "").length > 0
                    Layout.fillWidth: true
                    symbol: "info.circle"
                    title: sheet.view.versionsNote || ""
                    tint: Theme.orange
                }
                HelpText {
                    objectName: "staysNote"
                    visible: sheet.view.staysNote === true
                    Layout.fillWidth: true
                    text: qsTr("The copies on your destinations stay where they are; Tolm stops listing them.")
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
                        id: nameField
                        objectName: "deleteNameField"
                        Layout.fillWidth: true
                        placeholderText: sheet.view.label || ""
                        text: sheet.model ? sheet.model.typedName : ""
                        inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                        Accessible.name: sheet.view.confirmLabel || ""
                        onTextEdited: sheet.model.typedName = text
                        Component.onCompleted: forceActiveFocus()
                    }
                }

                RowLayout {
                    objectName: "stopInsteadRow"
                    visible: sheet.canStopInstead
                    Layout.fillWidth: true
                    spacing: 6
                    SymbolIcon { symbol: "lightbulb"; size: Theme.calloutSize }
                    Label {
                        textFormat: Text.PlainText
                        text: qsTr("Only want Tolm to stop copying?")
                        font.pixelSize: Theme.calloutSize
                        color: Theme.secondaryText
                        wrapMode: Text.Wrap
                    }
                    TolmButton {
                        objectName: "stopInsteadButton"
                        flat: true
                        text: qsTr("Stop Backing Up instead")
                        font.pixelSize: Theme.calloutSize
                        font.weight: Font.DemiBold
                        palette.buttonText: Theme.accent
                        onClicked: {
                            sheet.dismissed()
                            sheet.stopInstead()
                        }
                    }
                    Item { Layout.fillWidth: true }
                }
            }

            // --- Running -----------------------------------------------------------
            ColumnLayout {
                objectName: "deleteRunning"
                visible: sheet.phase === "running"
                Layout.fillWidth: true
                Layout.margins: 24
                spacing: 18
                SheetHeader {
                    Layout.fillWidth: true
                    title: sheet.view.runningTitle || ""
                    detail: qsTr("You can close Tolm: running the deletion again continues where it stopped.")
                    symbol: "trash"
                    tint: Theme.red
                }
                InsetCard {
                    padding: 16
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 6
                        Label {
                            textFormat: Text.PlainText
                            text: sheet.view.determinate ? qsTr("Deleting files on the destinations")
                                                         : qsTr("Deleting the saved backup…")
                            color: Theme.text
                        }
                        ProgressBar {
                            objectName: "deleteProgress"
                            Layout.fillWidth: true
                            indeterminate: !sheet.view.determinate
                            value: sheet.view.progress || 0
                            Accessible.name: parent.children[0].text
                            Accessible.description: sheet.view.progressText || ""
                        }
                        Label {
                            textFormat: Text.PlainText
                            visible: sheet.view.determinate === true
                            text: sheet.view.progressText || ""
                            font.pixelSize: Theme.captionSize
                            color: Theme.secondaryText
                        }
                    }
                }
            }

            // --- Finished: the outcome report ---------------------------------------
            FinishedReport {
                objectName: "deleteFinished"
                visible: sheet.phase === "finished"
                Layout.fillWidth: true
                Layout.margins: 24
                view: sheet.view
            }

            // --- Held back -----------------------------------------------------------
            ColumnLayout {
                objectName: "deleteHeldBack"
                visible: sheet.phase === "heldBack"
                Layout.fillWidth: true
                Layout.margins: 24
                spacing: 18
                SheetHeader {
                    Layout.fillWidth: true
                    title: qsTr("A destination wasn’t reachable")
                    detail: qsTr("Nothing on this computer was deleted yet, and the account is no longer backed up. Try again when the destination is back, or delete only the copy on this computer.")
                    symbol: "exclamationmark.triangle"
                    tint: Theme.orange
                }
                CardRows {
                    visible: (sheet.view.leftRows || []).length > 0
                    Repeater {
                        model: sheet.view.leftRows || []
                        delegate: ColumnLayout {
                            required property var modelData
                            required property int index
                            Layout.fillWidth: true
                            spacing: 0
                            RowDivider { visible: index > 0 }
                            RowLayout {
                                objectName: "leftRow_" + index
                                Layout.fillWidth: true
                                Layout.margins: 16
                                Layout.topMargin: 10
                                Layout.bottomMargin: 10
                                Accessible.role: Accessible.StaticText
                                Accessible.name: modelData.name + ", " + modelData.counts
                                Label {
                                    text: modelData.name
                                    textFormat: Text.PlainText
                                    color: Theme.text
                                    Layout.fillWidth: true
                                    Accessible.ignored: true
                                }
                                Label {
                                    textFormat: Text.PlainText
                                    text: modelData.counts
                                    color: Theme.secondaryText
                                    Accessible.ignored: true
                                }
                            }
                        }
                    }
                }
            }

            // --- Failed, or lost sight of --------------------------------------------
            ColumnLayout {
                objectName: "deleteFailed"
                visible: sheet.phase === "failed"
                Layout.fillWidth: true
                Layout.margins: 24
                spacing: 16
                SheetHeader {
                    Layout.fillWidth: true
                    title: qsTr("The saved backup wasn’t deleted")
                    detail: sheet.view.label || ""
                    symbol: "exclamationmark.triangle"
                    tint: Theme.orange
                }
                ProblemView {
                    Layout.fillWidth: true
                    problem: sheet.phase === "failed" ? sheet.view.problem : -1
                }
            }
            ColumnLayout {
                objectName: "deleteUnseen"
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
            // In the final check Escape answers the alert over the sheet (back
            // to the confirmation), and Return deletes nothing.
            cancelButton: sheet.phase === "confirming" ? cancelButton
                        : sheet.phase === "finalCheck" ? alertCancelButton
                        : sheet.phase === "heldBack" ? closeButton : null
            primaryButton: sheet.phase === "heldBack" ? tryAgainButton
                         : (sheet.phase === "finished" || sheet.phase === "failed") ? doneButton
                         : sheet.phase === "unseen" ? checkButton
                         : sheet.phase === "interrupted" ? resumeButton
                         : sheet.phase === "confirming" ? deleteButton : null
            TolmButton {
                id: cancelButton
                objectName: "deleteCancelButton"
                visible: sheet.confirming
                text: qsTr("Cancel")
                onClicked: sheet.dismissed()
            }
            TolmButton {
                id: closeButton
                objectName: "deleteCloseButton"
                visible: sheet.phase === "heldBack" || sheet.phase === "unseen" || sheet.phase === "interrupted"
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
                objectName: "deleteOnlyHereButton"
                visible: sheet.phase === "heldBack"
                text: qsTr("Delete Only on This Computer")
                onClicked: sheet.model.retry(true)
            }
            TolmButton {
                id: tryAgainButton
                objectName: "deleteTryAgainButton"
                visible: sheet.phase === "heldBack"
                prominent: true
                text: qsTr("Try Again")
                onClicked: sheet.model.retry(false)
            }
            TolmButton {
                id: checkButton
                objectName: "deleteCheckAgainButton"
                visible: sheet.phase === "unseen"
                prominent: true
                text: qsTr("Check Again")
                onClicked: sheet.model.checkAgain()
            }
            TolmButton {
                id: resumeButton
                objectName: "deleteResumeButton"
                visible: sheet.phase === "interrupted"
                prominent: true
                text: qsTr("Continue Deleting")
                onClicked: sheet.model.resume()
            }
            TolmButton {
                id: doneButton
                objectName: "deleteDoneButton"
                visible: sheet.phase === "finished" || sheet.phase === "failed"
                prominent: true
                text: qsTr("Done")
                onClicked: sheet.dismissed()
            }
            TolmButton {
                id: deleteButton
                objectName: "deleteButton"
                visible: sheet.confirming
                prominent: true
                palette.highlight: Theme.red
                text: sheet.view.deleteButton || ""
                enabled: sheet.model !== null && sheet.model.canContinue
                onClicked: sheet.model.continueToFinalCheck()
            }
        }
    }

    // The final alert, over the whole sheet while the phase is the final check.
    Rectangle {
        objectName: "deleteAlert"
        anchors.fill: parent
        visible: sheet.phase === "finalCheck"
        color: Qt.rgba(0, 0, 0, 0.35)
        MouseArea { anchors.fill: parent }

        Rectangle {
            anchors.centerIn: parent
            width: 340
            height: alertColumn.implicitHeight + 40
            radius: 12
            color: Theme.base
            border.color: Theme.separator
            Accessible.role: Accessible.AlertMessage
            Accessible.name: sheet.view.alertTitle || ""

            ColumnLayout {
                id: alertColumn
                x: 20
                y: 20
                width: parent.width - 40
                spacing: 12
                SymbolIcon {
                    Layout.alignment: Qt.AlignHCenter
                    symbol: "exclamationmark.triangle"
                    size: 32
                    color: Theme.orange
                }
                Label {
                    objectName: "alertTitle"
                    Layout.fillWidth: true
                    text: sheet.view.alertTitle || ""
                    textFormat: Text.PlainText
                    font.weight: Font.DemiBold
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    color: Theme.text
                }
                Label {
                    textFormat: Text.PlainText
                    objectName: "alertMessage"
                    Layout.fillWidth: true
                    text: sheet.view.alertMessage || ""
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    color: Theme.text
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    TolmButton {
                        id: alertCancelButton
                        objectName: "alertCancelButton"
                        Layout.fillWidth: true
                        text: qsTr("Cancel")
                        onClicked: sheet.model.backToConfirming()
                    }
                    TolmButton {
                        objectName: "alertDeleteButton"
                        Layout.fillWidth: true
                        prominent: true
                        palette.highlight: Theme.red
                        text: qsTr("Delete")
                        onClicked: sheet.model.deleteBackup()
                    }
                }
            }
        }
    }
}
