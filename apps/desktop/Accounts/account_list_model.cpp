// The accounts list of the views, kept in step with the dashboard.
#include "account_list_model.h"

#include "account_commands.h"
#include "app_model_follow.h"
#include "date_words.h"
#include "account_variants.h"
#include "account_view_values.h"
#include "accounts/account_actions.h"
#include "accounts/account_actions_model.h"
#include "app_model.h"
#include "services/tolm_paths.h"

#include <algorithm>

namespace tolm {

// Keeps one row of display values for each account on the dashboard and tells QML only about what
// differs from the rows before. Setting the app model ties its change signals to refresh(), which
// also runs as the minute turns and when the language changes. refresh() builds a complete new set
// of rows and hands it to apply(), the one place here that replaces m_rows and raises the
// revision. data(), row() and indexOf() read that stored set, so what they return is as old as the
// last refresh.
AccountListModel::AccountListModel(QObject *parent)
    : KeyedListModel(parent)
{
    // Redrawn as the minute turns, with every other view of dates.
    DateWords::followMinutes(m_clock, this, [this] { refresh(); });
    // The texts follow the language.
    followLanguage(this, [this] { refresh(); }, true);
}

void AccountListModel::setAppModel(AppModel *model)
{
    // A false result ends the call here, before the clock is touched or a signal is sent.
    if (!followAppModel(this, m_appModel, model,
                        {&AppModel::dashboardChanged, &AppModel::diskFullChanged, &AppModel::agentStatusChanged,
                         &AppModel::actionsChanged, &AppModel::engineBusyChanged, &AppModel::verifyingChanged,
                         &AppModel::pendingRestoresChanged, &AppModel::pendingImportsChanged},
                        [this] { refresh(); }))
        return;
    if (model) {
        connect(model, &AppModel::startFinished, this, &AccountListModel::refresh);
        // Without an app model refresh() has nothing to compute, so the minute clock stops along
        // with it.
        connect(model, &QObject::destroyed, this, [this] { m_clock.stop(); });
        DateWords::startAtNextMinute(m_clock);
    } else {
        m_clock.stop();
    }
    emit appModelChanged();
    refresh();
}

int AccountListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is itself a row, and rows have no children.
    return parent.isValid() ? 0 : count();
}

QVariant AccountListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= count())
        return {};
    const auto &row = m_rows[static_cast<std::size_t>(index.row())];
    switch (role) {
    case AccountIdRole: return QVariant::fromValue(row.accountId);
    case RecordRole: return row.record;
    case StatusRole: return row.status;
    case PillRole: return row.pill;
    case IssuesRole: return row.issues;
    case ActionsRole: return QVariant::fromValue(row.actions);
    case AvailableRole: return row.available;
    case ViewRole: return row.view;
    case Qt::DisplayRole: return row.record.value(QStringLiteral("label"));
    default: return {};
    }
}

QHash<int, QByteArray> AccountListModel::roleNames() const
{
    return {{AccountIdRole, "accountId"}, {RecordRole, "record"}, {StatusRole, "status"},
            {PillRole, "pill"},           {IssuesRole, "issues"}, {ActionsRole, "actions"},
            {AvailableRole, "available"}, {ViewRole, "view"}};
}

QVariantMap AccountListModel::mapOf(const Row &row) const
{
    return {{QStringLiteral("accountId"), QVariant::fromValue(row.accountId)},
            {QStringLiteral("record"), row.record},
            {QStringLiteral("status"), row.status},
            {QStringLiteral("pill"), row.pill},
            {QStringLiteral("issues"), row.issues},
            {QStringLiteral("actions"), QVariant::fromValue(row.actions)},
            {QStringLiteral("available"), row.available},
            {QStringLiteral("view"), row.view}};
}

QVariantMap AccountListModel::row(qint64 accountId) const
{
    // An unknown id gives -1, which must be caught before it is cast to an unsigned index.
    const int at = indexOf(accountId);
    return at < 0 ? QVariantMap() : mapOf(m_rows[static_cast<std::size_t>(at)]);
}

int AccountListModel::indexOf(qint64 accountId) const
{
    const auto found = std::find_if(m_rows.begin(), m_rows.end(),
                                    [accountId](const Row &row) { return row.accountId == accountId; });
    return found == m_rows.end() ? -1 : static_cast<int>(found - m_rows.begin());
}

void AccountListModel::refresh()
{
    // Stays empty when there is no app model, so apply() then removes the rows that were shown.
    std::vector<Row> rows;
    if (m_appModel) {
        // Taken once for the whole pass, so that all rows word their times against the same
        // moment.
        const auto instant = DateWords::shownNow(now());
        const Calendar calendar = Calendar::system();
        const bool busy = m_appModel->engineBusy() || m_appModel->verifying().has_value();
        // Shared by all accounts of this pass. The two pending facts are set anew for each
        // account, while a data directory found for one account is kept for those after it.
        AccountViewFacts facts;
        facts.scheduled = m_appModel->backgroundOn();
        facts.backgroundMissing = m_appModel->agentState() == AgentState::missing;
        facts.started = m_appModel->started();
        for (const auto &record : m_appModel->dashboard().accounts) {
            const auto status = m_appModel->status(record, instant);
            // The disk-full callout opens the data folder; looked up only then.
            if (facts.dataDirectory.isEmpty()
                && std::ranges::any_of(status.issues, [](const AccountIssue &issue) {
                       return issue.action() == AccountIssue::Action::makeSpace;
                   }))
                if (const auto data = TolmPaths::dataDirectory())
                    facts.dataDirectory = QString::fromStdString(data->path.string());
            Row row;
            row.accountId = record.id;
            row.record = toVariant(record);
            row.status = toVariant(status);
            row.pill = toVariant(status.pill());
            row.issues = issueList(status);
            row.actions = actionsFor ? actionsFor(record.id) : static_cast<QObject *>(m_appModel->actions(record.id));
            // Watches the app model's own actions model, even when actionsFor puts a different
            // object in the row.
            AccountCommands::watch(m_appModel, m_appModel->actions(record.id));
            const AccountActions available(record, busy, m_appModel->isBackingUp(record.id));
            // Both pending facts must be set before viewMap() reads them, or the row would show
            // those of the previous account.
            facts.pendingRestore = m_appModel->pendingRestores().contains(record.id);
            facts.pendingImport = m_appModel->pendingImports().contains(record.id);
            row.available = availableMap(available);
            row.view = viewMap(record, status, available, facts, instant, calendar);
            // What the sidebar row reads from the record and status alone.
            for (const char *key : {"providerName", "providerSymbol"})
                row.record.insert(QLatin1String(key), row.view.value(QLatin1String(key)));
            for (const char *key : {"pillTitle", "pillSymbol", "pillTint", "badge", "badgeText"})
                row.status.insert(QLatin1String(key), row.view.value(QLatin1String(key)));
            rows.push_back(std::move(row));
        }
    }
    apply(std::move(rows));
}

void AccountListModel::apply(std::vector<Row> rows)
{
    // Read before applyRows(), which changes m_rows. If one account gives way to another, the
    // count stays equal and countChanged is not sent, but the revision still rises.
    const int before = count();
    if (!applyRows(m_rows, std::move(rows), &Row::accountId))
        return;
    if (count() != before)
        emit countChanged();
    ++m_revision;
    emit revisionChanged();
}

} // namespace tolm

#include "moc_account_list_model.cpp"
