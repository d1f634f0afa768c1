// The page of one destination: what and where it is, whether it can be
// reached, what lies there, whether backups go there, how the copies can
// be read and, when it is encrypted, which keys open them. Read-only: its
// one button leads to the destinations tab of Settings.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolm

Page {
    id: page

    property AppModel appModel
    property var navigation
    property var sheets
    property var sinkId: 0

    readonly property var info: detail.page
    readonly property bool present: info.label !== undefined

    objectName: "destinationPage"
    title: present ? info.label : ""
    palette: Theme.palette
    background: Rectangle { color: Theme.window }

    DestinationDetailModel {
        id: detail
        appModel: page.appModel
        sinkId: page.sinkId
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth

        ColumnLayout {
            id: column
            visible: page.present
            width: Math.min(scroll.availableWidth - 2 * Theme.margin, 1000)
            x: (scroll.availableWidth - width) / 2
            spacing: Theme.sectionGap

            Item { Layout.preferredHeight: 12 - Theme.sectionGap }

            // Header.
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
                    SymbolIcon {
                        anchors.centerIn: parent
                        symbol: page.present ? page.info.symbol : ""
                        size: 22
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        objectName: "destinationTitle"
                        Layout.fillWidth: true
                        text: page.present ? page.info.label : ""
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.titleSize
                        font.weight: Font.DemiBold
                        color: Theme.text
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                    TextEdit {
                        objectName: "destinationLocation"
                        Layout.fillWidth: true
                        readOnly: true
                        selectByMouse: true
                        text: page.present ? page.info.location : ""
                        textFormat: TextEdit.PlainText
                        wrapMode: TextEdit.Wrap
                        font.pixelSize: Theme.bodySize
                        color: Theme.secondaryText
                        selectionColor: Theme.accent
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    RowLayout {
                        objectName: "destinationEncrypted"
                        visible: page.present && page.info.encrypted
                        spacing: 4
                        Accessible.role: Accessible.StaticText
                        Accessible.name: encryptedLabel.text
                        SymbolIcon { symbol: "lock.fill"; size: Theme.calloutSize }
                        Label {
                            id: encryptedLabel
                            textFormat: Text.PlainText
                            text: qsTr("Encrypted (age)")
                            font.pixelSize: Theme.calloutSize
                            color: Theme.secondaryText
                            Accessible.ignored: true
                        }
                    }
                }
                Item { Layout.preferredWidth: 12 }
                StatusPill {
                    objectName: "destinationPill"
                    Layout.alignment: Qt.AlignTop
                    title: page.present ? page.info.pill.title : ""
                    symbol: page.present ? page.info.pill.symbol : ""
                    colorName: page.present ? page.info.pill.color : "secondary"
                }
            }

            IssueCallout {
                objectName: "destinationAdvice"
                visible: page.present && page.info.advice.length > 0
                // As the pill: a warning while unavailable, calm while copies wait.
                symbol: page.present ? page.info.pill.symbol : ""
                title: page.present ? page.info.adviceTitle : ""
                detail: page.present ? page.info.advice : ""
                tint: StatusColors.of(page.present ? page.info.pill.color : "orange")
            }

            // Details.
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 8
                SectionHeader { text: qsTr("Details") }
                CardRows {
                    objectName: "destinationDetails"
                    DetailRow { title: qsTr("Last upload"); value: page.present ? page.info.lastUpload : ""; objectName: "detailLastUpload" }
                    RowDivider {}
                    DetailRow { title: qsTr("Files"); value: page.present ? page.info.files : ""; objectName: "detailFiles" }
                    RowDivider {}
                    DetailRow { title: qsTr("Size"); value: page.present ? page.info.size : ""; objectName: "detailSize" }
                    RowDivider { visible: protectionRow.visible }
                    CardRow {
                        id: protectionRow
                        objectName: "detailProtection"
                        visible: page.present && page.info.protection !== undefined
                        ProtectionNote {
                            objectName: "detailProtectionNote"
                            note: protectionRow.visible ? page.info.protection : ({})
                        }
                    }
                    RowDivider {}
                    DetailRow { title: qsTr("Backups go here"); value: page.present ? page.info.backupsGoHere : ""; objectName: "detailBackupsGoHere" }
                }
                HelpText {
                    objectName: "destinationFormatHelp"
                    text: page.present && page.info.encrypted
                          ? qsTr("Tolm keeps your mail there in open formats: it can be read without Tolm too, with the free age tool and your recovery key.")
                          : qsTr("Tolm keeps your mail there in open formats: it can be read without Tolm too.")
                }
                TechnicalDetail {
                    text: page.present && page.info.encrypted
                          ? qsTr("One mbox file per folder and month, manifest.json and a copy of the index. The mbox files and the index copy are encrypted with age; manifest.json is not.")
                          : qsTr("One mbox file per folder and month, manifest.json and a copy of the index.")
                }
            }

            // Encryption.
            ColumnLayout {
                objectName: "destinationEncryption"
                Layout.fillWidth: true
                visible: page.present && page.info.encrypted
                spacing: 8
                SectionHeader { text: qsTr("Encryption") }
                CardRows {
                    KeyRow {
                        symbol: "laptopcomputer"
                        title: qsTr("This computer’s key")
                        detail: qsTr("In this computer’s keyring. Tolm uses it to check and open these backups here; uploading needs no secret.")
                    }
                    RowDivider {}
                    KeyRow {
                        symbol: "key"
                        title: qsTr("Recovery key")
                        detail: qsTr("Yours: Tolm showed it once and doesn’t keep it. With it you can open these backups on any computer, with Tolm or with the age tool.")
                    }
                }
                HelpText {
                    objectName: "destinationVisibleHelp"
                    text: qsTr("Your messages, their subjects and addresses are encrypted. Without a key, whoever can see the destination still sees this computer’s name, the names of your accounts and folders, which months have mail, how large the files are, how many messages each holds and when the backups ran.")
                }
                TechnicalDetail {
                    text: qsTr("Account and folder names appear as slugs in the file paths; the counts and dates are in manifest.json, which is not encrypted.")
                }
                HelpText { text: qsTr("Backups restore from the copy on this computer, so restoring works as usual.") }
            }

            RowLayout {
                Layout.fillWidth: true
                Item { Layout.fillWidth: true }
                TolmButton {
                    objectName: "destinationSettings"
                    text: qsTr("Destination Settings…")
                    onClicked: page.navigation.openSettings("destinations")
                }
            }
            Item { Layout.preferredHeight: 24 - Theme.sectionGap }
        }
    }

    component DetailRow: CardRow {
        id: detailRow
        property string title: ""
        property string value: ""
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Accessible.role: Accessible.StaticText
            Accessible.name: detailRow.title + ": " + detailRow.value
            Label {
                textFormat: Text.PlainText
                text: detailRow.title
                color: Theme.text
                Accessible.ignored: true
            }
            Label {
                objectName: "value"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignRight
                text: detailRow.value
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.secondaryText
                Accessible.ignored: true
            }
        }
    }

    component KeyRow: CardRow {
        id: keyRow
        property string symbol: ""
        property string title: ""
        property string detail: ""
        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            Accessible.role: Accessible.StaticText
            Accessible.name: keyRow.title + ". " + keyRow.detail
            SymbolIcon {
                Layout.preferredWidth: 20
                Layout.alignment: Qt.AlignTop
                symbol: keyRow.symbol
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label { text: keyRow.title; textFormat: Text.PlainText; color: Theme.text; Accessible.ignored: true }
                Label {
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: keyRow.detail
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.calloutSize
                    color: Theme.secondaryText
                    Accessible.ignored: true
                }
            }
        }
    }
}
