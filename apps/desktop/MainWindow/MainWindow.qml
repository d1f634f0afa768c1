// The main window of the program: its title and size, the menus, the window
// content (ContentView), the Settings and About windows the menus open, and
// the quit path: closing the window or Quit asks the model to end the run
// (it asks first while a job of this process runs).
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolm

ApplicationWindow {
    id: window

    property AppModel appModel
    property MainNavigation navigation
    // Set by the program from the appearance choice and the desktop's preference.
    property bool darkAppearance: false

    readonly property bool mainShown: appModel !== null && appModel.loaded && appModel.onboardingDone
    property var settingsWindow: null
    property var aboutWindow: null

    function bringForward() {
        if (window.visibility === Window.Minimized || !window.visible)
            window.showNormal()
        window.raise()
        window.requestActivate()
    }

    // The Settings and About windows: one of each, made when first asked
    // for and shown again after that.
    Component {
        id: settingsComponent
        SettingsWindow {}
    }
    Component {
        id: aboutComponent
        AboutWindow {}
    }
    function bringWindowForward(existing) {
        existing.show()
        existing.raise()
        existing.requestActivate()
    }

    // On the tab last chosen, or on `tab` when one is named.
    function openSettings(tab) {
        if (!window.settingsWindow)
            window.settingsWindow = settingsComponent.createObject(window, { appModel: window.appModel })
        window.settingsWindow.showTab(tab || "")
        bringWindowForward(window.settingsWindow)
    }
    function openAbout() {
        if (!window.aboutWindow)
            window.aboutWindow = aboutComponent.createObject(window, { appModel: window.appModel })
        bringWindowForward(window.aboutWindow)
    }

    // Set by the program when the desktop shows its tray icon.
    property bool runsInTray: false

    objectName: "mainWindow"
    title: Qt.application.displayName
    width: 1180
    height: 760
    minimumWidth: mainShown ? 980 : 620
    minimumHeight: mainShown ? 640 : 600
    visible: true
    palette: Theme.palette
    color: Theme.window

    Binding {
        target: Theme
        property: "dark"
        value: window.darkAppearance
    }

    menuBar: MainMenuBar {
        commands: mainCommands
    }

    MainCommands {
        id: mainCommands
        appModel: window.appModel
        navigation: window.navigation
        sheetOpen: content.sheetOpen
        focusItem: window.activeFocusItem
        logExport: logExport
        onOpenMainRequested: window.bringForward()
        onAboutRequested: window.openAbout()
    }

    // The log export behind Help › Export Logs… (its dialogs show over the
    // window).
    LogExportDialogs {
        id: logExport
        logsDirectory: window.appModel ? window.appModel.logsDirectory : ""
    }

    ContentView {
        id: content
        anchors.fill: parent
        appModel: window.appModel
        navigation: window.navigation
    }

    // The main window's task: each time the window shows, the model starts
    // (at once after a completed start, again after one that stopped early).
    onVisibleChanged: if (visible && appModel) appModel.start()
    Component.onCompleted: if (appModel) appModel.start()

    Connections {
        target: window.navigation
        function onActivationRequested() { window.bringForward() }
        function onSettingsRequested(tab) { window.openSettings(tab) }
    }

    onClosing: function (close) {
        // With a tray icon the program runs on without its window.
        if (window.runsInTray)
            return
        close.accepted = false
        if (window.appModel)
            window.appModel.requestQuit()
        else
            Qt.quit()
    }

    // Quit pressed in a dialog of the program.
    Connections {
        target: WindowSupport
        function onQuitRequested() { mainCommands.quit.trigger() }
    }

    // Quitting while this process's engine runs a job.
    Connections {
        target: window.appModel
        function onConfirmingQuitChanged() {
            if (window.appModel.confirmingQuit)
                quitDialog.open()
            else
                quitDialog.close()
        }
    }
    WindowDialog {
        id: quitDialog
        objectName: "quitDialog"
        title: qsTr("Tolm is still working")

        Label {
            textFormat: Text.PlainText
            width: quitDialog.availableWidth
            text: qsTr("A backup, restore or import is running. If you quit now it stops; a backup continues from where it stopped next time.")
            wrapMode: Text.Wrap
            color: Theme.text
        }
        footer: DialogButtonBox {
            palette: Theme.palette
            background: Item {}
            TolmButton {
                objectName: "quitAnywayButton"
                text: qsTr("Quit")
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
            TolmButton {
                objectName: "keepRunningButton"
                text: qsTr("Cancel")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
        }
        onAccepted: window.appModel.answerQuit(true)
        onRejected: window.appModel.answerQuit(false)
    }
}
