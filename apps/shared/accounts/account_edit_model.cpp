// AccountEditModel: editing one account and saving what changed.
#include "accounts/account_edit_model.h"

#include "accounts/account_form.h"
#include "bridge/continuation.h"
#include "bridge/tolm_core.h"

#include <algorithm>

namespace tolm {

// The account passed in becomes the baseline that update() later compares every edit with. m_label
// and m_plan read m_account, not the moved-from parameter, so m_account must stay declared before
// them in the class.
AccountEditModel::AccountEditModel(AccountRecord account, std::vector<AccountAdded::Folder> folders,
                                   const TolmSettings &settings, std::vector<Destination> destinations,
                                   std::vector<DestinationUsage> usage, EngineFactory engine, QObject *parent)
    : QObject(parent),
      m_account(std::move(account)),
      m_folders(folders::sortedForDisplay(folders)),
      m_label(QString::fromStdString(m_account.label)),
      m_plan(SchedulePlan::fromSchedule(m_account.schedule, settings)),
      m_destinations(std::move(destinations)),
      m_usage(std::move(usage)),
      m_engine(std::move(engine))
{
    for (const auto &folder : m_folders)
        m_included.insert(folder.id, folder.included);
    for (const auto id : m_account.destinationIDs)
        m_originalDestinations.insert(id);
    // Both sets start equal, so update() leaves the destinations out until one is ticked or
    // unticked.
    m_chosenDestinations = m_originalDestinations;
}

AccountEditModel::~AccountEditModel() = default;

// Only marks the model as reading; the caller does the read and must end it with finishReading().
// A second call while reading emits nothing.
void AccountEditModel::beginReading()
{
    if (m_reading)
        return;
    m_reading = true;
    emit readingChanged();
}

void AccountEditModel::finishReading(std::optional<AccountRecord> current, std::vector<AccountAdded::Folder> folders,
                                     std::vector<DestinationUsage> usage)
{
    // Asked before m_folders is replaced below, because hasChanges() compares the ticks with the
    // folders now held. Once something was edited the old baseline stays, so the edits are still
    // measured against the account they were made on.
    if (current && current->id == m_account.id && !hasChanges()) {
        m_account = std::move(*current);
        m_label = QString::fromStdString(m_account.label);
        // The two switches carry over from the present plan, since the settings they were first
        // read from are not at hand here.
        m_plan = SchedulePlan::fromSchedule(m_account.schedule, m_plan.onlyOnPower, m_plan.avoidExpensiveNetworks);
        m_originalDestinations.clear();
        for (const auto id : m_account.destinationIDs)
            m_originalDestinations.insert(id);
        m_chosenDestinations = m_originalDestinations;
        emit labelChanged();
        emit planChanged();
    }
    m_folders = folders::sortedForDisplay(folders);
    // A folder id already in the map keeps its tick, so a tick changed during the read survives.
    // Only new ids take the value just read: a model opened without folders gets all its ticks
    // here.
    FolderInclusion included = m_included;
    for (const auto &folder : m_folders) {
        if (!included.contains(folder.id))
            included.insert(folder.id, folder.included);
    }
    m_usage = std::move(usage);
    m_reading = false;
    emit foldersChanged();
    emit readingChanged();
    setIncluded(included);
    emit chosenDestinationsChanged();
    // Emitted whatever happened above, because setIncluded() says nothing when the map is
    // unchanged while the baseline may still have moved.
    emit editsChanged();
}

void AccountEditModel::setLabel(const QString &label)
{
    if (m_label == label)
        return;
    m_label = label;
    emit labelChanged();
    emit editsChanged();
}

void AccountEditModel::setIncluded(const FolderInclusion &included)
{
    if (m_included == included)
        return;
    m_included = included;
    emit includedChanged();
    emit editsChanged();
}

// An id that is not among the folders falls back to the raw map, and to false when the map lacks
// it too.
bool AccountEditModel::isIncluded(qint64 folderId) const
{
    for (const auto &folder : m_folders) {
        if (folder.id == folderId)
            return FolderSelection::isIncluded(folder, m_included);
    }
    return m_included.value(folderId, false);
}

// An unknown id is ignored. A known one goes through the same rule as the all-folders switch, with
// a list of one.
void AccountEditModel::setFolderIncluded(qint64 folderId, bool included)
{
    for (const auto &folder : m_folders) {
        if (folder.id == folderId) {
            setIncluded(FolderSelection::setting(included, {folder}, m_included));
            return;
        }
    }
}

void AccountEditModel::setAllIncluded(bool included)
{
    setIncluded(FolderSelection::setting(included, m_folders, m_included));
}

void AccountEditModel::setPlan(const SchedulePlan &plan)
{
    if (m_plan == plan)
        return;
    m_plan = plan;
    emit planChanged();
    emit editsChanged();
}

bool AccountEditModel::backsUp(qint64 sinkId) const { return m_chosenDestinations.contains(sinkId); }

// Unticking a destination and ticking it again makes the set equal to the original once more, so
// update() then reports no change for it.
void AccountEditModel::setDestination(qint64 sinkId, bool chosen)
{
    if (chosen)
        m_chosenDestinations.insert(sinkId);
    else
        m_chosenDestinations.remove(sinkId);
    emit chosenDestinationsChanged();
    emit editsChanged();
}

// With destination 1 in use, destination 2 switched off and only 2 chosen, this is true. It is
// also true when no destinations are listed.
bool AccountEditModel::onlyOnThisMac() const
{
    return std::none_of(m_destinations.begin(), m_destinations.end(), [this](const Destination &destination) {
        return destination.inUse && m_chosenDestinations.contains(destination.id);
    });
}

std::optional<DestinationUsage> AccountEditModel::files(std::int64_t sinkId) const
{
    for (const auto &record : m_usage) {
        if (record.sinkID == sinkId && record.files > 0)
            return record;
    }
    return std::nullopt;
}

// A destination unticked in this sheet is still in the original set, so its files are not offered
// for deletion until a new baseline leaves it out.
bool AccountEditModel::canDeleteFiles(qint64 sinkId) const
{
    return !m_originalDestinations.contains(sinkId) && !m_chosenDestinations.contains(sinkId) &&
           files(sinkId).has_value();
}

bool AccountEditModel::labelProblem() const { return m_label.trimmed().isEmpty(); }

bool AccountEditModel::leavesNothing() const { return FolderSelection::leavesNothing(m_folders, m_included); }

// Fills in only what differs from the baseline; a part left unset means "unchanged", which is what
// hasChanges() relies on.
AccountUpdate AccountEditModel::update() const
{
    AccountUpdate update{.accountId = m_account.id};
    const QString label = m_label.trimmed();
    // A blank name is left out here rather than sent as empty; labelProblem() is what keeps it
    // from being saved.
    if (!label.isEmpty() && label.toStdString() != m_account.label)
        update.label = label.toStdString();
    for (const auto &folder : m_folders) {
        const bool now = FolderSelection::isIncluded(folder, m_included);
        if (now != folder.included)
            update.folders.push_back({folder.id, now});
    }
    if (const BackupSchedule schedule = m_plan.schedule(); !(schedule == m_account.schedule))
        update.schedule = schedule;
    if (m_chosenDestinations != m_originalDestinations) {
        // QSet has no fixed order, so the ids are sorted to give the same update for the same
        // choice.
        std::vector<std::int64_t> ids(m_chosenDestinations.begin(), m_chosenDestinations.end());
        std::sort(ids.begin(), ids.end());
        update.sinkIds = std::move(ids);
    }
    return update;
}

// Worked out afresh on each call instead of kept as a flag, so an edit that is undone by hand
// counts as no change.
bool AccountEditModel::hasChanges() const { return !update().isEmpty(); }

bool AccountEditModel::canSave() const
{
    return hasChanges() && !labelProblem() && !leavesNothing() && m_state != State::saving;
}

void AccountEditModel::save()
{
    if (!canSave())
        return;
    // Set before the work is handed over: canSave() is false while saving, so a second save() does
    // nothing.
    setState(State::saving);
    // The update is built here on the GUI thread and captured by value. The pool thread never
    // touches the model, and edits made during the save do not slip into it.
    continueOn(TolmCore::offThread([engine = m_engine, update = update()]() -> Done {
        const auto client = clientOf(engine);
        if (!client)
            return std::unexpected(client.error());
        return client->updateAccount(update);
    }), this, [this](Done done) {
        if (done)
            setState(State::saved);
        else
            setState(State::failed, SetupProblem::from(done.error()));
    });
}

void AccountEditModel::setState(State state, SetupProblem::Case problem)
{
    // Clears the problem outside the failed state, so an old one cannot outlive a new attempt.
    if (state != State::failed)
        problem = SetupProblem::unknown;
    if (m_state == state && m_problem == problem)
        return;
    m_state = state;
    m_problem = problem;
    emit stateChanged();
    emit editsChanged();  // canSave reads the state
}

} // namespace tolm
