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
    id: view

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
        appModel: view.appModel
    }
    SidebarDestinationsModel {
        id: destinationList
        appModel: view.appModel
    }
    SheetModels {
        id: sheetModels
        appModel: view.appModel
    }
    MainSheets {
        id: windowSheets
        appModel: view.appModel
        navigation: view.navigation
        sheetModels: sheetModels
        host: view
        onStopRequested: function (model, label) {
            stopDialog.model = model
            stopDialog.label = label
            if (model && model.confirmingStop)
                stopDialog.open()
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
            Keys.onUpPressed: view.moveSelection(-1)
            Keys.onDownPressed: view.moveSelection(1)

            Flickable {
                id: sidebarList
                objectName: "sidebarList"
                anchors.fill: parent
                contentHeight: rows.implicitHeight + view.bottomCardHeight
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
                        selected: view.kind === "overview"
                        onClicked: view.navigation.select("overview")
                    }
                    SidebarRow {
                        objectName: "searchRow"
                        text: qsTr("Search")
                        symbol: "magnifyingglass"
                        selected: view.kind === "search"
                        onClicked: view.navigation.select("search")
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
                            required property var pill
                            required property var issues
                            objectName: "accountRow-" + accountId
                            text: record.label
                            symbol: SidebarRules.providerSymbol(record.provider)
                            accessibleText: text + ", " + SidebarRules.pillTitle(pill.kind)
                            badge: SidebarRules.badgeCount(pill.kind, issues)
                            selected: view.kind === "account" && view.selectedId === Number(accountId)
                            rowUrl: "qrc:/qt/qml/Tolm/Accounts/AccountSidebarRow.qml"
                            rowProperties: ({ record: record, status: status, appModel: view.appModel })
                            onClicked: view.navigation.select("account", accountId)
                            onContextMenuRequested: view.openAccountMenu(accountId, accountRow)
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
                            selected: view.kind === "destination" && view.selectedId === Number(sinkId)
                            onClicked: view.navigation.select("destination", sinkId)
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
                onHeightChanged: view.bottomCardHeight = height

                BackgroundBackupsCard {
                    id: card
                    anchors.fill: parent
                    anchors.margins: 10
                    appModel: view.appModel
                    selected: view.kind === "background"
                    onOpen: view.navigation.select("background")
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
                appModel: view.appModel
                navigation: view.navigation
                accountCount: accountList.count
            }

            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true

                PageHost {
                    id: page
                    objectName: "detailPage"
                    anchors.fill: parent
                    visible: view.kind !== "search"
                    source: view.pageUrl(view.kind === "search" ? "overview" : view.kind)
                    properties: view.pageProperties(view.kind === "search" ? "overview" : view.kind, view.selectedId)
                }
                // The Search page, kept for the whole run once shown, so a
                // query survives a visit to another page.
                Loader {
                    id: searchPage
                    anchors.fill: parent
                    active: false
                    visible: view.kind === "search"
                    sourceComponent: PageHost {
                        objectName: "searchPage"
                        source: "qrc:/qt/qml/Tolm/Search/SearchView.qml"
                        properties: ({ appModel: view.appModel, navigation: view.navigation, sheets: windowSheets })
                    }
                }
            }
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
            return entry.kind === view.kind && (entry.id === 0 || entry.id === view.selectedId)
        })
        if (at < 0)
            at = step > 0 ? -1 : entries.length
        const next = Math.max(0, Math.min(entries.length - 1, at + step))
        navigation.select(entries[next].kind, entries[next].id)
    }

    function pageUrl(kind) {
        switch (kind) {
        case "account": return "qrc:/qt/qml/Tolm/Accounts/AccountDetailView.qml"
        case "destination": return "qrc:/qt/qml/Tolm/Dashboard/DestinationDetailView.qml"
        case "background": return "qrc:/qt/qml/Tolm/Dashboard/BackgroundPage.qml"
        default: return "qrc:/qt/qml/Tolm/Dashboard/OverviewView.qml"
        }
    }

    function pageProperties(kind, id) {
        const properties = { appModel: view.appModel, navigation: view.navigation, sheets: windowSheets }
        if (kind === "account")
            properties.accountId = id
        else if (kind === "destination")
            properties.sinkId = id
        return properties
    }

    // The account's context menu (a Menu file of the account pages).
    property var accountMenu: null
    function openAccountMenu(accountId, row) {
        const url = "qrc:/qt/qml/Tolm/Accounts/AccountContextMenu.qml"
        if (!WindowSupport.exists(url))
            return
        if (accountMenu)
            accountMenu.destroy()
        const component = Qt.createComponent(url)
        accountMenu = WindowSupport.create(component, row, {
            appModel: view.appModel, navigation: view.navigation, sheets: windowSheets, accountId: accountId
        })
        if (accountMenu && accountMenu.popup)
            accountMenu.popup()
    }

    // The add-account flow, shown while the navigation asks for it.
    property var addAccountSheet: null
    Connections {
        target: view.navigation
        function onAddingAccountChanged() {
            if (view.navigation.addingAccount && !view.addAccountSheet) {
                view.addAccountSheet = windowSheets.present("qrc:/qt/qml/Tolm/Onboarding/OnboardingView.qml",
                    { appModel: view.appModel, navigation: view.navigation, startStep: "account" },
                    function () {
                        view.addAccountSheet = null
                        view.navigation.addingAccount = false
                    })
                view.addAccountSheet.contentLoaded.connect(function (page) {
                    if (page.importMboxRequested)
                        page.importMboxRequested.connect(function () { importAfterWizard.restart() })
                })
            } else if (!view.navigation.addingAccount && view.addAccountSheet) {
                view.addAccountSheet.dismiss()
            }
        }
    }
    // The wizard's sheet goes first; the file choice follows.
    Timer {
        id: importAfterWizard
        interval: 400
        onTriggered: view.navigation.importMbox(-1)
    }

    AddWhileBusyDialog {
        id: addWhileBusy
        navigation: view.navigation
    }

    WindowStopDialog {
        id: stopDialog
    }
}
