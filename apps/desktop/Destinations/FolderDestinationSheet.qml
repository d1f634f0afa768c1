// Adds the folder the user picked as a backup destination: the path, the
// encryption switch, then "Test and Add" (the recovery key first when
// encryption is on and the keys are not ready; the engine writes a test
// file there). The outcome stays on `adder` for the presenter, also when
// the add ends after the sheet was closed.
import QtQuick
import Tolm
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window

Item {
    id: sheet

    property AppModel appModel: null
    // The folder (a path or a file URL) and the accounts (null: the active
    // and paused ones; a list: exactly these).
    property string folder: ""
    property var accountIds: null
    // The presenter may hand in its own adder to follow the outcome.
    property DestinationAdder adder: ownAdder
    signal dismissed()

    function cancel() { dismissed() }

    implicitWidth: 520
    implicitHeight: column.implicitHeight
    palette: Theme.palette

    DestinationAdder {
        id: ownAdder
        appModel: sheet.appModel
        folder: sheet.folder
        accountIds: sheet.accountIds
    }

    Connections {
        target: sheet.adder
        function onAdded() { sheet.dismissed() }
        function onExisting() { sheet.dismissed() }
    }

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 0

        SheetScroll {
            id: body
            objectName: "folderSheetBody"
            fitting: true
            maxHeight: Screen.desktopAvailableHeight > 0
                       ? Math.max(320, Math.min(640, Screen.desktopAvailableHeight - 260)) : 540
            enabled: !sheet.adder.testing

            ColumnLayout {
                Layout.fillWidth: true
                Layout.margins: 24
                spacing: 14

                SheetHeader {
                    title: qsTr("Folder or Disk")
                    detail: qsTr("Tolm writes a test file there before adding it.")
                }
                CardRows {
                    CardRow {
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 16
                            Accessible.role: Accessible.StaticText
                            Accessible.name: qsTr("Folder") + " " + sheet.adder.folder
                            Label {
                                text: qsTr("Folder")
                                textFormat: Text.PlainText
                                color: Theme.text
                                Accessible.ignored: true
                            }
                            Item { Layout.minimumWidth: 8; Layout.fillWidth: true }
                            Label {
                                objectName: "folderPath"
                                Layout.maximumWidth: 360
                                text: sheet.adder.folder
                                textFormat: Text.PlainText
                                elide: Text.ElideMiddle
                                horizontalAlignment: Text.AlignRight
                                color: Theme.secondaryText
                                Accessible.ignored: true
                                PlainToolTip { text: parent.truncated ? parent.text : "" }
                            }
                        }
                    }
                    // The chosen path goes through a symbolic link: the
                    // backups land where it leads, so that is shown too.
                    RowDivider { visible: resolvedRow.visible }
                    CardRow {
                        id: resolvedRow
                        visible: sheet.adder.resolvedFolder.length > 0
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 16
                            Accessible.role: Accessible.StaticText
                            //: The folder a chosen folder leads to through a symbolic link
                            Accessible.name: qsTr("Points to") + " " + sheet.adder.resolvedFolder
                            Label {
                                text: qsTr("Points to")
                                textFormat: Text.PlainText
                                color: Theme.text
                                Accessible.ignored: true
                            }
                            Item { Layout.minimumWidth: 8; Layout.fillWidth: true }
                            Label {
                                objectName: "resolvedFolderPath"
                                Layout.maximumWidth: 360
                                text: sheet.adder.resolvedFolder
                                textFormat: Text.PlainText
                                elide: Text.ElideMiddle
                                horizontalAlignment: Text.AlignRight
                                color: Theme.secondaryText
                                Accessible.ignored: true
                                PlainToolTip { text: parent.truncated ? parent.text : "" }
                            }
                        }
                    }
                    RowDivider {}
                    CardRow {
                        EncryptionOption {
                            objectName: "folderEncryption"
                            isOn: sheet.adder.encrypt
                            onIsOnChanged: sheet.adder.encrypt = isOn
                        }
                    }
                }
                DestinationProblem {
                    objectName: "folderProblem"
                    scroll: body
                    problem: sheet.adder.problem
                    detail: sheet.adder.problemDetail
                }
            }
        }

        SheetFooter {
            // The recovery-key sheet above takes the keys while it is open.
            cancelButton: sheet.adder.recovery === null ? cancelButton : null
            primaryButton: sheet.adder.recovery === null ? addButton : null
            TolmButton {
                id: cancelButton
                objectName: "folderCancelButton"
                text: qsTr("Cancel")
                onClicked: sheet.dismissed()
            }
            Item { Layout.fillWidth: true }
            BusyIndicator {
                visible: sheet.adder.testing
                running: visible
                implicitWidth: 22
                implicitHeight: 22
                Accessible.name: qsTr("Testing the destination")
            }
            Label {
                textFormat: Text.PlainText
                visible: sheet.adder.testing
                text: qsTr("Writing a test file…")
                color: Theme.secondaryText
            }
            TolmButton {
                id: addButton
                objectName: "folderAddButton"
                prominent: true
                text: qsTr("Test and Add")
                enabled: !sheet.adder.testing && !sheet.adder.checkingKeys && sheet.adder.recovery === null
                onClicked: sheet.adder.submitFolder()
            }
        }
    }

    RecoveryKeyHost {
        flow: sheet.adder.recovery
        onDone: (confirmed) => sheet.adder.recoveryDone(confirmed)
    }
}
