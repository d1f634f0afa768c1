// What a restore that keeps folders did (or would do) in each destination
// folder or label: one row per destination with its counts. Shows nothing
// without rows.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolm

ColumnLayout {
    id: list

    // Each {key, name, counts, failed} (RestoreSheetModel.destinationRows).
    property var rows: []
    property bool gmail: false

    Layout.fillWidth: true
    visible: rows.length > 0
    spacing: 6

    GroupTitle {
        objectName: "destinationsTitle"
        text: list.gmail ? qsTr("By label") : qsTr("By folder")
    }
    ScrollView {
        id: scroller
        objectName: "destinationsScroll"
        Layout.fillWidth: true
        Layout.preferredHeight: Math.min(200, card.implicitHeight)
        contentWidth: availableWidth
        clip: true
        ScrollBar.vertical.policy: card.implicitHeight > 200 ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
        Flickable {
            boundsBehavior: card.implicitHeight > 200 ? Flickable.DragAndOvershootBounds : Flickable.StopAtBounds
            contentHeight: card.implicitHeight
            InsetCard {
                id: card
                width: scroller.availableWidth
                Repeater {
                    model: list.rows
                    delegate: ColumnLayout {
                        id: entry
                        required property var modelData
                        required property int index
                        Layout.fillWidth: true
                        spacing: 0
                        RowDivider { visible: entry.index > 0 }
                        RowLayout {
                            objectName: "destinationRow"
                            Layout.fillWidth: true
                            Layout.leftMargin: 16
                            Layout.rightMargin: 16
                            Layout.topMargin: 7
                            Layout.bottomMargin: 7
                            spacing: 12
                            Accessible.role: Accessible.StaticText
                            Accessible.name: entry.modelData.name + ", " + entry.modelData.counts
                            Label {
                                Layout.fillWidth: true
                                Layout.minimumWidth: 40
                                text: entry.modelData.name
                                textFormat: Text.PlainText
                                elide: Text.ElideMiddle
                                color: Theme.text
                                Accessible.ignored: true
                            }
                            Label {
                                objectName: "destinationCounts"
                                text: entry.modelData.counts
                                textFormat: Text.PlainText
                                color: entry.modelData.failed ? Theme.orange : Theme.secondaryText
                                Accessible.ignored: true
                            }
                        }
                    }
                }
            }
        }
    }
}
