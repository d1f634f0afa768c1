import QtQuick
import QtQuick.Controls
import QtTest
import Tolm
import TolmTest

// The restore sheet over the real app model, engine and test Dovecot: a
// folder restored into the same account (check, restore, report, a rerun
// adds nothing), an imported archive restored into a second account (and
// into a Courier account, which keeps every folder below INBOX), and a
// restore into a mailbox over its quota with the failures grouped, and one
// whose every message the server refuses.
Item {
    id: root
    width: 640
    height: 900

    property var app: null
    property bool havePeers: false
    property bool haveCourier: false

    RestoreFixture { id: fixture }

    Component {
        id: sheetComponent
        RestoreView {
            width: 600
        }
    }

    SignalSpy { id: dismissals; signalName: "dismissed" }

    TestCase {
        id: test
        name: "RestoreView"
        when: windowShown

        function initTestCase() {
            testSupport.setLanguage("en")
            root.havePeers = fixture.peers()
            if (!root.havePeers)
                return
            root.haveCourier = fixture.courier()
            root.app = testSupport.makeAppModel(testSupport.makeTempDir())
            verify(root.app !== null, "the app model starts")
        }

        function requirePeers() {
            if (root.havePeers)
                return
            if (fixture.peersRequired())
                fail("the Dovecot peer's variables are not set")
            skip("the Dovecot peer is not running")
        }

        function requireCourier() {
            requirePeers()
            if (!root.haveCourier)
                skip("the Courier peer is not running")
        }

        function open(model, accountId) {
            const sheet = createTemporaryObject(sheetComponent, root,
                                                { appModel: root.app, model: model, accountId: accountId })
            verify(sheet !== null)
            dismissals.target = sheet
            dismissals.clear()
            return sheet
        }

        function find(sheet, name) {
            const item = findChild(sheet, name)
            verify(item !== null, name)
            return item
        }

        function waitPhase(sheet, phase, timeout) {
            tryVerify(() => sheet.phase === phase, timeout || 60000,
                      "phase " + phase + " (is " + sheet.phase + ": " + sheet.sheetModel.problemTitle + " "
                      + sheet.sheetModel.problemDetail + ")")
        }

        // Shows the end of the sheet's body (the check's outcome, the report).
        function scrollToEnd(sheet) {
            const scroll = find(sheet, "restoreScroll")
            scroll.flickable.contentY = Math.max(0, scroll.flickable.contentHeight - scroll.flickable.height)
            wait(50)
        }

        // The item lies wholly in the visible part of the scroll body, clear of its fade.
        function inView(scroll, item) {
            const top = item.mapToItem(scroll, 0, 0).y
            const fade = scroll.moreBelow ? scroll.fadeHeight : 0
            return top >= 0 && top + item.height <= scroll.height - fade
        }

        function folderIdOf(sheet, text) {
            const options = sheet.sheetModel.folderOptions
            for (let i = 0; i < options.length; ++i) {
                if (options[i].text === text || options[i].text.indexOf(text + " (") === 0)
                    return options[i].value
            }
            return -2
        }

        function test_aFolderComesBackIntoTheSameAccountOnce() {
            requirePeers()
            const user = fixture.addUser("restoreview")
            verify(user.length > 0)
            verify(fixture.putMessage(user, "INBOX", "Kept letter", "Mon, 04 Mar 2024 10:00:00 +0000"))
            verify(fixture.putMessage(user, "INBOX", "Gone letter", "Tue, 05 Mar 2024 10:00:00 +0000"))
            verify(fixture.putMessage(user, "INBOX", "Gone letter", "Fri, 05 Apr 2024 10:00:00 +0000"))
            verify(fixture.putMessage(user, "Work", "Work letter", "Wed, 06 Mar 2024 10:00:00 +0000"))
            const account = fixture.addAccount(root.app, user)
            verify(account > 0)
            verify(fixture.backUp(root.app, account))
            verify(fixture.expunge(user, "INBOX", "Gone"))
            compare(fixture.countIn(user, "INBOX"), 1)
            // The next backup finds them deleted on the server.
            verify(fixture.backUp(root.app, account))

            const model = RestoreFactory.makeDefault(root.app, account)
            verify(model !== null)
            const sheet = open(model, account)
            // The account's name isolated: an override in it cannot turn
            // the sentence round.
            compare(find(sheet, "restoreHeader").title, "Restore to \u2068" + user + "\u2069")
            // The menus come from the index.
            tryVerify(() => folderIdOf(sheet, "Inbox") >= 0, 10000)
            verify(folderIdOf(sheet, "Work") >= 0)
            verify(sheet.sheetModel.folderOptions.some(o => o.text === "Inbox (2 deleted on the server)"))
            compare(sheet.sheetModel.choicesProblem, "")
            // Months of the arrival dates on the server, newest first.
            tryVerify(() => sheet.sheetModel.monthOptions.length >= 2, 10000, "the months of all folders")
            sheet.sheetModel.chooseFolder(folderIdOf(sheet, "Work"))
            tryVerify(() => sheet.sheetModel.monthOptions.length === 2, 10000, "the months of Work")
            const month = sheet.sheetModel.monthOptions[1]
            verify(/^[A-Z][a-z]+ [0-9]{4}$/.test(month.text), month.text)
            sheet.sheetModel.chooseMonth(month.value)
            compare(sheet.sheetModel.month, month.value)
            sheet.sheetModel.chooseFolder(folderIdOf(sheet, "Inbox"))
            compare(sheet.sheetModel.month, "", "another folder clears the month")
            tryVerify(() => sheet.sheetModel.monthOptions.length >= 2, 10000)
            verify(find(sheet, "checkHint").visible)
            testSupport.shots(sheet, "restore-editing")

            // The check writes nothing and tells what would come back.
            const check = find(sheet, "checkButton")
            verify(check.enabled)
            mouseClick(check)
            waitPhase(sheet, "checked")
            compare(sheet.report.appended, 2)
            compare(sheet.report.stillOnServer, 1)
            compare(find(sheet, "restoreButton").text, "Restore 2 Messages")
            compare(fixture.countIn(user, sheet.sheetModel.toFolder + "*"), 0, "a check appends nothing")
            // The outcome comes into view by itself, below the long form.
            const scroll = find(sheet, "restoreScroll")
            verify(scroll.flickable.contentHeight > scroll.height, "the form is longer than the sheet shows")
            tryVerify(() => inView(scroll, find(sheet, "checkStrip")), 5000, "the check's outcome is in view")
            testSupport.shots(sheet, "restore-checked")

            // The restore, its report and the messages on the server.
            mouseClick(find(sheet, "restoreButton"))
            waitPhase(sheet, "finished")
            compare(sheet.report.appended, 2)
            compare(sheet.report.failed, 0)
            compare(find(sheet, "reportHeader").title, "Restore finished")
            verify(!find(sheet, "retryFailedButton").visible)
            verify(find(sheet, "whereToLook").text.indexOf(sheet.report.toFolder) >= 0)
            const folder = sheet.report.toFolder
            compare(fixture.countIn(user, folder + "*", "Gone letter"), 2)
            testSupport.shots(sheet, "restore-finished")
            mouseClick(find(sheet, "doneButton"))
            compare(dismissals.count, 1)

            // The same restore again adds nothing.
            const again = RestoreFactory.makeDefault(root.app, account)
            const second = open(again, account)
            tryVerify(() => folderIdOf(second, "Inbox") >= 0, 10000)
            second.sheetModel.chooseFolder(folderIdOf(second, "Inbox"))
            compare(second.sheetModel.toFolder, folder)
            mouseClick(find(second, "checkButton"))
            waitPhase(second, "checked")
            compare(second.report.appended, 0)
            compare(second.report.alreadyPresent, 2)
            verify(!find(second, "restoreButton").enabled)
            verify(find(second, "nothingToRestore").visible)
            compare(second.report.stillOnServer, 1)
            compare(find(second, "nothingToRestore").text,
                    "Nothing to restore: everything chosen is still on the server. Tolm leaves it alone so there are no duplicates.")
            compare(fixture.countIn(user, folder + "*", "Gone letter"), 2)

            // Editing after a check drops the result.
            second.sheetModel.toFolder = folder + " b"
            compare(second.phase, "editing")
            verify(find(second, "checkHint").visible)
        }

        function test_anImportedArchiveGoesIntoASecondAccount() {
            requirePeers()
            const source = fixture.importMbox(root.app, "Old archive", 3)
            verify(source > 0)
            const user = fixture.addUser("restoreinto")
            const target = fixture.addAccount(root.app, user)
            verify(target > 0)

            const model = RestoreFactory.makeDefault(root.app, source)
            const sheet = open(model, source)
            compare(find(sheet, "restoreHeader").title, "Restore “\u2068Old archive\u2069” into another account")
            verify(!find(sheet, "noDestinationCallout").visible)
            verify(find(sheet, "intoMenu").visible)
            if (sheet.sheetModel.intoAccountId !== target)
                sheet.sheetModel.chooseInto(target)
            compare(sheet.sheetModel.destinationLabel, user)
            verify(!find(sheet, "stillOnServerRow").visible, "an archive without a server has nothing still there")
            testSupport.shots(sheet, "restore-offline-editing")
            mouseClick(find(sheet, "checkButton"))
            waitPhase(sheet, "checked")
            compare(sheet.report.appended, 3)
            mouseClick(find(sheet, "restoreButton"))
            waitPhase(sheet, "finished")
            compare(sheet.report.appended, 3)
            compare(fixture.countIn(user, sheet.report.toFolder + "*", "Old letter"), 3)
            testSupport.shots(sheet, "restore-into-account")
        }

        // Courier takes new folders only below INBOX: the folder the sheet
        // proposes goes there, and the sheet names it as a mail program
        // shows it, without "INBOX.".
        function test_aCourierAccountGetsTheProposedFolderBelowItsInbox() {
            requireCourier()
            const source = fixture.importMbox(root.app, "Courier letters", 3)
            verify(source > 0)
            const user = fixture.addCourierUser("restorecourier")
            verify(user.length > 0)
            const target = fixture.addCourierAccount(root.app, user)
            verify(target > 0)
            const sheet = open(RestoreFactory.makeDefault(root.app, source), source)
            if (sheet.sheetModel.intoAccountId !== target)
                sheet.sheetModel.chooseInto(target)
            compare(sheet.sheetModel.destinationLabel, user)
            const proposed = sheet.sheetModel.toFolder
            verify(proposed.indexOf("Restored Tolm ") === 0, proposed)
            mouseClick(find(sheet, "checkButton"))
            waitPhase(sheet, "checked")
            compare(sheet.report.appended, 3)
            compare(sheet.report.toFolder, proposed)
            mouseClick(find(sheet, "restoreButton"))
            waitPhase(sheet, "finished")
            compare(sheet.report.appended, 3)
            compare(sheet.report.failed, 0, JSON.stringify(sheet.report))
            compare(find(sheet, "reportHeader").title, "Restore finished")
            compare(sheet.report.toFolder, proposed)
            const where = find(sheet, "whereToLook").text
            verify(where.indexOf("“" + proposed + "”") >= 0 && where.indexOf("INBOX.") < 0, where)
            const rows = sheet.sheetModel.destinationRows
            compare(rows.length, 1)
            verify(rows[0].key.indexOf(proposed + "/") === 0, rows[0].key)
            verify(rows[0].name.length > 0 && rows[0].name.indexOf(proposed) < 0, rows[0].name)
            compare(fixture.countInCourier(user, "INBOX." + proposed, "Old letter"), 3)
            scrollToEnd(sheet)
            testSupport.shots(sheet, "restore-courier")
        }

        // Dovecot answers an append over the quota with NO [OVERQUOTA]: the
        // engine stops at once (no reconnections), the restore is paused with
        // its failures grouped under the quota, and continues.
        function test_aFullMailboxPausesTheRestoreWithItsFailuresGrouped() {
            requirePeers()
            const user = fixture.quotaUser()
            if (user.length === 0) {
                if (fixture.peersRequired())
                    fail("the Dovecot peer has no quota user")
                skip("no quota user")
            }
            const source = fixture.importMbox(root.app, "Big letters", 6, 4000)
            verify(source > 0)
            const target = fixture.addAccount(root.app, user)
            verify(target > 0)
            const model = RestoreFactory.makeDefault(root.app, source)
            const sheet = open(model, source)
            sheet.sheetModel.chooseInto(target)
            mouseClick(find(sheet, "checkButton"))
            waitPhase(sheet, "checked")
            mouseClick(find(sheet, "restoreButton"))
            tryVerify(() => sheet.phase === "running", 10000)
            verify(find(sheet, "runningProgress").visible)
            compare(find(sheet, "runningProgress").caption, sheet.sheetModel.intoLine)
            testSupport.shots(sheet, "restore-running")
            tryVerify(() => sheet.phase === "finished" || sheet.phase === "interrupted", 240000,
                      sheet.phase + " " + sheet.sheetModel.done)
            verify(sheet.report.failed >= 1, JSON.stringify(sheet.report))
            const groups = sheet.sheetModel.failureGroups
            verify(groups.length >= 1, "failure groups")
            const keys = groups.map(g => g.key.split("|")[0])
            verify(keys.every(k => k === "quota"), keys.join())
            // The first messages of a group come from the index.
            tryVerify(() => sheet.sheetModel.failureGroups[0].lines.length >= 1, 10000)
            verify(sheet.sheetModel.failureGroups[0].lines[0].subject.indexOf("\u2068Old letter") === 0)
            compare(sheet.sheetModel.failuresProblem, "")
            if (sheet.phase === "finished") {
                verify(find(sheet, "reportFailures").visible)
                verify(find(sheet, "retryFailedButton").visible)
                compare(find(sheet, "reportHeader").symbol, "exclamationmark")
                scrollToEnd(sheet)
                testSupport.shots(sheet, "restore-failures")
                return
            }
            verify(find(sheet, "pausedFailures").visible)
            compare(find(sheet, "pausedHeader").title, "Restore paused")
            compare(sheet.report.interruption, "quota")
            compare(find(sheet, "pausedHeader").detail, "The server’s daily limit was reached. What was restored stays; continue tomorrow and Tolm goes on from there without duplicates.")
            verify(find(sheet, "pausedProgress").visible)
            scrollToEnd(sheet)
            testSupport.shots(sheet, "restore-paused")
            // Continue runs it again; Stop asks the engine to stop.
            mouseClick(find(sheet, "continueButton"))
            tryVerify(() => sheet.phase === "running", 10000)
            mouseClick(find(sheet, "stopButton"))
            tryVerify(() => sheet.phase === "interrupted", 240000)
            verify(fixture.waitIdle(root.app, 240000))
            // Discard forgets it and closes the sheet.
            mouseClick(find(sheet, "discardButton"))
            compare(dismissals.count, 1)
            compare(model.phaseKind !== undefined, true)
            compare(sheet.phase, "editing")
        }

        // Every message the server refuses: the restore finishes, and its
        // report says first how many weren't restored, then why, in the
        // server's own words.
        function test_messagesTheServerRefusesAreCountedInTheTitle() {
            requirePeers()
            const source = fixture.importMbox(root.app, "Refused archive", 3)
            verify(source > 0)
            const user = fixture.addUser("restorerefused")
            const target = fixture.addAccount(root.app, user)
            verify(target > 0)
            const sheet = open(RestoreFactory.makeDefault(root.app, source), source)
            sheet.sheetModel.chooseInto(target)
            mouseClick(find(sheet, "checkButton"))
            waitPhase(sheet, "checked")
            compare(sheet.report.appended, 3)
            const rows = sheet.sheetModel.destinationRows
            const folders = rows.length > 0 ? rows.map(r => r.key) : [sheet.report.toFolder]
            for (const folder of folders)
                verify(fixture.lockFolder(user, folder), folder)
            mouseClick(find(sheet, "restoreButton"))
            waitPhase(sheet, "finished", 240000)
            compare(sheet.report.appended, 0)
            compare(sheet.report.failed, 3)
            const header = find(sheet, "reportHeader")
            compare(header.title, "3 messages weren’t restored")
            compare(header.symbol, "exclamationmark")
            verify(find(sheet, "reportFailures").visible)
            verify(find(sheet, "retryFailedButton").visible)
            const groups = sheet.sheetModel.failureGroups
            verify(groups.length >= 1, "failure groups")
            verify(groups.every(g => g.answer.indexOf(": ") > 0), groups.map(g => g.answer).join(" | "))
            tryVerify(() => sheet.sheetModel.failureGroups[0].lines.length >= 1, 10000)
            compare(fixture.countIn(user, folders[0]), 0)
            testSupport.shots(sheet, "restore-refused")
        }

        // The restore's IMAP session is cut in the middle of its uploads:
        // the restore gets over it, and no message arrives twice.
        function test_aCutConnectionAddsNothingTwice() {
            requirePeers()
            verify(fixture.startProxy() > 0)
            const user = fixture.addUser("restorecut")
            const target = fixture.addAccount(root.app, user, true)
            verify(target > 0)
            const source = fixture.importMbox(root.app, "Cut archive", 20, 2000)
            verify(source > 0)
            const sheet = open(RestoreFactory.makeDefault(root.app, source), source)
            sheet.sheetModel.chooseInto(target)
            mouseClick(find(sheet, "checkButton"))
            waitPhase(sheet, "checked")
            compare(sheet.report.appended, 20)
            fixture.cutAfter(12000)
            mouseClick(find(sheet, "restoreButton"))
            tryVerify(() => sheet.phase === "finished" || sheet.phase === "interrupted", 240000)
            if (sheet.phase === "interrupted") {
                compare(find(sheet, "pausedHeader").title, "Restore paused")
                mouseClick(find(sheet, "continueButton"))
                tryVerify(() => sheet.phase === "finished" || sheet.phase === "interrupted", 240000)
            }
            verify(fixture.cuts() >= 1, "the proxy cut the session")
            compare(sheet.phase, "finished", JSON.stringify(sheet.report))
            compare(fixture.countIn(user, sheet.report.toFolder + "*", "Old letter"), 20, "each message once")
        }

        function test_messagesChosenInSearch() {
            requirePeers()
            const source = fixture.importMbox(root.app, "Chosen", 2)
            verify(source > 0)
            const ids = []
            for (let i = 1; i <= 2500; ++i)
                ids.push(i)
            const sheet = open(RestoreFactory.makeForMessages(root.app, source, ids), source)
            compare(find(sheet, "messagesChosen").text, "2,500 messages chosen in Search")
            verify(!find(sheet, "foldersMenu").visible)
            verify(!find(sheet, "monthMenu").visible)
            compare(sheet.sheetModel.folderOptions.length, 1, "nothing is read from the index")
            // Escape cancels the sheet.
            keyClick(Qt.Key_Escape)
            compare(dismissals.count, 1)
        }
    }
}
