// AccountEditModel: the model of the account edit sheet. For one existing
// account it holds the name, the folder ticks, the schedule and the chosen
// destinations as the user edits them, and saves exactly what changed with
// one account update. It also answers the sheet's questions about
// destinations: is the account backed up to one, would its mail be kept
// only on this computer, and may files left on a destination the account no
// longer uses be deleted (the deletion itself is another sheet's).
//
// Threads: lives on the GUI thread; the engine factory and the update run
// on the bridge's pool.
#pragma once

#include "accounts/folder_selection.h"
#include "accounts/setup_problem.h"
#include "bridge/account_records.h"
#include "index/dashboard.h"
#include "index/destination_usage.h"
#include "jobs/engine_factory.h"
#include "services/schedule_plan.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace tolm {

class TolmSettings;

class AccountEditModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString label READ label WRITE setLabel NOTIFY labelChanged)
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(tolm::SetupProblem::Case problem READ problem NOTIFY stateChanged)
    Q_PROPERTY(bool labelProblem READ labelProblem NOTIFY labelChanged)
    Q_PROPERTY(bool leavesNothing READ leavesNothing NOTIFY includedChanged)
    Q_PROPERTY(bool onlyOnThisMac READ onlyOnThisMac NOTIFY chosenDestinationsChanged)
    Q_PROPERTY(bool hasChanges READ hasChanges NOTIFY editsChanged)
    Q_PROPERTY(bool canSave READ canSave NOTIFY editsChanged)
    // The folders and destination usage are still being read from the index.
    Q_PROPERTY(bool reading READ reading NOTIFY readingChanged)

public:
    enum class State { failed, editing, saving, saved };
    Q_ENUM(State)

    // A destination the sheet lists: its id, and whether it is in use
    // (switched on); the sheet finds the rest in the destination library.
    struct Destination {
        std::int64_t id = 0;
        bool inUse = true;
        bool operator==(const Destination &) const = default;
    };

    // `folders`: the account's folders as the index lists them (empty when
    // they could not be read); `usage`: its files per destination (empty when
    // unknown). The two schedule switches are read from `settings`.
    AccountEditModel(AccountRecord account, std::vector<AccountAdded::Folder> folders, const TolmSettings &settings,
                     std::vector<Destination> destinations, std::vector<DestinationUsage> usage, EngineFactory engine,
                     QObject *parent = nullptr);
    ~AccountEditModel() override;

    // The sheet may open before the index was read (the read runs off the
    // GUI thread): the model starts reading, and the folders (with their
    // ticks) and the usage arrive with finishReading, with the account as
    // the index holds it now (a save made a moment ago, before the next
    // dashboard), which replaces the one the model was made with while
    // nothing was edited yet.
    bool reading() const { return m_reading; }
    void beginReading();
    void finishReading(std::optional<AccountRecord> current, std::vector<AccountAdded::Folder> folders,
                       std::vector<DestinationUsage> usage);

    const AccountRecord &account() const { return m_account; }
    // In display order.
    const std::vector<AccountAdded::Folder> &folders() const { return m_folders; }
    const std::vector<Destination> &destinations() const { return m_destinations; }
    const std::vector<DestinationUsage> &usage() const { return m_usage; }
    const QSet<std::int64_t> &originalDestinations() const { return m_originalDestinations; }

    QString label() const { return m_label; }
    void setLabel(const QString &label);

    const FolderInclusion &included() const { return m_included; }
    void setIncluded(const FolderInclusion &included);
    // One row's switch, and the all-folders switch.
    Q_INVOKABLE bool isIncluded(qint64 folderId) const;
    Q_INVOKABLE void setFolderIncluded(qint64 folderId, bool included);
    Q_INVOKABLE void setAllIncluded(bool included);

    const SchedulePlan &plan() const { return m_plan; }
    void setPlan(const SchedulePlan &plan);

    const QSet<std::int64_t> &chosenDestinations() const { return m_chosenDestinations; }
    Q_INVOKABLE bool backsUp(qint64 sinkId) const;
    Q_INVOKABLE void setDestination(qint64 sinkId, bool chosen);
    // No destination in use is chosen (a chosen one that is switched off
    // does not count).
    bool onlyOnThisMac() const;
    // The account's files on that destination, when it holds any.
    std::optional<DestinationUsage> files(std::int64_t sinkId) const;
    // Files remain on a destination the account neither uses nor used when
    // the sheet opened.
    Q_INVOKABLE bool canDeleteFiles(qint64 sinkId) const;

    State state() const { return m_state; }
    // The problem of the failed state (unknown otherwise).
    SetupProblem::Case problem() const { return m_problem; }

    // The name, trimmed, is empty.
    bool labelProblem() const;
    // Folders exist and none stays ticked.
    bool leavesNothing() const;
    // The account update of what changed.
    AccountUpdate update() const;
    bool hasChanges() const;
    bool canSave() const;

    // Sends the update; nothing unless canSave.
    Q_INVOKABLE void save();

signals:
    void labelChanged();
    void includedChanged();
    void planChanged();
    void chosenDestinationsChanged();
    void stateChanged();
    // Anything that update(), hasChanges or canSave read has changed.
    void editsChanged();
    void readingChanged();
    // The folders (finishReading) or the usage changed.
    void foldersChanged();

private:
    void setState(State state, SetupProblem::Case problem = SetupProblem::unknown);

    AccountRecord m_account;
    std::vector<AccountAdded::Folder> m_folders;
    QString m_label;
    FolderInclusion m_included;
    SchedulePlan m_plan;
    State m_state = State::editing;
    SetupProblem::Case m_problem = SetupProblem::unknown;
    std::vector<Destination> m_destinations;
    QSet<std::int64_t> m_originalDestinations;
    QSet<std::int64_t> m_chosenDestinations;
    std::vector<DestinationUsage> m_usage;
    EngineFactory m_engine;
    bool m_reading = false;
};

} // namespace tolm
