import QtQuick
import QtQuick.Controls
import QtTest
import Tolm
import TolmTest

// The destination library page over the real application model and engine:
// folders added, found again and refused, renamed, routed and removed.
Item {
    id: root
    width: 900
    height: 760

    // SetupProblem cases the tests look for.
    readonly property int badKeys: testSupport.setupProblem("badKeys")
    readonly property int wrongRegion: testSupport.setupProblem("wrongRegion")
    readonly property int destinationExists: testSupport.setupProblem("destinationExists")
    readonly property int endpointTlsFailure: testSupport.setupProblem("endpointTlsFailure")
    readonly property int destinationInDataFolder: testSupport.setupProblem("destinationInDataFolder")
    readonly property int encryptionMismatch: testSupport.setupProblem("encryptionMismatch")

    Component {
        id: signalSpyComponent
        SignalSpy {}
    }
    Component {
        id: pageComponent
        DestinationLibraryView { width: 700; height: 700 }
    }
    // The page as the Settings window holds it: below a tab bar.
    Component {
        id: tabbedPageComponent
        Item {
            property alias page: tabbedPage
            width: 700
            height: root.height
            Rectangle { id: tabs; width: parent.width; height: 100; color: "grey" }
            DestinationLibraryView { id: tabbedPage; y: tabs.height; width: parent.width; height: parent.height - tabs.height }
        }
    }

    TestCase {
        id: test
        name: "DestinationLibrary"
        when: windowShown

        property var model: null
        property var page: null
        property string home: ""

        property bool keyring: false
        property var account: 0

        function initTestCase() {
            // The engine keeps keys and secrets in the test keyring when the
            // peers run.
            keyring = DestinationPeers.useKeyring()
            home = testSupport.makeTempDir()
            model = testSupport.makeAppModel(home)
            verify(model !== null, "the application model started")
        }

        function init() {
            page = createTemporaryObject(pageComponent, root, { appModel: test.model })
            verify(page)
        }

        function find(name, from) {
            return findChild(from || page, name)
        }

        // A folder sheet for `folder` filled in, then "Test and Add".
        function addFolder(folder) {
            page.addFolder(folder)
            const popup = find("folderPopup")
            tryVerify(() => popup.sheetItem !== null)
            return popup
        }

        function requirePeer(available, what) {
            if (available)
                return true
            if (DestinationPeers.required())
                fail(what + " is not running")
            skip(what + " is not running (run scripts/test)")
            return false
        }

        function newFolder() {
            const folder = testSupport.makeTempDir() + "/Backups"
            verify(DestinationPeers.makeFolder(folder))
            return folder
        }

        // Adds a folder with "Test and Add" and closes the accounts sheet
        // that follows; the new destination's id.
        function addedFolder() {
            const before = page.list.count
            const popup = addFolder(newFolder())
            mouseClick(find("folderAddButton", popup.sheetItem))
            const accounts = find("accountsPopup")
            tryVerify(() => accounts.visible && accounts.sheetItem !== null, 20000)
            mouseClick(find("accountsDoneButton", accounts.sheetItem))
            tryVerify(() => !accounts.visible)
            tryVerify(() => page.list.count === before + 1, 5000)
            return page.selectedId
        }

        function mailAccount() {
            if (!account)
                account = DestinationPeers.addMailAccount(model, "Work")
            return account
        }

        function test_01_emptyLibraryAndAFolderAdded() {
            compare(page.list.count, 0)
            verify(find("emptyLibrary").visible)
            verify(!find("testAgainButton").enabled)
            verify(!find("removeButton").enabled)
            verify(!find("accountsGroup").visible)

            const folder = testSupport.makeTempDir()
            const popup = addFolder(folder)
            const sheet = popup.sheetItem
            compare(find("folderPath", sheet).text, folder)
            testSupport.shots(sheet, "destinations-folder-sheet")
            mouseClick(find("folderAddButton", sheet))

            // The add ends, the sheet closes and the accounts sheet follows.
            const accounts = find("accountsPopup")
            tryVerify(() => accounts.visible && accounts.sheetItem !== null, 20000)
            verify(!popup.visible)
            tryVerify(() => page.list.count === 1, 5000)
            compare(page.selectedId, page.list.firstId())
            const row = page.list.row(page.selectedId)
            compare(row.label, folder.split("/").pop())
            compare(row.kind, "local")
            // The title names the folder, and the line under it does not name
            // it again; the row keeps its whole path.
            verify(row.meta.indexOf(folder.split("/").pop()) < 0 && row.meta.indexOf(folder) < 0, row.meta)
            compare(row.location, folder)
            verify(!row.warns)
            mouseClick(find("accountsDoneButton", accounts.sheetItem))
            tryVerify(() => !accounts.visible)
            verify(find("accountsGroup").visible)
        }

        function test_02_theSameFolderAgainIsTheExistingOne() {
            tryVerify(() => page.list.count >= 1, 5000)
            const existingId = page.list.firstId()
            const folder = page.list.row(existingId).location
            const link = testSupport.makeTempDir() + "/link"
            verify(DestinationPeers.makeSymlink(folder, link))
            const sameFolders = [folder + "/", link]
            for (const same of sameFolders) {
                page.selectedId = 0
                const popup = addFolder(same)
                mouseClick(find("folderAddButton", popup.sheetItem))
                tryVerify(() => !popup.visible, 20000, same)
                compare(page.selectedId, existingId, same)
                verify(!find("accountsPopup").visible, "no accounts sheet for " + same)
            }
            compare(page.list.count, 1)
        }

        function test_03_aFolderInsideADestinationIsRefused() {
            tryVerify(() => page.list.count >= 1, 5000)
            const inner = page.list.row(page.list.firstId()).location + "/inner"
            verify(DestinationPeers.makeFolder(inner))
            const popup = addFolder(inner)
            const sheet = popup.sheetItem
            const adder = sheet.adder
            mouseClick(find("folderAddButton", sheet))
            tryVerify(() => !adder.testing && (adder.hasProblem || adder.outcome !== ""), 20000)
            compare(adder.outcome, "")
            compare(sheet.adder.problem, root.destinationExists)
            const problem = find("folderProblem", sheet)
            verify(problem.visible)
            compare(find("problemTitle", sheet).text, "This destination is already in Tolm")
            verify(popup.visible, "the sheet stays open")
            mouseClick(find("folderCancelButton", sheet))
            tryVerify(() => !popup.visible)
            compare(page.list.count, 1)
        }

        function test_03b_aLinkToASystemFolderShowsWhereItLeadsAndIsRefused() {
            const before = page.list.count
            const links = testSupport.makeTempDir()
            const link = links + "/etc-link"
            verify(DestinationPeers.makeSymlink("/etc", link))
            const popup = addFolder(link)
            const sheet = popup.sheetItem
            const adder = sheet.adder
            compare(find("folderPath", sheet).text, link)
            // Where the link leads shows before anything is pressed, and so
            // does why it cannot be used.
            const resolved = find("resolvedFolderPath", sheet)
            tryVerify(() => resolved.visible, 5000)
            compare(resolved.text, "/etc")
            tryVerify(() => adder.hasProblem, 5000)
            compare(find("problemTitle", sheet).text, "This folder belongs to the system")
            testSupport.shots(sheet, "destinations-folder-sheet-system")

            mouseClick(find("folderAddButton", sheet))
            tryVerify(() => !adder.testing && adder.hasProblem, 20000)
            compare(adder.outcome, "")
            compare(find("problemTitle", sheet).text, "This folder belongs to the system")
            verify(popup.visible, "the sheet stays open")
            verify(!DestinationPeers.exists("/etc/.tolm-destination"), "nothing was written into /etc")
            mouseClick(find("folderCancelButton", sheet))
            tryVerify(() => !popup.visible)
            compare(page.list.count, before)

            // A link to an ordinary folder shows where it leads and adds it.
            const target = newFolder()
            const shortcut = links + "/shortcut"
            verify(DestinationPeers.makeSymlink(target, shortcut))
            const second = addFolder(shortcut)
            tryVerify(() => find("resolvedFolderPath", second.sheetItem).visible, 5000)
            compare(find("resolvedFolderPath", second.sheetItem).text, target)
            verify(!second.sheetItem.adder.hasProblem)
            mouseClick(find("folderCancelButton", second.sheetItem))
            tryVerify(() => !second.visible)
        }

        // Tolm's own data folder: refused, and the message says why in so
        // many words instead of folding it under Technical details.
        function test_03c_theDataFolderIsRefusedSayingWhy() {
            const popup = addFolder(home + "/data/tolm/data")
            const sheet = popup.sheetItem
            const adder = sheet.adder
            mouseClick(find("folderAddButton", sheet))
            tryVerify(() => !adder.testing && (adder.hasProblem || adder.outcome !== ""), 20000)
            compare(adder.problem, root.destinationInDataFolder)
            compare(find("problemTitle", sheet).text, "This folder holds Tolm’s own data")
            verify(find("problemAdvice", sheet).text.indexOf("would be lost with it") > 0)
            const fold = find("technicalDetailsToggle", sheet)
            verify(fold === null || !fold.visible, "the reason is in the message, not under Technical details")
            testSupport.shots(sheet, "destinations-folder-sheet-data-folder")
            mouseClick(find("folderCancelButton", sheet))
            tryVerify(() => !popup.visible)
        }

        function test_04_routingRenameAndRemove() {
            if (!requirePeer(DestinationPeers.value("TOLM_TEST_IMAP_CONF") !== "" && keyring, "The mail peer"))
                return
            const accountId = mailAccount()
            verify(accountId > 0, "the account was added")
            const id = addedFolder()
            const checklist = find("selectedChecklist")
            tryVerify(() => find("accountCheck" + accountId, checklist) !== null, 5000)
            const box = find("accountCheck" + accountId, checklist)

            // Routing: a click saves at once.
            const routed = () => page.list.row(id).accountIds.indexOf(accountId) >= 0
            const before = routed()
            mouseClick(box)
            tryVerify(() => routed() !== before, 10000)
            if (!routed()) {
                mouseClick(find("accountCheck" + accountId, checklist))
                tryVerify(routed, 10000)
            }
            compare(page.list.row(id).meta.split(" · ")[0], "1 account")
            testSupport.shots(page, "destinations-library")

            // Rename: one trimming rule for the check and the library.
            page.rename(id)
            const popup = find("renamePopup")
            tryVerify(() => popup.sheetItem !== null)
            const sheet = popup.sheetItem
            const save = find("renameSaveButton", sheet)
            compare(sheet.name, page.list.row(id).label)
            sheet.name = " \n\t "
            verify(!save.enabled, "a name of blanks and line breaks cannot be saved")
            sheet.name = "  Archive disk\n"
            verify(save.enabled)
            testSupport.shots(sheet, "destinations-rename-sheet")

            // While another change runs, the sheet says so and stays open.
            page.list.test(id)
            verify(page.list.busy)
            mouseClick(save)
            verify(find("renameBusyNote", sheet).visible)
            verify(popup.visible)
            tryVerify(() => !page.list.busy, 20000)
            mouseClick(save)
            tryVerify(() => !popup.visible, 10000)
            tryVerify(() => page.list.row(id).label === "Archive disk", 5000)

            // Turned off: the paused pill, the switch off, whatever it holds.
            const inUse = find("destinationInUse", find("destinationRow" + id))
            verify(inUse.checked)
            mouseClick(inUse)
            tryVerify(() => page.list.row(id).inUse === false, 10000)
            verify(!inUse.checked)
            compare(page.list.row(id).pill.title, "Paused")
            compare(inUse.ToolTip.text, "Backups don’t go here")

            // Every control of the page has a name for assistive tools.
            const tree = testSupport.accessibleTree(page)
            for (const node of tree) {
                if (["Button", "CheckBox", "ComboBox"].indexOf(node.role) >= 0)
                    verify(node.name.length > 0, node.role + " without a name")
            }

            // Remove, confirmed.
            page.selectedId = id
            mouseClick(find("removeButton"))
            const dialog = find("removeDialog")
            tryVerify(() => dialog.opened)
            compare(dialog.title, "Remove “Archive disk” from Tolm?")
            mouseClick(find("removeConfirmButton", dialog.footer))
            tryVerify(() => !page.list.contains(id), 10000)
            verify(!find("accountsGroup").visible, "nothing is selected once it is gone")
        }

        function test_05_aConfirmedAccountsSheetWaitsForTheRunningChange() {
            if (!requirePeer(DestinationPeers.value("TOLM_TEST_IMAP_CONF") !== "" && keyring, "The mail peer"))
                return
            const accountId = mailAccount()
            verify(accountId > 0)
            const other = addedFolder()
            const id = addedFolder()
            tryVerify(() => page.list.row(id).accountIds.indexOf(accountId) >= 0, 5000,
                      "a destination added from the library serves the active accounts")

            // The accounts sheet of `id` while the library tests `other`.
            const popup = find("accountsPopup")
            popup.present({ appModel: model, list: page.list, sinkId: id, label: "Backups" })
            tryVerify(() => popup.sheetItem !== null)
            const sheet = popup.sheetItem
            mouseClick(find("accountCheck" + accountId, sheet))
            compare(sheet.draft.chosen.length, 0)
            page.list.test(other)
            verify(page.list.busy)
            mouseClick(find("accountsDoneButton", sheet))
            verify(sheet.saving)
            verify(find("waitingNote", sheet).visible)
            tryVerify(() => !popup.visible, 20000)
            tryVerify(() => page.list.row(id).accountIds.length === 0, 5000, "the choice was saved after the test")

            // A save that cannot be made (its destination was removed while
            // it waited) keeps the sheet open and says so.
            popup.present({ appModel: model, list: page.list, sinkId: id, label: "Backups" })
            tryVerify(() => popup.sheetItem !== null)
            const again = popup.sheetItem
            mouseClick(find("accountCheck" + accountId, again))
            page.list.remove(id)
            mouseClick(find("accountsDoneButton", again))
            tryVerify(() => again.saveFailed, 20000)
            verify(popup.visible)
            verify(find("saveFailedNote", again).visible)
            compare(find("problemTitle", again).text, "Some details aren’t valid")
            testSupport.shots(again, "destinations-accounts-sheet-failed")
            mouseClick(find("accountsCloseButton", again))
            tryVerify(() => !popup.visible)
        }

        function test_06_anAddFinishedAfterCancelIsFollowedUpAtOnce() {
            const before = page.list.count
            const popup = addFolder(newFolder())
            const adder = popup.sheetItem.adder
            mouseClick(find("folderAddButton", popup.sheetItem))
            verify(adder.testing)
            mouseClick(find("folderCancelButton", popup.sheetItem))
            verify(!popup.visible)
            // The add ends after the sheet closed: its accounts sheet opens then.
            const accounts = find("accountsPopup")
            tryVerify(() => accounts.visible, 20000)
            tryVerify(() => page.list.count === before + 1, 5000)
            compare(accounts.sheetItem.sinkId, page.selectedId)
            mouseClick(find("accountsDoneButton", accounts.sheetItem))
            tryVerify(() => !accounts.visible)

            // Nothing of it is applied when an unrelated sheet closes later.
            page.addBucket()
            const s3 = find("s3Popup")
            tryVerify(() => s3.visible && s3.sheetItem !== null)
            mouseClick(find("s3CancelButton", s3.sheetItem))
            tryVerify(() => !s3.visible)
            wait(50)
            verify(!accounts.visible)
        }

        // Encryption on, no keys yet, and a place that already holds an
        // unencrypted backup: the sheet says so at once, before any
        // recovery key is made, saved and confirmed for nothing.
        function test_06b_aPlaceSavedAnotherWayIsToldBeforeTheRecoveryKey() {
            if (!requirePeer(keyring, "The keyring peer"))
                return
            const before = page.list.count
            page.addBucket()
            const popup = find("s3Popup")
            tryVerify(() => popup.visible && popup.sheetItem !== null)
            const sheet = popup.sheetItem
            const adder = sheet.adder
            // The switch lies below the fold of this sheet's form.
            find("s3Encryption", sheet).isOn = true
            verify(adder.encrypt)
            const recoveries = createTemporaryObject(signalSpyComponent, root,
                                                     { target: adder, signalName: "recoveryChanged" })
            DestinationPeers.submitPlaceWithPlainBackup(adder, testSupport.makeTempDir())
            tryVerify(() => adder.hasProblem, 30000)
            compare(adder.problem, root.encryptionMismatch)
            compare(find("problemTitle", sheet).text, "This place already holds a backup saved another way")
            compare(recoveries.count, 0, "no recovery-key sheet was opened")
            verify(adder.recovery === null)
            verify(!adder.testing && !adder.checkingKeys)
            compare(page.list.count, before)
            testSupport.shots(sheet, "destinations-s3-sheet-place-first")
            keyClick(Qt.Key_Escape)
            tryVerify(() => !popup.visible)
        }

        function test_07_anEncryptedFolderAsksForTheRecoveryKeyFirst() {
            if (!requirePeer(keyring, "The keyring peer"))
                return
            const before = page.list.count
            const popup = addFolder(newFolder())
            const sheet = popup.sheetItem
            const adder = sheet.adder
            mouseClick(find("encryptCheckBox", sheet))
            verify(adder.encrypt)
            mouseClick(find("folderAddButton", sheet))
            // The keys are not ready: the recovery-key sheet comes first, and
            // no write test runs meanwhile.
            tryVerify(() => adder.recovery !== null, 20000)
            verify(!adder.testing)
            const recovery = find("recoveryKeyPopup", sheet)
            tryVerify(() => recovery.visible)
            const flow = adder.recovery
            tryVerify(() => flow.secret.length > 0, 20000)
            compare(page.list.count, before)
            // The setup wizard's recovery-key sheet: the key, then typed back.
            mouseClick(find("recoveryContinue", recovery.contentItem))
            tryCompare(flow, "step", 3)
            const confirm = find("recoveryConfirm", recovery.contentItem)
            verify(!confirm.enabled)
            flow.typed = flow.secret
            tryVerify(() => confirm.enabled)
            mouseClick(confirm)
            // Confirmed: the add goes on by itself.
            const accounts = find("accountsPopup")
            tryVerify(() => accounts.visible, 30000)
            tryVerify(() => page.list.count === before + 1, 5000)
            verify(page.list.row(page.selectedId).encrypted)
            verify(page.list.row(page.selectedId).meta.indexOf("Encrypted (age)") >= 0)
            mouseClick(find("accountsDoneButton", accounts.sheetItem))
            tryVerify(() => !accounts.visible)
        }

        function test_08_aBucketOnTheS3Peer() {
            if (!requirePeer(keyring && DestinationPeers.value("TOLM_TEST_S3_ENDPOINT") !== "", "The S3 peer"))
                return
            const before = page.list.count
            page.addBucket()
            const popup = find("s3Popup")
            tryVerify(() => popup.visible && popup.sheetItem !== null)
            const sheet = popup.sheetItem
            const adder = sheet.adder
            // The untouched form: "Test and Add" greyed out, no hint yet, and
            // a click sends nothing.
            const addButton = find("s3AddButton", sheet)
            verify(!addButton.enabled, "Test and Add is enabled on an empty form")
            verify(!find("s3Hint", sheet).visible)
            mouseClick(addButton)
            verify(!adder.testing && !adder.hasProblem && !adder.touched)
            // Typing shows what is still missing, and the button stays greyed
            // out. The form stays where the person types: typing changes no
            // state of the sheet (a change of state scrolls to the hint, which
            // under a taller form moved the next click onto another field).
            adder.provider = "other"
            const states = createTemporaryObject(signalSpyComponent, root,
                                                 { target: adder, signalName: "stateChanged" })
            const endpointField = find("s3Endpoint", sheet).field
            mouseClick(endpointField)
            keyClick(Qt.Key_H)
            compare(adder.endpoint, "h")
            compare(find("s3HintText", sheet).text,
                    "Enter the bucket name: 3 to 63 lowercase letters, numbers, dots or hyphens.")
            compare(states.count, 0, "typing moved the form to its hint")
            verify(!addButton.enabled)
            verify(!adder.testing && !adder.hasProblem)
            testSupport.shots(sheet, "destinations-s3-sheet-hint")

            // A wrong secret: the bad-keys problem, the form kept.
            adder.provider = "other"
            adder.endpoint = "https://storage.example.net"
            adder.bucket = DestinationPeers.value("TOLM_TEST_S3_BUCKET")
            adder.accessKeyID = DestinationPeers.value("TOLM_TEST_S3_ACCESS_KEY")
            adder.secretAccessKey = "not-the-secret"
            const region = DestinationPeers.value("TOLM_TEST_S3_REGION")
            DestinationPeers.submitToPeer(adder, "not-the-secret", region)
            tryVerify(() => !adder.testing && adder.hasProblem, 30000)
            compare(adder.problem, root.badKeys)
            compare(find("problemTitle", sheet).text, "The access keys weren’t accepted")
            compare(adder.secretAccessKey, "not-the-secret")
            // The problem lies under the form: it comes into view, clear of the fade.
            const body = find("s3SheetBody", sheet)
            const problem = find("s3Problem", sheet)
            tryVerify(() => {
                const top = problem.mapToItem(body, 0, 0).y
                return top >= 0 && top + problem.height <= body.height - (body.moreBelow ? body.fadeHeight : 0)
            }, 5000, "the problem is in view")
            testSupport.shots(sheet, "destinations-s3-sheet-bad-keys")

            // An https endpoint whose server speaks TLS with a certificate
            // this computer does not trust (the mail peer's, under a trust
            // store of one of the system's authorities): a secure connection
            // problem, not "can't reach".
            if (DestinationPeers.value("TOLM_TEST_IMAP_CA") !== "") {
                const untrusted = DestinationPeers.startUntrustedTls()
                verify(untrusted !== "", "the test's own TLS server did not start")
                DestinationPeers.submitUntrusted(adder, untrusted)
                tryVerify(() => !adder.testing && adder.hasProblem, 30000)
                DestinationPeers.restoreTrust()
                verify(adder.problem === root.endpointTlsFailure, "problem " + adder.problem + ": " + adder.problemDetail)
                compare(find("problemTitle", sheet).text, "Can’t set up a secure connection")
                testSupport.shots(sheet, "destinations-s3-sheet-untrusted-certificate")
            }

            // The right keys in the wrong region.
            DestinationPeers.submitToPeer(adder, DestinationPeers.value("TOLM_TEST_S3_SECRET_KEY"), "eu-west-3")
            tryVerify(() => !adder.testing && adder.hasProblem && adder.problem === root.wrongRegion, 30000,
                      "problem " + adder.problem)
            compare(find("problemTitle", sheet).text, "The bucket is in another region")

            // Then right: added, the secret gone, the accounts sheet after.
            let secretWhenAdded = null
            let labelWhenAdded = null
            adder.added.connect(() => {
                secretWhenAdded = adder.secretAccessKey
                labelWhenAdded = adder.addedLabel
            })
            DestinationPeers.submitToPeer(adder, DestinationPeers.value("TOLM_TEST_S3_SECRET_KEY"), region)
            const accounts = find("accountsPopup")
            tryVerify(() => accounts.visible && accounts.sheetItem !== null, 30000)
            compare(secretWhenAdded, "")
            compare(labelWhenAdded, "Test bucket", "the accounts sheet names the bucket just added")
            compare(accounts.sheetItem.label, "Test bucket")
            tryVerify(() => page.list.count === before + 1, 5000)
            const row = page.list.row(page.selectedId)
            compare(row.kind, "s3")
            testSupport.shots(accounts.sheetItem, "destinations-accounts-sheet")
            mouseClick(find("accountsDoneButton", accounts.sheetItem))
            tryVerify(() => !accounts.visible)
            testSupport.shots(page, "destinations-library-with-bucket")
        }

        function test_09_theS3FormFollowsTheProvider() {
            page.addBucket()
            const popup = find("s3Popup")
            tryVerify(() => popup.visible && popup.sheetItem !== null)
            const sheet = popup.sheetItem
            const adder = sheet.adder
            const shown = (name) => find(name, sheet).visible
            compare(adder.provider, "wasabi")
            compare(adder.region, "eu-central-2")
            verify(shown("s3Region") && !shown("s3AccountID") && !shown("s3Endpoint"))
            verify(shown("s3KeysHelp"))
            adder.bucket = "my-bucket"
            adder.accessKeyID = "AKIA"

            const table = [
                { provider: "b2", region: "eu-central-003", regionMenu: true, accountID: false, endpoint: false },
                { provider: "hetzner", region: "fsn1", regionMenu: true, accountID: false, endpoint: false },
                { provider: "r2", region: "", regionMenu: false, accountID: true, endpoint: false },
                { provider: "other", region: "", regionMenu: false, accountID: false, endpoint: true },
            ]
            for (const row of table) {
                adder.provider = row.provider
                compare(adder.region, row.region, row.provider)
                compare(shown("s3Region"), row.regionMenu, row.provider)
                compare(shown("s3AccountID"), row.accountID, row.provider)
                compare(shown("s3Endpoint"), row.endpoint, row.provider)
                compare(shown("s3RegionField"), row.endpoint, row.provider)
                compare(adder.bucket, "my-bucket", "typed fields stay")
            }
            verify(!shown("s3KeysHelp"), "no help page for another provider")
            compare(find("s3Name", sheet).placeholderText, "S3 · my-bucket")

            // The secret field is masked and kept out of input suggestions.
            const secret = find("s3Secret", sheet).field
            compare(secret.echoMode, TextInput.Password)
            verify(secret.inputMethodHints & Qt.ImhSensitiveData)
            verify(secret.inputMethodHints & Qt.ImhNoPredictiveText)

            // The hint follows the form once typed in; "Test and Add" waits
            // for a complete form.
            const addButton = find("s3AddButton", sheet)
            compare(find("s3HintText", sheet).text, "Enter the secret access key.")
            verify(!addButton.enabled)
            adder.secretAccessKey = "x"
            compare(find("s3HintText", sheet).text, "Enter the endpoint address, starting with https://.")
            adder.endpoint = "http://plain.example.net"
            compare(find("s3HintText", sheet).text, "Enter the endpoint address, starting with https://.")
            verify(!addButton.enabled)
            verify(!adder.testing && !adder.hasProblem, "nothing was sent")
            adder.endpoint = "https://plain.example.net"
            verify(!shown("s3Hint"))
            verify(addButton.enabled, "a complete form can be tested")
            keyClick(Qt.Key_Escape)
            tryVerify(() => !popup.visible)
            verify(!find("accountsPopup").visible)
        }

        function test_09b_aSheetLeavesTheTabsAboveThePageInSight() {
            const holder = createTemporaryObject(tabbedPageComponent, root, {})
            holder.page.appModel = test.model
            holder.page.addBucket()
            const popup = find("s3Popup", holder.page)
            tryVerify(() => popup.opened)
            const top = popup.background.mapToItem(root, 0, 0).y
            verify(top >= 100, "the sheet starts at " + top + ", over the tabs that end at 100")
            verify(top + popup.height <= root.height, "and ends inside the window: " + (top + popup.height))
            popup.close()
            tryVerify(() => !popup.visible)
        }

        function test_10_theRowMenuActsOnItsDestination() {
            if (page.list.count === 0)
                addedFolder()
            const id = page.list.firstId()
            const row = find("destinationRow" + id)
            mouseClick(row, 20, 20, Qt.RightButton)
            const menu = find("destinationMenu")
            tryVerify(() => menu.opened)
            compare(page.selectedId, id)
            mouseClick(find("menuRename", menu.contentItem))
            const popup = find("renamePopup")
            tryVerify(() => popup.visible && popup.sheetItem !== null)
            compare(popup.sheetItem.sinkId, id)
            keyClick(Qt.Key_Escape)
            tryVerify(() => !popup.visible)
        }
    }
}
