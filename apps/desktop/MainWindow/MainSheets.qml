// The sheet actions the main window hands its pages (`sheets`): restoring,
// signing in again, editing, deleting the saved backup, the schedule, and
// the import, verification and resume requests. Every opening is a new
// sheet with a new model; a restore that checks or runs is shown again
// instead (SheetModels). Sheets open over `host`.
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
    // shows for this actions model.
    signal stopRequested(var model, string label)

    readonly property Component sheetComponent: Component {
        WindowSheetPopup {}
    }

    // Shows the sheet file at `url` with `properties`; `closed` runs once
    // it has closed. Returns the popup.
    function present(url, properties, closed) {
        const popup = sheetComponent.createObject(host, { source: url, properties: properties })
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
        present("qrc:/qt/qml/Tolm/Restore/RestoreView.qml",
                { model: model, accountId: accountId, appModel: appModel, navigation: navigation },
                function () { sheets.sheetModels.restoreClosed() })
    }

    function reauth(accountId) {
        const model = appModel.makeReauthModel(accountId)
        if (!model)
            return
        present("qrc:/qt/qml/Tolm/Accounts/ReauthView.qml",
                { model: model, label: sheetModels.accountLabel(accountId), appModel: appModel })
    }

    function edit(accountId) {
        const model = appModel.makeEditModel(accountId)
        if (!model)
            return
        const popup = present("qrc:/qt/qml/Tolm/Accounts/AccountEditSheet.qml",
                              { model: model, appModel: appModel, accountId: accountId })
        popup.contentLoaded.connect(function (page) {
            if (!page.signInAgain)
                return
            // After the edit sheet has gone: the sign-in sheet of the
            // account as it is listed then (none once it was removed).
            page.signInAgain.connect(function () {
                Qt.callLater(function () {
                    if (sheets.sheetModels.isListed(accountId))
                        sheets.reauth(accountId)
                })
            })
        })
    }

    function deleteBackup(accountId) {
        const model = appModel.makeDeleteModel(accountId)
        if (!model)
            return
        const canStop = sheetModels.canStopInstead(accountId)
        const label = sheetModels.accountLabel(accountId)
        const popup = present("qrc:/qt/qml/Tolm/Accounts/DeleteBackupSheet.qml",
                              { model: model, serviceName: sheetModels.serviceName(accountId),
                                canStopInstead: canStop, appModel: appModel, accountId: accountId })
        if (!canStop)
            return
        popup.contentLoaded.connect(function (page) {
            if (!page.stopInstead)
                return
            page.stopInstead.connect(function () {
                Qt.callLater(function () {
                    const actions = sheets.sheetModels.requestStopInstead(accountId)
                    if (actions)
                        sheets.stopRequested(actions, label)
                })
            })
        })
    }

    function schedule(accountId) {
        present("qrc:/qt/qml/Tolm/Onboarding/ScheduleSheet.qml", { appModel: appModel, accountId: accountId })
    }

    function importMore(accountId) { navigation.importMbox(accountId) }
    function continueImport(accountId) { navigation.continueImport(accountId) }
    function verify(accountId) { navigation.verify(accountId) }
    function resume(accountId) { navigation.requestResume(accountId) }
}
