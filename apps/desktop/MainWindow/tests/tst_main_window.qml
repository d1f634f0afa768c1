import QtQuick
import QtQuick.Controls
import QtTest
import Tolm
import TolmTest

// The main window's content over a real application model: the first run,
// then an import that makes an account (whose name is markup), the sidebar,
// the toolbar, the pages by file, the sheets and the menu commands.
Item {
    id: root
    width: 1180
    height: 760

    MailFiles { id: mailFiles }

    Component {
        id: navigationComponent
        MainNavigation {}
    }
    Component {
        id: contentComponent
        ContentView {
            anchors.fill: parent
        }
    }
    Component {
        id: commandsComponent
        MainCommands {}
    }
    Component {
        id: windowComponent
        MainWindow {}
    }
    Component {
        id: alertComponent
        AlertDialog {}
    }
    // Focus requests of the search field (the Search page takes them back at once).
    SignalSpy {
        id: focusRequests
        signalName: "focusSearchFieldChanged"
    }

    TestCase {
        id: test
        name: "MainWindow"
        when: windowShown

        property var appModel: null
        property var navigation: null
        property var content: null
        property string markup: ""
        property real accountId: 0

        function initTestCase() {
            appModel = testSupport.makeAppModel(testSupport.makeTempDir())
            verify(appModel !== null, "the model did not start")
            navigation = navigationComponent.createObject(root, { appModel: appModel })
            focusRequests.target = navigation
            content = contentComponent.createObject(root, { appModel: appModel, navigation: navigation })
            tryVerify(function () { return appModel.loaded }, 20000)
        }

        function cleanupTestCase() {
            if (content)
                content.destroy()
        }

        function accessibleNames(item) {
            return testSupport.accessibleTree(item).map(function (node) { return node.name })
        }

        function test_1_firstRunShowsTheWelcomeAndTheMenusOfSetup() {
            compare(appModel.onboardingDone, false)
            compare(content.phase, "welcome")
            tryVerify(function () { return accessibleNames(content).join("|").indexOf("Welcome") >= 0 })
            testSupport.shots(content, "main-window-welcome")

            const commands = commandsComponent.createObject(root, { appModel: appModel, navigation: navigation })
            compare(commands.addAccount.enabled, false)
            compare(commands.backUpAll.enabled, false)
            compare(commands.overview.enabled, false)
            compare(commands.search.enabled, false)
            compare(commands.importMbox.enabled, true)
            compare(commands.stopBackup.enabled, false)
            // Nothing to find in and no setup yet: a beep, and nothing moves.
            commands.findText.trigger()
            compare(navigation.selectionKind, "overview")
            compare(navigation.focusSearchField, false)
            commands.destroy()
        }

        function test_2_anImportMakesTheAccountAndShowsTheMainView() {
            const beacon = testSupport.startBeacon()
            markup = "<b>Bold</b><img src=\"http://127.0.0.1:" + beacon + "/x.png\">"
            const file = mailFiles.writeMbox(testSupport.makeTempDir(), "letters")
            verify(file.length > 0)
            navigation.importFiles([file], -1)
            tryVerify(function () { return navigation.importSheet !== null }, 20000)
            // The import sheet shows over the first run (its page file, or the placeholder).
            tryVerify(function () { return content.importPopup !== null && content.importPopup.opened })
            const model = navigation.importSheet
            model.accountName = markup
            model.onlyOnThisComputer = true
            model.start()
            tryVerify(function () { return navigation.selectionKind === "account" }, 30000)
            accountId = navigation.selectionId
            tryVerify(function () { return appModel.onboardingDone })
            tryVerify(function () { return content.phase === "main" })
            tryVerify(function () { return model.phaseKind === 2 }, 60000)   // finished

            content.importPopup.dismiss()
            tryVerify(function () { return navigation.importSheet === null })
            verify(!appModel.hasPendingImport(accountId))
        }

        function test_3_theSidebarShowsTheAccountNameAsWrittenAndFetchesNothing() {
            const row = testSupport.findItem(content, "accountRow-" + accountId)
            verify(row !== null)
            tryVerify(function () { return row.text === markup })
            compare(row.selected, true)
            // As text, never as rich text: the image is not fetched.
            const names = accessibleNames(content)
            verify(names.some(function (name) { return name.indexOf(markup) === 0 }), names.join("|"))
            wait(300)
            compare(testSupport.beaconHits(), 0)
            // An imported account: no header of destinations, the accounts' header.
            compare(testSupport.findItem(content, "accountsHeader").visible, true)
            compare(testSupport.findItem(content, "destinationsHeader").visible, false)
        }

        function test_4_sidebarRowsSelectAndTheToolbarFollows() {
            const toolbar = testSupport.findItem(content, "mainToolbar")
            // On an account page the toolbar shows nothing.
            compare(toolbar.visible, false)

            mouseClick(testSupport.findItem(content, "overviewRow"))
            compare(navigation.selectionKind, "overview")
            compare(toolbar.visible, true)
            // Only an imported account: Search and the prominent Add Account.
            compare(testSupport.findItem(toolbar, "toolbarSearchButton").visible, true)
            compare(testSupport.findItem(toolbar, "toolbarAddAccountButton").visible, false)
            compare(testSupport.findItem(toolbar, "toolbarBackUpAllButton").visible, false)
            compare(testSupport.findItem(toolbar, "toolbarAddFirstAccountButton").visible, true)
            testSupport.shots(content, "main-window-overview")

            focusRequests.clear()
            testSupport.findItem(toolbar, "toolbarSearchButton").clicked()
            compare(navigation.selectionKind, "search")
            verify(focusRequests.count > 0)
            compare(toolbar.visible, false)
            navigation.focusSearchField = false

            mouseClick(testSupport.findItem(content, "backgroundCard"))
            compare(navigation.selectionKind, "background")
            // The test's session has no user service manager: missing, nothing to turn on.
            compare(testSupport.findItem(content, "backgroundTitle").text, "Background backups unavailable")
            compare(testSupport.findItem(content, "backgroundDetail").text, "Tolm backs up only when you choose Back Up Now")

            mouseClick(testSupport.findItem(content, "accountRow-" + accountId))
            compare(navigation.selectionKind, "account")
            compare(navigation.selectionId, accountId)
            testSupport.shots(content, "main-window-account")

            // The arrow keys walk the rows, and stop at the ends.
            mouseClick(testSupport.findItem(content, "overviewRow"))
            keyClick(Qt.Key_Up)
            compare(navigation.selectionKind, "overview")
            keyClick(Qt.Key_Down)
            compare(navigation.selectionKind, "search")
            keyClick(Qt.Key_Down)
            compare(navigation.selectionKind, "account")
            compare(navigation.selectionId, accountId)
            keyClick(Qt.Key_Down)
            compare(navigation.selectionId, accountId)
        }

        function test_5_theAddAccountFlowAndItsMenuCommands() {
            const commands = commandsComponent.createObject(root, {
                appModel: appModel, navigation: navigation,
                sheetOpen: Qt.binding(function () { return content.sheetOpen })
            })
            compare(commands.addAccount.enabled, true)
            compare(commands.overview.enabled, true)
            compare(commands.search.enabled, true)
            // Only an imported account: nothing to back up.
            compare(commands.backUpAll.enabled, false)

            commands.addAccount.trigger()
            compare(navigation.addingAccount, true)
            // While the flow is open: no import, no search.
            compare(commands.importMbox.enabled, false)
            compare(commands.search.enabled, false)
            const mainView = testSupport.findItem(content, "mainView")
            tryVerify(function () { return mainView.addAccountSheet !== null && mainView.addAccountSheet.opened })
            compare(mainView.sheetOpen, true)
            // With a sheet open and nothing to find in, Find beeps and stays.
            commands.findText.trigger()
            compare(navigation.selectionKind, "account")
            testSupport.shot(content, "main-window-add-account")

            mainView.addAccountSheet.handleEscape()
            tryVerify(function () { return !navigation.addingAccount })
            compare(commands.importMbox.enabled, true)

            commands.overview.trigger()
            compare(navigation.selectionKind, "overview")
            focusRequests.clear()
            commands.findText.trigger()
            compare(navigation.selectionKind, "search")
            verify(focusRequests.count > 0)
            navigation.focusSearchField = false
            commands.destroy()
        }

        function test_6_sheetsOpenByFileOnlyForListedAccounts() {
            const mainView = testSupport.findItem(content, "mainView")
            const sheets = mainView.sheets
            compare(sheets.openCount, 0)
            sheets.restore(accountId + 1000)
            compare(sheets.openCount, 0)
            sheets.restore(accountId)
            compare(sheets.openCount, 1)
            sheets.schedule(accountId)
            compare(sheets.openCount, 2)
            wait(100)
            testSupport.shot(content, "main-window-sheets")
            // Escape ends the top sheet, then the next.
            keyClick(Qt.Key_Escape)
            tryVerify(function () { return sheets.openCount === 1 })
            keyClick(Qt.Key_Escape)
            tryVerify(function () { return sheets.openCount === 0 })
        }

        function test_8_theAddWhileBusyConfirmation() {
            navigation.addingAccount = false
            navigation.confirmingAddWhileBusy = true
            const popup = findChild(content, "addWhileBusyDialog")
            tryVerify(function () { return popup.opened })
            testSupport.shots(content, "main-window-add-while-busy")
            tryVerify(function () { return popup.opened })

            // Cancel: nothing opens.
            mouseClick(findChild(popup.footer, "cancelAddButton"))
            tryVerify(function () { return !popup.opened })
            compare(navigation.confirmingAddWhileBusy, false)
            compare(navigation.addingAccount, false)

            // Stop Backup and Continue: the flow opens once the stop returned.
            navigation.confirmingAddWhileBusy = true
            tryVerify(function () { return popup.opened })
            mouseClick(findChild(popup.footer, "stopAndContinueButton"))
            tryVerify(function () { return navigation.addingAccount }, 10000)
            compare(navigation.confirmingAddWhileBusy, false)
            navigation.addingAccount = false
            tryVerify(function () { return testSupport.findItem(content, "mainView").addAccountSheet === null })
        }

        function test_9_aFailureOfTheModelShowsTheErrorAlertUntilOK() {
            const alert = findChild(content, "errorAlert")
            compare(alert.opened, false)
            // Files that cannot be read: the import is refused and the model says why.
            navigation.importFiles(["file:///nonexistent/folder/mail.mbox"], -1)
            tryVerify(function () { return appModel.errorMessage.length > 0 }, 20000)
            tryVerify(function () { return alert.opened })
            // Titled by the problem itself, not by a catch-all.
            compare(alert.title, "Tolm can’t read what you chose")
            compare(findChild(alert, "alertText").text, appModel.errorMessage)
            compare(navigation.importSheet, null)
            testSupport.shot(content, "main-window-error-alert")
            mouseClick(findChild(alert.footer, "alertOkButton"))
            tryVerify(function () { return !alert.opened })
            compare(appModel.errorMessage, "")
        }

        // The window carries the name notices are signed with (the app info's).
        function test_9b_theWindowIsTitledWithTheProgramsName() {
            const window = windowComponent.createObject(null, { appModel: appModel, navigation: navigation })
            tryVerify(function () { return window.visible })
            compare(window.title, "Tolm Doze Zidivi")
            compare(Qt.application.displayName, "Tolm Doze Zidivi")
            window.destroy()
        }

        function test_a_quittingWhileAnImportRunsAsksFirst() {
            const window = windowComponent.createObject(null, { appModel: appModel, navigation: navigation })
            tryVerify(function () { return window.visible })
            const file = mailFiles.writeMbox(testSupport.makeTempDir(), "many", 6000)
            navigation.importFiles([file], -1)
            tryVerify(function () { return navigation.importSheet !== null }, 20000)
            const model = navigation.importSheet
            model.onlyOnThisComputer = true
            model.start()
            tryVerify(function () { return appModel.engineBusy }, 20000)

            appModel.requestQuit()
            tryVerify(function () { return appModel.confirmingQuit }, 10000)
            const dialog = findChild(window.contentItem.parent, "quitDialog") || findChild(window, "quitDialog")
            tryVerify(function () { return dialog.opened })
            testSupport.shot(window.contentItem, "main-window-quit-while-busy")
            // Keep running: nothing stops.
            mouseClick(findChild(dialog.footer, "keepRunningButton"))
            tryVerify(function () { return !appModel.confirmingQuit })
            tryVerify(function () { return model.phaseKind === 2 }, 120000)
            compare(appModel.errorMessage, "")
            navigation.closeImportSheet()
            window.destroy()
        }

        function test_7_alertsShowTheirTextAsWritten() {
            const beacon = testSupport.startBeacon()
            const text = "<img src=\"http://127.0.0.1:" + beacon + "/y.png\"><i>failed</i>"
            const alert = alertComponent.createObject(content, { title: "Something went wrong", text: text })
            tryVerify(function () { return alert.opened })
            const label = testSupport.findItem(alert.contentItem, "alertText")
            compare(label.text, text)
            compare(label.textFormat, Text.PlainText)
            wait(300)
            compare(testSupport.beaconHits(), 0)
            let acknowledged = 0
            alert.acknowledged.connect(function () { acknowledged += 1 })
            alert.close()
            tryCompare(alert, "opened", false)
            compare(acknowledged, 1)
            alert.destroy()
        }
    }
}
