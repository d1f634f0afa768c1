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
    Component {
        id: listComponent
        AccountListModel {}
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

        // The item named `name` in the visual tree under `item`.
        function findItem(item, name) {
            if (!item)
                return null
            if (item.objectName === name)
                return item
            for (const list of [item.children || [], item.contentChildren || []]) {
                for (let i = 0; i < list.length; ++i) {
                    const found = findItem(list[i], name)
                    if (found)
                        return found
                }
            }
            return null
        }

        // Every figure of the statistics' first card shows its title, value
        // and note whole: nothing cut at the end, nothing reaching out of
        // its tile.
        function figureTextsAreWhole(section, when) {
            const strip = findItem(section, "totalsStrip")
            verify(strip !== null, when + ": the figures show")
            const tiles = []
            const collect = item => {
                if (item.objectName.startsWith("fact_") && item.visible)
                    tiles.push(item)
                for (let i = 0; i < item.children.length; ++i)
                    collect(item.children[i])
            }
            collect(strip)
            verify(tiles.length >= 3, when + ": " + tiles.length + " figures")
            for (const tile of tiles) {
                const id = tile.objectName.slice("fact_".length)
                for (const name of ["factTitle_", "factValue_", "factNote_"]) {
                    const text = findItem(tile, name + id)
                    verify(text !== null, when + ": " + name + id)
                    if (!text.visible)
                        continue
                    const box = text.mapToItem(tile, 0, 0)
                    verify(!text.truncated && text.contentWidth <= text.width + 0.5
                           && box.x >= 0 && box.x + text.width <= tile.width + 0.5
                           && box.y >= 0 && box.y + text.contentHeight <= tile.height + 0.5,
                           when + ": “" + text.text + "” is whole: " + text.contentWidth + "×" + text.contentHeight
                           + " at " + box.x + "," + box.y + " in a tile of " + tile.width + "×" + tile.height)
                }
            }
        }

        // An account that comes to need attention while its page shows
        // (its password changed elsewhere, then a backup) still offers to
        // stop backing it up, with its button.
        function test_4_anAccountThatComesToNeedAttentionKeepsItsStopButton() {
            const accounts = createTemporaryObject(listComponent, root, { appModel: appModel })
            navigation.select("account", serverId)
            let stop = null
            tryVerify(() => (stop = findItem(window.contentItem, "dangerZoneStop")) !== null, 10000)
            verify(fixture.changeLastImapPassword("changed-elsewhere"))
            tryVerify(() => !appModel.engineBusy, 60000, "the account's earlier backup has ended")
            navigation.backUpAll()
            // A press the engine answered busy (a job of its own still
            // ending on a loaded machine) is pressed again, as a person would.
            // The failure tells the state at its end, not at the press.
            const deadline = Date.now() + 120000
            for (;;) {
                const pill = accounts.row(serverId).pill
                if (pill !== undefined && pill.kind === "needsAttention")
                    break
                if (Date.now() > deadline)
                    fail("the account does not need attention: " + JSON.stringify(pill) + ", error “"
                         + appModel.errorMessage + "”, engine busy " + appModel.engineBusy)
                if (appModel.errorMessage !== "" && !appModel.engineBusy) {
                    console.info("Back Up All answered: " + appModel.errorMessage)
                    appModel.dismissError()
                    navigation.backUpAll()
                }
                wait(50)
            }
            const section = findItem(window.contentItem, "statisticsSection")
            tryVerify(() => section.view.loaded === true, 20000)
            waitForRendering(window.contentItem)
            const row = findItem(window.contentItem, "dangerZoneStopRow")
            const zone = findItem(window.contentItem, "dangerZone")
            tryVerify(() => row.visible && stop.visible && stop.width > 20 && stop.height > 10, 10000,
                      "row " + row.visible + ", button " + stop.visible + " " + stop.width + "×" + stop.height)
            // Inside its card, below the statistics, in the narrowest window
            // and the longer Spanish words too.
            const wide = [window.width, window.height]
            for (const [width, height, language] of [[wide[0], wide[1], "en"], [980, 640, "en"], [980, 640, "es"]]) {
                window.width = width
                window.height = height
                testSupport.setLanguage(language)
                waitForRendering(window.contentItem)
                figureTextsAreWhole(section, width + " " + language)
                const place = stop.mapToItem(zone, 0, 0)
                verify(stop.visible && place.x > 0 && place.x + stop.width <= zone.width && place.y > 0
                       && place.y + stop.height <= zone.height,
                       width + " " + language + ": " + JSON.stringify(place) + " " + stop.width + " in " + zone.width)
                verify(zone.mapToItem(section, 0, 0).y >= section.height)
            }
            testSupport.shots(window.contentItem, "account-window-smallest-figures")
            testSupport.setLanguage("en")
            window.width = wide[0]
            window.height = wide[1]
            // Scrolled down to the danger zone.
            const flick = findItem(window.contentItem, "accountPageScroll").contentItem
            flick.contentY = Math.max(0, flick.contentHeight - flick.height)
            waitForRendering(window.contentItem)
            testSupport.shots(window.contentItem, "account-window-needs-attention")
            verify(fixture.changeLastImapPassword(fixture.lastImapPassword()))
        }
    }
}
