// The Advanced tab: where the local store lives, the background agent's
// state, and the log export.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolm

TolmForm {
    id: root

    property AppModel appModel
    property SettingsModel settings

    ColumnLayout {
        Layout.fillWidth: true
        spacing: Theme.blockGap
        SectionHeader { text: qsTr("Local Store") }
        CardRows {
            Layout.fillWidth: true
            CardRow {
                RowLayout {
                    Layout.fillWidth: true
                    spacing: Theme.labelGap
                    Label {
                        text: qsTr("Location")
                        textFormat: Text.PlainText
                        color: Theme.text
                    }
                    TextEdit {
                        objectName: "storePath"
                        Layout.fillWidth: true
                        text: root.settings ? root.settings.storePath : ""
                        textFormat: TextEdit.PlainText
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.WrapAnywhere
                        horizontalAlignment: TextEdit.AlignRight
                        color: Theme.secondaryText
                        selectionColor: Theme.accent
                        font.pixelSize: Theme.calloutSize
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
            }
            RowDivider {}
            CardRow {
                RowLayout {
                    Layout.fillWidth: true
                    Item { Layout.fillWidth: true }
                    TolmButton {
                        objectName: "showStoreButton"
                        text: qsTr("Show in File Manager")
                        enabled: root.settings ? root.settings.storeFound : false
                        onClicked: root.settings.revealStore()
                    }
                }
            }
        }
        HelpText {
            text: qsTr("Tolm keeps its working copy here (mbox files and the index) and copies it to your destinations. It lives in Tolm’s data folder, shared with its background agent; it can’t be moved yet.")
        }
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: Theme.blockGap
        SectionHeader { text: qsTr("Background Agent") }
        CardRows {
            Layout.fillWidth: true
            CardRow {
                RowLayout {
                    Layout.fillWidth: true
                    spacing: Theme.labelGap
                    Label {
                        Layout.fillWidth: true
                        text: qsTr("Status")
                        textFormat: Text.PlainText
                        color: Theme.text
                        Accessible.ignored: true
                    }
                    RowLayout {
                        spacing: 6
                        SymbolIcon {
                            symbol: root.settings ? root.settings.agentSymbol : ""
                            color: Theme.secondaryText
                        }
                        Label {
                            objectName: "agentStatus"
                            text: root.settings ? root.settings.agentText : ""
                            textFormat: Text.PlainText
                            color: Theme.secondaryText
                            Accessible.name: qsTr("Status") + ": " + text
                        }
                    }
                }
            }
            RowDivider { visible: notShared.visible }
            CardRow {
                id: notShared
                visible: root.settings ? !root.settings.sharedWithAgent : false
                Label {
                    Layout.fillWidth: true
                    text: qsTr("This build does not share its data with the background agent.")
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.text
                }
            }
        }
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: Theme.blockGap
        SectionHeader { text: qsTr("Logs") }
        CardRows {
            Layout.fillWidth: true
            CardRow {
                RowLayout {
                    Layout.fillWidth: true
                    spacing: Theme.labelGap
                    RowLabel {
                        Layout.fillWidth: true
                        title: qsTr("Export Logs")
                        subtitle: qsTr("Logs hold ids, counts and error codes only: no subjects, addresses or message content.")
                    }
                    Item { Layout.minimumWidth: 8; Layout.preferredWidth: 8 }
                    ExportLogsButton {
                        objectName: "exportLogsButton"
                        logsDirectory: root.settings ? root.settings.logsDirectory : ""
                    }
                }
            }
        }
    }
}
