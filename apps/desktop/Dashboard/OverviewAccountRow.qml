// One account on the overview: its name and status line, its pill, what
// can be done now (back up or stop, pause or resume, details) and, while
// it uploads, its destinations' progress. `entry` is one of
// OverviewModel.accounts; the page handles the signals.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolm

ColumnLayout {
    id: row

    property var entry: ({})

    signal backUpNow()
    signal stopBackup()
    signal pause()
    signal resume()
    signal showDetails()

    objectName: "overviewAccount." + entry.id
    spacing: 8

    RowLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 14
        Layout.rightMargin: 14
        Layout.topMargin: 10
        Layout.bottomMargin: row.entry.uploads ? 0 : 10
        spacing: 12

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Accessible.role: Accessible.StaticText
            Accessible.name: row.entry.label + ", " + row.entry.pill.title
                             + (row.entry.line.length > 0 ? ", " + row.entry.line : "")
            Label {
                objectName: "overviewAccountLabel"
                Layout.fillWidth: true
                text: row.entry.label
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: Theme.headlineSize
                font.weight: Font.DemiBold
                color: Theme.text
                Accessible.ignored: true
            }
            Label {
                objectName: "overviewAccountLine"
                Layout.fillWidth: true
                visible: text.length > 0
                text: row.entry.line
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.subheadlineSize
                color: Theme.secondaryText
                Accessible.ignored: true
            }
        }
        StatusPill {
            objectName: "overviewAccountPill"
            title: row.entry.pill.title
            symbol: row.entry.pill.symbol
            colorName: row.entry.pill.color
        }
        TolmButton {
            objectName: "overviewBackUpNow"
            visible: !row.entry.canStopBackup && !row.entry.offline && row.entry.lifecycle === "active"
            enabled: row.entry.canBackUp
            text: qsTr("Back Up Now")
            onClicked: row.backUpNow()
        }
        TolmButton {
            objectName: "overviewStopBackup"
            visible: row.entry.canStopBackup
            text: qsTr("Stop Backup")
            onClicked: row.stopBackup()
        }
        TolmButton {
            objectName: "overviewPause"
            visible: row.entry.canPause
            text: qsTr("Pause")
            onClicked: row.pause()
        }
        TolmButton {
            objectName: "overviewResume"
            visible: row.entry.canResume
            text: qsTr("Resume")
            onClicked: row.resume()
        }
        TolmButton {
            objectName: "overviewShowDetails"
            text: qsTr("Details")
            Accessible.name: qsTr("Details of %1").arg(row.entry.label)
            onClicked: row.showDetails()
        }
    }
    DestinationProgressList {
        visible: row.entry.uploads !== undefined
        Layout.leftMargin: 14
        Layout.rightMargin: 14
        Layout.bottomMargin: 10
        list: row.entry.uploads !== undefined ? row.entry.uploads : ({ headline: "", lines: [], more: 0 })
    }
}
