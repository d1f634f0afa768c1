// One destination in the where-to-save step: its check box (where it is
// and whether Tolm can write there), the lock of an encrypted one, "Test"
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
        CheckBox {
            id: box
            objectName: "entryCheck" + line.row.sinkId
            Layout.fillWidth: true
            padding: 0
            enabled: line.row.working !== true
            checked: line.chosen
            text: line.row.where || ""
            Accessible.name: qsTr("Back up %1 to %2").arg(line.accountName).arg(line.row.label || "")
            onToggled: {
                const value = checked
                checked = Qt.binding(() => line.chosen)
                line.setChosen(value)
            }
            contentItem: Label {
                leftPadding: box.indicator.width + box.spacing
                verticalAlignment: Text.AlignVCenter
                text: box.text
                textFormat: Text.PlainText
                Accessible.ignored: true
                wrapMode: Text.Wrap
                color: Theme.text
            }
        }
        EncryptedMark { visible: line.row.encrypted === true }
        Item { Layout.minimumWidth: 8; Layout.preferredWidth: 8 }
        BusyIndicator {
            visible: line.row.working === true
            running: visible
            implicitWidth: 18
            implicitHeight: 18
        }
        TolmButton {
            objectName: "entryTest" + line.row.sinkId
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
