// The sidebar's destinations and background card.
#include "sidebar_models.h"
#include "date_words.h"

#include "app_model.h"

#include "account_variants.h"
#include "app_model_follow.h"
#include "background_texts.h"
#include "pill_style.h"
#include "status_texts.h"
#include "services/grouped_number.h"
#include "services/run_conditions.h"

#include <QCoreApplication>
#include <QTimeZone>

namespace tolm {

namespace Sidebar {

// Turns the application model's state into the sidebar's destination rows and its background card.
// The functions in Sidebar choose words and colours from plain values, and the two QML models
// gather those values in refresh(). Setting the application model refreshes at once, and refresh()
// is also the callback handed to followAppModel and followLanguage. Each refresh builds its result
// afresh and compares it with the held one, so views are told only about differences.
QString destinationStateTitle(DestinationState::Case state)
{
    DestinationState value;
    value.kind = state;
    return PillStyle::of(value).title;
}

// The parts are joined by commas, and the encryption part is left out when it does not apply: the
// label "NAS" with the state title T gives "NAS, Encrypted (age), T" or just "NAS, T".
QString destinationAccessibleName(const QString &label, bool encrypted, DestinationState::Case state)
{
    QString name = label;
    if (encrypted)
        name += QStringLiteral(", ") + QCoreApplication::translate("Sidebar", "Encrypted (age)");
    return name + QStringLiteral(", ") + destinationStateTitle(state);
}

// The first case that holds decides the detail: missing agent, approval needed, off, a blocker, a
// backup due, a next time, a password wait, nothing scheduled. A blocker therefore hides the next
// time even when one is known. Keep this order when adding a case.
Card backgroundCard(AgentState state, std::optional<RunBlocker> waiting, std::optional<Instant> next, bool due,
                    const QDateTime &now, bool waitingForPassword)
{
    Card card;
    card.on = state == AgentState::on;
    // While on, the dot is green unless a blocker turns it orange. While not on, only a needed
    // approval is orange; off and missing are both secondary.
    if (card.on)
        card.dot = waiting ? Card::Dot::orange : Card::Dot::green;
    else
        card.dot = state == AgentState::needsApproval ? Card::Dot::orange : Card::Dot::secondary;

    if (state == AgentState::missing) {
        // Nothing to turn on: no invitation that cannot work.
        card.title = BackgroundTexts::missingTitle();
        card.detail = BackgroundTexts::missingDetail();
        // Leaves early because a missing agent also counts as not on, and would otherwise get the
        // "Turn them on" detail below.
        return card;
    }
    if (card.on)
        card.title = QCoreApplication::translate("Sidebar", "Background backups on");
    else if (state == AgentState::needsApproval)
        card.title = QCoreApplication::translate("Sidebar", "Background backups need your approval");
    else
        card.title = QCoreApplication::translate("Sidebar", "Background backups off");

    if (!card.on && state == AgentState::needsApproval) {
        card.detail = QCoreApplication::translate("Sidebar", "Allow Tolm in the system settings");
    } else if (!card.on) {
        card.detail = QCoreApplication::translate("Sidebar", "Turn them on in Settings › General");
    } else if (waiting) {
        card.detail = RunConditions::text(*waiting);
    } else if (due) {
        // Tested before `next`, so a backup that is already due is not announced with a clock
        // time.
        card.detail = QCoreApplication::translate("Sidebar", "Next: in a moment");
    } else if (next) {
        // Converted to the time zone of `now` so that both calendar days are taken in the same
        // zone. With `now` at 23:30 and `next` at 00:30 the days differ, so the longer form with
        // the date is used although only an hour lies between.
        const QDateTime at = QDateTime::fromSecsSinceEpoch(next->time_since_epoch().count(), now.timeZone());
        if (at.date() == now.date())
            card.detail = QCoreApplication::translate("Sidebar", "Next: today at %1").arg(DateWords::time(*next));
        else
            card.detail = QCoreApplication::translate("Sidebar", "Next: %1").arg(DateWords::dateTime(*next));
    } else if (waitingForPassword) {
        // Nothing is scheduled because the account waits for its password.
        card.dot = Card::Dot::orange;
        // Reached only when there is no next time: if another account has a backup scheduled, that
        // time is shown and the dot stays green.
        card.detail = StatusTexts::nextBackup(NextBackup::of(NextBackup::Case::newPassword), Instant{}, Calendar::system());
    } else {
        card.detail = QCoreApplication::translate("Sidebar", "No backup scheduled");
    }
    return card;
}

} // namespace Sidebar

// --- Destinations ---------------------------------------------------------------------

SidebarDestinationsModel::SidebarDestinationsModel(QObject *parent) : QAbstractListModel(parent)
{
    // The rows store translated text, so a change of language has to rebuild them.
    followLanguage(this, [this] { refresh(); });
}

AppModel *SidebarDestinationsModel::appModel() const
{
    return m_app;
}

void SidebarDestinationsModel::setAppModel(AppModel *model)
{
    if (!followAppModel(this, m_app, model, {&AppModel::dashboardChanged, &AppModel::sinkDownSinceChanged},
                        [this] { refresh(); }))
        return;
    // Refreshed before the signal, so whoever reacts to appModelChanged already finds the rows of
    // the new model.
    refresh();
    emit appModelChanged();
}

// Without an application model the new list stays empty, which clears the rows. Otherwise the ids
// decide between a full reset and updating single rows in place, which lets views keep their
// delegates and position.
void SidebarDestinationsModel::refresh()
{
    std::vector<Row> rows;
    if (m_app) {
        for (const SinkRecord &sink : m_app->dashboard().sinks) {
            const DestinationState state = m_app->destinationState(sink);
            Row row;
            row.sinkId = sink.id;
            row.record = toVariant(sink);
            row.label = QString::fromStdString(sink.label);
            row.symbol = sink.kind == "local" ? QStringLiteral("externaldrive") : QStringLiteral("cloud");
            row.encrypted = sink.encrypted;
            row.unavailable = state.kind == DestinationState::Case::unavailable;
            row.state = Sidebar::destinationStateTitle(state.kind);
            row.accessibleName = Sidebar::destinationAccessibleName(row.label, row.encrypted, state.kind);
            rows.push_back(std::move(row));
        }
    }
    // The sizes are compared first because std::equal reads as many held rows as there are new
    // ones. Order counts too: held ids 3, 5 against new ids 5, 3 lead to a reset.
    const bool sameIds = rows.size() == m_rows.size() &&
                         std::equal(rows.begin(), rows.end(), m_rows.begin(),
                                    [](const Row &a, const Row &b) { return a.sinkId == b.sinkId; });
    if (!sameIds) {
        // Taken before the rows are replaced. Swapping one destination for another resets the list
        // but sends no countChanged.
        const int before = count();
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
        if (before != count())
            emit countChanged();
        return;
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The comparison covers the whole record, so a change in a field that no text shows still
        // reaches views that read the record role.
        if (rows[i] == m_rows[i])
            continue;
        // Stored before dataChanged, because views read data() in answer to that signal.
        m_rows[i] = std::move(rows[i]);
        const QModelIndex changed = index(static_cast<int>(i));
        emit dataChanged(changed, changed);
    }
}

int SidebarDestinationsModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: rows have no children, so a valid parent has none to count.
    return parent.isValid() ? 0 : count();
}

