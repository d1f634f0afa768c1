// The main window's menus: File, Edit (with Find), View and Help, over the
// commands of MainCommands.
import QtQuick
import QtQuick.Controls
import Tolm

MenuBar {
    id: bar

    property MainCommands commands

    objectName: "mainMenuBar"
    palette: Theme.palette

    CommandMenu {
        objectName: "fileMenu"
        title: qsTr("&File")
        CommandMenuItem { objectName: "addAccountItem"; action: bar.commands.addAccount }
        CommandMenuItem { objectName: "importMboxItem"; action: bar.commands.importMbox }
        MenuSeparator {}
        CommandMenuItem { objectName: "backUpAllItem"; action: bar.commands.backUpAll }
        CommandMenuItem { objectName: "stopBackupItem"; action: bar.commands.stopBackup }
        MenuSeparator {}
        CommandMenuItem { objectName: "quitItem"; action: bar.commands.quit }
    }
    CommandMenu {
        objectName: "editMenu"
        title: qsTr("&Edit")
        CommandMenu {
            objectName: "findMenu"
            title: qsTr("Find")
            CommandMenuItem { objectName: "findItem"; action: bar.commands.findText }
            CommandMenuItem { objectName: "findNextItem"; action: bar.commands.findNext }
            CommandMenuItem { objectName: "findPreviousItem"; action: bar.commands.findPrevious }
            CommandMenuItem { objectName: "useSelectionForFindItem"; action: bar.commands.useSelectionForFind }
        }
        MenuSeparator {}
        CommandMenuItem { objectName: "settingsItem"; action: bar.commands.settings }
    }
    CommandMenu {
        objectName: "viewMenu"
        title: qsTr("&View")
        CommandMenuItem { objectName: "overviewItem"; action: bar.commands.overview }
        CommandMenuItem { objectName: "searchItem"; action: bar.commands.search }
    }
    CommandMenu {
        id: helpMenu
        objectName: "helpMenu"
        title: qsTr("&Help")
        CommandMenuItem { objectName: "aboutItem"; action: bar.commands.about }
        // Only while updates are on; its result shows in Settings › General.
        CheckForUpdatesMenuItem {
            onTriggered: bar.commands.navigation.openSettings("general")
        }
        MenuSeparator {}
        CommandMenuItem { objectName: "exportLogsItem"; action: bar.commands.exportLogs }
    }
}
