// The overview page: how all accounts stand in one sentence, one account
// row per account (with its menu, status blocks and the confirmation of a
// stop), one row per destination; with no
// account, a welcome panel that offers to add one or to import mail.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolm

Page {
    id: page

    property AppModel appModel
    property var navigation
    property var sheets
    // The page's model, for tests.
    readonly property alias model: overview

    objectName: "overviewPage"
    title: qsTr("Overview")
    palette: Theme.palette
    background: Rectangle { color: Theme.window }

    // The stop-backing-up request being confirmed: the account's actions
    // model and its view values; the last one stays until the next.
    property var stopping: null

    OverviewModel {
        id: overview
        appModel: page.appModel
    }
    // The account rows' records, views and actions models.
    AccountListModel {
        id: accounts
        appModel: page.appModel
    }

    ScrollView {
        id: scroll
        objectName: "overviewScroll"
        anchors.fill: parent
        visible: overview.hasAccounts
        contentWidth: availableWidth
        ScrollBar.vertical.policy: ScrollBar.AsNeeded

        ColumnLayout {
            id: column
            width: Math.min(scroll.availableWidth - 2 * Theme.margin, 1000)
            x: (scroll.availableWidth - width) / 2
            spacing: Theme.margin

            Item { Layout.preferredHeight: 12 - Theme.margin }

            // Summary header.
            RowLayout {
                objectName: "overviewHeader"
                Layout.fillWidth: true
                spacing: 14
                Accessible.role: Accessible.StaticText
                Accessible.name: overview.header.headline
                                 + (overview.header.detail.length > 0 ? ". " + overview.header.detail : "")
                Rectangle {
                    Layout.alignment: Qt.AlignTop
                    implicitWidth: 44
                    implicitHeight: 44
                    radius: 22
                    color: Theme.tint(StatusColors.of(overview.header.color), 0.15)
                    Accessible.ignored: true
                    SymbolIcon {
                        anchors.centerIn: parent
                        symbol: overview.header.symbol
                        size: 22
                        color: StatusColors.of(overview.header.color)
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        objectName: "overviewHeadline"
                        Layout.fillWidth: true
                        text: overview.header.headline
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.titleSize
                        font.weight: Font.DemiBold
                        color: Theme.text
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                    Label {
                        objectName: "overviewDetail"
                        Layout.fillWidth: true
                        visible: text.length > 0
                        text: overview.header.detail
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.title3Size
                        color: Theme.secondaryText
                    }
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 8
                SectionHeader { text: qsTr("Accounts") }
                // The accounts list keeps an account's row while the account
                // stays and updates it in place.
                InsetCard {
                    objectName: "overviewAccounts"
                    Repeater {
                        model: accounts
                        delegate: ColumnLayout {
                            id: accountSlot
                            required property int index
                            required property var accountId
                            required property var record
                            required property var view
                            // The account's one shared AccountActionsModel.
                            required property var actions
                            Layout.fillWidth: true
                            spacing: 0
                            Rectangle {
                                visible: accountSlot.index > 0
                                Layout.fillWidth: true
                                implicitHeight: Theme.hairline
                                color: Theme.separator
                            }
                            AccountRow {
                                objectName: "overviewAccount." + accountSlot.accountId
                                Layout.fillWidth: true
                                record: accountSlot.record
                                view: accountSlot.view
                                actions: AccountRowActions {
                                    backUpNow: function() { overview.backUpNow(accountSlot.accountId) }
                                    stopBackup: function() { overview.stopBackup(accountSlot.accountId) }
                                    edit: function() { if (page.sheets) page.sheets.edit(accountSlot.accountId) }
                                    pause: function() { overview.pause(accountSlot.accountId) }
                                    resume: function() {
                                        overview.watchFailure(accountSlot.accountId, qsTr("“%1” couldn’t be resumed.").arg(accountSlot.record.label))
                                        if (page.sheets)
                                            page.sheets.resume(accountSlot.accountId)
                                    }
                                    restore: function() { if (page.sheets) page.sheets.restore(accountSlot.accountId) }
                                    stop: function() {
                                        if (!accountSlot.actions)
                                            return
                                        accountSlot.actions.requestStop()
                                        page.stopping = { actions: accountSlot.actions, view: accountSlot.view }
                                    }
                                    deleteBackup: function() { if (page.sheets) page.sheets.deleteBackup(accountSlot.accountId) }
                                    reauth: function() { if (page.sheets) page.sheets.reauth(accountSlot.accountId) }
                                    showDetails: function() { if (page.navigation) page.navigation.select("account", accountSlot.accountId) }
                                    importMore: function() { if (page.sheets) page.sheets.importMore(accountSlot.accountId) }
                                    continueImport: function() { if (page.sheets) page.sheets.continueImport(accountSlot.accountId) }
                                    verify: function() { if (page.sheets) page.sheets.verify(accountSlot.accountId) }
                                }
                            }
                        }
                    }
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                visible: overview.sinks.length > 0
                spacing: 8
                SectionHeader { objectName: "overviewDestinationsHeader"; text: qsTr("Destinations") }
                InsetCard {
                    objectName: "overviewDestinations"
                    Repeater {
                        model: overview.sinks.length
                        delegate: ColumnLayout {
                            id: sinkSlot
                            required property int index
                            Layout.fillWidth: true
                            spacing: 0
                            Rectangle {
                                visible: sinkSlot.index > 0
                                Layout.fillWidth: true
                                implicitHeight: Theme.hairline
                                color: Theme.separator
                            }
                            OverviewDestinationRow {
                                Layout.fillWidth: true
                                entry: overview.sinks[sinkSlot.index] || ({ id: 0, label: "", meta: "", advice: "", symbol: "", pill: {} })
                                onClicked: if (page.navigation) page.navigation.select("destination", entry.id)
                            }
                        }
                    }
                }
            }

            Item { Layout.preferredHeight: 0 }
        }
    }

    // No account yet.
    ColumnLayout {
        id: empty
        objectName: "overviewEmpty"
        visible: !overview.hasAccounts
        anchors.centerIn: parent
        width: Math.min(page.width - 80, 560)
        spacing: 14

        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 60
            implicitHeight: 60
            radius: 30
            color: Theme.tint(Theme.accent, 0.12)
            Accessible.ignored: true
            SymbolIcon {
                anchors.centerIn: parent
                symbol: "archivebox"
                size: 28
                color: Theme.accent
            }
        }
        Label {
            textFormat: Text.PlainText
            objectName: "overviewEmptyTitle"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: qsTr("Add an account to start backing up your mail")
            wrapMode: Text.Wrap
            font.pixelSize: Theme.title2Size
            font.weight: Font.DemiBold
            color: Theme.text
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Label {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: qsTr("Gmail, Outlook.com, Microsoft 365 or any IMAP account. It takes about two minutes.")
            wrapMode: Text.Wrap
            color: Theme.secondaryText
        }
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 6
            spacing: 10
            TolmButton {
                id: addButton
                objectName: "overviewAddAccount"
                prominent: true
                text: qsTr("Add Account…")
                onClicked: if (page.navigation) page.navigation.requestAddAccount()
            }
            TolmButton {
                objectName: "overviewImportMbox"
                text: qsTr("Import an .mbox File…")
                ToolTip.visible: hovered
                ToolTip.text: qsTr("Import mail you exported, for example from Google Takeout, Thunderbird or Apple Mail.")
                onClicked: if (page.navigation) page.navigation.importMbox(-1)
            }
        }
    }

    StopBackingUpDialog {
        parent: Overlay.overlay
        actions: page.stopping ? page.stopping.actions : null
        heading: page.stopping ? page.stopping.view.stopTitle || "" : ""
        message: page.stopping ? page.stopping.view.stopMessage || "" : ""
    }

    Keys.onReturnPressed: if (empty.visible) addButton.clicked()
    Keys.onEnterPressed: if (empty.visible) addButton.clicked()
}
