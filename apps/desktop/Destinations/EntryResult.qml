// One destination in the where-to-save step: its check box beside where it
// is and whether Tolm can write there (a tap on that line ticks it too), the lock of an encrypted one, "Test"
// when it has no write-test result, the paused note, the protection note
// when versioning is off or unknown, and the problem of its last action.
import QtQuick
import Tolm
import QtQuick.Controls
import QtQuick.Layouts

ColumnLayout {
    id: line

    // The DestinationListModel row.
    property var row: ({})
    property string accountName: ""
    property bool chosen: false
    signal setChosen(bool on)
    signal test()

    Layout.fillWidth: true
    spacing: 6
    Accessible.role: Accessible.Grouping

    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        // The box and its line apart: a wrapped line inside the box's own
        // content took a line's height and ran over the note below.
        CheckBox {
            id: box
            objectName: "entryCheck" + line.row.sinkId
            Layout.alignment: Qt.AlignTop
            padding: 0
            enabled: line.row.working !== true
            checked: line.chosen
            Accessible.name: qsTr("Back up %1 to %2").arg(line.accountName).arg(line.row.label || "")
            onToggled: {
                const value = checked
                checked = Qt.binding(() => line.chosen)
                line.setChosen(value)
            }
        }
        Label {
            id: where
            objectName: "entryWhere" + line.row.sinkId
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            text: line.row.where || ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.text
            opacity: box.enabled ? 1 : 0.6
            Accessible.ignored: true
            // The line names a folder shortly; its whole path on hover.
            PlainToolTip { text: line.row.kind === "local" ? (line.row.location || "") : "" }
            TapHandler {
                enabled: box.enabled
                onTapped: {
                    box.toggle()
                    box.toggled()
                }
            }
        }
        // Everything on the first line, whatever height the row is given
        // while a wrapped line settles: centred in the row, the lock fell
        // onto the note under it.
        EncryptedMark {
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: Math.max(0, Math.round((firstLine.height - implicitHeight) / 2))
            visible: line.row.encrypted === true
        }
        FontMetrics {
            id: firstLine
            font: where.font
        }
        Item { Layout.minimumWidth: 8; Layout.preferredWidth: 8 }
        BusyIndicator {
            Layout.alignment: Qt.AlignTop
            visible: line.row.working === true
            running: visible
            implicitWidth: 18
            implicitHeight: 18
        }
        TolmButton {
            objectName: "entryTest" + line.row.sinkId
            Layout.alignment: Qt.AlignTop
            visible: line.row.working !== true && line.row.hasProtection !== true
            flat: true
            text: qsTr("Test")
            onClicked: line.test()
        }
    }
    Label {
        textFormat: Text.PlainText
        Layout.leftMargin: 20
        visible: line.row.inUse === false
        text: qsTr("Paused for every account")
        font.pixelSize: Theme.captionSize
        color: Theme.secondaryText
    }
    ProtectionNote {
        visible: line.row.warns === true
        note: line.row.note || ({})
    }
    DestinationProblem {
        problem: line.row.hasProblem ? line.row.problem : -1
    }
}
