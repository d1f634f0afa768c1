// The navigation state of the main window and its requests.
#include "main_navigation.h"

#include "bridge/continuation.h"
#include "app_model.h"
#include "no_network_access.h"

#include "accounts/account_actions_model.h"
#include "import/import_model.h"
#include "services/log_categories.h"

#include <QFuture>
#include <QQmlApplicationEngine>

#include <algorithm>
#include <filesystem>
#include <vector>

namespace tolm {

namespace {

// These names serve both ways: selectionKind hands them out and select compares against them, so a
// changed name changes both. The return after the switch covers a value outside the enumeration.
const char *kindName(MainNavigation::Kind kind)
{
    switch (kind) {
    case MainNavigation::Kind::overview:
        return "overview";
    case MainNavigation::Kind::search:
        return "search";
    case MainNavigation::Kind::account:
        return "account";
    case MainNavigation::Kind::destination:
        return "destination";
    case MainNavigation::Kind::background:
        return "background";
    }
    return "overview";
}

} // namespace

MainNavigation::MainNavigation(QObject *parent) : QObject(parent) {}

MainNavigation::~MainNavigation() = default;

AppModel *MainNavigation::appModel() const
{
    return m_app;
}

// Everything connected to the old model is cut before the pointer changes, so a replaced model can
// no longer move the selection or apply a link. A null model is allowed; the requests then mostly
// do nothing.
void MainNavigation::setAppModel(AppModel *model)
{
    if (m_app == model)
        return;
    if (m_app)
        disconnect(m_app, nullptr, this, nullptr);
    m_app = model;
    if (m_app) {
        connect(m_app, &AppModel::dashboardChanged, this, &MainNavigation::dashboardChanged);
        // A link that came before the model finished loading; queued, so
        // that what loading completes (onboarding of a listed account) is
        // done first.
        connect(m_app, &AppModel::loadedChanged, this, &MainNavigation::goToPendingLink, Qt::QueuedConnection);
        connect(m_app, &AppModel::startFinished, this, &MainNavigation::modelStartedChanged);
    }
    emit appModelChanged();
    // modelStarted reads through the model, so its value can change with the model even when no
    // start finishes at this moment.
    emit modelStartedChanged();
}

bool MainNavigation::modelStarted() const
{
    return m_app && m_app->started();
}

void MainNavigation::backUpAll()
{
    // The 0 in place of an account id asks for every account.
    if (m_app)
        m_app->backUpNow(0);
}

void MainNavigation::stopAllBackups()
{
    if (m_app)
        m_app->stopBackup(0);
}

void MainNavigation::verify(qint64 accountId)
{
    if (m_app)
        m_app->verify(accountId);
}

QString MainNavigation::selectionKind() const
{
    return QLatin1String(kindName(m_selection.kind));
}

// The id is cleared before the comparison, so kinds without a record always carry 0. Asking for
// search with id 7 while search is selected therefore changes nothing and emits nothing.
void MainNavigation::setSelection(Selection selection)
{
    if (selection.kind != Kind::account && selection.kind != Kind::destination)
        selection.id = 0;
    if (m_selection == selection)
        return;
    m_selection = selection;
    emit selectionChanged();
}

void MainNavigation::select(const QString &kind, qint64 id)
{
    // Tries each kind's name in turn; the match is exact, so "Account" would fall through to the
    // overview.
    for (Kind candidate : {Kind::overview, Kind::search, Kind::account, Kind::destination, Kind::background}) {
        if (kind == QLatin1String(kindName(candidate))) {
            setSelection({candidate, id});
            return;
        }
    }
    setSelection({Kind::overview, 0});
}

void MainNavigation::setFocusSearchField(bool value)
{
    if (m_focusSearchField == value)
        return;
    m_focusSearchField = value;
    emit focusSearchFieldChanged();
}

void MainNavigation::setAddingAccount(bool value)
{
    if (m_addingAccount == value)
        return;
    m_addingAccount = value;
    emit addingAccountChanged();
}

void MainNavigation::setConfirmingAddWhileBusy(bool value)
{
    if (m_confirmingAddWhileBusy == value)
        return;
    m_confirmingAddWhileBusy = value;
    emit confirmingAddWhileBusyChanged();
}

QObject *MainNavigation::importSheetObject() const
{
    // The guarded pointer reads as null once the model has been destroyed, even if the sheet was
    // never closed through closeImportSheet.
    return m_importSheet.data();
}

void MainNavigation::setPendingLink(std::optional<TolmLink> link)
{
    const bool had = m_pendingLink.has_value();
    m_pendingLink = std::move(link);
    // The signal stands for hasPendingLink alone: replacing one waiting link with another is
    // silent.
    if (had != m_pendingLink.has_value())
        emit pendingLinkChanged();
}

// --- Adding an account -------------------------------------------------------------

void MainNavigation::requestAddAccount()
{
    // With the flow already open there is nothing to ask, and the call below is then a no-op.
    if (m_app && m_app->engineBackingUp() && !m_addingAccount) {
        setConfirmingAddWhileBusy(true);
        return;
    }
    setAddingAccount(true);
}

void MainNavigation::stopBackupAndAdd()
{
    setConfirmingAddWhileBusy(false);
    if (!m_app) {
        setAddingAccount(true);
        return;
    }
    // The continuation can run after this object is gone, so it holds a guarded pointer and checks
    // it first.
    QPointer<MainNavigation> self(this);
    // A failure to stop is shown by the model; the flow opens all the same.
    continueOn(m_app->stopBackup(0), this, [self](bool) {
        if (self)
            self->setAddingAccount(true);
    });
}

// --- Import ------------------------------------------------------------------------

void MainNavigation::importMbox(qint64 accountId)
{
    if (m_importSheet || m_importPending || !m_app)
        return;
    // An import already running needs no file dialog. The empty list gets past the check in
    // importFiles only because an import runs.
    if (m_app->runningImport()) {
        importFiles({}, accountId);
        return;
    }
    emit chooseImportFiles(accountId);
}

void MainNavigation::importFiles(const QList<QUrl> &files, qint64 accountId)
{
    if (m_importSheet || m_importPending || !m_app)
        return;
    std::vector<std::filesystem::path> items;
    // A URL that is not a local file is passed on as its full text; empty ones are dropped.
    for (const QUrl &url : files) {
        const QString path = url.isLocalFile() ? url.toLocalFile() : url.toString();
        if (!path.isEmpty())
            items.emplace_back(path.toStdString());
    }
    if (items.empty() && !m_app->runningImport())
        return;
    std::optional<AccountRecord> into;
    // An id above 0 must belong to an account the model knows, otherwise the import is given up.
    // For 0 or less `into` stays empty, which asks for a new account.
    if (accountId > 0) {
        into = m_app->account(accountId);
        if (!into)
            return;
    }
    // Set before the preparation starts, so a second request made meanwhile stops at the guard
    // above and cannot open a second sheet.
    m_importPending = true;
    QPointer<MainNavigation> self(this);
    continueOn(m_app->prepareImport(std::move(items), std::move(into)), this, [self](ImportModel *model) {
        if (!self)
            return;
        // Cleared before the result is looked at, so a preparation that yields no model doesn't
        // block later imports.
        self->m_importPending = false;
        if (model && !self->m_importSheet)
            self->setImportSheet(model);
    });
}

void MainNavigation::continueImport(qint64 accountId)
{
    if (m_importSheet || m_importPending || !m_app)
        return;
    // No preparation is needed here: the model comes at once, and null means there is nothing to
    // continue.
    if (ImportModel *model = m_app->pendingImportModel(accountId))
        setImportSheet(model);
}

void MainNavigation::closeImportSheet()
{
    if (!m_importSheet)
        return;
    setImportSheet(nullptr);
    // The ledger is read again on closing, so an import left unfinished shows among the pending
    // ones.
    refreshPendingImports();
}

// Opens, replaces or, with null, closes the sheet. The old model is disconnected but not deleted
// here. The signal comes last, when the pointer, number and account already agree.
void MainNavigation::setImportSheet(ImportModel *model)
{
    if (m_importSheet)
        disconnect(m_importSheet, nullptr, this, nullptr);
    m_importSheet = model;
    m_importAccount.reset();
    if (model) {
        // Counted on opening only, so closing leaves the number as it was and the next sheet gets
        // a new one.
        ++m_importSheetId;
        // Remembers the account known at opening. A continued import for account 9 thus starts
        // with 9 and doesn't move the selection by itself.
        m_importAccount = model->accountID();
        connect(model, &ImportModel::accountChanged, this, &MainNavigation::importAccountChanged);
        connect(model, &ImportModel::phaseChanged, this, &MainNavigation::refreshPendingImports);
        // The sheet's account is known once the engine has made it.
        connect(model, &ImportModel::phaseChanged, this, &MainNavigation::importAccountChanged);
    }
    emit importSheetChanged();
}

// Runs on every phase change as well, so it must tolerate repeats. If the import opens without an
// account and the engine makes 12, the first call selects 12; later calls find 12 remembered and
// return.
void MainNavigation::importAccountChanged()
{
    if (!m_importSheet || !m_app)
        return;
    const std::optional<std::int64_t> account = m_importSheet->accountID();
    if (!account || account == m_importAccount)
        return;
    // Stored before the calls below, so a signal they might cause finds the account unchanged and
    // stops above.
    m_importAccount = account;
    m_app->importStarted();
    setSelection({Kind::account, *account});
}

void MainNavigation::refreshPendingImports()
{
    if (!m_app)
        return;
    // This is a copy of the set, so the erase below leaves the ledger itself alone.
    std::set<std::int64_t> pending = m_app->importLedger().accounts();
    const ImportModel *running = m_app->runningImport();
    // With accounts 4 and 9 in the ledger and a busy import into 9, only 4 is pending. A running
    // import that is not busy stays in the set.
    if (running && running->busy() && running->accountID())
        pending.erase(*running->accountID());
    m_app->setPendingImports(std::move(pending));
}

// --- Resuming ----------------------------------------------------------------------

void MainNavigation::requestResume(qint64 accountId)
{
    if (!m_app)
        return;
    // The shared model is preferred so that whatever else shows this account sees the same state.
    if (AccountActionsModel *actions = m_app->actions(accountId)) {
        actions->resume();
        return;
    }
    // No shared model (the account is not listed yet): one for this call,
    // made as the model makes its own, kept until its work ends.
    auto *made = new AccountActionsModel(accountId, m_app->engineProvider(), this);
    // Connected before resume so that no state change is missed. The deletion is deferred because
    // the object is still emitting its own signal here; if its work never ends, its parent deletes
    // it.
    connect(made, &AccountActionsModel::stateChanged, made, [made] {
        if (made->state() != AccountActionsModel::State::working)
            made->deleteLater();
    });
    made->resume();
}

// --- Links -------------------------------------------------------------------------

int MainNavigation::openLinks(const QStringList &urls)
{
    // Counts the links that parse, while each one replaces the link waiting before it. For a good
    // link, a bad one and another good one the result is 2, and the last is applied.
    int parsed = 0;
    for (const QString &text : urls) {
        std::optional<TolmLink> link = TolmLink::parse(QUrl(text));
        if (!link) {
            qCInfo(appLog) << "ignored a link that is not one of ours";
            continue;
        }
        ++parsed;
        setPendingLink(std::move(link));
    }
    // When nothing parsed the window is not raised, and an earlier waiting link stays as it was.
    if (parsed == 0)
        return 0;
    emit activationRequested();
    goToPendingLink();
    return parsed;
}

// The id is looked up in the given dashboard, never taken on trust: a link to account 7 where only
// 3 and 5 are listed gives the default selection, the overview with id 0. Any other kind of target
// gives the overview too.
MainNavigation::Selection MainNavigation::selectionFor(const TolmLink &link, const DashboardSnapshot &dashboard)
{
    if (const auto *account = std::get_if<TolmLink::Account>(&link.target())) {
        const bool listed = std::ranges::any_of(dashboard.accounts,
                                                [&](const AccountRecord &record) { return record.id == account->id; });
        return listed ? Selection{Kind::account, account->id} : Selection{};
    }
    if (const auto *sink = std::get_if<TolmLink::Sink>(&link.target())) {
        const bool listed =
            std::ranges::any_of(dashboard.sinks, [&](const SinkRecord &record) { return record.id == sink->id; });
        return listed ? Selection{Kind::destination, sink->id} : Selection{};
    }
    return Selection{};
}

void MainNavigation::goToPendingLink()
{
    if (!m_app || !m_app->loaded() || !m_pendingLink)
        return;
    // Copied out first, since clearing the pending link destroys the stored one. Clearing it
    // before the set-up check is what drops the link instead of keeping it for later.
    const TolmLink link = *m_pendingLink;
    setPendingLink(std::nullopt);
    if (!m_app->onboardingDone()) {
        qCInfo(appLog) << "dropped a link: setup is not complete";
        return;
    }
    const Selection selection = selectionFor(link, m_app->dashboard());
    qCInfo(appLog).noquote() << "link applied: selected" << kindName(selection.kind) << selection.id;
    setSelection(selection);
}

// --- The account list ------------------------------------------------------------------

void MainNavigation::dashboardChanged()
{
    if (!m_app || m_selection.kind != Kind::account)
        return;
    const auto &accounts = m_app->dashboard().accounts;
    const bool listed = std::ranges::any_of(accounts, [&](const AccountRecord &record) {
        return record.id == m_selection.id;
    });
    // An account that has left the list can't stay selected, so the window falls back to the
    // overview.
    if (!listed)
        setSelection({Kind::overview, 0});
}

// The order matters: network refusal, import path and initial properties must all be in place
// before load, which creates the window's objects with them. A failed load leaves no root object,
// and that is how failure is told.
bool loadMainWindow(QQmlApplicationEngine &engine, AppModel &model, MainNavigation &navigation)
{
    refuseNetworkAccess(engine);
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.setInitialProperties({{QStringLiteral("appModel"), QVariant::fromValue(&model)},
                                 {QStringLiteral("navigation"), QVariant::fromValue(&navigation)}});
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Tolm/MainWindow/MainWindow.qml")));
    return !engine.rootObjects().isEmpty();
}

} // namespace tolm

#include "moc_main_navigation.cpp"
