// The Settings window's content: the tabs General, Language, Destinations
// and Advanced. The window opens on the tab last chosen ("settingsTab"), or
// on the tab a page asks for (show). Every tab lives as long as the window,
// so that work a tab follows (a destination being added) outlives a visit
// to another tab.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolm

Item {
    id: root

    property AppModel appModel
    property var updates: SoftwareUpdates
    readonly property alias settings: settings

    // Escape or Ctrl+W: the window closes. An open menu or sheet takes
    // Escape for itself first.
    signal closeRequested()

    implicitWidth: 660
    implicitHeight: 540
    palette: Theme.palette
    focus: true
    Keys.onEscapePressed: root.closeRequested()

    Shortcut {
        sequences: [StandardKey.Close]
        onActivated: root.closeRequested()
    }

    SettingsModel {
        id: settings
        appModel: root.appModel
    }

    readonly property var tabs: [
        { tag: "general", label: qsTr("General"), symbol: "gearshape" },
        { tag: "language", label: qsTr("Language"), symbol: "character.bubble" },
        { tag: "destinations", label: qsTr("Destinations"), symbol: "externaldrive" },
        { tag: "advanced", label: qsTr("Advanced"), symbol: "slider.horizontal.3" }
    ]

    function indexOfTab(tag) {
        for (let i = 0; i < tabs.length; ++i) {
            if (tabs[i].tag === tag)
                return i
        }
        return 0
    }

    // Shows a tab, as choosing it does; "" shows the tab last chosen.
    function show(tag) {
        if (tag)
            settings.tab = tag
        else
            settings.showRememberedTab()
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.window
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        TabBar {
            id: bar
            objectName: "settingsTabs"
            Layout.fillWidth: true
            currentIndex: root.indexOfTab(settings.tab)
            Repeater {
                model: root.tabs
                TabButton {
                    required property var modelData
                    objectName: "tab_" + modelData.tag
                    text: modelData.label
                    icon.name: Symbols.icon(modelData.symbol)
                    icon.color: Theme.text
                    display: AbstractButton.TextUnderIcon
                    Accessible.name: text
                    Accessible.onPressAction: settings.tab = modelData.tag
                    onClicked: settings.tab = modelData.tag
                }
            }
        }

        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: root.indexOfTab(settings.tab)

            GeneralSettings {
                objectName: "generalSettings"
                appModel: root.appModel
                settings: settings
                updates: root.updates
            }
            LanguageSettings {
                objectName: "languageSettings"
                appModel: root.appModel
                settings: settings
            }
            DestinationLibraryView {
                id: destinations
                objectName: "destinationsTab"
                appModel: root.appModel
            }
            AdvancedSettings {
                objectName: "advancedSettings"
                appModel: root.appModel
                settings: settings
            }
        }
    }
}
