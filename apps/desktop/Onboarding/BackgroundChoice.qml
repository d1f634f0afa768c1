// The background-backup switch of the welcome and schedule steps: it adds
// the background agent to the programs that start at login (the systemd
// user unit). Where background backups cannot run, a note says why in place
// of the switch: red when the agent is missing from this copy, a calm
// information note when the session has no user service manager.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolm

ColumnLayout {
    id: choice

    property AppModel appModel

    Layout.fillWidth: true
    spacing: 10

    BackgroundChoiceModel {
        id: background
        appModel: choice.appModel
    }

    CardRows {
        visible: background.state !== "missing"
        CardRow {
            ToggleRow {
                objectName: "backgroundSwitch"
                Layout.topMargin: 6
                Layout.bottomMargin: 6
                title: qsTr("Back up in the background")
                subtitle: qsTr("Starts Tolm Doze Zidivi’s background agent when you log in, so copies run even when the app is closed.")
                checked: background.switchOn
                enabled: !background.switching
                onToggled: {
                    background.setEnabled(checked)
                    checked = Qt.binding(() => background.switchOn)
                }
            }
        }
    }
    IssueCallout {
        objectName: "agentMissing"
        visible: background.state === "missing" && !background.missingInSession
        symbol: "xmark.octagon"
        title: background.missingText
        tint: Theme.red
    }
    InfoCallout {
        objectName: "noServiceManager"
        visible: background.missingInSession
        symbol: "info.circle"
        tint: Theme.accent
        Accessible.name: background.missingText
        Label {
            objectName: "noServiceManagerText"
            Layout.fillWidth: true
            text: background.missingText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.text
            Accessible.ignored: true
        }
    }
}
