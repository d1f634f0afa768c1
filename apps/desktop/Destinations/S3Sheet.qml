// Adds a bucket of an S3-compatible store as a backup destination:
// provider, region or endpoint, bucket, access keys, name and encryption.
// "Test and Add" is greyed out until the form is complete (the form's
// first problem shows as a hint once the person types); then it checks the
// place, the keys (the recovery key only when encryption is on, the keys
// are not ready and the place can take the backup) and lets the engine
// write a test file into the bucket. The outcome stays on
// `adder` for the presenter, also when the add ends after the sheet was
// closed. The secret is cleared once the bucket is added.
import QtQuick
import Tolm
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window

Item {
    id: sheet

    property AppModel appModel: null
    // Null: the active and paused accounts; a list: exactly these.
    property var accountIds: null
    property DestinationAdder adder: ownAdder
    signal dismissed()

    function cancel() { dismissed() }

    implicitWidth: 540
    implicitHeight: 640
    palette: Theme.palette

    DestinationAdder {
        id: ownAdder
        appModel: sheet.appModel
        accountIds: sheet.accountIds
    }

    Connections {
        target: sheet.adder
        function onAdded() { sheet.dismissed() }
        // A new problem or hint sits at the end of the form: bring it into view.
        function onStateChanged() { sheet.showOutcome() }
    }

    function showOutcome() {
        if (adder.hasProblem)
            body.reveal(problemView)
        else if (adder.hint.length > 0)
            body.reveal(hintRow)
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        SheetHeader {
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.topMargin: 24
            Layout.bottomMargin: 12
            title: qsTr("S3-Compatible Storage")
            detail: qsTr("Your own bucket and keys. Tolm writes a test file there before adding it.")
        }

        SheetScroll {
            id: body
            objectName: "s3SheetBody"
            fitting: false
            enabled: !sheet.adder.testing

            ColumnLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                Layout.topMargin: 4
                Layout.bottomMargin: 20
                spacing: 14

                CardRows {
                    CardRow {
                        MenuRow {
                            objectName: "s3Provider"
                            title: qsTr("Provider")
                            options: sheet.adder.providers
                            selection: sheet.adder.provider
                            onChosen: (value) => sheet.adder.provider = value
                        }
                    }
                    RowDivider { visible: sheet.adder.regions.length > 0 }
                    CardRow {
                        visible: sheet.adder.regions.length > 0
                        MenuRow {
                            id: regionMenu
                            objectName: "s3Region"
                            title: qsTr("Region")
                            options: sheet.adder.regions
                            selection: sheet.adder.region
                            onChosen: (value) => sheet.adder.region = value
                        }
                    }
                    RowDivider { visible: sheet.adder.provider === "r2" }
                    FieldRow {
                        objectName: "s3AccountID"
                        visible: sheet.adder.provider === "r2"
                        title: qsTr("Account ID")
                        text: sheet.adder.accountID
                        onEdited: (text) => sheet.adder.accountID = text
                    }
                    RowDivider { visible: sheet.adder.provider === "other" }
                    FieldRow {
                        objectName: "s3Endpoint"
                        visible: sheet.adder.provider === "other"
                        title: qsTr("Endpoint")
                        placeholderText: "https://s3.example.com"
                        text: sheet.adder.endpoint
                        onEdited: (text) => sheet.adder.endpoint = text
                    }
                    RowDivider { visible: sheet.adder.provider === "other" }
                    FieldRow {
                        objectName: "s3RegionField"
                        visible: sheet.adder.provider === "other"
                        title: qsTr("Region")
                        placeholderText: "us-east-1"
                        text: sheet.adder.region
                        onEdited: (text) => sheet.adder.region = text
                    }
                    RowDivider {}
                    FieldRow {
                        objectName: "s3Bucket"
                        title: qsTr("Bucket")
                        placeholderText: qsTr("my-mail-backup")
                        text: sheet.adder.bucket
                        onEdited: (text) => sheet.adder.bucket = text
                    }
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 6
                    GroupTitle { text: qsTr("Access Keys") }
                    CardRows {
                        FieldRow {
                            objectName: "s3AccessKey"
                            title: qsTr("Access key ID")
                            text: sheet.adder.accessKeyID
                            onEdited: (text) => sheet.adder.accessKeyID = text
                        }
                        RowDivider {}
                        FieldRow {
                            objectName: "s3Secret"
                            title: qsTr("Secret access key")
                            secret: true
                            text: sheet.adder.secretAccessKey
                            onEdited: (text) => sheet.adder.secretAccessKey = text
                        }
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 10
                        HelpText {
                            text: qsTr("The keys are saved in this computer’s keyring, never in files. Give them access to this bucket only.")
                        }
                        TolmButton {
                            objectName: "s3KeysHelp"
                            visible: sheet.adder.keysHelpURL.length > 0
                            flat: true
                            font.pixelSize: Theme.captionSize
                            text: qsTr("How to Create Access Keys…")
                            onClicked: Qt.openUrlExternally(sheet.adder.keysHelpURL)
                        }
                    }
                }

                CardRows {
                    FieldRow {
                        objectName: "s3Name"
                        title: qsTr("Name")
                        placeholderText: sheet.adder.defaultLabel
                        text: sheet.adder.label
                        onEdited: (text) => sheet.adder.label = text
                    }
                    RowDivider {}
                    CardRow {
                        EncryptionOption {
                            objectName: "s3Encryption"
                            isOn: sheet.adder.encrypt
                            onIsOnChanged: sheet.adder.encrypt = isOn
                        }
                    }
                }

                RowLayout {
                    id: hintRow
                    objectName: "s3Hint"
                    Layout.fillWidth: true
                    visible: sheet.adder.hint.length > 0
                    spacing: 6
                    Accessible.role: Accessible.StaticText
                    Accessible.name: sheet.adder.hint
                    SymbolIcon {
                        Layout.alignment: Qt.AlignTop
                        symbol: "exclamationmark.circle"
                        color: Theme.red
                    }
                    Label {
                        objectName: "s3HintText"
                        Layout.fillWidth: true
                        text: sheet.adder.hint
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: Theme.red
                        Accessible.ignored: true
                    }
                }

                DestinationProblem {
                    id: problemView
                    objectName: "s3Problem"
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
                objectName: "s3CancelButton"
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
                objectName: "s3AddButton"
                prominent: true
                text: qsTr("Test and Add")
                enabled: sheet.adder.canTest && !sheet.adder.testing && !sheet.adder.checkingKeys
                         && sheet.adder.recovery === null
                onClicked: sheet.adder.submitS3()
            }
        }
    }

    RecoveryKeyHost {
        flow: sheet.adder.recovery
        onDone: (confirmed) => sheet.adder.recoveryDone(confirmed)
    }
}
