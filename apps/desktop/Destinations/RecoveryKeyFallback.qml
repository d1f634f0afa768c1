// The recovery key shown once and typed back, for the destination sheets
// when the setup wizard's recovery-key sheet is not part of the program.
import QtQuick
import Tolm
import QtQuick.Controls
import QtQuick.Layouts

Item {
    id: sheet

    property var flow: null
    signal done(bool confirmed)

    // RecoveryKeyFlow.Step, in its declaration order.
    readonly property int stepFailed: 0
    readonly property int stepShow: 2
    readonly property int stepCheck: 3
    readonly property int stepConfirmed: 5

    implicitWidth: 520
    implicitHeight: column.implicitHeight

    onFlowChanged: if (flow) flow.start()

    Connections {
        target: sheet.flow
        function onStepChanged() {
            if (sheet.flow.step === sheet.stepConfirmed) {
                sheet.flow.discard()
                sheet.done(true)
            }
        }
    }

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 0

        ColumnLayout {
            Layout.fillWidth: true
            Layout.margins: 24
            spacing: 14
            SheetHeader {
                title: qsTr("Save your recovery key")
                detail: qsTr("Without it, encrypted backups can’t be opened on another computer. It is shown only once.")
                symbol: "key"
            }
            TextArea {
                objectName: "recoverySecret"
                Layout.fillWidth: true
                visible: sheet.flow && sheet.flow.step === sheet.stepShow
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.WrapAnywhere
                textFormat: TextEdit.PlainText
                font.family: "monospace"
                text: sheet.flow ? sheet.flow.secret : ""
                Accessible.name: qsTr("Recovery key")
            }
            TextField {
                objectName: "recoveryTyped"
                Layout.fillWidth: true
                visible: sheet.flow && sheet.flow.step === sheet.stepCheck
                placeholderText: qsTr("Paste or type the recovery key")
                echoMode: TextInput.Password
                inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
                Accessible.name: qsTr("Recovery key")
                onTextEdited: sheet.flow.typed = text
            }
            DestinationProblem {
                problem: sheet.flow && sheet.flow.step === sheet.stepFailed ? sheet.flow.problem : -1
                detail: sheet.flow ? sheet.flow.problemDetail : ""
            }
        }
        SheetFooter {
            cancelButton: cancelButton
            primaryButton: nextButton
            TolmButton {
                id: cancelButton
                objectName: "recoveryCancelButton"
                text: qsTr("Cancel")
                onClicked: {
                    if (sheet.flow)
                        sheet.flow.discard()
                    sheet.done(false)
                }
            }
            Item { Layout.fillWidth: true }
            TolmButton {
                id: nextButton
                objectName: "recoveryNextButton"
                prominent: true
                text: sheet.flow && sheet.flow.step === sheet.stepCheck ? qsTr("Confirm") : qsTr("Continue")
                enabled: sheet.flow !== null && (sheet.flow.step === sheet.stepShow
                                                 || (sheet.flow.step === sheet.stepCheck && sheet.flow.canConfirm))
                onClicked: sheet.flow.step === sheet.stepShow ? sheet.flow.continueToCheck() : sheet.flow.confirm()
            }
        }
    }
}
