import QtQuick
import QtQuick.Controls
import QtTest
import Tolm
import TolmTest

// The account's sheets in the real main window, over a server account
// backed up from Dovecot: the edit sheet's "Manage Destinations…" and
// "Change Password…", and the stop the delete sheet offers instead.
Item {
    id: root
    width: 300
    height: 200

    AccountFixture { id: fixture }

    Component {
        id: navigationComponent
        MainNavigation {}
    }
    Component {
        id: windowComponent
        MainWindow {}
    }

    TestCase {
        name: "AccountWindow"
        when: windowShown

        property var appModel: null
        property var navigation: null
        property var window: null
        property var serverId: -1

        function initTestCase() {
            const missing = fixture.missingMailPeer()
            if (missing.length > 0) {
                if (fixture.peersRequired())
                    fail("mail peer variable " + missing + " is not set")
                skip("the mail peers are not running (" + missing + ")")
            }
            appModel = testSupport.makeAppModel(testSupport.makeTempDir())
            verify(appModel !== null, "the application model starts")
            serverId = fixture.addImapAccount(appModel, testSupport.makeTempDir(), "Work", 2)
            verify(serverId > 0, "the IMAP account is added and backed up")
            appModel.completeOnboarding()
            navigation = navigationComponent.createObject(root, { appModel: appModel })
            window = windowComponent.createObject(null, { appModel: appModel, navigation: navigation })
            tryVerify(() => window.visible && findChild(window, "mainView") !== null, 20000)
        }

        function cleanupTestCase() {
            if (window)
                window.destroy()
        }

        function sheets() {
            return findChild(window, "mainView").sheets
        }

        // "Manage Destinations…" opens Settings on its Destinations tab, also
        // when the window was last on another tab.
        function test_1_manageDestinationsOpensTheDestinationsTab() {
            window.openSettings("advanced")
            window.settingsWindow.close()
            const popup = sheets().edit(serverId)
            verify(popup !== null)
            tryVerify(() => popup.opened)
            const manage = findChild(popup.content, "manageDestinations")
            verify(manage !== null)
            manage.clicked()
            tryVerify(() => window.settingsWindow.visible)
            compare(findChild(window.settingsWindow, "settingsView").settings.tab, "destinations")
            window.settingsWindow.close()
            popup.content.cancel()
            tryVerify(() => sheets().openCount === 0)
        }

        // "Change Password…" opens the sign-in sheet over the edit sheet,
        // which keeps its edits; the sheet says it was asked for, not that
        // the server refused.
        function test_2_changePasswordOpensOverTheEditSheet() {
            const popup = sheets().edit(serverId)
            tryVerify(() => popup.opened)
            const edit = popup.content
            edit.model.label = "Work renamed"
            const button = findChild(edit, "signInAgain")
            compare(button.text, "Change Password…")
            button.clicked()
            tryVerify(() => sheets().openCount === 2)
            const header = findChild(findChild(window, "mainView"), "reauthHeader")
            verify(header !== null)
            compare(header.title, "Change Password of Work")
            compare(header.detail, "Type the new password. Tolm tests it before keeping it in the keyring; your backup stays.")
            verify(popup.opened)
            testSupport.shots(window.contentItem, "account-window-change-password")

            // Escape closes the sign-in sheet only: the edit sheet is back
            // with its edit.
            verify(WindowKeys.activate(window))
            verify(WindowKeys.click(window, Qt.Key_Escape, Qt.NoModifier))
            tryVerify(() => sheets().openCount === 1)
            verify(popup.opened)
            compare(edit.model.label, "Work renamed")
            edit.cancel()
            tryVerify(() => sheets().openCount === 0)
        }

        // "Stop Backing Up instead" of the delete sheet: the sheet goes, the
        // confirmation asks on the account's one actions model, saying what
        // stopping does.
        function test_3_stopInsteadOfDeleting() {
            const popup = sheets().deleteBackup(serverId)
            tryVerify(() => popup.opened)
            const stopInstead = findChild(popup.content, "stopInsteadButton")
            verify(stopInstead !== null)
            stopInstead.clicked()
            tryVerify(() => sheets().openCount === 0)
            const dialog = findChild(window, "stopBackingUpDialog")
            tryVerify(() => dialog.opened)
            compare(dialog.actions, appModel.actions(serverId))
            compare(findChild(dialog, "stopDialogTitle").text, "Stop backing up “Work”?")
            const message = findChild(dialog, "stopDialogMessage").text
            verify(message.indexOf("Your saved mail stays") >= 0, message)
            verify(message.indexOf("resume at any time") < 0, message)
            findChild(dialog, "stopDialogCancel").clicked()
            tryVerify(() => !dialog.opened)
            compare(appModel.actions(serverId).confirmingStop, false)
        }
    }
}
