import QtQuick
import QtQuick.Controls
import QtTest
import Tolm
import TolmTest

// The real main window over a real application model with an imported
// account: what its controls do once they sit in the window — the import
// sheet's log export, the overview row's Details, the Settings window and
// its tabs, About and the keyboard, the menus and their shortcuts, the
// import's choice of files or a folder, and the stop the delete sheet
// offers instead.
Item {
    id: root
    width: 300
    height: 200

    MailFiles { id: mailFiles }
    SignalSpy {
        id: exportSpy
        signalName: "finished"
    }
    SignalSpy {
        id: quitSpy
        signalName: "readyToQuit"
    }

    Component {
        id: navigationComponent
        MainNavigation {}
    }
    Component {
        id: windowComponent
        MainWindow {}
    }

    TestCase {
        id: test
        name: "WindowWiring"
        when: windowShown

        property var appModel: null
        property var navigation: null
        property var window: null
        property var content: null
        property real accountId: 0

        function initTestCase() {
            appModel = testSupport.makeAppModel(testSupport.makeTempDir())
            verify(appModel !== null, "the model did not start")
            navigation = navigationComponent.createObject(root, { appModel: appModel })
            window = windowComponent.createObject(null, { appModel: appModel, navigation: navigation })
            tryVerify(() => window.visible && appModel.loaded, 20000)
            content = findChild(window, "contentView")
            verify(content !== null)
        }

        function cleanupTestCase() {
            if (window)
                window.destroy()
        }

        function mainView() {
            return findChild(window, "mainView")
        }

        function openImportSheet(name, lines) {
            const file = mailFiles.writeMbox(testSupport.makeTempDir(), name, lines)
            navigation.importFiles([file], -1)
            tryVerify(() => navigation.importSheet !== null, 20000)
            tryVerify(() => content.importPopup !== null && content.importPopup.opened)
            return navigation.importSheet
        }

        // The finished import sheet exports the program's own logs, not an
        // empty file.
        function test_1_theImportSheetExportsTheLogs() {
            const model = openImportSheet("letters", 0)
            model.accountName = "Letters"
            model.onlyOnThisComputer = true
            model.start()
            tryVerify(() => navigation.selectionKind === "account", 30000)
            accountId = navigation.selectionId
            tryVerify(() => model.phaseKind === 2, 60000)
            tryVerify(() => content.phase === "main")

            const sheet = content.importPopup.content
            const button = findChild(sheet, "exportLogsButton")
            tryVerify(() => button.visible)
            verify(appModel.logsDirectory.length > 0)
            compare(button.logsDirectory, appModel.logsDirectory)
            button.exporter.revealAfterExport = false
            exportSpy.target = button.exporter
            exportSpy.clear()
            const target = testSupport.makeTempDir() + "/logs.txt"
            button.exporter.exportTo("file://" + target, button.logsDirectory)
            exportSpy.wait(20000)
            compare(exportSpy.signalArguments[0][0], true)
            const text = mailFiles.readText(target)
            verify(text.length > 0)
            verify(text.indexOf("(no log files yet)") < 0, text.slice(0, 400))
            content.importPopup.dismiss()
            tryVerify(() => navigation.importSheet === null)
        }

        // "Details" of an overview row opens the account's page.
        function test_2_detailsOfAnOverviewRowOpensTheAccount() {
            navigation.select("overview")
            let row = null
            tryVerify(() => (row = testSupport.findItem(window.contentItem, "overviewAccount." + accountId)) !== null, 10000)
            row.actions.showDetails()
            compare(navigation.selectionKind, "account")
            compare(navigation.selectionId, accountId)
        }

        // The Settings window opens on the tab asked for, also when it was
        // open before on another; without one, on the tab last chosen.
        function test_3_settingsOpenOnTheTabAskedFor() {
            window.openSettings("advanced")
            const settings = window.settingsWindow
            tryVerify(() => settings.visible)
            const view = findChild(settings, "settingsView")
            compare(view.settings.tab, "advanced")
            settings.close()
            tryVerify(() => !settings.visible)

            navigation.openSettings("destinations")
            tryVerify(() => settings.visible)
            compare(window.settingsWindow, settings)
            compare(view.settings.tab, "destinations")
            verify(findChild(settings, "destinationsTab").visible)
            settings.close()
            navigation.openSettings()
            tryVerify(() => settings.visible)
            compare(view.settings.tab, "destinations")

            // The Destinations tab is one page for as long as the window
            // lives: work it follows outlives a visit to another tab.
            const library = findChild(settings, "destinationsTab")
            library.selectedId = 4242
            view.show("general")
            view.show("destinations")
            compare(findChild(settings, "destinationsTab"), library)
            compare(library.selectedId, 4242)
            library.selectedId = 0
            settings.close()
        }

        // About closes from the keyboard, as Settings does.
        function test_4_aboutClosesWithEscapeAndCtrlW() {
            for (const keys of [[Qt.Key_Escape, Qt.NoModifier], [Qt.Key_W, Qt.ControlModifier]]) {
                window.openAbout()
                const about = window.aboutWindow
                tryVerify(() => about.visible)
                verify(WindowKeys.activate(about))
                verify(WindowKeys.click(about, keys[0], keys[1]))
                tryVerify(() => !about.visible, 5000)
            }
        }

        // The menus: each command shows its shortcut; Check for Updates…
        // shows its result where it lands, in Settings › General.
        function test_5_menusShowShortcutsAndCheckForUpdatesOpensGeneral() {
            const expected = {
                addAccountItem: "Ctrl+N", importMboxItem: "Ctrl+Shift+I", backUpAllItem: "Ctrl+B", stopBackupItem: "",
                quitItem: "Ctrl+Q", findItem: "Ctrl+F", findNextItem: "Ctrl+G", findPreviousItem: "Ctrl+Shift+G",
                useSelectionForFindItem: "Ctrl+E", settingsItem: "Ctrl+,", overviewItem: "Ctrl+1",
                searchItem: "Ctrl+Alt+F"
            }
            for (const name in expected) {
                const item = findChild(window.menuBar, name)
                verify(item !== null, name)
                compare(item.shortcutText, expected[name], name)
                compare(findChild(item, "shortcutLabel").text, expected[name], name)
            }
            const fileMenu = findChild(window.menuBar, "fileMenu")
            fileMenu.open()
            tryVerify(() => fileMenu.opened)
            // Wide enough for the longest text beside its shortcut.
            const longest = findChild(window.menuBar, "importMboxItem")
            verify(longest.width >= longest.implicitWidth, longest.width + " < " + longest.implicitWidth)
            testSupport.shot(window.contentItem.parent, "main-window-file-menu")
            fileMenu.close()
            window.openSettings("advanced")
            window.settingsWindow.close()
            const check = findChild(window.menuBar, "checkForUpdatesMenuItem")
            verify(check !== null)
            check.triggered()
            tryVerify(() => window.settingsWindow.visible)
            compare(findChild(window.settingsWindow, "settingsView").settings.tab, "general")
            window.settingsWindow.close()

            // Edit › Settings… opens the window on the tab last chosen.
            window.openSettings("advanced")
            window.settingsWindow.close()
            tryVerify(() => !window.settingsWindow.visible)
            const editMenu = findChild(window.menuBar, "editMenu")
            editMenu.open()
            tryVerify(() => editMenu.opened)
            mouseClick(findChild(window.menuBar, "settingsItem"))
            tryVerify(() => window.settingsWindow.visible)
            compare(findChild(window.settingsWindow, "settingsView").settings.tab, "advanced")
            window.settingsWindow.close()
        }

        // An import reads files or a folder: the program asks which, and
        // each chooser imports what it gives.
        function test_6_theImportChoosesFilesOrAFolder() {
            const chooser = findChild(window, "importChooser")
            navigation.importMbox(-1)
            tryVerify(() => chooser.opened)
            verify(findChild(chooser, "importChooserMessage").text.indexOf("Thunderbird profile folder") > 0)
            compare(chooser.fileDialog.acceptLabel, "Import")
            compare(chooser.folderDialog.acceptLabel, "Import")
            compare(chooser.fileDialog.fileMode, 1)  // FileDialog.OpenFiles
            testSupport.shots(window.contentItem, "main-window-import-chooser")
            // Cancel: nothing opens.
            mouseClick(findChild(chooser, "cancelImportChoice"))
            tryVerify(() => !chooser.opened)
            compare(navigation.importSheet, null)

            // A folder that holds mail (an Apple Mail mailbox is one).
            const folder = testSupport.makeTempDir()
            mailFiles.writeMbox(folder, "mbox", 0)
            navigation.importMbox(-1)
            tryVerify(() => chooser.opened)
            mouseClick(findChild(chooser, "chooseImportFolder"))
            tryVerify(() => !chooser.opened)
            tryVerify(() => chooser.folderDialog.visible)
            chooser.folderDialog.close()
            chooser.chosen(["file://" + folder], -1)
            tryVerify(() => navigation.importSheet !== null, 20000)
            tryVerify(() => content.importPopup !== null && content.importPopup.opened)
            content.importPopup.dismiss()
            tryVerify(() => navigation.importSheet === null)
        }

        // The stop the delete sheet offers instead asks on the account's
        // one actions model, in the account page's words.
        function test_7_theStopOfferedInsteadSaysWhatStoppingDoes() {
            const view = mainView()
            const actions = appModel.actions(accountId)
            verify(actions !== null)
            actions.requestStop()
            view.sheets.stopRequested(actions, accountId)
            const dialog = findChild(window, "stopBackingUpDialog")
            tryVerify(() => dialog.opened)
            compare(findChild(dialog, "stopDialogTitle").text, "Stop backing up “Letters”?")
            const message = findChild(dialog, "stopDialogMessage").text
            verify(message.indexOf("resume at any time") < 0, message)
            verify(message.indexOf("Your saved mail stays") >= 0, message)
            testSupport.shots(window.contentItem, "main-window-stop-instead")
            mouseClick(findChild(dialog, "stopDialogCancel"))
            tryVerify(() => !dialog.opened)
            compare(actions.confirmingStop, false)
        }

        // Quit is the one command a dialog over the window does not hold
        // back (as an alert about a full disk, which the window shows until
        // OK): Ctrl+Q quits from there too. Last: the model quits.
        function test_8_quitWorksWhileAnAlertShows() {
            const alert = findChild(content, "errorAlert")
            navigation.importFiles(["file:///nonexistent/folder/mail.mbox"], -1)
            tryVerify(() => alert.opened, 20000)
            quitSpy.target = appModel
            verify(WindowKeys.activate(window))
            verify(WindowKeys.click(window, Qt.Key_Q, Qt.ControlModifier))
            tryCompare(quitSpy, "count", 1, 20000)
        }
    }
}
