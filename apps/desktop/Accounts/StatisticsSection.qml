// The statistics block of the account page: the totals strip, messages per
// year beside the folders and destinations, and the run history. It reads
// through its StatisticsModel, which reads the index again when the
// account's figures or its live state change; until statistics of this
// account are held it shows a busy indicator and nothing else.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolm

Item {
    id: section

    property AppModel appModel: null
    property var accountId: -1
    readonly property var view: stats.view

    objectName: "statisticsSectionRoot"
    implicitWidth: 600
    implicitHeight: view.loaded ? cards.implicitHeight : busy.implicitHeight + 24

    StatisticsModel {
        id: stats
        appModel: section.appModel
        accountId: section.accountId === undefined || section.accountId === null ? -1 : section.accountId
    }

    BusyIndicator {
        id: busy
        objectName: "statisticsBusy"
        anchors.horizontalCenter: parent.horizontalCenter
        y: 12
        visible: !section.view.loaded
        running: visible
        Accessible.name: qsTr("Loading statistics")
    }

    // Made again when statistics arrive after the busy indicator, so the
    // cards' own state starts fresh.
    Loader {
        id: cards
        width: parent.width
        active: section.view.loaded === true
        sourceComponent: ColumnLayout {
            spacing: 16

            TotalsStrip {
                objectName: "totalsStrip"
                Layout.fillWidth: true
                facts: section.view.totals || []
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 16
                YearsCard {
                    objectName: "yearsCard"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Layout.fillHeight: true
                    Layout.alignment: Qt.AlignTop
                    view: section.view
                }
                FoldersCard {
                    objectName: "foldersCard"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Layout.fillHeight: true
                    Layout.alignment: Qt.AlignTop
                    view: section.view
                }
            }

            HistoryCard {
                objectName: "historyCard"
                Layout.fillWidth: true
                view: section.view
            }
        }
    }
}
