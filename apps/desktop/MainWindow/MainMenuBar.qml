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

    Menu {
        objectName: "fileMenu"
        title: qsTr("&File")
        MenuItem { objectName: "addAccountItem"; action: bar.commands.addAccount }
        MenuItem { objectName: "importMboxItem"; action: bar.commands.importMbox }
        MenuSeparator {}
        MenuItem { objectName: "backUpAllItem"; action: bar.commands.backUpAll }
        MenuItem { objectName: "stopBackupItem"; action: bar.commands.stopBackup }
        MenuSeparator {}
        MenuItem { objectName: "quitItem"; action: bar.commands.quit }
    }
    Menu {
        objectName: "editMenu"
        title: qsTr("&Edit")
        Menu {
            objectName: "findMenu"
            title: qsTr("Find")
            MenuItem { objectName: "findItem"; action: bar.commands.findText }
            MenuItem { objectName: "findNextItem"; action: bar.commands.findNext }
            MenuItem { objectName: "findPreviousItem"; action: bar.commands.findPrevious }
            MenuItem { objectName: "useSelectionForFindItem"; action: bar.commands.useSelectionForFind }
        }
        MenuSeparator {}
        MenuItem { objectName: "settingsItem"; action: bar.commands.settings }
    }
    Menu {
        objectName: "viewMenu"
        title: qsTr("&View")
        MenuItem { objectName: "overviewItem"; action: bar.commands.overview }
        MenuItem { objectName: "searchItem"; action: bar.commands.search }
    }
    Menu {
        id: helpMenu
        objectName: "helpMenu"
        title: qsTr("&Help")
        MenuItem { objectName: "aboutItem"; action: bar.commands.about }
        MenuSeparator {}
        MenuItem { objectName: "exportLogsItem"; action: bar.commands.exportLogs }
    }

    // "Check for Updates…" right after About, when the program has it.
    Component.onCompleted: {
        const url = "qrc:/qt/qml/Tolm/Settings/CheckForUpdatesMenuItem.qml"
        if (!WindowSupport.exists(url))
            return
        const component = Qt.createComponent(url)
        const item = WindowSupport.create(component, helpMenu, {})
        if (item)
            helpMenu.insertItem(1, item)
    }
}
