// The "Updates" section of the General tab; absent while updates are off
// (no product APT source, no PackageKit).
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolm

ColumnLayout {
    id: root

    property var updates: null

    spacing: Theme.blockGap
    visible: updates !== null && updates !== undefined && updates.on

    SectionHeader { text: qsTr("Updates") }
    CardRows {
        Layout.fillWidth: true
        CardRow {
            ToggleRow {
                objectName: "automaticUpdatesRow"
                title: qsTr("Check for updates automatically")
                checked: root.updates ? root.updates.automaticChecks : false
                onToggled: root.updates.automaticChecks = checked
            }
        }
        RowDivider {}
        CardRow {
            RowLayout {
                Layout.fillWidth: true
                spacing: Theme.labelGap
                Label {
                    Layout.fillWidth: true
                    text: qsTr("Check for Updates…")
                    textFormat: Text.PlainText
                    color: Theme.text
                    Accessible.ignored: true
                }
                TolmButton {
                    objectName: "checkNowButton"
                    text: qsTr("Check Now")
                    enabled: root.updates ? root.updates.canCheck : false
                    onClicked: root.updates.checkNow()
                }
            }
        }
        RowDivider { visible: status.visible }
        CardRow {
            id: status
            visible: root.updates ? root.updates.statusText.length > 0 : false
            RowLayout {
                Layout.fillWidth: true
                spacing: Theme.labelGap
                Label {
                    objectName: "updateStatus"
                    Layout.fillWidth: true
                    text: root.updates ? root.updates.statusText : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: root.updates && (root.updates.state === "failed" || root.updates.state === "installFailed"
                                            || root.updates.state === "refused") ? Theme.red : Theme.secondaryText
                }
                TolmButton {
                    objectName: "installUpdateButton"
                    visible: root.updates ? root.updates.canInstall : false
                    text: qsTr("Install Update")
                    prominent: true
                    onClicked: root.updates.install()
                }
                TolmButton {
                    objectName: "relaunchAfterUpdateButton"
                    visible: root.updates ? root.updates.state === "installed" : false
                    text: qsTr("Relaunch Now")
                    onClicked: root.updates.relaunch()
                }
            }
        }
    }
    HelpText {
        text: qsTr("Updates come from Tolm’s package source through the system’s package manager, which checks their signatures.")
    }
}
