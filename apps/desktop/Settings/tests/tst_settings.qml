import QtQuick
import QtQuick.Controls
import QtTest
import Tolm
import TolmTest

Item {
    id: root
    width: 660
    height: 540

    property var appModel: null

    // A stand-in update controller that records what the section asks.
    QtObject {
        id: fakeUpdates
        property bool on: true
        property bool canCheck: true
        property bool canInstall: false
        property string state: "idle"
        property string statusText: ""
        property bool automaticChecks: true
        property int checks: 0
        property int installs: 0
        function checkNow() { checks += 1 }
        function install() { installs += 1 }
        function relaunch() {}
    }

    Component {
        id: viewComponent
        SettingsView {
            width: 660
            height: 540
        }
    }

    Component {
        id: windowComponent
        SettingsWindow {}
    }

    Component {
        id: menuComponent
        Menu {
            property alias item: checkItem
            CheckForUpdatesMenuItem { id: checkItem }
        }
    }

    SignalSpy {
        id: exportSpy
        signalName: "finished"
    }

    TestCase {
        name: "SettingsWindow"
        when: windowShown

        function initTestCase() {
            root.appModel = testSupport.makeAppModel(testSupport.makeTempDir())
            verify(root.appModel !== null, "the application model did not start")
        }

        function makeView(updates) {
            const view = createTemporaryObject(viewComponent, root, { appModel: root.appModel, updates: updates })
            verify(view !== null)
            // The General tab reads the permission when shown; let that end.
            tryVerify(() => !view.settings.notificationsPending, 10000)
            return view
        }

        function test_tabIsRememberedAcrossWindows() {
            let view = makeView(null)
            compare(view.settings.tab, "general")
            const advanced = findChild(view, "tab_advanced")
            mouseClick(advanced)
            compare(view.settings.tab, "advanced")
            verify(findChild(view, "advancedSettings").visible)
            view.destroy()
            view = makeView(null)
            compare(view.settings.tab, "advanced", "a new window opens on the last tab")
            view.show("general")
            verify(findChild(view, "generalSettings").visible)
        }

        function test_themeChoiceGoesToTheModel() {
            const view = makeView(null)
            mouseClick(findChild(view, "theme_dark"))
            compare(root.appModel.appearance, "dark")
            verify(findChild(view, "theme_dark").checked)
            verify(!findChild(view, "theme_light").checked)
            mouseClick(findChild(view, "theme_system"))
            compare(root.appModel.appearance, "system")
        }

        function test_notificationRow_data() {
            return [
                { tag: "not read yet", status: "", button: "Notification Settings…", caption: "Tolm hasn’t asked yet" },
                { tag: "not determined", status: "notDetermined", button: "Allow Notifications…", caption: "Tolm hasn’t asked yet" },
                { tag: "denied", status: "denied", button: "Notification Settings…", caption: "Notifications are off" },
                { tag: "authorized", status: "authorized", button: "Notification Settings…", caption: "Notifications are on" },
                { tag: "provisional", status: "provisional", button: "Notification Settings…", caption: "Notifications are on" }
            ]
        }

        function test_notificationRow(data) {
            const view = makeView(null)
            view.settings.setNotificationStatusName(data.status)
            compare(findChild(view, "notificationButton").text, data.button)
            compare(findChild(view, "notificationCaption").text, data.caption)
        }

        function test_updatesSectionOnlyWhenUpdatesAreOn() {
            fakeUpdates.on = false
            let view = makeView(fakeUpdates)
            verify(!findChild(view, "updatesSection").visible)
            view = makeView(null)
            verify(!findChild(view, "updatesSection").visible)

            fakeUpdates.on = true
            view = makeView(fakeUpdates)
            verify(findChild(view, "updatesSection").visible)
            const check = findChild(view, "checkNowButton")
            fakeUpdates.canCheck = false
            verify(!check.enabled)
            fakeUpdates.canCheck = true
            const checksBefore = fakeUpdates.checks
            mouseClick(check)
            compare(fakeUpdates.checks, checksBefore + 1)

            const automatic = findChild(view, "automaticUpdatesRow")
            verify(automatic.checked)
            automatic.flip()
            compare(fakeUpdates.automaticChecks, false)

            fakeUpdates.state = "available"
            fakeUpdates.statusText = "Version 0.2.0-1 is available."
            fakeUpdates.canInstall = true
            const install = findChild(view, "installUpdateButton")
            verify(install.visible)
            compare(findChild(view, "updateStatus").text, "Version 0.2.0-1 is available.")
            const installsBefore = fakeUpdates.installs
            mouseClick(install)
            compare(fakeUpdates.installs, installsBefore + 1)
            fakeUpdates.automaticChecks = true
        }

        function test_languageChoiceAndRelaunch() {
            const view = makeView(null)
            view.show("language")
            view.settings.launchLanguage = "en"
            const row = findChild(view, "languageRow")
            const callout = findChild(view, "relaunchCallout")
            compare(row.options[0].value, "system")
            verify(row.options.some(option => option.value === "es" && option.text === "Español"))

            row.selection = "es"
            row.chosen("es")
            compare(root.appModel.language, "es")
            verify(callout.visible, "choosing another language offers to relaunch")
            const relaunch = findChild(view, "relaunchButton")
            verify(relaunch.enabled)
            view.settings.relaunchRequested.connect(function() { relaunchCount += 1 })
            mouseClick(relaunch)
            compare(relaunchCount, 1)

            row.selection = "en"
            row.chosen("en")
            verify(!callout.visible, "choosing the running language again removes the offer")
            row.selection = "system"
            row.chosen("system")
            compare(root.appModel.language, "system")
            view.show("general")
        }
        property int relaunchCount: 0

        function test_advancedTab() {
            const view = makeView(null)
            view.show("advanced")
            const path = findChild(view, "storePath").text
            verify(path.endsWith("/tolm/data/store"), path)
            verify(findChild(view, "showStoreButton").enabled)
            compare(findChild(view, "agentStatus").text, "Missing from this copy of Tolm")

            const button = findChild(view, "exportLogsButton")
            verify(view.settings.logsDirectory.length > 0)
            // The file chooser says what the logs hold before anything is saved.
            compare(button.saveDialog.title, "Export Logs — Tolm’s logs hold ids, counts and error codes only: "
                                             + "no subjects, addresses or message content.")
            button.exporter.revealAfterExport = false
            exportSpy.target = button.exporter
            exportSpy.clear()
            const folder = testSupport.makeTempDir()
            button.exporter.exportTo("file://" + folder + "/logs.txt", view.settings.logsDirectory)
            exportSpy.wait(10000)
            compare(exportSpy.signalArguments[0][0], true)

            button.exporter.exportTo("file://" + folder + "/missing/logs.txt", view.settings.logsDirectory)
            exportSpy.wait(10000)
            compare(exportSpy.signalArguments[1][0], false)
            tryVerify(() => button.failureDialog.visible)
            button.failureDialog.close()
            view.show("general")
        }

        function test_windowHostsTheViewAtItsFixedSize() {
            const window = createTemporaryObject(windowComponent, root, { appModel: root.appModel, updates: null })
            compare(window.width, 660)
            compare(window.height, 540)
            compare(window.title, "Settings")
            const view = findChild(window.contentItem, "settingsView")
            verify(view !== null)
            compare(view.appModel, root.appModel)
        }

        function test_ctrlWAndEscapeCloseTheWindow() {
            // Without a title bar (no window manager) the keys are the only
            // way out of the window.
            const window = createTemporaryObject(windowComponent, root, { appModel: root.appModel, updates: null })
            for (const [key, modifiers, name] of [[Qt.Key_W, Qt.ControlModifier, "Ctrl+W"],
                                                  [Qt.Key_Escape, Qt.NoModifier, "Escape"]]) {
                window.show()
                tryVerify(() => window.visible)
                verify(WindowKeys.click(window, key, modifiers))
                tryVerify(() => !window.visible, 2000, name + " leaves the Settings window open")
            }
        }

        function test_checkForUpdatesMenuItem() {
            fakeUpdates.on = false
            const menu = createTemporaryObject(menuComponent, root)
            menu.item.updates = fakeUpdates
            menu.open()
            tryVerify(() => menu.opened)
            verify(!menu.item.visible, "no menu item while updates are off")
            fakeUpdates.on = true
            verify(menu.item.visible)
            fakeUpdates.canCheck = false
            verify(!menu.item.enabled)
            fakeUpdates.canCheck = true
            verify(menu.item.enabled)
            const before = fakeUpdates.checks
            menu.item.triggered()
            compare(fakeUpdates.checks, before + 1)
            menu.close()
        }

        function test_screenshots() {
            fakeUpdates.on = true
            fakeUpdates.state = "available"
            fakeUpdates.statusText = "Version 0.2.0 is available."
            fakeUpdates.canInstall = true
            const view = makeView(fakeUpdates)
            view.settings.setNotificationStatusName("authorized")
            for (const tab of ["general", "language", "destinations", "advanced"]) {
                view.show(tab)
                if (tab === "language") {
                    root.appModel.language = "es"
                    view.settings.launchLanguage = "en"
                }
                waitForRendering(view)
                const paths = testSupport.shots(view, "settings-" + tab)
                compare(paths.length, 4)
            }
            root.appModel.language = "system"
            view.show("general")
        }
    }
}
