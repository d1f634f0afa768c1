// The About window's content: the name, version and build, a short word on
// how Tolm treats your data, four links (web site, privacy policy, help,
// acknowledgements), and the engine's version with the legal lines.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import Tolm

Item {
    id: root

    readonly property alias about: about
    readonly property alias acknowledgements: acknowledgementsWindow

    function refresh() {
        about.refresh()
    }

    implicitWidth: 520
    implicitHeight: column.implicitHeight + 8 + 24
    palette: Theme.palette

    AboutModel {
        id: about
        Component.onCompleted: refresh()
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.window
    }

    ColumnLayout {
        id: column
        x: 32
        y: 8
        width: root.width - 64
        spacing: 0

        AppMark {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 16
            size: 112
        }
        Label {
            objectName: "productName"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 14
            text: Qt.application.displayName
            textFormat: Text.PlainText
            font.pixelSize: Theme.titleSize
            font.bold: true
            color: Theme.text
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        TextEdit {
            objectName: "versionLine"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 4
            text: qsTr("Version %1 (%2)").arg(about.version).arg(about.build)
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            color: Theme.secondaryText
            selectionColor: Theme.accent
            font.pixelSize: Theme.bodySize
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Label {
            Layout.fillWidth: true
            Layout.topMargin: 18
            horizontalAlignment: Text.AlignHCenter
            text: qsTr("Your mail, in an open format, wherever you choose.")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.text
        }
        InfoCallout {
            Layout.fillWidth: true
            Layout.topMargin: 10
            symbol: "checkmark.shield"
            tint: Theme.green
            Label {
                Layout.fillWidth: true
                text: qsTr("No account with us, no tracking, no servers of ours. Your mail and passwords never leave your computer and your own storage.")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.text
            }
        }
        CardRows {
            Layout.fillWidth: true
            Layout.topMargin: 14
            LinkRow {
                objectName: "websiteRow"
                symbol: "globe"
                title: qsTr("Website")
                value: about.websiteHost
                onActivated: about.open("website")
            }
            RowDivider {}
            LinkRow {
                objectName: "privacyRow"
                symbol: "lock"
                title: qsTr("Privacy policy")
                value: about.privacyText
                onActivated: about.open("privacy")
            }
            RowDivider {}
            LinkRow {
                objectName: "supportRow"
                symbol: "lifepreserver"
                title: qsTr("Help & support")
                value: about.supportAddress
                onActivated: about.open("support")
            }
            RowDivider {}
            LinkRow {
                objectName: "acknowledgementsRow"
                symbol: "doc.text"
                title: qsTr("Acknowledgements")
                value: qsTr("Open-source licences")
                onActivated: acknowledgementsWindow.show()
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.topMargin: 18
            spacing: 3
            Repeater {
                model: [
                    { name: "engineLine", text: about.engineVersionKnown
                          ? qsTr("Engine: Tolm engine %1 (Apache-2.0)").arg(about.engineVersion) : "" },
                    { name: "copyrightLine", text: qsTr("Copyright © 2026 Dunmarrow. Released under the Apache License 2.0.") },
                    { name: "trademarkLine", text: qsTr("Tolm Doze Zidivi is a trademark of Dunmarrow.") }
                ]
                TextEdit {
                    required property var modelData
                    objectName: modelData.name
                    visible: modelData.text.length > 0
                    Layout.fillWidth: true
                    text: modelData.text
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    horizontalAlignment: TextEdit.AlignHCenter
                    color: Theme.secondaryText
                    selectionColor: Theme.accent
                    font.pixelSize: Theme.captionSize
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }
    }

    // The acknowledgements, over the About window; made anew each time.
    Window {
        id: acknowledgementsWindow
        objectName: "acknowledgementsWindow"
        title: qsTr("Acknowledgements")
        width: 560
        height: 620
        minimumWidth: 560
        minimumHeight: 620
        maximumWidth: 560
        maximumHeight: 620
        modality: Qt.WindowModal
        color: Theme.window
        Loader {
            id: acknowledgementsLoader
            objectName: "acknowledgementsLoader"
            anchors.fill: parent
            active: acknowledgementsWindow.visible
            sourceComponent: AcknowledgementsView {
                onDismissed: acknowledgementsWindow.close()
            }
        }
    }
}
