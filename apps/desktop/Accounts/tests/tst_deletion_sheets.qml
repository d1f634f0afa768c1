import QtQuick
import QtQuick.Controls
import QtTest
import Tolm
import TolmTest

Item {
    id: root
    width: 700
    height: 900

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
        const found = find(item, objectName)
        return found !== null && found.visible
    }

    Component {
        id: backupSheet
        Rectangle {
            property alias sheet: inner
            width: inner.implicitWidth
            height: inner.implicitHeight
            color: Theme.window
            DeleteBackupSheet { id: inner; anchors.fill: parent; providerName: "Gmail" }
        }
    }
    Component {
        id: destinationSheet
        Rectangle {
            property alias sheet: inner
            width: inner.implicitWidth
            height: inner.implicitHeight
            color: Theme.window
            DeleteFromDestinationSheet { id: inner; anchors.fill: parent }
        }
    }
    Component {
        id: editSheet
        Rectangle {
            property alias sheet: inner
            width: inner.implicitWidth
            height: inner.implicitHeight
            color: Theme.window
            AccountEditSheet { id: inner; anchors.fill: parent }
        }
    }

    property var appModel: null
    property string home: ""

    TestCase {
        name: "DeletionSheets"
        when: windowShown

        function initTestCase() {
            testSupport.setLanguage("en")
            testSupport.setDark(false)
            root.home = testSupport.makeTempDir()
            root.appModel = testSupport.makeAppModel(root.home)
            verify(root.appModel !== null, "the application model starts")
        }

        // An account of 38 letters uploaded to its own folder destination.
        function uploadedAccount(name, sinkLabel) {
            const dir = testSupport.makeTempDir()
            const id = fixture.importYearsWithUpload(root.appModel, dir, name, sinkLabel)
            verify(id > 0, "the letters are imported and uploaded")
            return { id: id, dir: dir, disk: dir + "/disk", sink: fixture.sinkId(root.appModel, sinkLabel) }
        }

        function type(sheet, text) {
            const field = find(sheet, sheet.objectName === "" ? "deleteNameField" : "deleteNameField")
            field.text = text
            field.textEdited()
        }

        function test_1_deleteEverywhere() {
            const account = uploadedAccount("Old letters", "Backup disk")
            verify(fixture.fileCount(account.disk) > 0)
            const model = root.appModel.makeDeleteModel(account.id)
            tryCompare(model, "reading", false, 20000)
            verify(model !== null)
            const holder = createTemporaryObject(backupSheet, root, { "sheet.model": model })
            const sheet = holder.sheet
            sheet.model = model
            waitForRendering(holder)
            compare(sheet.view.title, "Delete the saved backup of Old letters?")
            compare(sheet.view.detail, "The .mbox files you imported aren’t touched.")
            compare(sheet.view.savedHere.startsWith("38 messages · "), true)
            compare(sheet.view.alsoOnTitle, "Also on Backup disk")
            verify(shown(sheet, "staysNote"))
            verify(!shown(sheet, "sharedNote"))
            verify(!shown(sheet, "versionsNote"), "a folder keeps no versions")

            // "Stop Backing Up instead" closes the sheet first, then asks to stop.
            verify(!shown(sheet, "stopInsteadRow"))
            sheet.canStopInstead = true
            verify(shown(sheet, "stopInsteadRow"))
            let calls = []
            sheet.dismissed.connect(() => calls.push("dismissed"))
            sheet.stopInstead.connect(() => calls.push("stopInstead"))
            find(sheet, "stopInsteadButton").clicked()
            compare(calls, ["dismissed", "stopInstead"])
            sheet.canStopInstead = false

            const button = find(sheet, "deleteButton")
            const field = find(sheet, "deleteNameField")
            const cases = [["", false], ["   ", false], ["old letters", false], ["  Old letters \n", true]]
            for (const [typed, enabled] of cases) {
                field.text = typed
                field.textEdited()
                compare(button.enabled, enabled, "typed «" + typed + "»")
            }
            mouseClick(find(sheet, "whatDestinationsBox"))
            compare(model.fromDestinations, true)
            verify(shown(sheet, "sharedNote"))
            verify(!shown(sheet, "staysNote"))
            testSupport.shots(holder, "delete-backup-confirming")

            button.clicked()
            compare(sheet.phase, "finalCheck")
            verify(shown(sheet, "deleteAlert"))
            compare(find(sheet, "alertTitle").text, "Delete the saved backup of “Old letters”?")
            compare(find(sheet, "alertMessage").text,
                    "38 messages will be deleted from this computer and from your destinations. This can’t be undone.")
            testSupport.shots(holder, "delete-backup-alert")
            // Escape on the alert goes back to the confirmation and leaves
            // the sheet open; Return there deletes nothing.
            let dismissals = 0
            sheet.dismissed.connect(() => dismissals += 1)
            keyClick(Qt.Key_Return)
            compare(sheet.phase, "finalCheck")
            keyClick(Qt.Key_Escape)
            compare(sheet.phase, "confirming")
            compare(dismissals, 0)
            button.clicked()
            find(sheet, "alertDeleteButton").clicked()
            tryVerify(() => sheet.phase === "finished", 60000, "the deletion finishes")
            waitForRendering(holder)
            const line = find(sheet, "sinkLine_0").text
            verify(/^Backup disk: \d+ mail files deleted$/.test(line), line)
            verify(find(sheet, "finishedHeader").detail.startsWith("38 messages and "))
            verify(!shown(sheet, "finishedUntouched"))
            testSupport.shots(holder, "delete-backup-finished")
            tryVerify(() => !fixture.listed(root.appModel, account.id), 20000, "the account is gone")
        }

        function test_2_unreachableDestinationHoldsTheDeletionBack() {
            const account = uploadedAccount("Held letters", "Gone disk")
            // The folder goes away: the destination cannot be reached.
            verify(fixture.fileCount(account.disk) > 0)
            const moved = fixture.moveFolder(account.disk, account.dir + "/elsewhere")
            verify(moved)
            const model = root.appModel.makeDeleteModel(account.id)
            tryCompare(model, "reading", false, 20000)
            const holder = createTemporaryObject(backupSheet, root)
            const sheet = holder.sheet
            sheet.model = model
            model.fromDestinations = true
            model.typedName = "Held letters"
            model.continueToFinalCheck()
            model.deleteBackup()
            tryVerify(() => sheet.phase !== "running" && sheet.phase !== "finalCheck", 60000)
            compare(sheet.phase, "heldBack")
            waitForRendering(holder)
            testSupport.shots(holder, "delete-backup-held-back")
            verify(fixture.listed(root.appModel, account.id), "nothing was deleted here")
            // Only here: the copy on this computer goes, the folder's files stay.
            find(sheet, "deleteOnlyHereButton").clicked()
            tryVerify(() => sheet.phase === "finished", 60000)
            verify(shown(sheet, "finishedUntouched"))
            verify(fixture.fileCount(account.dir + "/elsewhere") > 0)
        }

        // The S3 peer: the account's files in a bucket go with its backup.
        function test_4_deleteEverywhereWithABucket() {
            if (!fixture.hasBucketPeer()) {
                if (fixture.peersRequired())
                    fail("the S3 peer's variables are not set")
                skip("the S3 peer is not running")
            }
            const dir = testSupport.makeTempDir()
            const id = fixture.importYearsToBucket(root.appModel, dir, "Bucket letters", "Peer bucket")
            verify(id > 0, "the letters are imported and uploaded to the bucket")
            const model = root.appModel.makeDeleteModel(id)
            tryCompare(model, "reading", false, 20000)
            const holder = createTemporaryObject(backupSheet, root)
            const sheet = holder.sheet
            sheet.model = model
            compare(sheet.view.alsoOnTitle, "Also on Peer bucket")
            model.fromDestinations = true
            // The versions note follows what the bucket's check recorded.
            compare(shown(sheet, "versionsNote"), model.destinationsKeepVersions)
            model.typedName = "Bucket letters"
            model.continueToFinalCheck()
            model.deleteBackup()
            tryVerify(() => sheet.phase === "finished", 60000, "the deletion finishes")
            const line = find(sheet, "sinkLine_0").text
            verify(/^Peer bucket: \d+ mail files deleted$/.test(line), line)
            tryVerify(() => !fixture.listed(root.appModel, id), 20000)
        }

        function test_3_deleteFromOneDestination() {
            const account = uploadedAccount("Shared letters", "Spare disk")
            const before = fixture.fileCount(account.disk)
            verify(before > 0)
            // As after the edit sheet took the destination off the account.
            verify(fixture.detachDestinations(root.appModel, account.id))
            // As the edit sheet makes it, from the files it read there.
            const model = fixture.deleteFromDestinationModel(root.appModel, account.id, account.sink)
            verify(model !== null)
            const holder = createTemporaryObject(destinationSheet, root)
            const sheet = holder.sheet
            sheet.model = model
            waitForRendering(holder)
            compare(sheet.view.title, "Delete the files of Shared letters on Spare disk?")
            compare(sheet.view.symbol, "externaldrive")
            verify(!shown(sheet, "destinationVersionsNote"))
            const button = find(sheet, "destinationDeleteButton")
            const field = find(sheet, "destinationNameField")
            verify(!button.enabled)
            field.text = "Shared letter"
            field.textEdited()
            verify(!button.enabled)
            field.text = " Shared letters "
            field.textEdited()
            verify(button.enabled)
            testSupport.shots(holder, "delete-from-destination-confirming")
            button.clicked()
            // While it runs the sheet cannot be closed.
            let dismissed = 0
            sheet.dismissed.connect(() => dismissed++)
            if (sheet.phase === "running") {
                sheet.cancel()
                compare(dismissed, 0)
            }
            tryVerify(() => sheet.phase === "finished", 60000)
            waitForRendering(holder)
            compare(find(sheet, "outcomeHeader").title, "Files deleted")
            verify(/^Spare disk: \d+ mail files deleted$/.test(find(sheet, "outcomeHeader").detail))
            testSupport.shots(holder, "delete-from-destination-finished")
            verify(fixture.fileCount(account.disk) < before, "the account's files are gone from the folder")
            verify(fixture.listed(root.appModel, account.id), "the account stays")
            find(sheet, "destinationDoneButton").clicked()
            compare(dismissed, 1)
        }

        // Reopened the moment a save ends, before the application has read
        // the index again, the edit sheet shows what was saved: a
        // destination taken off offers the deletion of the files left there.
        function test_5_editSheetReopenedAtOnceShowsTheSave() {
            const account = uploadedAccount("Moved letters", "Old disk")
            const edit = root.appModel.makeEditModel(account.id)
            tryCompare(edit, "reading", false, 20000)
            verify(edit.backsUp(account.sink))
            verify(!edit.canDeleteFiles(account.sink))
            edit.label = "Moved letters again"
            edit.setDestination(account.sink, false)
            let reopened = null
            edit.stateChanged.connect(() => {
                if (edit.state === 3 && reopened === null)
                    reopened = root.appModel.makeEditModel(account.id)
            })
            edit.save()
            tryVerify(() => reopened !== null, 20000)
            // What the index holds now arrives with the sheet's own read.
            tryCompare(reopened, "reading", false, 20000)
            compare(reopened.label, "Moved letters again")
            verify(!reopened.backsUp(account.sink))
            verify(reopened.canDeleteFiles(account.sink))
            verify(!reopened.hasChanges)
            const holder = createTemporaryObject(editSheet, root, { "sheet.appModel": root.appModel })
            holder.sheet.model = reopened
            waitForRendering(holder)
            const row = find(holder, "destinationRow_" + account.sink)
            verify(row !== null)
            verify(!find(row, "destinationCheck").checked)
            verify(shown(row, "destinationDelete"))

        }
    }
}
