// The page of one mail account: its toolbar, a header (provider tile, name,
// a subtitle line, the status pill), the account's status blocks with the
// "Only on this computer" callout and the failed action of its actions
// model, the statistics, and the danger zone. Everything is read from the
// accounts list (recomputed on every index snapshot and every 30 seconds)
// and acts through the app model, the account's one actions model and the
// window's sheets. An account that is not (or no longer) on the dashboard
// shows an empty page.
import QtQuick
import Tolm
import QtQuick.Controls
import QtQuick.Layouts

Pane {
    id: page

    property var appModel: null
    property var navigation: null
    property var sheets: null
    property var accountId: 0

    readonly property var row: { accounts.revision; return accounts.row(accountId) }
    readonly property bool present: row.record !== undefined
    readonly property var record: present ? row.record : ({})
    readonly property var view: present ? row.view : ({})
    readonly property var available: present ? row.available : ({})
    // The account's one shared AccountActionsModel.
    readonly property var actions: present ? row.actions : null
    readonly property bool failed: actions !== null && actions !== undefined && actions.state === 0
    readonly property bool working: actions !== null && actions !== undefined && actions.state === 2
    readonly property bool stillStopping: actions !== null && actions !== undefined && actions.stillStopping

    objectName: "accountDetailView"
    palette: Theme.palette
    padding: 0
    implicitWidth: 760
    implicitHeight: 900
    background: Rectangle { color: Theme.window }

    AccountListModel {
        id: accounts
        appModel: page.appModel
    }
    AccountCommands {
        id: commands
        appModel: page.appModel
    }

    // While the page shows an account, its failed actions show here rather
    // than in the error alert.
    property var registered: undefined
    function register() {
        if (registered !== undefined)
            commands.pageShown(registered, false)
        registered = accountId
        commands.pageShown(registered, true)
    }
    onAccountIdChanged: register()
    Component.onCompleted: register()
    Component.onDestruction: if (registered !== undefined) commands.pageShown(registered, false)

    AccountRowActions {
        id: bundle
        backUpNow: function() { commands.backUpNow(page.accountId) }
        edit: function() { page.sheets.edit(page.accountId) }
        pause: function() { if (page.actions) page.actions.pause() }
        resume: function() { page.sheets.resume(page.accountId) }
        restore: function() { page.sheets.restore(page.accountId) }
        stop: function() { if (page.actions) page.actions.requestStop() }
        deleteBackup: function() { page.sheets.deleteBackup(page.accountId) }
        reauth: function() { page.sheets.reauth(page.accountId) }
        importMore: function() { page.sheets.importMore(page.accountId) }
        continueImport: function() { page.sheets.continueImport(page.accountId) }
        verify: function() { page.sheets.verify(page.accountId) }
        openBackgroundSettings: function() { page.navigation.openSettings("general") }
    }

    function chooseDestinations() {
        const life = page.available.lifecycle
        if (page.record.offline || page.available.offline || life === "stopped" || life === "deleting") {
            page.navigation.openSettings("destinations")
        } else {
            page.sheets.edit(page.accountId)
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        visible: page.present

        // The page's toolbar, at the top edge.
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 10
            Item { Layout.fillWidth: true }
            AccountToolbar {
                objectName: "accountToolbar"
                appModel: page.appModel
                sheets: page.sheets
                accountId: page.accountId
                actions: page.actions
                items: page.working ? (page.view.toolbarWorking || []) : (page.view.toolbar || [])
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: Theme.hairline
            color: Theme.separator
        }

        ScrollView {
            id: scroll
            objectName: "accountPageScroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            ScrollBar.vertical.policy: ScrollBar.AsNeeded

            Item {
                width: scroll.availableWidth
                implicitHeight: column.implicitHeight + 12 + 24

                ColumnLayout {
                    id: column
                    y: 12
                    width: Math.min(1000, parent.width - 48)
                    x: (parent.width - width) / 2
                    spacing: 20

                    // Header.
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 14
                        ProviderTile {
                            symbol: page.view.providerSymbol || ""
                            size: 48
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Accessible.role: Accessible.Heading
                            Accessible.name: (page.record.label || "") + "\n" + (page.view.subtitle || "")
                            Label {
                                objectName: "accountPageTitle"
                                Layout.fillWidth: true
                                text: page.record.label || ""
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font.pixelSize: Theme.titleSize
                                font.weight: Font.DemiBold
                                color: Theme.text
                                Accessible.ignored: true
                            }
                            Label {
                                objectName: "accountPageSubtitle"
                                Layout.fillWidth: true
                                text: page.view.subtitle || ""
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                color: Theme.secondaryText
                                Accessible.ignored: true
                            }
                        }
                        Item { Layout.preferredWidth: 12 }
                        StatusPill {
                            objectName: "accountPagePill"
                            title: page.view.pillTitle || ""
                            symbol: page.view.pillSymbol || ""
                            colorName: page.view.pillTint || "secondary"
                        }
                    }

                    // Status.
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 10
                        AccountStatusBlocks {
                            objectName: "accountPageBlocks"
                            Layout.fillWidth: true
                            blocks: page.view.pageBlocks || []
                            actions: bundle
                        }
                        IssueCallout {
                            objectName: "onlyOnThisComputer"
                            visible: page.view.onlyOnThisComputer === true
                            symbol: "laptopcomputer"
                            title: qsTr("Only on this computer")
                            detail: qsTr("No destination receives this account’s backup: if this computer is lost, so is its backup.")
                            tint: Theme.orange
                            TolmButton {
                                objectName: "chooseDestinations"
                                text: qsTr("Choose Destinations…")
                                onClicked: page.chooseDestinations()
                            }
                        }
                        StillStoppingCallout {
                            objectName: "stillStopping"
                            Layout.fillWidth: true
                            actions: page.actions
                        }
                        IssueCallout {
                            objectName: "actionProblem"
                            visible: page.failed && !page.stillStopping
                            symbol: "exclamationmark.triangle"
                            title: page.failed && ProblemTexts.revision >= 0 ? ProblemTexts.title(page.actions.problem) : ""
                            detail: page.failed && ProblemTexts.revision >= 0 ? ProblemTexts.advice(page.actions.problem) : ""
                            tint: Theme.orange
                        }
                    }

                    StatisticsSection {
                        objectName: "statisticsSection"
                        Layout.fillWidth: true
                        appModel: page.appModel
                        accountId: page.accountId
                    }

                    DangerZone {
                        objectName: "dangerZone"
                        Layout.fillWidth: true
                        zone: page.view.dangerZone || ({})
                        onStop: bundle.stop()
                        onRemove: bundle.deleteBackup()
                    }
                }
            }
        }
    }

    StopBackingUpDialog {
        parent: Overlay.overlay
        actions: page.actions || null
        heading: page.view.stopTitle || ""
        message: page.view.stopMessage || ""
    }
}
