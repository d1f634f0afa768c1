import QtQuick
import QtQuick.Controls
import QtTest
import Tolm
import TolmTest

Item {
    id: root
    width: 900
    height: 700

    DashboardFixture { id: fixture }

    QtObject {
        id: nav
        property var selected: []
        property int addRequests: 0
        property var imports: []
        function select(kind, id) { selected.push(kind + ":" + id) }
        function requestAddAccount() { addRequests += 1 }
        function importMbox(accountId) { imports.push(accountId) }
    }
    QtObject {
        id: sheetStub
        property var resumed: []
        function resume(accountId) { resumed.push(accountId) }
    }

    Component {
        id: pageComponent
        OverviewView {
            width: root.width
            height: root.height
            navigation: nav
            sheets: sheetStub
        }
    }

    Component {
        id: accountPageComponent
        AccountDetailView {
            width: root.width
            height: root.height
            navigation: nav
            sheets: sheetStub
        }
    }

    TestCase {
        name: "Overview"
        when: windowShown

        // The account row's menu item of that action, or null.
        function menuItem(row, id) {
            const menu = row.menu
            for (let i = 0; i < menu.count; ++i)
                if (menu.itemAt(i).objectName === "rowMenu_" + id)
                    return menu.itemAt(i)
            return null
        }

        function test_emptyThenAccountsAndDestinations() {
            const home = testSupport.makeTempDir()
            const model = testSupport.makeAppModel(home)
            verify(model !== null)
            const page = createTemporaryObject(pageComponent, root, { appModel: model })
            verify(page)

            // No account: the welcome panel, whose buttons reach the window.
            tryVerify(() => findChild(page, "overviewEmpty").visible)
            verify(!findChild(page, "overviewScroll").visible)
            compare(page.title, "Overview")
            testSupport.shots(page, "overview-empty")
            mouseClick(findChild(page, "overviewAddAccount"))
            compare(nav.addRequests, 1)
            mouseClick(findChild(page, "overviewImportMbox"))
            compare(nav.imports, [-1])

            // A folder destRow and two imported accounts sent to it.
            const sink = fixture.addFolder(model, home + "/Backups", false)
            verify(sink > 0)
            const archive = fixture.importMbox(model, home + "/mail", "Archive 2019", 3, [sink])
            verify(archive > 0)
            verify(fixture.importMbox(model, home + "/mail", "Old laptop", 1234, [sink]) > 0)
            verify(fixture.waitForDashboard(model, 2, 1))
            verify(fixture.waitForUploads(model))

            tryVerify(() => findChild(page, "overviewScroll").visible)
            // Only imported accounts: nothing is backed up from a server.
            tryCompare(findChild(page, "overviewHeadline"), "text", "No account is being backed up")
            compare(findChild(page, "overviewDetail").text, "Your saved mail stays: you can still search and export it.")
            const destRow = findChild(page, "overviewDestination." + sink)
            verify(destRow)
            tryVerify(() => findChild(destRow, "overviewDestinationMeta").text.indexOf("files") > 0)
            const meta = findChild(destRow, "overviewDestinationMeta").text
            // The title names the folder (its label is its name), so the
            // line does not again; the whole path is the tool tip's.
            compare(destRow.entry.label, "Backups")
            verify(meta.startsWith("Last upload "), meta)
            compare(destRow.entry.path, home + "/Backups")
            compare(findChild(destRow, "overviewDestinationAdvice").visible, false)
            testSupport.shots(page, "overview-accounts")

            // The rows are made anew when the words change (the shots switch languages).
            mouseClick(findChild(page, "overviewDestination." + sink))
            compare(nav.selected[nav.selected.length - 1], "destination:" + sink)

            // A pause that fails (an imported account has no server to
            // pause) reaches the error banner instead of vanishing.
            // The imported account's row offers no pause and says it is offline.
            const archiveRow = findChild(page, "overviewAccount." + archive)
            verify(archiveRow)
            compare(findChild(archiveRow, "accountRowPill").title, "Offline")
            compare(menuItem(archiveRow, "pause"), null)
            page.model.pause(archive)
            tryVerify(() => model.errorMessage.length > 0, 30000)
            verify(model.errorMessage.indexOf("couldn’t be paused") >= 0, model.errorMessage)
            verify(model.errorMessage.indexOf("Archive 2019") >= 0, model.errorMessage)
            model.dismissError()

            testSupport.setLanguage("es")
            tryCompare(findChild(page, "overviewHeadline"), "text", "No se está haciendo copia de ninguna cuenta")
            testSupport.setLanguage("en")

            // The tray's menu over the same model: only imported accounts, so
            // nothing to back up; choosing an account line opens its page.
            const menu = fixture.trayMenu(model, nav)
            const texts = menu.map(item => item.text)
            compare(texts[0], "No account is being backed up")
            verify(texts.indexOf("Archive 2019 — Offline") > 0, JSON.stringify(texts))
            const backUp = menu[texts.indexOf("Back Up All Now")]
            compare(backUp.enabled, false)
            // The tray's menu lives outside the window: no shortcut works
            // there, so none is listed.
            compare(menu.filter(item => item.shortcut.length > 0).map(item => item.text), [])
            compare(texts[texts.length - 1], "Quit Tolm Doze Zidivi")
            // Before setup is complete the selection is left alone.
            const before = nav.selected.length
            fixture.trayMenu(model, nav, texts.indexOf("Archive 2019 — Offline"))
            compare(nav.selected.length, before)
            model.completeOnboarding()
            fixture.trayMenu(model, nav, texts.indexOf("Archive 2019 — Offline"))
            compare(nav.selected.length, before + 1)
            verify(nav.selected[before].startsWith("account:"), JSON.stringify(nav.selected))
            fixture.trayMenu(model, nav, 0)
            compare(nav.selected[before + 1], "overview:0")
        }

        // No text of an account row spills out of its place: each label is
        // as tall as its text, the labels follow one another, and each row
        // ends above the next row's top.
        function rowsOverlap(page, ids) {
            const problems = []
            let previousBottom = -1
            for (const id of ids) {
                const row = findChild(page, "overviewAccount." + id)
                const rowTop = row.mapToItem(page, 0, 0).y
                if (rowTop < previousBottom - 0.5)
                    problems.push("row " + id + " starts at " + rowTop + ", above the end of the one before (" + previousBottom + ")")
                let labelBottom = rowTop
                for (const name of ["accountRowLabel", "accountRowAddress", "accountRowMeta"]) {
                    const label = findChild(row, name)
                    const top = label.mapToItem(page, 0, 0).y
                    if (label.contentHeight > label.height + 0.5)
                        problems.push(name + " of " + id + " shows " + label.contentHeight + " of text in " + label.height)
                    if (top < labelBottom - 0.5)
                        problems.push(name + " of " + id + " starts at " + top + ", above " + labelBottom)
                    labelBottom = top + Math.max(label.height, label.contentHeight)
                }
                previousBottom = rowTop + row.height
                if (labelBottom > previousBottom + 0.5)
                    problems.push("the text of row " + id + " ends at " + labelBottom + ", below the row (" + previousBottom + ")")
            }
            return problems
        }

        // The window made narrower and wider again: a name that wraps onto
        // a second line pushes what follows down, and a name back on one
        // line leaves no gap.
        function test_rowsFollowTheirTextWhenTheWidthChanges() {
            const home = testSupport.makeTempDir()
            const model = testSupport.makeAppModel(home)
            verify(model !== null)
            const first = fixture.importMbox(model, home + "/mail", "Old Letters from the family archive of the house by the sea", 3, [])
            const second = fixture.importMbox(model, home + "/mail", "Letters", 2, [])
            verify(first > 0 && second > 0)
            verify(fixture.waitForDashboard(model, 2, 0))
            const page = createTemporaryObject(pageComponent, root, { appModel: model })
            tryVerify(() => findChild(page, "overviewAccount." + second) !== null)
            const label = findChild(findChild(page, "overviewAccount." + first), "accountRowLabel")
            const oneLine = label.font.pixelSize * 2
            // The long name fits on one line at 900 and wraps below that.
            const wraps = width => width < 900 ? label.height > oneLine : label.height < oneLine
            for (const width of [900, 420, 900, 300, 420, 900]) {
                page.width = width
                tryVerify(() => wraps(width) && rowsOverlap(page, [first, second]).length === 0, 5000,
                          "at " + width + ": the name " + label.height + " high; "
                          + rowsOverlap(page, [first, second]).join("; "))
            }
        }

        // Background backups cannot run in this test's session: a first
        // backup that nothing will start says to choose Back Up All, and an
        // imported account beside it is not counted as backed up.
        function test_aFirstBackupWithoutBackgroundBackups() {
            if (!fixture.useMailPeer()) {
                verify(!fixture.peersRequired(), "the Dovecot peer is missing")
                skip("needs the Dovecot peer (tests/peers)")
            }
            const home = testSupport.makeTempDir()
            const model = testSupport.makeAppModel(home)
            verify(model !== null)
            const work = fixture.addImapAccount(model, "Work", 2)
            verify(work > 0)
            verify(fixture.importMbox(model, home + "/mail", "Old laptop", 3, []) > 0)
            verify(fixture.waitForDashboard(model, 2, 0))
            const page = createTemporaryObject(pageComponent, root, { appModel: model })
            tryCompare(findChild(page, "overviewHeadline"), "text", "Waiting for the first backup", 20000)
            compare(findChild(page, "overviewDetail").text,
                    "Background backups can’t run in this session: choose Back Up All to go on with the first backup.")
            testSupport.shots(page, "overview-first-backup-by-hand")

            verify(fixture.backUp(model, work))
            tryCompare(findChild(page, "overviewHeadline"), "text", "All mail is safe", 20000)
        }

        // Whether a text the page shows (to assistive technology too) holds `part`.
        function shows(item, part) {
            return testSupport.accessibleTree(item).some(node => String(node.name).indexOf(part) >= 0
                                                             || String(node.text).indexOf(part) >= 0)
        }

        // A mail server that stops answering beside one that backs up: the
        // account names that server, on its row and its page, rather than
        // blaming this computer's internet connection.
        function test_aServerThatIsDownBesideAWorkingOne() {
            if (!fixture.useMailPeer()) {
                verify(!fixture.peersRequired(), "the Dovecot peer is missing")
                skip("needs the Dovecot peer (tests/peers)")
            }
            const model = testSupport.makeAppModel(testSupport.makeTempDir())
            verify(model !== null)
            const work = fixture.addImapAccount(model, "Work", 3)
            const club = fixture.addImapAccount(model, "Club", 2, fixture.relayPort())
            verify(work > 0 && club > 0)
            verify(fixture.waitForDashboard(model, 2, 0))
            verify(fixture.backUp(model, work))
            fixture.stopRelay()
            verify(fixture.startBackUp(model, club))

            // What the smallest window (980×640) leaves beside the sidebar and toolbar.
            root.width = 750
            root.height = 590
            const page = createTemporaryObject(pageComponent, root, { appModel: model })
            const named = "doesn’t answer"
            tryVerify(() => shows(page, named), 180000, "the overview names the server that is down")
            verify(!shows(page, "internet connection"), "the internet connection is not blamed")
            tryCompare(findChild(findChild(page, "overviewAccount." + work), "accountRowPill"), "title", "Up to date")
            testSupport.shots(page, "overview-server-down")
            page.visible = false

            const detail = createTemporaryObject(accountPageComponent, root, { appModel: model, accountId: club })
            tryVerify(() => shows(detail, named), 30000, "the account page names it too")
            verify(!shows(detail, "internet connection"))
            testSupport.shots(detail, "account-page-server-down")
            root.width = 900
            root.height = 700
        }

        // The only destination of an account unplugged after a backup: the
        // account's copies wait, and the overview does not count it safe.
        function test_theOnlyDestinationUnavailable() {
            if (!fixture.useMailPeer()) {
                verify(!fixture.peersRequired(), "the Dovecot peer is missing")
                skip("needs the Dovecot peer (tests/peers)")
            }
            const home = testSupport.makeTempDir()
            const model = testSupport.makeAppModel(home)
            verify(model !== null)
            const work = fixture.addImapAccount(model, "Work", 3)
            verify(work > 0)
            verify(fixture.addFolder(model, home + "/USB", false, [work]) > 0)
            verify(fixture.waitForDashboard(model, 1, 1))
            verify(fixture.backUp(model, work))
            verify(fixture.waitForUploads(model))

            // What the smallest window (980×640) leaves beside the sidebar and toolbar.
            root.width = 750
            root.height = 590
            const page = createTemporaryObject(pageComponent, root, { appModel: model })
            tryCompare(findChild(page, "overviewHeadline"), "text", "All mail is safe", 20000)
            verify(fixture.moveFolder(home + "/USB", home + "/USB-unplugged"))
            const row = findChild(page, "overviewAccount." + work)
            // The model looks at folder destinations on its background loop,
            // which a loaded machine can hold back for many seconds.
            tryCompare(findChild(row, "accountRowPill"), "title", "Copies waiting", 120000)
            tryVerify(() => findChild(page, "overviewHeadline").text !== "All mail is safe", 30000,
                      "an account whose only destination is gone is not counted safe")
            testSupport.shots(page, "overview-only-destination-unavailable")
            root.width = 900
            root.height = 700
        }

        // A folder destination that stops taking a file after a first
        // upload, while it is there with its marker: its row says its copies
        // wait and why, in its own words, never "Up to date", and the overview
        // no longer counts the account safe.
        function test_aDestinationThatStopsTakingCopies() {
            if (!fixture.useMailPeer()) {
                verify(!fixture.peersRequired(), "the Dovecot peer is missing")
                skip("needs the Dovecot peer (tests/peers)")
            }
            const home = testSupport.makeTempDir()
            const model = testSupport.makeAppModel(home)
            verify(model !== null)
            const work = fixture.addImapAccount(model, "Work", 3)
            verify(work > 0)
            const usb = fixture.addFolder(model, home + "/USB", false, [work])
            verify(usb > 0)
            verify(fixture.waitForDashboard(model, 1, 1))
            verify(fixture.backUp(model, work))
            verify(fixture.waitForUploads(model))

            root.width = 750
            root.height = 590
            const page = createTemporaryObject(pageComponent, root, { appModel: model })
            tryCompare(findChild(page, "overviewHeadline"), "text", "All mail is safe", 20000)
            const destination = findChild(page, "overviewDestination." + usb)
            tryVerify(() => shows(destination, "Up to date"), 20000, "the destination up to date at first")
            const mailFolder = fixture.files(home + "/USB").filter(f => f.endsWith(".mbox"))[0]
            verify(mailFolder !== undefined, "the destination holds the account's mail")
            verify(fixture.blockFolder(home + "/USB/" + mailFolder.substring(0, mailFolder.lastIndexOf("/"))),
                   "the folder of the account's mail file")
            verify(fixture.deliver("Work", 2), "new mail")
            verify(fixture.backUp(model, work))

            const row = findChild(page, "overviewAccount." + work)
            tryCompare(findChild(row, "accountRowPill"), "title", "Copies waiting", 120000)
            tryVerify(() => fixture.uploadError(model, usb).length > 0, 30000, "the upload's failure in the index")
            const words = fixture.uploadError(model, usb)
            tryVerify(() => shows(destination, "The last upload failed (" + words + ")"), 30000,
                      "the destination's own words for why: " + words)
            verify(!shows(destination, "Up to date"), "the destination is not up to date")
            verify(findChild(page, "overviewHeadline").text !== "All mail is safe")
            testSupport.shots(page, "overview-destination-stops-taking-copies")
            root.width = 900
            root.height = 700
        }

        function test_serverAccountBackedUpThenPaused() {
            if (!fixture.useMailPeer()) {
                verify(!fixture.peersRequired(), "the Dovecot peer is missing")
                skip("needs the Dovecot peer (tests/peers)")
            }
            const home = testSupport.makeTempDir()
            const model = testSupport.makeAppModel(home)
            verify(model !== null)
            const work = fixture.addImapAccount(model, "Work", 5)
            verify(work > 0)
            const sink = fixture.addFolder(model, home + "/Disk", false, [work])
            verify(sink > 0)
            verify(fixture.waitForDashboard(model, 1, 1))
            verify(fixture.backUp(model, work))
            verify(fixture.waitForUploads(model))

            const page = createTemporaryObject(pageComponent, root, { appModel: model })
            tryCompare(findChild(page, "overviewHeadline"), "text", "All mail is safe")
            verify(findChild(page, "overviewDetail").text.startsWith("Last backup "))
            const row = findChild(page, "overviewAccount." + work)
            tryCompare(findChild(row, "accountRowPill"), "title", "Up to date")
            tryVerify(() => menuItem(row, "backUpNow") !== null && menuItem(row, "backUpNow").enabled)
            verify(menuItem(row, "pause") !== null)
            verify(menuItem(row, "pause").enabled)
            testSupport.shots(page, "overview-safe")

            // Pausing through the row's menu: the pill and the offered actions follow.
            menuItem(row, "pause").triggered()
            tryCompare(findChild(findChild(page, "overviewAccount." + work), "accountRowPill"), "title", "Paused", 30000)
            tryVerify(() => menuItem(row, "resume") !== null)
            compare(menuItem(row, "pause"), null)
            compare(model.errorMessage, "")
            menuItem(row, "resume").triggered()
            compare(sheetStub.resumed.length, 1)
            compare(Number(sheetStub.resumed[0]), Number(work))
            testSupport.shots(page, "overview-paused")

            // Stop Backing Up asks first, through the account's actions model.
            const overlay = page.Overlay.overlay
            compare(findChild(overlay, "stopDialogCancel"), null)
            menuItem(row, "stop").triggered()
            tryVerify(() => model.actions(work).confirmingStop)
            tryVerify(() => findChild(overlay, "stopDialogCancel") !== null)
            compare(findChild(overlay, "stopDialogTitle").text, "Stop backing up “Work”?")
            mouseClick(findChild(overlay, "stopDialogCancel"))
            tryVerify(() => !model.actions(work).confirmingStop)
            compare(findChild(row, "accountRowPill").title, "Paused")
        }
    }
}
