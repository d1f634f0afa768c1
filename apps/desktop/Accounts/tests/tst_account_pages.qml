import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtTest
import Tolm
import TolmTest

Item {
    id: root
    width: 820
    height: 940

    AccountFixture { id: fixture }

    // The window's sheet actions and navigation, recording the calls.
    QtObject {
        id: sheets
        property var calls: []
        function record(name, id) { calls = calls.concat([name + ":" + id]) }
        function restore(id) { record("restore", id) }
        function reauth(id) { record("reauth", id) }
        function edit(id) { record("edit", id) }
        function deleteBackup(id) { record("deleteBackup", id) }
        function importMore(id) { record("importMore", id) }
        function continueImport(id) { record("continueImport", id) }
        function verify(id) { record("verify", id) }
        function resume(id) { record("resume", id) }
        function schedule(id) { record("schedule", id) }
        function openRestorePlan(plan) { record("openRestorePlan", 0) }
    }
    QtObject {
        id: navigation
        property string selectionKind: "account"
        property var selectionId: 0
        property int settingsOpened: 0
        function openSettings() { settingsOpened++ }
    }

    // An actions model stand-in for the stop confirmation.
    Component {
        id: fakeActions
        QtObject {
            property bool confirmingStop: false
            property int state: 1
            property int cancels: 0
            property int confirms: 0
            function cancelStop() { cancels++; confirmingStop = false }
            function confirmStop() { confirms++; confirmingStop = false }
            function requestStop() { confirmingStop = true }
        }
    }

    Component {
        id: stoppingComponent
        StillStoppingCallout { width: 560 }
    }
    Component {
        id: stoppingActions
        QtObject {
            property bool stillStopping: false
            property int stopWatch: 0
            property int checks: 0
            function checkAgain() { checks++; stopWatch = 1 }
        }
    }

    Component {
        id: scheduleModelComponent
        ScheduleSheetModel {}
    }
    Component {
        id: blocksComponent
        Item {
            id: blocksHolder
            property alias blocks: blocksView
            property alias bundle: bundle
            property var called: []
            width: 640
            height: 700
            AccountRowActions {
                id: bundle
                backUpNow: function() { blocksHolder.called.push("backUpNow") }
                resume: function() { blocksHolder.called.push("resume") }
                reauth: function() { blocksHolder.called.push("reauth") }
                importMore: function() { blocksHolder.called.push("importMore") }
                continueImport: function() { blocksHolder.called.push("continueImport") }
                restore: function() { blocksHolder.called.push("restore") }
                deleteBackup: function() { blocksHolder.called.push("deleteBackup") }
                showDetails: function() { blocksHolder.called.push("showDetails") }
            }
            AccountStatusBlocks {
                id: blocksView
                width: 640
                actions: bundle
            }
        }
    }

    // A sample's page blocks on the window's background, made again in each
    // language, as the page shows them.
    Component {
        id: stateComponent
        Rectangle {
            property string tag: ""
            property alias blocks: stateBlocks
            width: 640
            height: stateBlocks.implicitHeight + 24
            color: Theme.window
            // The controls' colours, as the page gives them.
            palette: Theme.palette
            AccountStatusBlocks {
                id: stateBlocks
                y: 12
                width: 640
                blocks: fixture.languageChanges >= 0 ? fixture.sample(parent.tag).view.pageBlocks : []
                actions: AccountRowActions {}
            }
        }
    }

    Component {
        id: dangerComponent
        DangerZone { width: 640 }
    }

    Component {
        id: dialogComponent
        Item {
            property alias dialog: dialog
            anchors.fill: parent
            StopBackingUpDialog { id: dialog }
        }
    }

    Component {
        id: pageComponent
        AccountDetailView {
            width: root.width
            height: root.height
        }
    }

    Component {
        id: rowComponent
        Item {
            id: rowHolder
            property alias row: accountRow
            property alias bundle: bundle
            property var called: []
            width: 700
            height: 400
            Rectangle { anchors.fill: parent; color: Theme.window }
            AccountRowActions {
                id: bundle
                showDetails: function() { rowHolder.called.push("showDetails") }
                stop: function() { rowHolder.called.push("stop") }
            }
            InsetCard {
                width: 700
                AccountRow { id: accountRow; actions: bundle }
            }
        }
    }

    // A sample's row, made again in each language.
    Component {
        id: rowStateComponent
        Rectangle {
            id: rowState
            property string tag: ""
            property alias row: stateRow
            width: 700
            height: 120
            color: Theme.window
            palette: Theme.palette
            InsetCard {
                width: 700
                AccountRow {
                    id: stateRow
                    actions: AccountRowActions {}
                    record: fixture.languageChanges >= 0 ? fixture.sample(rowState.tag).record : ({})
                    view: fixture.languageChanges >= 0 ? fixture.sample(rowState.tag).view : ({})
                }
            }
        }
    }

    Component {
        id: sidebarComponent
        AccountSidebarRow { width: 220 }
    }

    Component {
        id: menuComponent
        AccountContextMenu {}
    }

    Component {
        id: editComponent
        AccountEditSheet {}
    }

    Component {
        id: listComponent
        AccountListModel {}
    }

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
    function texts(item, objectName) {
        return findAll(item, objectName, []).filter(i => i.visible && i.text.length > 0).map(i => i.text)
    }

    // One real application model with an imported account, shared by the
    // page tests (the engine makes the index).
    property var appModel: null
    property var importedId: -1

    TestCase {
        name: "AccountPages"
        when: windowShown

        function initTestCase() {
            testSupport.setLanguage("en")
            testSupport.setDark(false)
        }

        function cleanup() {
            sheets.calls = []
        }

        function ensureImported() {
            if (root.appModel !== null)
                return
            const home = testSupport.makeTempDir()
            root.appModel = testSupport.makeAppModel(home)
            verify(root.appModel !== null, "the application model starts")
            root.importedId = fixture.importLetters(root.appModel, home, 3, "Letters <b>2024</b>")
            verify(root.importedId > 0, "the letters are imported")
        }

        // --- Status blocks -----------------------------------------------------------

        function test_statusBlocks_data() {
            return [
                { tag: "active", state: "active", page: [], row: [] },
                { tag: "paused", state: "paused", page: ["lifecycle"], row: [], button: "Resume", calls: "resume" },
                { tag: "stopped", state: "stopped", page: ["lifecycle", "note0"], row: ["note0"],
                  button: "Sign In Again…", calls: "reauth" },
                { tag: "deleting", state: "deleting", page: ["pendingDeletion"], row: ["pendingDeletion"],
                  button: "Continue Deleting…", disabled: true },
                { tag: "imported", state: "imported", page: ["lifecycle"], row: [], button: "Import More…",
                  calls: "importMore" },
                { tag: "imported while busy", state: "importedBusy", page: ["lifecycle"], row: [],
                  button: "Import More…", disabled: true },
                { tag: "running", state: "running", page: ["progress"], row: ["progress"],
                  title: "Downloading messages", caption: "1,200 of about 3,000 messages", percent: "40%" },
                { tag: "uploading", state: "uploading", page: ["progress"], row: ["progress"] },
                { tag: "first copy", state: "firstCopy", page: ["progress"], row: ["progress"],
                  title: "Day 3 of about 5 — Gmail limits how much can be downloaded per day",
                  caption: "Nothing to do: Tolm continues tomorrow, even with the app closed.", percent: "76%" },
                { tag: "issues", state: "issues", page: ["note0", "note1", "issue0", "issue1"],
                  row: ["note0", "note1", "issue0", "issue1"], buttonBlock: "issue0", button: "Change Password…",
                  calls: "reauth" },
                { tag: "pending", state: "pending", page: ["pendingImport", "pendingRestore"],
                  row: ["pendingImport", "pendingRestore"], buttonBlock: "pendingRestore", button: "Continue Restore…",
                  calls: "restore" },
            ]
        }

        function test_statusBlocks(data) {
            const sample = fixture.sample(data.state)
            for (const place of ["page", "row"]) {
                const holder = createTemporaryObject(blocksComponent, root)
                holder.blocks.blocks = place === "page" ? sample.view.pageBlocks : sample.view.rowBlocks
                waitForRendering(holder)
                const shown = data[place].map(id => find(holder, "statusBlock_" + id))
                compare(shown.filter(b => b === null).length, 0, place + " shows " + data[place])
                compare(holder.blocks.blocks.length, data[place].length, place)
                if (data.state === "uploading") {
                    // The destinations' upload list, one line per destination.
                    const line = find(holder, "destinationProgress.2")
                    verify(line !== null, place)
                    compare(line.Accessible.name, "Backup disk: 10 of 40 files · 1 KB of 4 KB")
                }
                if (place !== "page")
                    continue
                if (data.button !== undefined) {
                    const button = find(holder, "statusBlockButton_" + (data.buttonBlock || data[place][0]))
                    verify(button !== null)
                    compare(button.text, data.button)
                    compare(button.enabled, data.disabled !== true)
                    if (data.calls !== undefined) {
                        mouseClick(button)
                        compare(holder.called, [data.calls])
                    }
                }
                if (data.title !== undefined) {
                    compare(texts(holder, "progressTitle"), [data.title])
                    compare(texts(holder, "progressCaption"), [data.caption])
                    compare(texts(holder, "progressPercent"), [data.percent])
                }
            }
        }

        // The states where the page must tell what is true, pictured: a full
        // disk (during a first copy, and before a backup began), a lost connection, a backup going on after a killed
        // program, a server that could not be reached again with background
        // backups off, a schedule that nothing runs, and scheduled backups
        // that wait for a network that is not metered.
        function test_statesTellWhatIsTrue_data() {
            return [
                // The words under the progress bar say what the callout says.
                { tag: "diskFull", ids: ["progress", "issue0"], callout: "issue0", title: "The disk with Tolm’s data is full",
                  detail: "The backup stopped because almost no space is left on this computer. Free up space until at least 537 MB is free: the backup then continues by itself from where it stopped.",
                  button: "Open Data Folder", caption: "It continues by itself once at least 537 MB is free." },
                { tag: "diskFullAtStart", ids: ["issue0"], title: "The disk with Tolm’s data is full",
                  button: "Open Data Folder" },
                { tag: "reconnecting", ids: ["progress"], progress: "Connection lost. Trying again…" },
                { tag: "resuming", ids: ["progress"], progress: "Going on where the backup stopped",
                  caption: "1,234 messages saved" },
                { tag: "tooLarge", ids: ["note0"], title: "A message of 1.1 GB in \u2068Archive/2019\u2069 is too large to back up" },
                { tag: "clockWrong", ids: ["issue0"], title: "This computer’s clock may be wrong",
                  detail: "The server’s certificate isn’t valid yet by this computer’s date and time. Check the date, time and time zone in the system settings, then try again." },
                { tag: "unreachable", ids: ["issue0", "scheduleOff"], title: "Can’t reach the mail server",
                  detail: "Check this computer’s internet connection, then choose Back Up Now." },
                { tag: "serverDown", ids: ["issue0"], title: "Can’t reach the mail server",
                  detail: "\u2068imap.down.example\u2069 doesn’t answer. Tolm tries again in a few minutes; if it keeps happening, check the server name in the account settings." },
                { tag: "scheduleOff", ids: ["scheduleOff"], title: "The schedule runs only with background backups on",
                  button: "Open Settings…", action: "openBackgroundSettings" },
                { tag: "scheduleMissing", ids: ["scheduleOff"], title: "The schedule runs only with background backups on" },
                { tag: "metered", ids: ["issue0"], title: "No successful backup in 8 days",
                  detail: "Scheduled backups wait for a network that isn’t metered." },
            ]
        }

        function test_statesTellWhatIsTrue(data) {
            const holder = createTemporaryObject(stateComponent, root, { tag: data.tag })
            waitForRendering(holder)
            compare(holder.blocks.blocks.map(b => b.id), data.ids)
            // The block the title, detail and button belong to: the callout.
            const calloutId = data.callout !== undefined ? data.callout : data.ids[0]
            if (data.title !== undefined) {
                const block = holder.blocks.blocks.find(b => b.id === calloutId)
                compare(block.title, data.title)
                if (data.detail !== undefined)
                    compare(block.detail, data.detail)
            }
            if (data.button !== undefined) {
                const button = find(holder, "statusBlockButton_" + calloutId)
                compare(button.text, data.button)
                verify(button.visible)
            }
            if (data.action !== undefined) {
                const pressed = []
                holder.blocks.actions[data.action] = function() { pressed.push(data.action) }
                mouseClick(find(holder, "statusBlockButton_" + calloutId))
                compare(pressed, [data.action])
            }
            if (data.progress !== undefined)
                compare(texts(holder, "progressTitle"), [data.progress])
            if (data.caption !== undefined)
                compare(texts(holder, "progressCaption"), [data.caption])
            // A percentage stands at the end of its row, clear of the title.
            const percent = findAll(holder, "progressPercent", []).filter(i => i.text.length > 0)
            for (const label of percent) {
                const title = findAll(holder, "progressTitle", [])[0]
                verify(label.mapToItem(holder, 0, 0).x >= title.mapToItem(holder, 0, 0).x + title.paintedWidth,
                       "the percentage " + label.text + " lies over the title")
            }
            compare(testSupport.shots(holder, "account-state-" + data.tag).length, 4)
        }

        function test_notesOfferDetailsOnlyInTheRow() {
            const sample = fixture.sample("issues")
            const holder = createTemporaryObject(blocksComponent, root)
            holder.blocks.blocks = sample.view.rowBlocks
            waitForRendering(holder)
            const details = findAll(holder, "noteDetails", []).filter(b => b.visible)
            compare(details.length, 1)
            mouseClick(details[0])
            compare(holder.called, ["showDetails"])
            compare(texts(holder, "noteText")[0],
                    "1,500 messages couldn’t be saved after 5 tries. Everything else is safe.")
            holder.blocks.blocks = sample.view.pageBlocks
            waitForRendering(holder)
            compare(findAll(holder, "noteDetails", []).filter(b => b.visible).length, 0)
        }

        // --- Danger zone -----------------------------------------------------------------

        function test_dangerZoneRows_data() {
            return [
                { tag: "active", state: "active", title: "Stop or delete", stop: true, button: "Delete Saved Backup…", enabled: true },
                { tag: "paused", state: "paused", title: "Stop or delete", stop: true, button: "Delete Saved Backup…", enabled: true },
                { tag: "stopped", state: "stopped", title: "Stop or delete", stop: false, button: "Delete Saved Backup…", enabled: true },
                { tag: "deleting while busy", state: "deleting", title: "Stop or delete", stop: false, button: "Continue Deleting…", enabled: false },
                { tag: "imported", state: "imported", title: "Delete", stop: false, button: "Delete Saved Mail…", enabled: true },
                { tag: "imported while busy", state: "importedBusy", title: "Delete", stop: false, button: "Delete Saved Mail…", enabled: false },
            ]
        }

        function test_dangerZoneRows(data) {
            const zone = createTemporaryObject(dangerComponent, root, { zone: fixture.sample(data.state).view.dangerZone })
            const stops = signalSpy.createObject(zone, { target: zone, signalName: "stop" })
            const removes = signalSpy.createObject(zone, { target: zone, signalName: "remove" })
            waitForRendering(zone)
            compare(find(zone, "dangerZoneTitle").text, data.title)
            compare(find(zone, "dangerZoneStop") !== null, data.stop)
            const remove = find(zone, "dangerZoneDelete")
            compare(remove.text, data.button)
            compare(remove.enabled, data.enabled)
            mouseClick(remove)
            compare(removes.count, data.enabled ? 1 : 0)
            if (data.stop) {
                mouseClick(find(zone, "dangerZoneStop"))
                compare(stops.count, 1)
            }
        }

        Component {
            id: signalSpy
            SignalSpy {}
        }

        // A stop that did not end in time says so while it is watched, and
        // offers to look again once the backup can't be seen.
        function test_stillStoppingAfterAStopThatTimedOut() {
            const actions = createTemporaryObject(stoppingActions, root)
            const callout = createTemporaryObject(stoppingComponent, root, { actions: actions })
            verify(!callout.visible)
            actions.stillStopping = true
            actions.stopWatch = 1  // following
            verify(callout.visible)
            compare(callout.title, "The backup is still stopping")
            verify(!find(callout, "checkAgain"))
            actions.stopWatch = 3  // unseen
            compare(callout.detail, "Tolm can’t see the backup right now: it may still be running.")
            testSupport.shots(callout, "account-still-stopping")
            mouseClick(find(callout, "checkAgain"))
            compare(actions.checks, 1)
            verify(!find(callout, "checkAgain"))
            actions.stillStopping = false
            verify(!callout.visible)
        }

        // --- Stop confirmation -------------------------------------------------------------

        function test_stopConfirmationWaitsForTheOtherAction() {
            const actions = createTemporaryObject(fakeActions, root)
            const holder = createTemporaryObject(dialogComponent, root)
            const dialog = holder.dialog
            dialog.heading = "Stop backing up “Work”?"
            dialog.actions = actions
            verify(!dialog.opened)
            actions.requestStop()
            tryVerify(() => dialog.opened)
            // Another action of the account runs: the stop cannot be confirmed yet.
            actions.state = 2
            const confirm = find(dialog.contentItem, "stopDialogConfirm")
            verify(!confirm.enabled)
            mouseClick(confirm)
            compare(actions.confirms, 0)
            actions.state = 1
            verify(confirm.enabled)
            // Return does not stop the backups: the person presses the button.
            dialog.forceActiveFocus()
            keyClick(Qt.Key_Return)
            keyClick(Qt.Key_Enter)
            compare(actions.confirms, 0)
            verify(dialog.opened)
            mouseClick(confirm)
            compare(actions.confirms, 1)
            tryVerify(() => !dialog.visible)
            // Cancel withdraws the request; a new request shows it again.
            actions.requestStop()
            tryVerify(() => dialog.opened)
            mouseClick(find(dialog.contentItem, "stopDialogCancel"))
            compare(actions.cancels, 1)
            tryVerify(() => !dialog.visible)
            // Closed another way: only the question goes.
            actions.requestStop()
            tryVerify(() => dialog.opened)
            dialog.close()
            tryVerify(() => !actions.confirmingStop)
        }

        // --- Row and sidebar ------------------------------------------------------------------

        function test_accountRowOfAnAccountWithIssues() {
            const sample = fixture.sample("issues")
            const holder = createTemporaryObject(rowComponent, root)
            holder.row.record = sample.record
            holder.row.view = sample.view
            waitForRendering(holder)
            compare(find(holder, "accountRowLabel").text, "Work")
            compare(find(holder, "accountRowAddress").text, "me@example.org · Gmail")
            verify(find(holder, "accountRowMeta").text.startsWith("Last backup 2 hours ago · 1,234 messages · "))
            compare(find(holder, "statusPillTitle").text, "Needs attention")
            const menu = holder.row.menu
            const titles = []
            for (let i = 0; i < menu.count; ++i)
                titles.push(menu.itemAt(i).text || "|")
            compare(titles, ["Back Up Now", "Edit…", "Pause", "Restore…", "|", "Stop Backing Up…", "Delete Saved Backup…"])
            menu.itemAt(5).triggered()
            compare(holder.called, ["stop"])
            // (The sample's texts are made once, in English.)
            testSupport.shot(holder, "account-row-issues-light-en")
        }

        // The row says what is true: copies that wait for an unavailable
        // destination are not "Up to date", and a refused password is not
        // tried again on a timer.
        function test_rowTellsWhatIsTrue_data() {
            return [
                { tag: "copiesWaiting", pill: "Copies waiting", meta: "Last backup 2 hours ago · " },
                { tag: "passwordRefused", pill: "Needs attention", meta: "Waiting for the new password" },
            ]
        }

        function test_rowTellsWhatIsTrue(data) {
            const holder = createTemporaryObject(rowStateComponent, root, { tag: data.tag })
            waitForRendering(holder)
            compare(find(holder, "statusPillTitle").text, data.pill)
            verify(find(holder, "accountRowMeta").text.indexOf(data.meta) >= 0, find(holder, "accountRowMeta").text)
            compare(testSupport.shots(holder, "account-row-" + data.tag).length, 4)
        }

        // A choice that changes what the menu offers (Pause becomes Resume)
        // rebuilds its items: the menu closes all the same.
        function test_rowMenuClosesWhenItsChoiceChangesTheOffer() {
            const holder = createTemporaryObject(rowComponent, root)
            holder.row.record = fixture.sample("issues").record
            holder.row.view = fixture.sample("issues").view
            const paused = fixture.sample("paused")
            holder.bundle.pause = function() {
                holder.called.push("pause")
                holder.row.view = paused.view
            }
            const menu = holder.row.menu
            menu.open()
            tryVerify(() => menu.opened)
            compare(menu.itemAt(2).text, "Pause")
            menu.itemAt(2).triggered()
            compare(holder.called, ["pause"])
            tryVerify(() => !menu.visible, 2000, "the menu stays open")
            const titles = []
            for (let i = 0; i < menu.count; ++i)
                titles.push(menu.itemAt(i).text || "|")
            verify(titles.indexOf("Resume") >= 0, titles)
        }

        // The view is made again at every status read (a backup's uploads
        // read it often): a click whose press and release fall on either
        // side of one still chooses the item, and the item pressed stays
        // in the menu.
        function test_rowMenuItemsStayWhileTheViewIsMadeAgain() {
            const holder = createTemporaryObject(rowComponent, root)
            holder.row.record = fixture.sample("issues").record
            holder.row.view = fixture.sample("issues").view
            holder.bundle.deleteBackup = function() { holder.called.push("deleteBackup") }
            const menu = holder.row.menu
            menu.open()
            tryVerify(() => menu.opened)
            let item = null
            for (let i = 0; i < menu.count; ++i) {
                if (menu.itemAt(i).text === "Delete Saved Backup…")
                    item = menu.itemAt(i)
            }
            verify(item !== null, "no Delete Saved Backup… in the menu")
            // Laid out below the items above it (the menu places its items
            // once it is shown).
            tryVerify(() => item.mapToItem(null, 0, 0).y > item.height)
            mousePress(item)
            verify(item.pressed)
            holder.row.view = JSON.parse(JSON.stringify(fixture.sample("issues").view))
            let kept = false
            for (let i = 0; i < menu.count; ++i)
                kept = kept || menu.itemAt(i) === item
            verify(kept, "the item pressed left the menu")
            mouseRelease(item)
            compare(holder.called, ["deleteBackup"])
            tryVerify(() => !menu.visible, 2000, "the menu stays open")
        }

        // English has its singular forms too.
        function test_countsReadInTheirNumber() {
            const holder = createTemporaryObject(rowComponent, root)
            holder.row.view = fixture.sample("single").view
            verify(find(holder, "accountRowMeta").text.startsWith("Last backup 2 hours ago · 1 message · "),
                   find(holder, "accountRowMeta").text)
            testSupport.setLanguage("es")
            holder.row.view = fixture.sample("issues").view
            verify(find(holder, "accountRowMeta").text.startsWith("Última copia hace 2 horas · 1.234 mensajes · "),
                   find(holder, "accountRowMeta").text)
            testSupport.setLanguage("en")
        }

        function test_sidebarRowAndItsAccessibleName() {
            ensureImported()
            const accounts = createTemporaryObject(listComponent, root, { appModel: root.appModel })
            tryVerify(() => accounts.row(root.importedId).record !== undefined)
            const row = accounts.row(root.importedId)
            const sidebar = createTemporaryObject(sidebarComponent, root, { record: row.record, status: row.status })
            // The label shows as stored, markup included.
            compare(find(sidebar, "sidebarRowLabel").text, "Letters <b>2024</b>")
            compare(sidebar.Accessible.name, "Letters <b>2024</b>, Offline")
            verify(!find(sidebar, "attentionBadge"))
        }

        // --- Page ---------------------------------------------------------------------------------

        function test_pageOfAnImportedAccount() {
            ensureImported()
            const page = createTemporaryObject(pageComponent, root,
                                               { appModel: root.appModel, sheets: sheets, navigation: navigation,
                                                 accountId: root.importedId })
            tryVerify(() => page.present)
            waitForRendering(page)
            compare(find(page, "accountPageTitle").text, "Letters <b>2024</b>")
            compare(find(page, "accountPageSubtitle").text, "Imported .mbox")
            compare(find(page, "accountPagePill").title, "Offline")
            compare(["toolbar_verify", "toolbar_restore", "toolbar_importMore"].map(n => find(page, n).text),
                    ["Check", "Restore…", "Import More…"])
            mouseClick(find(page, "toolbar_importMore"))
            mouseClick(find(page, "toolbar_verify"))
            compare(sheets.calls, ["importMore:" + root.importedId, "verify:" + root.importedId])
            // Its lifecycle callout, its danger zone, and no backup-only callout.
            verify(find(page, "statusBlock_lifecycle") !== null)
            compare(find(page, "dangerZoneTitle").text, "Delete")
            mouseClick(find(page, "dangerZoneDelete"))
            compare(sheets.calls[2], "deleteBackup:" + root.importedId)
            // An account that is not on the dashboard leaves the page empty.
            page.accountId = 987654
            tryVerify(() => !page.present)
        }

        // A label that looks like markup shows as written, and fetches nothing.
        function test_pageShowsTheLabelAsPlainText() {
            ensureImported()
            const port = testSupport.startBeacon()
            const evil = "<b>x</b><img src=\"http://127.0.0.1:" + port + "/a.png\">"
            const edit = root.appModel.makeEditModel(root.importedId)
            edit.label = evil
            edit.save()
            tryVerify(() => edit.state === 3, 20000)
            const page = createTemporaryObject(pageComponent, root,
                                               { appModel: root.appModel, sheets: sheets, navigation: navigation,
                                                 accountId: root.importedId })
            tryVerify(() => page.present && find(page, "accountPageTitle").text === evil, 20000)
            waitForRendering(page)
            wait(200)
            compare(testSupport.beaconHits(), 0)
            const back = root.appModel.makeEditModel(root.importedId)
            back.label = "Letters <b>2024</b>"
            back.save()
            tryVerify(() => back.state === 3, 20000)
            tryVerify(() => find(page, "accountPageTitle").text === "Letters <b>2024</b>", 20000)
        }

        function test_pageScreenshots() {
            ensureImported()
            const page = createTemporaryObject(pageComponent, root,
                                               { appModel: root.appModel, sheets: sheets, navigation: navigation,
                                                 accountId: root.importedId })
            tryVerify(() => page.present)
            waitForRendering(page)
            const paths = testSupport.shots(page, "account-page-imported")
            compare(paths.length, 4)
            testSupport.setLanguage("en")
            testSupport.setDark(false)
        }

        // A failed action of the account's one actions model shows on its page
        // while the page is open, and in the error alert when no page is.
        function test_failedActionShowsOnThePageElseInTheAlert() {
            ensureImported()
            const actions = root.appModel.actions(root.importedId)
            verify(actions !== null)
            root.appModel.dismissError()
            const page = createTemporaryObject(pageComponent, root,
                                               { appModel: root.appModel, sheets: sheets, navigation: navigation,
                                                 accountId: root.importedId })
            tryVerify(() => page.present)
            // An imported account cannot be paused: the engine refuses.
            actions.pause()
            tryVerify(() => actions.state === 0, 20000)
            tryVerify(() => find(page, "actionProblem") !== null)
            // In the words of the setup problems' table.
            const problem = find(page, "actionProblem")
            verify(problem.visible)
            compare(problem.title, "This account was imported from files and has no server")
            compare(problem.detail, "Search it, export it or restore it into another account. To add more mail to it, import more files.")
            compare(root.appModel.errorMessage, "")
            page.destroy()
            wait(0)
            actions.dismissProblem()
            actions.pause()
            tryVerify(() => actions.state === 0, 20000)
            tryVerify(() => root.appModel.errorMessage.length > 0)
            root.appModel.dismissError()
            actions.dismissProblem()
        }

        function test_contextMenuOfAnImportedAccount() {
            ensureImported()
            const menu = createTemporaryObject(menuComponent, root,
                                               { appModel: root.appModel, sheets: sheets, navigation: navigation,
                                                 accountId: root.importedId })
            tryVerify(() => menu.count === 4)
            const titles = []
            for (let i = 0; i < menu.count; ++i)
                titles.push(menu.itemAt(i).text || "|")
            compare(titles, ["Import More…", "Check Saved Mail", "|", "Restore into Another Account…"])
            verify(menu.itemAt(3).enabled)
            menu.itemAt(1).triggered()
            compare(sheets.calls, ["verify:" + root.importedId])
        }

        // --- A server account (Dovecot) -----------------------------------------------------------

        property var serverId: -1

        function ensureServer() {
            const missing = fixture.missingMailPeer()
            if (missing.length > 0) {
                if (fixture.peersRequired())
                    fail("mail peer variable " + missing + " is not set")
                skip("the mail peers are not running (" + missing + ")")
            }
            ensureImported()
            if (serverId > 0)
                return
            serverId = fixture.addImapAccount(root.appModel, testSupport.makeTempDir(), "Work", 3)
            verify(serverId > 0, "the IMAP account is added and backed up")
        }

        function openPage(id) {
            const page = createTemporaryObject(pageComponent, root,
                                               { appModel: root.appModel, sheets: sheets, navigation: navigation,
                                                 accountId: id })
            tryVerify(() => page.present)
            waitForRendering(page)
            return page
        }

        function toolbarTitles(page) {
            return ["toolbar_edit", "toolbar_pause", "toolbar_resume", "toolbar_restore", "toolbar_backUpNow",
                    "toolbar_stopBackup"].map(n => find(page, n)).filter(b => b !== null)
                                          .map(b => b.text + (b.enabled ? "" : "(off)"))
        }

        function test_serverAccount_1_page() {
            ensureServer()
            const page = openPage(serverId)
            compare(find(page, "accountPageTitle").text, "Work")
            // A new account starts with the manual schedule (setup writes the chosen one).
            verify(find(page, "accountPageSubtitle").text.match(/^accounts\d+ · IMAP · Manual: only when you choose Back Up Now$/),
                   find(page, "accountPageSubtitle").text)
            tryCompare(find(page, "accountPagePill"), "title", "Up to date")
            tryVerify(() => toolbarTitles(page).join(", ") === "Edit…, Pause, Restore…, Back Up Now", 10000,
                      toolbarTitles(page).join(", "))
            compare(find(page, "dangerZoneTitle").text, "Stop or delete")
            verify(find(page, "dangerZoneStop") !== null)
            verify(find(page, "statusBlock_lifecycle") === null)
            mouseClick(find(page, "toolbar_edit"))
            compare(sheets.calls, ["edit:" + serverId])
            compare(testSupport.shots(page, "account-page-server").length, 4)
            testSupport.setLanguage("en")
            testSupport.setDark(false)
        }

        // Pause from the toolbar through the engine: the page turns to the
        // paused account's callout and Resume.
        function test_serverAccount_2_pauseAndResume() {
            ensureServer()
            const page = openPage(serverId)
            tryVerify(() => find(page, "toolbar_pause") !== null && find(page, "toolbar_pause").enabled, 10000)
            mouseClick(find(page, "toolbar_pause"))
            tryVerify(() => find(page, "statusBlock_lifecycle") !== null, 20000)
            compare(find(page, "accountPagePill").title, "Paused")
            compare(toolbarTitles(page).join(", "), "Edit…, Resume, Restore…, Back Up Now(off)")
            compare(find(page, "statusBlockButton_lifecycle").text, "Resume")
            mouseClick(find(page, "statusBlockButton_lifecycle"))
            compare(sheets.calls, ["resume:" + serverId])
            compare(testSupport.shots(page, "account-page-paused").length, 4)
            testSupport.setLanguage("en")
            testSupport.setDark(false)
            // The window resumes through the account's one actions model.
            root.appModel.actions(serverId).resume()
            tryVerify(() => find(page, "statusBlock_lifecycle") === null, 20000)
            verify(find(page, "actionProblem") === null)
        }

        // The edit sheet of a server account sends only what changed: a
        // folder left out and a new name; the schedule stays.
        function test_serverAccount_3_editSendsOnlyChanges() {
            ensureServer()
            // The account's page beside the sheet, as in the window.
            const page = openPage(serverId)
            const statistics = find(page, "statisticsSection")
            tryVerify(() => statistics.view.loaded === true, 20000)
            const model = root.appModel.makeEditModel(serverId)
            const sheet = createTemporaryObject(editComponent, root,
                                                { appModel: root.appModel, navigation: navigation, model: model })
            const dismissed = signalSpy.createObject(sheet, { target: sheet, signalName: "dismissed" })
            // The folders are read after the sheet opened.
            tryCompare(model, "reading", false, 20000)
            waitForRendering(sheet)
            verify(!model.hasChanges)
            compare(find(sheet, "signInText").text, "Password")
            compare(find(sheet, "signInAgain").text, "Change Password…")
            // The schedule form shows the account's schedule.
            compare(find(sheet, "frequencyRowMenu").displayText, "Manual")
            verify(find(sheet, "whenRow") === null, "no day and time for a manual schedule")
            // Leave out one folder other than the inbox.
            const checklist = find(sheet, "editFolders")
            const folders = checklist.folders
            verify(folders.length >= 2, "Dovecot lists several folders")
            const other = folders.find(f => f.name !== "INBOX" && model.isIncluded(f.id))
            const inbox = folders.find(f => f.name === "INBOX")
            verify(statistics.view.folders.some(f => f.included && f.fullName === other.name),
                   JSON.stringify(statistics.view.folders))
            verify(model.isIncluded(inbox.id))
            model.setFolderIncluded(other.id, false)
            verify(model.hasChanges)
            const name = find(sheet, "editName")
            name.field.forceActiveFocus()
            name.field.selectAll()
            keyClick(Qt.Key_O)
            keyClick(Qt.Key_K)
            keyClick(Qt.Key_Return)
            tryCompare(dismissed, "count", 1, 20000)
            // The page's Folders card shows the folder left out at once.
            tryVerify(() => statistics.view.folders.some(f => !f.included && f.fullName === other.name), 20000,
                      JSON.stringify(statistics.view.folders))
            tryVerify(() => { const m = root.appModel.makeEditModel(serverId); return m && m.label === "ok" }, 20000)
            const fresh = root.appModel.makeEditModel(serverId)
            tryCompare(fresh, "reading", false, 20000)
            verify(!fresh.isIncluded(other.id))
            verify(fresh.isIncluded(inbox.id))
            const accounts = createTemporaryObject(listComponent, root, { appModel: root.appModel })
            tryVerify(() => accounts.row(serverId).record !== undefined)
            compare(accounts.row(serverId).record.schedule.kind, "manual")
            // The old name and folder back.
            fresh.label = "Work"
            fresh.setFolderIncluded(other.id, true)
            fresh.save()
            tryVerify(() => fresh.state === 3, 20000)
            tryVerify(() => accounts.row(serverId).record.label === "Work", 20000)
        }

        // Picks an entry of a pop-up menu the way a person does: opens it
        // from the keyboard and clicks the entry.
        function chooseInMenu(menu, text) {
            menu.forceActiveFocus()
            keyClick(Qt.Key_Space)
            tryVerify(() => menu.popup.opened)
            const index = menu.find(text)
            verify(index >= 0, text)
            const list = menu.popup.contentItem
            list.positionViewAtIndex(index, ListView.Contain)
            tryVerify(() => list.itemAtIndex(index) !== null)
            mouseClick(list.itemAtIndex(index))
            tryVerify(() => !menu.popup.visible)
        }

        // A schedule chosen in the edit sheet's schedule form is saved with
        // the account, and the next sheet shows it.
        function test_serverAccount_3b_editSavesAScheduleChange() {
            ensureServer()
            const accounts = createTemporaryObject(listComponent, root, { appModel: root.appModel })
            tryVerify(() => accounts.row(serverId).record !== undefined)
            compare(accounts.row(serverId).record.schedule.kind, "manual")
            for (const step of [{ from: "Manual", to: "Daily", kind: "daily" },
                                { from: "Daily", to: "Manual", kind: "manual" }]) {
                const model = root.appModel.makeEditModel(serverId)
                tryCompare(model, "reading", false, 20000)
                const sheet = createTemporaryObject(editComponent, root,
                                                    { appModel: root.appModel, navigation: navigation, model: model })
                const dismissed = signalSpy.createObject(sheet, { target: sheet, signalName: "dismissed" })
                waitForRendering(sheet)
                // Scrolled down to the schedule.
                const flick = find(sheet, "accountEditBody").flickable
                const form = find(sheet, "scheduleForm")
                flick.contentY = Math.max(0, Math.min(form.mapToItem(flick.contentItem, 0, 0).y - 40,
                                                      flick.contentHeight - flick.height))
                waitForRendering(sheet)
                const menu = find(sheet, "frequencyRowMenu")
                compare(menu.displayText, step.from)
                verify(!model.hasChanges)
                chooseInMenu(menu, step.to)
                compare(menu.displayText, step.to)
                compare(find(sheet, "whenRow") !== null, step.kind === "daily")
                if (step.kind === "daily") {
                    waitForRendering(sheet)
                    compare(testSupport.shots(sheet, "account-edit-sheet-schedule").length, 4)
                    testSupport.setLanguage("en")
                    testSupport.setDark(false)
                }
                verify(model.hasChanges)
                const save = find(sheet, "editSave")
                verify(save.enabled)
                mouseClick(save)
                tryCompare(dismissed, "count", 1, 20000)
                compare(model.state, 3)
                tryVerify(() => accounts.row(serverId).record.schedule.kind === step.kind, 20000,
                          JSON.stringify(accounts.row(serverId).record.schedule))
                compare(accounts.row(serverId).record.label, "Work")
                if (step.kind === "daily") {
                    // Background backups cannot run in this test's session:
                    // the header says that the schedule runs only with them
                    // on, the page why, and no switch is offered.
                    const page = openPage(serverId)
                    tryVerify(() => find(page, "accountPageSubtitle").text.endsWith(", only with background backups on"),
                              10000, find(page, "accountPageSubtitle").text)
                    tryVerify(() => find(page, "statusBlock_scheduleOff") !== null, 10000)
                    verify(find(page, "statusBlockButton_scheduleOff") === null || !find(page, "statusBlockButton_scheduleOff").visible,
                           "nothing to turn on")
                    compare(testSupport.shots(page, "account-page-schedule-missing").length, 4)
                    testSupport.setLanguage("en")
                    testSupport.setDark(false)
                    page.destroy()
                }
            }
        }

        // The schedule sheet opened the moment a save of it ends, before
        // the application has read the index again, starts from the saved
        // schedule.
        function test_serverAccount_3c_scheduleSheetReopenedAtOnceShowsTheSave() {
            ensureServer()
            for (const wanted of ["weekly", "manual"]) {
                const first = createTemporaryObject(scheduleModelComponent, root,
                                                    { appModel: root.appModel, accountId: serverId })
                verify(first.plan.frequency !== wanted)
                first.plan.frequency = wanted
                verify(first.canSave)
                let again = null
                first.saved.connect(() => {
                    again = scheduleModelComponent.createObject(root, { appModel: root.appModel,
                                                                        accountId: serverId })
                })
                first.save()
                tryVerify(() => again !== null || first.problem !== -1, 20000)
                compare(first.problem, -1)
                verify(again !== null)
                compare(again.plan.frequency, wanted)
                verify(!again.canSave)
                again.destroy()
            }
        }

        function test_serverAccount_4_editSheetScreenshots() {
            ensureServer()
            const model = root.appModel.makeEditModel(serverId)
            tryCompare(model, "reading", false, 20000)
            const sheet = createTemporaryObject(editComponent, root,
                                                { appModel: root.appModel, navigation: navigation, model: model })
            waitForRendering(sheet)
            compare(testSupport.shots(sheet, "account-edit-sheet-server").length, 4)
            testSupport.setLanguage("en")
            testSupport.setDark(false)
        }

        // Stop backing up from the danger zone, confirmed in the dialog: the
        // account is stopped, its page says so and offers to sign in again.
        function test_serverAccount_5_stopBackingUp() {
            ensureServer()
            const page = openPage(serverId)
            tryCompare(find(page, "dangerZoneStop"), "enabled", true)
            mouseClick(find(page, "dangerZoneStop"))
            tryVerify(() => root.appModel.actions(serverId).confirmingStop)
            const overlay = page.Overlay.overlay
            tryVerify(() => find(overlay, "stopDialogConfirm") !== null)
            compare(find(overlay, "stopDialogTitle").text, "Stop backing up “Work”?")
            verify(find(overlay, "stopDialogMessage").text.indexOf("Your saved mail stays") >= 0)
            mouseClick(find(overlay, "stopDialogConfirm"))
            tryVerify(() => find(page, "statusBlock_lifecycle") !== null, 20000)
            compare(find(page, "statusBlockButton_lifecycle").text, "Sign In Again…")
            compare(find(page, "accountPagePill").title, "Stopped")
            verify(find(page, "dangerZoneStop") === null)
            compare(find(page, "dangerZoneDelete").text, "Delete Saved Backup…")
            verify(find(page, "actionProblem") === null)
        }

        // --- Edit sheet -------------------------------------------------------------------------------

        function test_editSheetSendsOnlyChanges() {
            ensureImported()
            const model = root.appModel.makeEditModel(root.importedId)
            tryCompare(model, "reading", false, 20000)
            verify(model !== null)
            const sheet = createTemporaryObject(editComponent, root,
                                                { appModel: root.appModel, navigation: navigation, model: model })
            const dismissed = signalSpy.createObject(sheet, { target: sheet, signalName: "dismissed" })
            waitForRendering(sheet)
            // Opening the sheet changes nothing: Save stays off.
            const save = find(sheet, "editSave")
            verify(!model.hasChanges)
            verify(!save.enabled)
            compare(find(sheet, "signInText").text, "Password")
            verify(find(sheet, "editOnlyOnThisComputer") !== null)
            // Emptying the name is a problem; a new name can be saved.
            const name = find(sheet, "editName")
            name.field.forceActiveFocus()
            name.field.selectAll()
            keyClick(Qt.Key_Delete)
            verify(model.labelProblem)
            verify(find(sheet, "nameProblem") !== null)
            verify(!save.enabled)
            keyClick(Qt.Key_H)
            keyClick(Qt.Key_I)
            compare(model.label, "hi")
            verify(save.enabled)
            mouseClick(save)
            // While the save is under way the sheet cannot be cancelled.
            if (model.state === 2) {
                verify(!find(sheet, "editCancel").enabled)
                keyClick(Qt.Key_Escape)
            }
            tryCompare(dismissed, "count", 1, 20000)
            compare(model.state, 3)
            // The index has the new name and nothing else changed.
            const accounts = createTemporaryObject(listComponent, root, { appModel: root.appModel })
            tryVerify(() => accounts.row(root.importedId).record !== undefined
                      && accounts.row(root.importedId).record.label === "hi", 20000)
            verify(accounts.row(root.importedId).record.lifecycle === "active")
            // The old name back, for the other tests.
            const again = root.appModel.makeEditModel(root.importedId)
            again.label = "Letters <b>2024</b>"
            again.save()
            tryVerify(() => again.state === 3, 20000)
            tryVerify(() => accounts.row(root.importedId).record.label === "Letters <b>2024</b>", 20000)
        }

        function test_editSheetScreenshots() {
            ensureImported()
            const model = root.appModel.makeEditModel(root.importedId)
            tryCompare(model, "reading", false, 20000)
            const sheet = createTemporaryObject(editComponent, root,
                                                { appModel: root.appModel, navigation: navigation, model: model })
            waitForRendering(sheet)
            compare(testSupport.shots(sheet, "account-edit-sheet").length, 4)
            testSupport.setLanguage("en")
            testSupport.setDark(false)
        }
    }
}
