// The account edit sheet's view of its model.
#include "account_edit_adapter.h"

#include "accounts/account_edit_model.h"
#include "accounts/delete_from_destination_model.h"
#include "app_model.h"
#include "app_model_follow.h"
#include "folder_checklist_model.h"
#include "setup_problem_text.h"
#include "destinations/destination_kind.h"

#include <QFutureWatcher>

namespace tolm {

namespace {

// Presents one account's edit model to the edit sheet as plain texts, lists and maps. setModel()
// swaps the model and passes its signals on as the adapter's own, and the getters compute from the
// current model at each read, giving empty values without one. The schedule runs both ways through
// m_plan, while folder counts arrive later from the app model's statistics. Counts and deletions
// need both the edit model and the app model, so loadCounts() runs whenever either is replaced.
QString text(const std::string &value) { return QString::fromStdString(value); }

} // namespace

AccountEditAdapter::AccountEditAdapter(QObject *parent) : QObject(parent)
{
    connect(&m_plan, &SchedulePlanModel::planChanged, this, [this] {
        if (m_model)
            m_model->setPlan(m_plan.plan());
    });
    // The texts follow the language.
    followLanguage(this, [this] {
        // The getters build their texts at each read, so emitting the signals is enough to have
        // them read again in the new language.
        emit modelChanged();
        emit destinationsChanged();
        emit problemChanged();
    });
}

AccountEditAdapter::~AccountEditAdapter() = default;

QObject *AccountEditAdapter::model() const { return m_model.data(); }

void AccountEditAdapter::setModel(QObject *model)
{
    // An object of another type casts to null and so acts like clearing the model.
    auto *edit = qobject_cast<AccountEditModel *>(model);
    if (m_model == edit)
        return;
    // Also drops the lambda connections, since they use this adapter as their context. Without it
    // the previous model would go on refreshing the sheet and writing its plan into m_plan.
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    // Must precede the m_plan calls below: their planChanged handler writes to m_model, which
    // would otherwise still be the previous account's model.
    m_model = edit;
    // The results are keyed by destination alone, so those of the previous account would otherwise
    // appear under the next one.
    m_deletions.clear();
    if (edit) {
        connect(edit, &AccountEditModel::includedChanged, this, &AccountEditAdapter::includedChanged);
        connect(edit, &AccountEditModel::chosenDestinationsChanged, this, &AccountEditAdapter::destinationsChanged);
        connect(edit, &AccountEditModel::stateChanged, this, &AccountEditAdapter::problemChanged);
        // The folders and usage read after the sheet opened.
        connect(edit, &AccountEditModel::foldersChanged, this, [this] {
            emit modelChanged();
            emit destinationsChanged();
        });
        connect(edit, &AccountEditModel::planChanged, this, [this] {
            if (m_model)
                m_plan.setPlan(m_model->plan());
        });
        // The plan first: a change of provider tells the form the plan changed.
        m_plan.setPlan(edit->plan());
        m_plan.setProvider(text(edit->account().provider));
    }
    emit modelChanged();
    emit includedChanged();
    emit destinationsChanged();
    emit problemChanged();
    loadCounts();
}

AppModel *AccountEditAdapter::appModel() const
{
    return m_appModel;
}

void AccountEditAdapter::setAppModel(AppModel *model)
{
    // Labels and symbols of the destinations are looked up in the app model's library, so a change
    // there makes the list stale.
    if (!followAppModel(this, m_appModel, model, {&AppModel::libraryChanged}, [this] { emit destinationsChanged(); }))
        return;
    emit appModelChanged();
    emit destinationsChanged();
    loadCounts();
}

QString AccountEditAdapter::title() const
{
    return m_model ? AccountPageRules::tr("Edit %1").arg(text(m_model->account().label)) : QString();
}

QString AccountEditAdapter::detail() const
{
    if (!m_model)
        return {};
    const AccountRecord &account = m_model->account();
    // An account without a user name is described by its label.
    return AccountPageRules::tr("The name, folders, schedule and destinations of %1, and how Tolm signs in.")
        .arg(text(account.username.empty() ? account.label : account.username));
}

QString AccountEditAdapter::signInText() const
{
    return m_model ? AccountPageRules::signInText(m_model->account()) : QString();
}

QString AccountEditAdapter::signInButton() const
{
    return m_model ? AccountPageRules::signInButton(m_model->account()) : QString();
}

QString AccountEditAdapter::folderFooter() const
{
    return m_model ? AccountPageRules::folderFooter(m_model->account().provider) : QString();
}

QString AccountEditAdapter::provider() const
{
    return m_model ? text(m_model->account().provider) : QString();
}

QVariantList AccountEditAdapter::folders() const
{
    return m_model ? FolderChecklistModel::folderVariants(m_model->folders()) : QVariantList();
}

QVariantMap AccountEditAdapter::included() const
{
    return m_model ? FolderChecklistModel::inclusionVariant(m_model->included()) : QVariantMap();
}

void AccountEditAdapter::setIncluded(const QVariantMap &included)
{
    if (!m_model)
        return;
    // Starts from the current inclusion and lays the given entries over it, so folders missing
    // from the given map keep their state. The comparison below avoids telling the model about a
    // change that is none.
    FolderInclusion map = m_model->included();
    map.insert(FolderChecklistModel::inclusionFrom(included));
    if (map != m_model->included())
        m_model->setIncluded(map);
}

QVariantList AccountEditAdapter::destinations() const
{
    QVariantList list;
    if (!m_model)
        return list;
    for (const AccountEditModel::Destination &destination : m_model->destinations()) {
        QString label;
        // A destination the library lacks, or any destination while there is no app model, is
        // still listed, with an empty label and this symbol.
        QString symbol = QStringLiteral("cloud");
        if (m_appModel)
            for (const DestinationEntry &entry : m_appModel->library())
                if (entry.id == destination.id) {
                    label = text(entry.label);
                    symbol = QString::fromUtf8(entry.kind.symbol());
                }
        AccountPageRules::DestinationFacts facts;
        facts.on = m_model->backsUp(destination.id);
        facts.original = m_model->originalDestinations().contains(destination.id);
        facts.inUse = destination.inUse;
        facts.canDeleteFiles = m_model->canDeleteFiles(destination.id);
        // Without known usage the counts keep the defaults of DestinationFacts.
        if (const auto usage = m_model->files(destination.id)) {
            facts.files = usage->files;
            facts.bytes = usage->bytes;
        }
        // Adds the result of a deletion finished while this model was set, as recorded by
        // deletionClosed().
        if (const auto found = m_deletions.find(destination.id); found != m_deletions.end())
            facts.deletion = found->second;
        const AccountPageRules::DestinationRow row = AccountPageRules::destinationRow(facts);
        list << QVariantMap{{QStringLiteral("id"), QVariant::fromValue(destination.id)},
                            {QStringLiteral("label"), label},
                            {QStringLiteral("symbol"), symbol},
                            {QStringLiteral("on"), facts.on},
                            {QStringLiteral("usage"), row.usage},
                            {QStringLiteral("pausedNote"), row.pausedNote},
                            {QStringLiteral("offersDeletion"), row.offersDeletion},
                            {QStringLiteral("staysNote"), row.staysNote},
                            {QStringLiteral("leftNote"), row.leftNote}};
    }
    return list;
}

QString AccountEditAdapter::problemTitle() const
{
    return m_model ? problemtext::title(m_model->problem()) : QString();
}

QString AccountEditAdapter::problemAdvice() const
{
    return m_model ? problemtext::advice(m_model->problem()) : QString();
}

void AccountEditAdapter::setDestination(qint64 sinkId, bool chosen)
{
    if (m_model)
        m_model->setDestination(sinkId, chosen);
}

QObject *AccountEditAdapter::makeDeletion(qint64 sinkId)
{
    if (!m_model || !m_appModel)
        return nullptr;
    // A deletion needs the files known to be held there; when there is no such usage the caller
    // gets null and must be ready for it.
    const std::optional<DestinationUsage> held = m_model->files(sinkId);
    return held ? m_appModel->makeDeleteFromDestinationModel(m_model->account().id, *held) : nullptr;
}

void AccountEditAdapter::deletionClosed(QObject *object)
{
    auto *deletion = qobject_cast<DeleteFromDestinationModel *>(object);
    // A deletion closed before it finished leaves no note, and an earlier result for that
    // destination stays.
    if (!deletion || deletion->phase() != DeleteFromDestinationModel::Phase::finished)
        return;
    AccountPageRules::DeletionEnd end;
    end.complete = deletion->complete();
    if (const auto &outcome = deletion->outcome()) {
        end.left = outcome->left;
        if (outcome->error)
            end.reason = text(*outcome->error);
    }
    // A later deletion at the same destination replaces the earlier result.
    m_deletions[deletion->destination().sinkID] = end;
    emit destinationsChanged();
}

void AccountEditAdapter::loadCounts()
{
    // Numbers each read so that late answers can be told apart: if read 1 finishes after read 2
    // has started, 1 no longer equals the current 2 and its counts are discarded.
    const int generation = ++m_countsGeneration;
    // Cleared before the check for missing models, so the old account's counts vanish even when no
    // new read starts.
    if (!m_counts.isEmpty()) {
        m_counts.clear();
        emit countsChanged();
    }
    if (!m_model || !m_appModel)
        return;
    auto *watcher = new QFutureWatcher<std::optional<AccountStatistics>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        // Comes before the early returns, so the watcher is released on each path.
        watcher->deleteLater();
        // A cancelled future finishes without a result, and asking it for one would be invalid.
        if (generation != m_countsGeneration || watcher->future().resultCount() == 0)
            return;
        const std::optional<AccountStatistics> statistics = watcher->future().result();
        if (!statistics)
            return;
        QVariantMap counts;
        // QVariantMap keys are strings, so the count of folder 42 is found under "42".
        for (const AccountStatistics::Folder &folder : statistics->folders)
            counts.insert(QString::number(folder.id), QVariant::fromValue(folder.messages));
        m_counts = counts;
        emit countsChanged();
    });
    // Set only after the finished handler is connected, so that a future which is already complete
    // is not missed.
    watcher->setFuture(m_appModel->statistics(m_model->account().id));
}

} // namespace tolm

#include "moc_account_edit_adapter.cpp"
