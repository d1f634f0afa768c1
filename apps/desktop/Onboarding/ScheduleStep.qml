// The last page of setup: how often the new account is backed up, what to
// expect from the first backup, the low-disk note, the background switch,
// and "Start First Backup".
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolm

StepPage {
    id: step

    property AppModel appModel
    property var back: null
    property var cancel: null
    property alias accountId: model.accountId
    property alias provider: model.provider
    property alias chosenDestinations: model.chosenDestinations
    property alias onlyOnThisComputer: model.onlyOnThisComputer
    readonly property alias model: model
    signal started()

    title: qsTr("How often should Tolm back up?")

    ScheduleStepModel {
        id: model
        appModel: step.appModel
        onStarted: step.started()
    }

    ScheduleForm {
        enabled: !model.starting
        plan: model.plan
        showsConditions: true
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        Accessible.role: Accessible.StaticText
        Accessible.name: noteText.text
        SymbolIcon {
            Layout.alignment: Qt.AlignTop
            symbol: "clock"
            size: Theme.calloutSize + 2
            color: Theme.secondaryText
        }
        Label {
            id: noteText
            objectName: "firstBackupNote"
            Layout.fillWidth: true
            text: model.note
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.calloutSize
            color: Theme.secondaryText
            Accessible.ignored: true
        }
    }
    LowDiskSpaceNote { objectName: "lowDiskNote" }
    BackgroundChoice {
        enabled: !model.starting
        appModel: step.appModel
    }
    ProblemView {
        objectName: "scheduleProblem"
        visible: model.problem >= 0
        problem: model.problem
    }

    footer: StepFooter {
        back: step.back
        cancel: step.cancel
        busy: model.starting
        primaryButton: startButton

        BusyIndicator {
            visible: model.starting
            running: model.starting
            implicitWidth: 20
            implicitHeight: 20
            Accessible.name: qsTr("Starting the first backup")
        }
        TolmButton {
            id: startButton
            objectName: "startFirstBackup"
            prominent: true
            text: qsTr("Start First Backup")
            enabled: model.canStart
            onClicked: model.start()
        }
    }
}
