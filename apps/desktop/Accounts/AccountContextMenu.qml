// The context menu of an account in the sidebar: the toolbar's actions as
// text items (Pause or Resume, Edit…, Back Up Now or Stop Backup,
// Restore…; for an imported account Import More…, Check Saved Mail and
// Restore into Another Account…). Pause goes through the account's one
// actions model, whose failure shows on the account's page when it is open
// and otherwise in the error alert.
import QtQuick
import Tolm
import QtQuick.Controls

Menu {
    id: menu

    property var appModel: null
    property var navigation: null
    property var sheets: null
    property var accountId: 0

    objectName: "accountContextMenu"
    palette: Theme.palette

    AccountListModel {
        id: accounts
        appModel: menu.appModel
    }
    AccountCommands {
        id: commands
        appModel: menu.appModel
    }
    readonly property var row: { accounts.revision; return accounts.row(menu.accountId) }
    readonly property var items: row.view ? row.view.contextMenu : []

    function act(id) {
        switch (id) {
        case "resume": sheets.resume(accountId); break
        case "pause": commands.pause(accountId); break
        case "edit": sheets.edit(accountId); break
        case "stopBackup": commands.stopBackup(accountId); break
        case "backUpNow": commands.backUpNow(accountId); break
        case "restore": sheets.restore(accountId); break
        case "importMore": sheets.importMore(accountId); break
        case "verify": sheets.verify(accountId); break
        }
    }

    // The items are rebuilt whenever the account's offer changes; the items
    // made are held here so that the garbage collector leaves them.
    property var made: []
    function rebuild() {
        while (count > 0)
            takeItem(0).destroy()
        made = []
        for (const entry of items) {
            const item = entry.separator ? separatorItem.createObject(null) : textItem.createObject(null, { entry: entry })
            made.push(item)
            addItem(item)
        }
    }
    onItemsChanged: rebuild()
    Component.onCompleted: rebuild()

    Component {
        id: textItem
        PlainMenuItem {
            property var entry: ({})
            objectName: "menu_" + entry.id
            text: entry.title
            enabled: entry.enabled
            Accessible.name: text
            Accessible.onPressAction: if (enabled) triggered()
            onTriggered: menu.act(entry.id)
        }
    }
    Component {
        id: separatorItem
        MenuSeparator {
            objectName: "menuSeparator"
        }
    }
}
