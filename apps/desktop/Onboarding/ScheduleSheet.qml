// Changes the backup schedule of one account: the schedule form without
// the run conditions, and Save, which stores the new schedule only.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolm

Item {
    id: sheet

    property AppModel appModel
    property var accountId: 0
    readonly property alias model: model
    signal dismissed()

    function cancel() {
        sheet.dismissed()
    }

    palette: Theme.palette
    implicitWidth: 500
    implicitHeight: column.implicitHeight

    Rectangle {
        anchors.fill: parent
        color: Theme.window
    }

    ScheduleSheetModel {
        id: model
        appModel: sheet.appModel
        accountId: sheet.accountId
        onSaved: sheet.dismissed()
    }

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 0

        SheetHeader {
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.topMargin: 24
            Layout.bottomMargin: 12
            title: qsTr("Backup Schedule")
            detail: model.label
        }
        SheetScroll {
            fitting: true
            maxHeight: 460
            enabled: !model.saving
            ColumnLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                Layout.bottomMargin: 20
                spacing: 14
                ScheduleForm {
                    plan: model.plan
                    showsConditions: false
                }
                ProblemView {
                    objectName: "scheduleSheetProblem"
                    visible: model.problem >= 0
                    problem: model.problem
                }
            }
        }
        SheetFooter {
            cancelButton: cancelButton
            primaryButton: saveButton
            TolmButton {
                id: cancelButton
                objectName: "scheduleSheetCancel"
                text: qsTr("Cancel")
                onClicked: sheet.cancel()
            }
            Item { Layout.fillWidth: true }
            BusyIndicator {
                visible: model.saving
                running: model.saving
                implicitWidth: 20
                implicitHeight: 20
                Accessible.name: qsTr("Saving")
            }
            TolmButton {
                id: saveButton
                objectName: "scheduleSheetSave"
                prominent: true
                text: qsTr("Save")
                enabled: model.canSave
                onClicked: model.save()
            }
        }
    }
}
