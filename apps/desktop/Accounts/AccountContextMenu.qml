// The context menu of an account in the sidebar: the toolbar's actions as
// text items (Pause or Resume, Edit…, Back Up Now or Stop Backup,
// Restore…; for an imported account Import More…, Check Saved Mail and
// Restore into Another Account…). Pause goes through the account's one
// actions model, whose failure shows on the account's page when it is open
// and otherwise in the error alert.
import QtQuick
import Tolm
import QtQuick.Controls

EntryMenu {
    id: menu

    property var appModel: null
    property var navigation: null
    property var sheets: null
    property var accountId: 0

    objectName: "accountContextMenu"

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

    entries: items
    onChosen: id => menu.act(id)
}
