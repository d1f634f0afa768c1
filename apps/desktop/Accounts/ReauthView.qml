// The sign-in-again sheet: a new password, a new Gmail app password, or a
// fresh Microsoft sign-in in the browser, tested by the engine before it
// keeps it. `model`: the ReauthModel made for the account; `label`: the
// account's name. The sheet never closes by itself; an attempt under way
// goes on when it is closed.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolm

Item {
    id: sheet

    property var appModel: null
    property var model: null
    property string label: ""
    // The person opened the sheet (the edit sheet's "Change Password…"):
    // the server refused nothing, and the sheet says so.
    property bool chosen: false
    // The browser step of a Microsoft sign-in (tests set its command).
    readonly property alias browser: browser
    readonly property int kind: model ? model.kind : 0
    readonly property bool microsoft: kind === 2
    readonly property int state: model ? model.state : 1
    // ReauthModel.State: failed 0, idle 1, working 2, done 3.
    readonly property bool working: state === 2
    readonly property bool done: state === 3
    signal dismissed()

    // Cancel and Escape close the sheet; a browser sign-in still waiting
    // ends as cancelled.
    function cancel() {
        if (browser.waiting)
            browser.cancel()
        dismissed()
    }

    implicitWidth: 500
    implicitHeight: column.implicitHeight
    palette: Theme.palette

    BrowserSignIn { id: browser }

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
                Layout.fillWidth: true
                Layout.margins: 24
                spacing: 18

                SheetHeader {
                    objectName: "reauthHeader"
                    Layout.fillWidth: true
                    title: AccountTexts.revision >= 0 ? (AccountTexts.reauthTitle(sheet.kind, sheet.label)) : ""
                    detail: AccountTexts.revision >= 0 ? (AccountTexts.reauthDetail(sheet.kind, sheet.chosen)) : ""
                    tint: Theme.accent
                }

                CardRows {
                    CardRow {
                        cardTop: true
                        RowLayout {
                            Layout.fillWidth: true
                            Label { textFormat: Text.PlainText; text: qsTr("Account"); color: Theme.text }
                            Item { Layout.fillWidth: true }
                            Label {
                                objectName: "reauthUsername"
                                text: sheet.model ? sheet.model.username : ""
                                textFormat: Text.PlainText
                                color: Theme.secondaryText
                                elide: Text.ElideMiddle
                            }
                        }
                    }
                    RowDivider {}
                    CardRow {
                        visible: sheet.microsoft
                        cardBottom: true
                        RowLayout {
                            Layout.fillWidth: true
                            Item { Layout.fillWidth: true }
                            TolmButton {
                                objectName: "reauthMicrosoftButton"
                                text: qsTr("Sign In with Microsoft…")
                                enabled: !sheet.working && !sheet.done
                                onClicked: browser.signIn(sheet.model)
                            }
                        }
                    }
                    FieldRow {
                        id: passwordRow
                        objectName: "reauthPassword"
                        visible: !sheet.microsoft
                        title: AccountTexts.revision >= 0 ? (AccountTexts.reauthFieldTitle(sheet.kind)) : ""
                        placeholderText: title
                        secret: true
                        enabled: !sheet.working && !sheet.done
                        text: sheet.model ? sheet.model.password : ""
                        onEdited: (text) => { sheet.model.password = text }
                    }
                }

                TolmButton {
                    objectName: "reauthAppPasswordButton"
                    visible: sheet.kind === 1
                    text: qsTr("Create App Password…")
                    onClicked: Qt.openUrlExternally(AccountTexts.appPasswordPage())
                }

                // Status
                RowLayout {
                    objectName: "reauthWorking"
                    visible: sheet.working && !browser.waiting
                    spacing: 8
                    BusyIndicator { running: parent.visible; implicitWidth: 20; implicitHeight: 20 }
                    Label { textFormat: Text.PlainText; text: qsTr("Testing the sign-in…"); color: Theme.secondaryText }
                }
                RowLayout {
                    objectName: "reauthWaiting"
                    visible: browser.waiting
                    Layout.fillWidth: true
                    spacing: 8
                    BusyIndicator { running: parent.visible; implicitWidth: 20; implicitHeight: 20 }
                    Label {
                        textFormat: Text.PlainText
                        text: qsTr("Waiting for sign-in in your browser…")
                        color: Theme.secondaryText
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                    TolmButton {
                        objectName: "reauthWaitingCancel"
                        text: qsTr("Cancel")
                        onClicked: browser.cancel()
                    }
                }
                RowLayout {
                    objectName: "reauthDone"
                    visible: sheet.done
                    Layout.fillWidth: true
                    spacing: 6
                    Accessible.role: Accessible.StaticText
                    Accessible.name: doneLabel.text
                    SymbolIcon { symbol: "checkmark.circle.fill"; size: Theme.bodySize; color: Theme.green }
                    Label {
                        id: doneLabel
                        textFormat: Text.PlainText
                        objectName: "reauthDoneText"
                        text: AccountTexts.revision >= 0 ? (sheet.model ? sheet.model.doneText : "") : ""
                        color: Theme.green
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                        Accessible.ignored: true
                    }
                }
                ColumnLayout {
                    objectName: "reauthFailed"
                    visible: sheet.state === 0
                    Layout.fillWidth: true
                    spacing: 2
                    Accessible.role: Accessible.StaticText
                    Accessible.name: failedTitle.text + ". " + failedAdvice.text
                    RowLayout {
                        spacing: 6
                        SymbolIcon { symbol: "exclamationmark.triangle.fill"; size: Theme.bodySize; color: Theme.orange }
                        Label {
                            id: failedTitle
                            textFormat: Text.PlainText
                            objectName: "reauthFailedTitle"
                            text: ProblemTexts.revision >= 0 ? (sheet.model && sheet.state === 0 ? ProblemTexts.title(sheet.model.problem) : "") : ""
                            color: Theme.orange
                            font.weight: Font.DemiBold
                            Accessible.ignored: true
                        }
                    }
                    Label {
                        id: failedAdvice
                        textFormat: Text.PlainText
                        text: ProblemTexts.revision >= 0 ? (sheet.model && sheet.state === 0 ? ProblemTexts.advice(sheet.model.problem) : "") : ""
                        font.pixelSize: Theme.calloutSize
                        color: Theme.secondaryText
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                        Accessible.ignored: true
                    }
                    TechnicalDetail {
                        visible: sheet.model !== null && sheet.model.detail.length > 0
                        text: sheet.model ? sheet.model.detail : ""
                    }
                }

                HelpText {
                    Layout.fillWidth: true
                    text: qsTr("Your backup isn’t touched: only how Tolm signs in to the account changes.")
                }
            }
        }

        SheetFooter {
            cancelButton: sheet.done ? null : cancelButton
            primaryButton: sheet.done ? doneButton : (sheet.microsoft ? null : saveButton)
            TolmButton {
                id: cancelButton
                objectName: "reauthCancelButton"
                visible: !sheet.done
                text: qsTr("Cancel")
                onClicked: sheet.cancel()
            }
            Item { Layout.fillWidth: true }
            TolmButton {
                id: saveButton
                objectName: "reauthSaveButton"
                visible: !sheet.done && !sheet.microsoft
                prominent: true
                text: qsTr("Save and Test")
                enabled: sheet.model !== null && sheet.model.canSubmitPassword
                onClicked: sheet.model.submitPassword()
            }
            TolmButton {
                id: doneButton
                objectName: "reauthDoneButton"
                visible: sheet.done
                prominent: true
                text: qsTr("Done")
                onClicked: sheet.dismissed()
            }
        }
    }
}
