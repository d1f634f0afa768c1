import QtQuick
import QtQuick.Controls
import QtTest
import Tolm
import TolmTest

Item {
    id: root
    width: 600
    height: 700

    AccountFixture { id: fixture }

    function findAll(item, objectName, out) {
        if (!item)
            return out
        if (item.objectName === objectName && out.indexOf(item) < 0)
            out.push(item)
        const children = item.children || []
        for (let i = 0; i < children.length; ++i)
            findAll(children[i], objectName, out)
        if (item.contentItem && item.contentItem !== item && item.contentItem.children !== undefined)
            findAll(item.contentItem, objectName, out)
        return out
    }
    function find(item, objectName) {
        const found = findAll(item, objectName, []).filter(i => i.visible !== false)
        return found.length > 0 ? found[0] : null
    }
    function shown(item, objectName) {
        return find(item, objectName) !== null
    }

    Component {
        id: reauthSheet
        Rectangle {
            property alias sheet: inner
            width: inner.implicitWidth
            height: inner.implicitHeight
            color: Theme.window
            ReauthView { id: inner; anchors.fill: parent }
        }
    }

    property var appModel: null
    property var accountId: -1

    TestCase {
        name: "ReauthView"
        when: windowShown

        function initTestCase() {
            testSupport.setLanguage("en")
            testSupport.setDark(false)
        }

        function ensureServer() {
            const missing = fixture.missingMailPeer()
            if (missing.length > 0) {
                if (fixture.peersRequired())
                    fail("mail peer variable " + missing + " is not set")
                skip("the mail peers are not running (" + missing + ")")
            }
            if (root.accountId > 0)
                return
            const home = testSupport.makeTempDir()
            root.appModel = testSupport.makeAppModel(home)
            verify(root.appModel !== null)
            root.accountId = fixture.addImapAccount(root.appModel, home, "Work mail", 2)
            verify(root.accountId > 0, "the account is added and backed up")
        }

        function test_passwordWrongThenRight() {
            ensureServer()
            const model = root.appModel.makeReauthModel(root.accountId)
            verify(model !== null)
            const holder = createTemporaryObject(reauthSheet, root)
            const sheet = holder.sheet
            sheet.model = model
            sheet.label = "Work mail"
            waitForRendering(holder)
            compare(find(sheet, "reauthHeader").title, "Change Password of Work mail")
            verify(!shown(sheet, "reauthMicrosoftButton"))
            verify(!shown(sheet, "reauthAppPasswordButton"))
            const save = find(sheet, "reauthSaveButton")
            verify(!save.enabled, "nothing typed")
            const field = find(sheet, "reauthPassword")
            field.edited("   ")
            verify(save.enabled, "blanks are a password too")

            field.edited("not the password")
            save.clicked()
            tryVerify(() => sheet.state === 0, 30000, "the server refuses it")
            // The wrong password's own problem, as setup shows it.
            compare(find(sheet, "reauthFailedTitle").text, "The server didn’t accept the email or password")
            compare(find(sheet, "reauthFailed").Accessible.name,
                    "The server didn’t accept the email or password. Check the address and password. If they’re "
                    + "right, make sure IMAP access is turned on in your provider’s webmail settings.")
            compare(model.password, "not the password", "the typed password stays")
            verify(save.enabled)
            waitForRendering(holder)
            testSupport.shots(holder, "reauth-failed")

            field.edited(fixture.lastImapPassword())
            save.clicked()
            tryVerify(() => sheet.done, 30000, "the server takes it")
            compare(model.password, "")
            verify(!find(sheet, "reauthPassword").enabled)
            verify(!shown(sheet, "reauthSaveButton"))
            verify(!shown(sheet, "reauthCancelButton"))
            // The engine was idle: the backup that follows the sign-in starts.
            verify(model.backupStarted, "no backup started after the sign-in")
            compare(find(sheet, "reauthDoneText").text, "Signed in. Tolm is backing up the account now.")
            waitForRendering(holder)
            testSupport.shots(holder, "reauth-done")
            let dismissed = 0
            sheet.dismissed.connect(() => dismissed++)
            find(sheet, "reauthDoneButton").clicked()
            compare(dismissed, 1)
        }

        // A Microsoft account: no field, no "Save and Test"; the sign-in is
        // begun on the engine with a loopback redirect and waits for the
        // browser, which the user can cancel without a message.
        function test_microsoftSignInWaitsForTheBrowser() {
            if (root.appModel === null) {
                const home = testSupport.makeTempDir()
                root.appModel = testSupport.makeAppModel(home)
                verify(root.appModel !== null)
            }
            const model = fixture.microsoftReauthModel(root.appModel, "ana@contoso.com")
            const holder = createTemporaryObject(reauthSheet, root)
            const sheet = holder.sheet
            sheet.model = model
            sheet.label = "Contoso"
            sheet.browser.browserCommand = ["true"]
            waitForRendering(holder)
            compare(find(sheet, "reauthHeader").title, "Sign In Again to Contoso")
            verify(!shown(sheet, "reauthPassword"))
            verify(!shown(sheet, "reauthSaveButton"))
            verify(shown(sheet, "reauthMicrosoftButton"))
            testSupport.shots(holder, "reauth-microsoft")
            find(sheet, "reauthMicrosoftButton").clicked()
            tryVerify(() => sheet.browser.waiting, 20000, "the engine began the sign-in and the browser step waits")
            verify(!find(sheet, "reauthMicrosoftButton").enabled)
            waitForRendering(holder)
            testSupport.shots(holder, "reauth-microsoft-waiting")
            find(sheet, "reauthWaitingCancel").clicked()
            tryVerify(() => sheet.state === 1, 5000, "back to idle")
            verify(!shown(sheet, "reauthFailed"))
            verify(find(sheet, "reauthMicrosoftButton").enabled)
        }

        function test_cancelClosesEvenWhileWorking() {
            ensureServer()
            const model = root.appModel.makeReauthModel(root.accountId)
            const holder = createTemporaryObject(reauthSheet, root)
            const sheet = holder.sheet
            sheet.model = model
            sheet.label = "Work mail"
            find(sheet, "reauthPassword").edited("still wrong")
            let dismissed = 0
            sheet.dismissed.connect(() => dismissed++)
            find(sheet, "reauthSaveButton").clicked()
            verify(sheet.working)
            verify(!find(sheet, "reauthSaveButton").enabled)
            find(sheet, "reauthCancelButton").clicked()
            compare(dismissed, 1)
            tryVerify(() => !sheet.working, 30000, "the attempt ends on its own")
        }
    }
}
