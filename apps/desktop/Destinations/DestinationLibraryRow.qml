// One destination in the library: kind symbol, name with the lock of an
// encrypted one, the meta line, a spinner while the library works on it,
// its pill and the switch that turns backups to it on or off; below, the
// protection note when versioning is off or unknown, and the problem of the
// last failed action on it. `row` is the DestinationListModel row.
import QtQuick
import Tolm
import QtQuick.Controls
import QtQuick.Layouts

CardRow {
    id: item

    property var row: ({})
    property bool selected: false
    signal setInUse(bool on)
    signal clicked()
    signal menuRequested(real x, real y)

    tint: selected ? Theme.accent : undefined
    Accessible.role: Accessible.ListItem
    Accessible.name: (row.label || "") + "\n" + (row.meta || "")
    Accessible.selectable: true
    Accessible.selected: selected
    Accessible.onPressAction: clicked()

    ColumnLayout {
        Layout.fillWidth: true
        Layout.topMargin: 4
        Layout.bottomMargin: 4
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            spacing: 14

            SymbolIcon {
                Layout.preferredWidth: 28
                symbol: item.row.symbol || "externaldrive"
                size: Theme.title2Size
                color: Theme.secondaryText
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                RowLayout {
                    spacing: 6
                    Label {
                        objectName: "destinationLabel"
                        text: item.row.label || ""
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.headlineSize
                        font.weight: Font.DemiBold
                        color: Theme.text
                        elide: Text.ElideRight
                        Layout.fillWidth: false
                        Accessible.ignored: true
                    }
                    EncryptedMark { visible: item.row.encrypted === true }
                }
                Label {
                    objectName: "destinationMeta"
                    Layout.fillWidth: true
                    text: item.row.meta || ""
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.calloutSize
                    color: Theme.secondaryText
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    Accessible.ignored: true
                    // The line names a folder as its owner knows it; the
                    // whole path shows on hover.
                    PlainToolTip { text: item.row.kind === "local" ? (item.row.location || "") : "" }
                }
            }
            Item { Layout.minimumWidth: 8; Layout.preferredWidth: 8 }
            BusyIndicator {
                objectName: "destinationWorking"
                visible: item.row.working === true
                running: visible
                implicitWidth: 20
                implicitHeight: 20
            }
            Rectangle {
                objectName: "destinationPill"
                readonly property color tone: item.row.pill && item.row.pill.tint === "green" ? Theme.green
                                              : item.row.pill && item.row.pill.tint === "orange" ? Theme.orange
                                              : Theme.secondaryText
                implicitWidth: pillRow.implicitWidth + 16
                implicitHeight: pillRow.implicitHeight + 6
                radius: height / 2
                color: Theme.tint(tone, 0.14)
                Accessible.role: Accessible.StaticText
                Accessible.name: item.row.pill ? item.row.pill.title : ""
                RowLayout {
                    id: pillRow
                    anchors.centerIn: parent
                    spacing: 4
                    SymbolIcon {
                        symbol: item.row.pill ? item.row.pill.symbol : ""
                        size: Theme.captionSize
                        color: parent.parent.tone
                    }
                    Label {
                        text: item.row.pill ? item.row.pill.title : ""
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.captionSize
                        color: parent.parent.tone
                        Accessible.ignored: true
                    }
                }
            }
            Switch {
                id: inUse
                objectName: "destinationInUse"
                padding: 0
                checked: item.row.inUse === true
                enabled: item.row.working !== true
                Accessible.name: qsTr("Back up here")
                HoverHandler { id: switchHover }
                ToolTip.visible: switchHover.hovered
                ToolTip.text: item.row.inUse ? qsTr("Backups go here") : qsTr("Backups don’t go here")
                onToggled: {
                    const value = checked
                    // The switch shows the library's value once it reports the change.
                    checked = Qt.binding(() => item.row.inUse === true)
                    item.setInUse(value)
                }
            }
        }

        ProtectionNote {
            objectName: "destinationProtection"
            Layout.leftMargin: 42
            visible: item.row.warns === true
            note: item.row.note || ({})
        }

        DestinationProblem {
            objectName: "destinationProblem"
            problem: item.row.hasProblem ? item.row.problem : -1
        }
    }

    TapHandler {
        acceptedButtons: Qt.LeftButton
        onTapped: item.clicked()
    }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: (point) => {
            item.clicked()
            item.menuRequested(point.position.x, point.position.y)
        }
    }
}
