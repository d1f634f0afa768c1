// The sheet actions the main window hands its pages (`sheets`): restoring,
// signing in again, editing, deleting the saved backup, the schedule, and
// the import, verification and resume requests. Every opening is a new
// sheet with a new model; a restore that checks or runs is shown again
// instead (SheetModels). Sheets open over `host`, a later one over an
// earlier one.
import QtQuick
import QtQuick.Controls
import Tolm

QtObject {
    id: sheets

    property AppModel appModel
    property MainNavigation navigation
    property SheetModels sheetModels
    property Item host
    // Sheets showing now.
    property int openCount: 0

    // The delete sheet's "stop backing up instead": the stop confirmation
    // shows for the account's actions model.
    signal stopRequested(var actions, var accountId)

    readonly property Component popupComponent: Component {
        WindowSheetPopup {}
    }
    readonly property Component restoreSheet: Component { RestoreView {} }
    readonly property Component reauthSheet: Component { ReauthView {} }
    readonly property Component editSheet: Component { AccountEditSheet {} }
    readonly property Component deleteSheet: Component { DeleteBackupSheet {} }
    readonly property Component scheduleSheet: Component { ScheduleSheet {} }
    readonly property Component addAccountSheet: Component { OnboardingView {} }

    // Shows the sheet of type `sheet` with `properties`; `closed` runs once
    // it has closed. Returns the popup (its sheet is `content`).
    function present(sheet, properties, closed) {
        const popup = popupComponent.createObject(host, { sheet: sheet, properties: properties })
        openCount += 1
        popup.finished.connect(function () {
            sheets.openCount -= 1
            if (closed)
                closed()
        })
        popup.open()
        return popup
    }

    function restore(accountId) {
        const model = sheetModels.restoreForAccount(accountId)
        if (model)
            showRestore(model, accountId)
    }

    function openRestorePlan(plan) {
        const model = sheetModels.restoreForPlan(plan)
        if (model)
            showRestore(model, sheetModels.planAccount(plan))
    }

    function showRestore(model, accountId) {
        present(restoreSheet, { model: model, accountId: accountId, appModel: appModel },
                function () { sheets.sheetModels.restoreClosed() })
    }

    // `chosen`: the person asked for it (the edit sheet), rather than the
    // server refusing what Tolm holds.
    function reauth(accountId, chosen) {
        const model = appModel.makeReauthModel(accountId)
        if (!model)
            return null
        return present(reauthSheet, { model: model, label: sheetModels.accountLabel(accountId), appModel: appModel,
                                      chosen: chosen === true })
    }

    function edit(accountId) {
        const model = appModel.makeEditModel(accountId)
        if (!model)
            return null
        const popup = present(editSheet, { model: model, appModel: appModel, navigation: navigation })
        // Over the edit sheet, which keeps its edits for when it is closed.
        popup.content.signInAgain.connect(function () { sheets.reauth(accountId, true) })
        return popup
    }

    function deleteBackup(accountId) {
        const model = appModel.makeDeleteModel(accountId)
        if (!model)
            return null
        const canStop = sheetModels.canStopInstead(accountId)
        const popup = present(deleteSheet, { model: model, providerName: sheetModels.providerName(accountId),
                                             canStopInstead: canStop, appModel: appModel })
        popup.content.stopInstead.connect(function () {
            // After the delete sheet has gone.
            Qt.callLater(function () {
                const actions = sheets.sheetModels.requestStopInstead(accountId)
                if (actions)
                    sheets.stopRequested(actions, accountId)
            })
        })
        return popup
    }

    function schedule(accountId) {
        return present(scheduleSheet, { appModel: appModel, accountId: accountId })
    }

    function addAccount(closed) {
        return present(addAccountSheet, { appModel: appModel, navigation: navigation, startStep: "account" }, closed)
    }

    function importMore(accountId) { navigation.importMbox(accountId) }
    function continueImport(accountId) { navigation.continueImport(accountId) }
    function verify(accountId) { navigation.verify(accountId) }
    function resume(accountId) { navigation.requestResume(accountId) }
}
