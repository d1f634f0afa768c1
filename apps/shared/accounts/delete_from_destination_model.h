// DeleteFromDestinationModel: the model behind the confirmation that
// deletes one account's files from one destination (one the account no
// longer uses), leaving this computer's archive and every other destination
// alone. The user types the account's name, starts the deletion and reads
// the destination's outcome. The engine runs it as a job
// ("delete_from_destination"), which the model follows through a
// JobFollower.
//
// A job that ended with an outcome is `finished`, whatever the outcome's
// status; `complete` says whether everything is gone (status ok and no file
// left). A partial or refused deletion is finished but not complete, and
// the files that are left are still there to delete.
//
// Losing sight of the job works as in DeleteBackupModel: `unseen` with
// checkAgain(), `interrupted` with resume().
//
// Threads: lives on the GUI thread; engine calls run on the bridge's pool.
#pragma once

#include "accounts/setup_problem.h"
#include "bridge/deletion_records.h"
#include "index/dashboard.h"
#include "index/destination_usage.h"
#include "jobs/engine_factory.h"
#include "jobs/job_follower.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>

namespace tolm {

class DeleteFromDestinationModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString typedName READ typedName WRITE setTypedName NOTIFY typedNameChanged)
    Q_PROPERTY(Phase phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(bool complete READ complete NOTIFY phaseChanged)
    Q_PROPERTY(tolm::SetupProblem::Case problem READ problem NOTIFY phaseChanged)
    Q_PROPERTY(QString problemDetail READ problemDetail NOTIFY phaseChanged)
    Q_PROPERTY(bool canDelete READ canDelete NOTIFY canDeleteChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY phaseChanged)
    Q_PROPERTY(bool keepsVersions READ keepsVersions CONSTANT)

public:
    enum class Phase {
        finished,     // outcome(): the destination's report
        failed,       // problem()
        confirming,
        running,
        unseen,       // the status could not be read: the job may still run
        interrupted,  // the engine no longer lists the job: resume() goes on
    };
    Q_ENUM(Phase)

    DeleteFromDestinationModel(const AccountRecord &account, DestinationUsage destination, EngineFactory engine,
                               JobFollower::Timing timing, QObject *parent = nullptr);
    ~DeleteFromDestinationModel() override;

    std::int64_t accountID() const { return m_accountID; }
    const QString &label() const { return m_label; }
    const QString &username() const { return m_username; }
    const DestinationUsage &destination() const { return m_destination; }

    QString typedName() const { return m_typedName; }
    void setTypedName(const QString &typed);

    Phase phase() const { return m_phase; }
    // The destination's outcome once finished.
    const std::optional<DeletionReport::Sink> &outcome() const { return m_outcome; }
    // Finished with status ok and nothing left there.
    bool complete() const;
    SetupProblem::Case problem() const { return m_problem; }
    QString problemDetail() const { return m_problemDetail; }

    bool canDelete() const;
    // Whether deleted files may survive there as old versions: the caps'
    // rule when known, otherwise anything but a folder.
    bool keepsVersions() const;
    bool busy() const { return m_phase == Phase::running; }

    // Starts the deletion when canDelete.
    Q_INVOKABLE void deleteFiles();
    // After unseen (or interrupted): reads the status again at once.
    Q_INVOKABLE void checkAgain();
    // After interrupted: follows this account's deletion from a destination
    // if one runs again, or else starts it anew.
    Q_INVOKABLE void resume();

    const JobFollower &follower() const { return *m_follower; }

signals:
    void typedNameChanged();
    void phaseChanged();
    void canDeleteChanged();

private:
    void setPhase(Phase phase);
    void fail(const BridgeError &error);
    void start(bool followRunning);
    void jobEnded(const EngineStatus::Job &job);

    std::int64_t m_accountID;
    QString m_label;
    QString m_username;
    DestinationUsage m_destination;
    EngineFactory m_engine;
    QString m_typedName;
    Phase m_phase = Phase::confirming;
    std::optional<DeletionReport::Sink> m_outcome;
    SetupProblem::Case m_problem = SetupProblem::unknown;
    QString m_problemDetail;
    JobFollower *m_follower;
    bool m_started = false;
};

} // namespace tolm