QVariant SidebarDestinationsModel::data(const QModelIndex &index, int role) const
{
    // The row must be in range before the cast below, where a negative number would become a huge
    // index.
    if (!index.isValid() || index.row() < 0 || index.row() >= count())
        return {};
    const Row &row = m_rows[static_cast<std::size_t>(index.row())];
    switch (role) {
    case SinkIdRole:
        return row.sinkId;
    case RecordRole:
        return row.record;
    case LabelRole:
    case Qt::DisplayRole:
        return row.label;
    case SymbolRole:
        return row.symbol;
    case EncryptedRole:
        return row.encrypted;
    case UnavailableRole:
        return row.unavailable;
    case StateRole:
        return row.state;
    case AccessibleNameRole:
        return row.accessibleName;
    default:
        return {};
    }
}

QHash<int, QByteArray> SidebarDestinationsModel::roleNames() const
{
    return {{SinkIdRole, "sinkId"},         {RecordRole, "record"},
            {LabelRole, "label"},           {SymbolRole, "symbol"},
            {EncryptedRole, "encrypted"},   {UnavailableRole, "unavailable"},
            {StateRole, "stateTitle"},      {AccessibleNameRole, "accessibleName"}};
}

// --- Background card ------------------------------------------------------------------

BackgroundCardModel::BackgroundCardModel(QObject *parent) : QObject(parent)
{
    followLanguage(this, [this] { refresh(); });
}

AppModel *BackgroundCardModel::appModel() const
{
    return m_app;
}

void BackgroundCardModel::setAppModel(AppModel *model)
{
    // These signals match the inputs of refresh(): the agent's state, what the scheduled run waits
    // for, and the accounts behind the summary.
    if (!followAppModel(this, m_app, model,
                        {&AppModel::agentStatusChanged, &AppModel::scheduledWaitingChanged, &AppModel::dashboardChanged},
                        [this] { refresh(); }))
        return;
    refresh();
    emit appModelChanged();
}

QString BackgroundCardModel::dot() const
{
    switch (m_card.dot) {
    case Sidebar::Card::Dot::green:
        return QStringLiteral("green");
    case Sidebar::Card::Dot::orange:
        return QStringLiteral("orange");
    case Sidebar::Card::Dot::secondary:
        // The switch has no default, so a compiler can point out a colour added later; this one
        // uses the shared return below.
        break;
    }
    return QStringLiteral("secondary");
}

void BackgroundCardModel::refresh()
{
    Sidebar::Card card;
    if (m_app) {
        // Read once, so that every account's status is judged at the same second.
        const Instant now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
        const OverviewSummary summary = OverviewSummary::of(
            m_app->dashboard().accounts, [&](const AccountRecord &record) { return m_app->status(record, now); });
        card = Sidebar::backgroundCard(m_app->agentState(), m_app->scheduledWaiting(), summary.nextBackup,
                                       summary.nextBackupDue, QDateTime::currentDateTime(),
                                       summary.waitingForPassword > 0);
    } else {
        // With no application model the card reads as backups being off.
        card = Sidebar::backgroundCard(AgentState::off, std::nullopt, std::nullopt, false,
                                       QDateTime::currentDateTime());
    }
    // One signal serves all the card's properties, so it is sent only when at least one of them
    // differs.
    if (card == m_card)
        return;
    m_card = std::move(card);
    emit changed();
}

} // namespace tolm

#include "moc_sidebar_models.cpp"
