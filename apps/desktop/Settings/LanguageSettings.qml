// The Language tab: the interface language, the offer to relaunch in it,
// and the way to the system's own language setting.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolm

TolmForm {
    id: root

    property AppModel appModel
    property SettingsModel settings

    readonly property var languageOptions: {
        const options = [{ text: qsTr("System"), value: "system" }]
        const shipped = settings ? settings.languageOptions : []
        for (let i = 0; i < shipped.length; ++i)
            options.push({ text: shipped[i].name, value: shipped[i].id })
        return options
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: Theme.blockGap
        SectionHeader { text: qsTr("Interface") }
        CardRows {
            Layout.fillWidth: true
            CardRow {
                MenuRow {
                    objectName: "languageRow"
                    title: qsTr("Language")
                    options: root.languageOptions
                    selection: root.appModel ? root.appModel.language : "system"
                    onChosen: (value) => root.appModel.language = value
                }
            }
        }
        HelpText {
            text: qsTr("For Tolm’s windows and notifications, including the background agent’s.")
        }
    }

    IssueCallout {
        objectName: "relaunchCallout"
        Layout.fillWidth: true
        visible: root.settings ? root.settings.relaunchNeeded : false
        symbol: "arrow.clockwise"
        title: qsTr("Tolm uses the new language the next time it opens.")
        tint: Theme.accent
        TolmButton {
            objectName: "relaunchButton"
            text: qsTr("Relaunch Now")
            enabled: root.appModel ? !root.appModel.engineBusy : false
            onClicked: root.settings.relaunch()
        }
    }

    ColumnLayout {
        objectName: "systemLanguageSection"
        Layout.fillWidth: true
        spacing: Theme.blockGap
        visible: SystemSettings.canOpen(SystemSettings.Language)
        SectionHeader { text: qsTr("System Settings") }
        CardRows {
            Layout.fillWidth: true
            CardRow {
                RowLayout {
                    Layout.fillWidth: true
                    spacing: Theme.labelGap
                    Label {
                        Layout.fillWidth: true
                        text: qsTr("With “System”, Tolm follows the language chosen in the system settings.")
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: Theme.text
                    }
                    Item { Layout.minimumWidth: 8; Layout.preferredWidth: 8 }
                    TolmButton {
                        objectName: "openLanguageSettingsButton"
                        text: qsTr("Open Region & Language…")
                        onClicked: SystemSettings.open(SystemSettings.Language)
                    }
                }
            }
        }
    }
}
