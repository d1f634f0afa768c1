// The account operations of the views.
#include "account_commands.h"

#include "account_page_rules.h"

#include "accounts/account_actions_model.h"
#include "app_model.h"

#include <map>

namespace tolm {

namespace {

// How many pages show each account (GUI thread only).
std::map<qint64, int> &pages()
{
    // Function-local, so the map is made on first use, and shared by all AccountCommands objects
    // because pageShown() and pageShows() are static.
    static std::map<qint64, int> shown;
    return shown;
}

// Name of the dynamic property that marks an actions model as already watched.
constexpr const char *kWatched = "tolmFailureWatched";

} // namespace

AccountCommands::AccountCommands(QObject *parent) : QObject(parent) {}

AppModel *AccountCommands::appModel() const
{
    return m_appModel.data();
}

void AccountCommands::setAppModel(AppModel *model)
{
    if (m_appModel == model)
        return;
    m_appModel = model;
    emit appModelChanged();
}

AccountActionsModel *AccountCommands::actionsOf(qint64 accountId) const
{
    AccountActionsModel *actions = m_appModel ? m_appModel->actions(accountId) : nullptr;
    // Watching starts before the caller gets the model, so a failure of the action it is about to
    // start is already followed.
    if (actions)
        watch(m_appModel, actions);
    return actions;
}

void AccountCommands::backUpNow(qint64 accountId)
{
    if (m_appModel)
        m_appModel->backUpNow(accountId);
}

void AccountCommands::stopBackup(qint64 accountId)
{
    // A backup that does not stop in time leaves the app model's notice.
    if (m_appModel)
        m_appModel->stopBackup(accountId);
}

void AccountCommands::pause(qint64 accountId)
{
    if (AccountActionsModel *actions = actionsOf(accountId))
        actions->pause();
}

void AccountCommands::resume(qint64 accountId)
{
    if (AccountActionsModel *actions = actionsOf(accountId))
        actions->resume();
}

void AccountCommands::requestStop(qint64 accountId)
{
    if (AccountActionsModel *actions = actionsOf(accountId))
        actions->requestStop();
}

void AccountCommands::pageShown(qint64 accountId, bool shown)
{
    auto &count = pages()[accountId];
    // Two open pages count 2, and closing one leaves 1, so the account still counts as shown. The
    // floor at zero keeps an unmatched close from cancelling a later opening.
    count = std::max(0, count + (shown ? 1 : -1));
    // Entries at zero are removed because pageShows() tests only whether the key is present.
    if (count == 0)
        pages().erase(accountId);
}

bool AccountCommands::pageShows(qint64 accountId)
{
    return pages().contains(accountId);
}

void AccountCommands::watch(AppModel *appModel, AccountActionsModel *actions)
{
    if (!appModel || !actions || actions->property(kWatched).toBool())
        return;
    actions->setProperty(kWatched, true);
    QPointer<AppModel> model(appModel);
    // With the app model as context the connection ends when that object is destroyed. The open
    // pages are looked up at the moment of failure, not when watching starts.
    QObject::connect(actions, &AccountActionsModel::stateChanged, appModel, [model, actions] {
        if (!model || actions->state() != AccountActionsModel::State::failed || pageShows(actions->accountId()))
            return;
        model->show(actions->problem(), std::string());
    });
}

} // namespace tolm

#include "moc_account_commands.cpp"
