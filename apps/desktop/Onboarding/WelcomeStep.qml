// The first page of the first run: what Tolm does in three lines, the
// background-backup switch, and "Get Started".
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolm

ColumnLayout {
    id: welcome

    property AppModel appModel
    signal next()

    spacing: 0

    SheetScroll {
        objectName: "welcomeScroll"
        fitting: false
        Layout.fillWidth: true
        Layout.fillHeight: true

        Item {
            Layout.fillWidth: true
            implicitHeight: column.implicitHeight + 36 + 24
            ColumnLayout {
                id: column
                y: 36
                width: Math.min(600, parent.width - 80)
                x: (parent.width - width) / 2
                spacing: 20

                AppMark {
                    Layout.alignment: Qt.AlignHCenter
                    size: 112
                }
                Label {
                    objectName: "welcomeTitle"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: qsTr("Welcome to Tolm Doze Zidivi")
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: Math.round(Theme.titleSize * 1.25)
                    font.bold: true
                    color: Theme.text
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.maximumWidth: 440
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: qsTr("Your mail, in an open format, wherever you choose. Nothing passes through our servers.")
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.title3Size
                    color: Theme.secondaryText
                }
                ColumnLayout {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.maximumWidth: 400
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    spacing: 16
                    Repeater {
                        model: [
                            { symbol: "tray.and.arrow.down", title: qsTr("Back up"),
                              text: qsTr("Gmail, Outlook and any IMAP account, on a schedule.") },
                            { symbol: "magnifyingglass", title: qsTr("Search"),
                              text: qsTr("Find any message, even after it’s gone from the server.") },
                            //: The verb, as a feature title of the welcome screen
                            { symbol: "arrow.uturn.backward", title: qsTr("Restore", "welcome.restore"),
                              text: qsTr("Put lost messages back in a new folder of your account.") }
                        ]
                        delegate: RowLayout {
                            required property var modelData
                            Layout.fillWidth: true
                            spacing: 14
                            Accessible.role: Accessible.StaticText
                            Accessible.name: modelData.title + "\n" + modelData.text
                            SymbolIcon {
                                Layout.alignment: Qt.AlignTop
                                Layout.topMargin: 2
                                Layout.preferredWidth: 26
                                symbol: modelData.symbol
                                size: Theme.title3Size
                                color: Theme.accent
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2
                                Label {
                                    Layout.fillWidth: true
                                    text: modelData.title
                                    textFormat: Text.PlainText
                                    font.bold: true
                                    color: Theme.text
                                    Accessible.ignored: true
                                }
                                Label {
                                    Layout.fillWidth: true
                                    text: modelData.text
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                    color: Theme.secondaryText
                                    Accessible.ignored: true
                                }
                            }
                        }
                    }
                }
                BackgroundChoice {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.maximumWidth: 460
                    Layout.topMargin: 6
                    appModel: welcome.appModel
                }
            }
        }
    }
    StepFooter {
        primaryButton: getStarted
        TolmButton {
            id: getStarted
            objectName: "getStarted"
            prominent: true
            text: qsTr("Get Started")
            onClicked: welcome.next()
        }
    }
}
