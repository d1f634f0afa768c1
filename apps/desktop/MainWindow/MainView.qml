// The main view once the first setup is done: a sidebar (Overview, Search,
// one row per account and per destination, and the background-backups card
// pinned at its bottom) beside the page of the selected item, with the
// toolbar above the page; and the window's sheets and confirmations, which
// the pages open through `sheets`.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolm

Pane {
    id: mainView

    property AppModel appModel
    property MainNavigation navigation
    // The sheet actions the pages get.
    readonly property alias sheets: windowSheets
    readonly property bool sheetOpen: windowSheets.openCount > 0 || addWhileBusy.opened || stopDialog.opened

    readonly property string kind: navigation ? navigation.selectionKind : "overview"
    readonly property real selectedId: navigation ? navigation.selectionId : 0
    // Measured height of the background card with its padding.
    property real bottomCardHeight: 72

    objectName: "mainView"
    padding: 0
    palette: Theme.palette
    background: Rectangle { color: Theme.window }

    AccountListModel {
        id: accountList
        appModel: mainView.appModel
    }
    SidebarDestinationsModel {
        id: destinationList
        appModel: mainView.appModel
    }
    SheetModels {
        id: sheetModels
        appModel: mainView.appModel
    }
    MainSheets {
        id: windowSheets
        appModel: mainView.appModel
        navigation: mainView.navigation
        sheetModels: sheetModels
        host: mainView
        onStopRequested: function (actions, accountId) {
            mainView.stoppingAccount = accountId
            stopDialog.actions = actions
        }
    }

    SplitView {
        id: split
        anchors.fill: parent
        orientation: Qt.Horizontal

        // The sidebar.
        Rectangle {
            id: sidebar
            objectName: "sidebar"
            SplitView.minimumWidth: 200
            SplitView.preferredWidth: 230
            SplitView.maximumWidth: 300
            color: Theme.sidebar
            // Up and Down move the selection through the rows.
            Keys.onUpPressed: mainView.moveSelection(-1)
            Keys.onDownPressed: mainView.moveSelection(1)

            Flickable {
                id: sidebarList
                objectName: "sidebarList"
                anchors.fill: parent
                contentHeight: rows.implicitHeight + mainView.bottomCardHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}

                ColumnLayout {
                    id: rows
                    width: sidebarList.width
                    spacing: 1

                    Item { implicitHeight: 6 }
                    SidebarRow {
                        objectName: "overviewRow"
                        text: qsTr("Overview")
                        symbol: "square.grid.2x2"
                        selected: mainView.kind === "overview"
                        onClicked: mainView.navigation.select("overview")
                    }
                    SidebarRow {
                        objectName: "searchRow"
                        text: qsTr("Search")
                        symbol: "magnifyingglass"
                        selected: mainView.kind === "search"
                        onClicked: mainView.navigation.select("search")
                    }

                    SidebarHeader {
                        objectName: "accountsHeader"
                        visible: accountList.count > 0
                        text: qsTr("Accounts")
                    }
                    Repeater {
                        id: accountRows
                        model: accountList
                        delegate: SidebarRow {
                            id: accountRow
                            required property var accountId
                            required property var record
                            required property var status
                            objectName: "accountRow-" + accountId
                            text: record.label
                            accessibleText: content.Accessible.name
                            selected: mainView.kind === "account" && mainView.selectedId === Number(accountId)
                            contentItem: AccountSidebarRow {
                                id: content
                                record: accountRow.record
                                status: accountRow.status
                                Accessible.ignored: true
                            }
                            onClicked: mainView.navigation.select("account", accountId)
                            onContextMenuRequested: mainView.openAccountMenu(accountId, accountRow)
                        }
                    }

                    SidebarHeader {
                        objectName: "destinationsHeader"
                        visible: destinationList.count > 0
                        text: qsTr("Destinations")
                    }
                    Repeater {
                        id: destinationRows
                        model: destinationList
                        delegate: DestinationSidebarRow {
                            required property var sinkId
                            objectName: "destinationRow-" + sinkId
                            selected: mainView.kind === "destination" && mainView.selectedId === Number(sinkId)
                            onClicked: mainView.navigation.select("destination", sinkId)
                        }
                    }
                }
            }

            // Pinned at the bottom; the list scrolls clear of it.
            Item {
                id: cardArea
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                implicitHeight: card.implicitHeight + 20
                height: implicitHeight
                onHeightChanged: mainView.bottomCardHeight = height

                BackgroundBackupsCard {
                    id: card
                    anchors.fill: parent
                    anchors.margins: 10
                    appModel: mainView.appModel
                    selected: mainView.kind === "background"
                    onOpen: mainView.navigation.select("background")
                }
            }
        }

        // The detail column.
        ColumnLayout {
            SplitView.fillWidth: true
            spacing: 0

            MainToolbar {
                id: toolbar
                Layout.fillWidth: true
                appModel: mainView.appModel
                navigation: mainView.navigation
                accountCount: accountList.count
            }

            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true

                // The page of the selection, made anew for another kind of
                // page; the same kind follows a new selection in place.
                Loader {
                    id: page
                    objectName: "detailPage"
                    anchors.fill: parent
                    visible: mainView.kind !== "search"
                    sourceComponent: {
                        switch (mainView.kind) {
                        case "account": return accountPage
                        case "destination": return destinationPage
                        case "background": return backgroundPage
                        default: return overviewPage
                        }
                    }
                }
                // The Search page, kept for the whole run once shown, so a
                // query survives a visit to another page.
                Loader {
                    id: searchPage
                    objectName: "searchPage"
                    anchors.fill: parent
                    active: false
                    visible: mainView.kind === "search"
                    sourceComponent: SearchView {
                        appModel: mainView.appModel
                        navigation: mainView.navigation
                        sheets: windowSheets
                    }
                }
            }
        }
    }

    Component {
        id: overviewPage
        OverviewView {
            appModel: mainView.appModel
            navigation: mainView.navigation
            sheets: windowSheets
        }
    }
    Component {
        id: accountPage
        AccountDetailView {
            appModel: mainView.appModel
            navigation: mainView.navigation
            sheets: windowSheets
            accountId: mainView.selectedId
        }
    }
    Component {
        id: destinationPage
        DestinationDetailView {
            appModel: mainView.appModel
            navigation: mainView.navigation
            sheets: windowSheets
            sinkId: mainView.selectedId
        }
    }
    Component {
        id: backgroundPage
        BackgroundPage {
            appModel: mainView.appModel
            navigation: mainView.navigation
            sheets: windowSheets
        }
    }

    onKindChanged: if (kind === "search") searchPage.active = true
    Component.onCompleted: if (kind === "search") searchPage.active = true

    // The sidebar's rows in order, as selections.
    function sidebarEntries() {
        const entries = [{ kind: "overview", id: 0 }, { kind: "search", id: 0 }]
        for (let i = 0; i < accountRows.count; ++i)
            entries.push({ kind: "account", id: Number(accountRows.itemAt(i).accountId) })
        for (let i = 0; i < destinationRows.count; ++i)
            entries.push({ kind: "destination", id: Number(destinationRows.itemAt(i).sinkId) })
        return entries
    }

    function moveSelection(step) {
        const entries = sidebarEntries()
        let at = entries.findIndex(function (entry) {
            return entry.kind === mainView.kind && (entry.id === 0 || entry.id === mainView.selectedId)
        })
        if (at < 0)
            at = step > 0 ? -1 : entries.length
        const next = Math.max(0, Math.min(entries.length - 1, at + step))
        navigation.select(entries[next].kind, entries[next].id)
    }

    // The account's context menu.
    property var accountMenu: null
    Component {
        id: accountMenuComponent
        AccountContextMenu {}
    }
    function openAccountMenu(accountId, row) {
        if (accountMenu)
            accountMenu.destroy()
        accountMenu = accountMenuComponent.createObject(row, {
            appModel: mainView.appModel, navigation: mainView.navigation, sheets: windowSheets, accountId: accountId
        })
        accountMenu.popup()
    }

    // The add-account flow, shown while the navigation asks for it.
    property var addAccountSheet: null
    Connections {
        target: mainView.navigation
        function onAddingAccountChanged() {
            if (mainView.navigation.addingAccount && !mainView.addAccountSheet) {
                mainView.addAccountSheet = windowSheets.addAccount(function () {
                    mainView.addAccountSheet = null
                    mainView.navigation.addingAccount = false
                })
                mainView.addAccountSheet.content.importMboxRequested.connect(function () { importAfterWizard.restart() })
            } else if (!mainView.navigation.addingAccount && mainView.addAccountSheet) {
                mainView.addAccountSheet.dismiss()
            }
        }
    }
    // The wizard's sheet goes first; the file choice follows.
    Timer {
        id: importAfterWizard
        interval: 400
        onTriggered: mainView.navigation.importMbox(-1)
    }

    AddWhileBusyDialog {
        id: addWhileBusy
        navigation: mainView.navigation
    }

    // The stop that the delete sheet offers instead, on the account's one
    // actions model (whose failure shows on the account's page or in the
    // error alert), with the account page's words.
    property var stoppingAccount: 0
    readonly property var stoppingRow: { accountList.revision; return accountList.row(mainView.stoppingAccount) }
    StopBackingUpDialog {
        id: stopDialog
        parent: Overlay.overlay
        heading: mainView.stoppingRow.view ? mainView.stoppingRow.view.stopTitle : ""
        message: mainView.stoppingRow.view ? mainView.stoppingRow.view.stopMessage : ""
    }
}
