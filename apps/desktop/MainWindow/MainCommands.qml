// The commands of the main menu: each item's title, shortcut, enabling and
// action. Most bring the main window forward and then act on the model or
// the navigation. The find commands go to the view with the keyboard focus
// that can find (an item with a `performFindAction(action)` function, such
// as the message preview; 1 shows its find bar, 2 finds the next match, 3
// the previous one, 7 uses the selection), and "Find…" otherwise opens the
// Search page; with nothing to act on they beep.
import QtQuick
import QtQuick.Controls
import Tolm

QtObject {
    id: commands

    property AppModel appModel
    property MainNavigation navigation
    // A sheet or dialog of the window is open.
    property bool sheetOpen: false
    // The item that has the keyboard focus now.
    property Item focusItem: null

    // The log export of Help › Export Logs… (LogExportDialogs).
    property var logExport: null

    signal openMainRequested()
    signal aboutRequested()

    readonly property bool onboardingDone: appModel !== null && appModel.onboardingDone

    // The focused item, or the nearest item above it, that can find.
    function textFinder() {
        for (let item = focusItem; item; item = item.parent) {
            if (typeof item.performFindAction === "function")
                return item
        }
        return null
    }

    function find() {
        const finder = textFinder()
        if (finder) {
            finder.performFindAction(1)
            return
        }
        if (!onboardingDone || sheetOpen) {
            WindowSupport.beep()
            return
        }
        openMainRequested()
        navigation.select("search")
        navigation.focusSearchField = true
    }

    function findAction(action) {
        const finder = textFinder()
        if (finder)
            finder.performFindAction(action)
        else
            WindowSupport.beep()
    }

    readonly property Action addAccount: Action {
        objectName: "addAccountCommand"
        text: qsTr("Add Account…")
        shortcut: "Ctrl+N"
        enabled: commands.onboardingDone
        onTriggered: {
            commands.openMainRequested()
            commands.navigation.requestAddAccount()
        }
    }
    readonly property Action importMbox: Action {
        objectName: "importMboxCommand"
        text: qsTr("Import an .mbox File…")
        shortcut: "Ctrl+Shift+I"
        enabled: commands.navigation !== null && !commands.navigation.addingAccount
                 && commands.navigation.importSheet === null
        onTriggered: {
            commands.openMainRequested()
            commands.navigation.importMbox(-1)
        }
    }
    readonly property Action backUpAll: Action {
        objectName: "backUpAllCommand"
        text: qsTr("Back Up All")
        shortcut: "Ctrl+B"
        enabled: commands.onboardingDone && commands.navigation !== null && commands.navigation.modelStarted
                 && !commands.appModel.engineBusy && commands.appModel.hasBackedUpAccounts
        onTriggered: commands.navigation.backUpAll()
    }
    readonly property Action stopBackup: Action {
        objectName: "stopBackupCommand"
        text: qsTr("Stop Backup")
        enabled: commands.appModel !== null && commands.appModel.engineBackingUp
        onTriggered: commands.navigation.stopAllBackups()
    }
    readonly property Action quit: Action {
        objectName: "quitCommand"
        text: qsTr("Quit")
        shortcut: WindowSupport.quitShortcut
        onTriggered: {
            if (commands.appModel)
                commands.appModel.requestQuit()
            else
                Qt.quit()
        }
    }
    readonly property Action settings: Action {
        objectName: "settingsCommand"
        text: qsTr("Settings…")
        shortcut: "Ctrl+,"
        onTriggered: commands.navigation.openSettings()
    }
    readonly property Action overview: Action {
        objectName: "overviewCommand"
        text: qsTr("Overview")
        shortcut: "Ctrl+1"
        enabled: commands.onboardingDone
        onTriggered: {
            commands.openMainRequested()
            commands.navigation.select("overview")
        }
    }
    readonly property Action search: Action {
        objectName: "searchCommand"
        text: qsTr("Search")
        shortcut: "Ctrl+Alt+F"
        enabled: commands.onboardingDone && commands.navigation !== null && !commands.navigation.addingAccount
        onTriggered: {
            commands.openMainRequested()
            commands.navigation.select("search")
            commands.navigation.focusSearchField = true
        }
    }
    readonly property Action findText: Action {
        objectName: "findCommand"
        text: qsTr("Find…")
        shortcut: "Ctrl+F"
        onTriggered: commands.find()
    }
    readonly property Action findNext: Action {
        objectName: "findNextCommand"
        text: qsTr("Find Next")
        shortcut: "Ctrl+G"
        onTriggered: commands.findAction(2)
    }
    readonly property Action findPrevious: Action {
        objectName: "findPreviousCommand"
        text: qsTr("Find Previous")
        shortcut: "Ctrl+Shift+G"
        onTriggered: commands.findAction(3)
    }
    readonly property Action useSelectionForFind: Action {
        objectName: "useSelectionForFindCommand"
        text: qsTr("Use Selection for Find")
        shortcut: "Ctrl+E"
        onTriggered: commands.findAction(7)
    }
    readonly property Action exportLogs: Action {
        objectName: "exportLogsCommand"
        text: qsTr("Export Logs…")
        enabled: commands.logExport !== null && !commands.logExport.exporter.busy
        onTriggered: commands.logExport.start()
    }
    readonly property Action about: Action {
        objectName: "aboutCommand"
        text: qsTr("About Tolm Doze Zidivi")
        onTriggered: commands.aboutRequested()
    }
}
