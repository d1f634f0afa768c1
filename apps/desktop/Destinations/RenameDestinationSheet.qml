// Renames a destination. Save is offered for a name that is not blank
// after the library's own trimming; a rename the library could not make
// (another change still running, or the engine refused) keeps the sheet
// open and says so.
import QtQuick
import Tolm
import QtQuick.Controls
import QtQuick.Layouts

Item {
    id: sheet

    property DestinationListModel list: null
    property var sinkId: 0
    property string currentLabel: ""
    property string location: ""
    property string name: ""
    property bool saving: false
    // "busy" (another change ran), "failed" (the library holds the problem) or "".
    property string outcome: ""
    readonly property var row: { if (list) list.revision; return list ? list.row(sinkId) : ({}) }
    signal dismissed()

    function cancel() { dismissed() }

    function save() {
        if (saving || !(sheet.list !== null && sheet.list.isSavableName(sheet.name)))
            return
        if (list.busy) {
            outcome = "busy"
            return
        }
        saving = true
        outcome = ""
        list.rename(sinkId, name, (ok) => {
            saving = false
            if (ok) {
                dismissed()
                return
            }
            outcome = sheet.row.hasProblem ? "failed" : "busy"
        })
    }

    implicitWidth: 420
    implicitHeight: column.implicitHeight
    palette: Theme.palette

    Component.onCompleted: {
        name = currentLabel
        field.field.forceActiveFocus()
        field.field.selectAll()
    }
    onCurrentLabelChanged: name = currentLabel

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 0

        ColumnLayout {
            Layout.fillWidth: true
            Layout.margins: 24
            spacing: 14

            SheetHeader {
                title: qsTr("Rename Destination")
                detail: sheet.location
            }
            CardRows {
                FieldRow {
                    id: field
                    objectName: "renameField"
                    title: qsTr("Name")
                    text: sheet.name
                    onEdited: (text) => { sheet.name = text; sheet.outcome = "" }
                    Component.onCompleted: field.field.inputMethodHints = Qt.ImhNoPredictiveText
                }
            }
            HelpText {
                objectName: "renameBusyNote"
                visible: sheet.outcome === "busy"
                color: Theme.orange
                text: qsTr("Another change to a destination is still running. Try again in a moment.")
            }
            DestinationProblem {
                objectName: "renameProblem"
                problem: sheet.outcome === "failed" && sheet.row.hasProblem ? sheet.row.problem : -1
            }
        }

        SheetFooter {
            cancelButton: cancelButton
            primaryButton: saveButton
            TolmButton {
                id: cancelButton
                objectName: "renameCancelButton"
                text: qsTr("Cancel")
                onClicked: sheet.dismissed()
            }
            Item { Layout.fillWidth: true }
            BusyIndicator {
                visible: sheet.saving
                running: visible
                implicitWidth: 22
                implicitHeight: 22
                Accessible.name: qsTr("Saving")
            }
            TolmButton {
                id: saveButton
                objectName: "renameSaveButton"
                prominent: true
                text: qsTr("Save")
                enabled: !sheet.saving && (sheet.list !== null && sheet.list.isSavableName(sheet.name))
                onClicked: sheet.save()
            }
        }
    }
}
