// The toolbar of an account's page: Edit…, Pause or Resume, Restore…, and
// the prominent Stop Backup or Back Up Now; for an imported account Check,
// Restore… and Import More…. `items` come from the accounts list
// (`view.toolbar`, or `view.toolbarWorking` while the account's actions
// model works); each button has its title, symbol and tooltip.
import QtQuick
import Tolm
import QtQuick.Controls
import QtQuick.Layouts

RowLayout {
    id: toolbar

    property var appModel: null
    property var sheets: null
    property var accountId: 0
    property var items: []
    // The account's shared AccountActionsModel.
    property var actions: null

    spacing: 8

    AccountCommands {
        id: commands
        appModel: toolbar.appModel
    }

    function act(id) {
        switch (id) {
        case "edit": sheets.edit(accountId); break
        case "resume": sheets.resume(accountId); break
        case "pause": if (actions) actions.pause(); break
        case "restore": sheets.restore(accountId); break
        case "stopBackup": if (actions) actions.stopBackup(); break
        case "backUpNow": commands.backUpNow(accountId); break
        case "verify": sheets.verify(accountId); break
        case "importMore": sheets.importMore(accountId); break
        }
    }

    Repeater {
        model: toolbar.items
        delegate: TolmButton {
            required property var modelData
            objectName: "toolbar_" + modelData.id
            text: modelData.title
            symbol: modelData.symbol
            prominent: modelData.prominent
            enabled: modelData.enabled
            display: AbstractButton.TextBesideIcon
            icon.color: enabled ? Theme.text : Theme.secondaryText
            PlainToolTip { text: modelData.tooltip }
            Accessible.description: modelData.tooltip
            onClicked: toolbar.act(modelData.id)
        }
    }
}
