// The background-backups page: what the agent does, whether it is on, and
// the rows that govern unattended backups.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolm

Page {
    id: page

    property AppModel appModel
    property var navigation
    property var sheets

    objectName: "backgroundPage"
    //: Short toolbar title of the background-backups page (15 characters at most)
    title: qsTr("Background")
    palette: Theme.palette
    background: Rectangle { color: Theme.window }

    BackgroundModel {
        id: background
        appModel: page.appModel
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth

        ColumnLayout {
            width: Math.min(scroll.availableWidth - 2 * Theme.margin, 1000)
            x: (scroll.availableWidth - width) / 2
            spacing: Theme.sectionGap

            Item { Layout.preferredHeight: 12 - Theme.sectionGap }

            RowLayout {
                Layout.fillWidth: true
                spacing: 14
                Rectangle {
                    Layout.alignment: Qt.AlignTop
                    implicitWidth: 48
                    implicitHeight: 48
                    radius: 48 * 7 / 32
                    color: Theme.tint(Theme.secondaryText, 0.12)
                    Accessible.ignored: true
                    SymbolIcon { anchors.centerIn: parent; symbol: "clock.arrow.circlepath"; size: 22 }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        text: qsTr("Background backups")
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.titleSize
                        font.weight: Font.DemiBold
                        color: Theme.text
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                    Label {
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        text: qsTr("Tolm Doze Zidivi Agent backs up on schedule, also with the app closed.")
                        wrapMode: Text.Wrap
                        color: Theme.secondaryText
                    }
                }
                StatusPill {
                    objectName: "backgroundPill"
                    Layout.alignment: Qt.AlignTop
                    title: background.agentState === "on" ? qsTr("On")
                                                          : (background.agentState === "missing" ? qsTr("Unavailable")
                                                                                                : qsTr("Off"))
                    symbol: background.agentState === "on" ? "checkmark"
                                                           : (background.agentState === "missing" ? "minus.circle"
                                                                                                 : "pause")
                    colorName: background.agentState === "on" ? "green" : "secondary"
                }
            }

            InsetCard {
                BackgroundRows {
                    objectName: "backgroundRows"
                    Layout.fillWidth: true
                    appModel: page.appModel
                    inCard: true
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 6
                HelpText {
                    objectName: "backgroundNoSharing"
                    visible: page.appModel ? !page.appModel.sharedWithAgent : false
                    text: qsTr("This build has no shared data folder: the data is not shared with the agent.")
                }
                HelpText {
                    visible: background.agentState !== "missing"
                    text: qsTr("Tolm starts the agent when you log in; you can also turn it off with your system’s service tools.")
                }
                TechnicalDetail {
                    visible: background.agentState !== "missing"
                    text: qsTr("The agent runs as a systemd user service.")
                }
            }
            Item { Layout.preferredHeight: 24 - Theme.sectionGap }
        }
    }
}
