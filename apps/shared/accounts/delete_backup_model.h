// DeleteBackupModel: the model behind the sheet that deletes an account's
// saved backup. The user types the account's name to confirm, chooses
// whether its files on the destinations go too, reviews a final summary,
// starts the deletion and reads the outcome: everything deleted, deleted
// here but held back somewhere, or failed. The engine runs the deletion as
// a job ("delete_backup"), which the model follows through a JobFollower,
// with the account's "delete" progress row on the way.
//
// Following may lose sight of the job: when the status cannot be read
// after a few tries the model says so (`unseen`: the deletion may well go
// on) and offers checkAgain(); when an engine that was restarted no longer
// lists the job, the deletion was cut short (`interrupted`) and resume()
// starts it again (the engine carries on where it stopped).
//
// Threads: lives on the GUI thread; engine calls and reads run on the
// bridge's pool. Destroying the model ends only the polling.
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
#include <vector>

namespace tolm {

class DeleteBackupModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool fromDestinations READ fromDestinations WRITE setFromDestinations NOTIFY fromDestinationsChanged)
    Q_PROPERTY(QString typedName READ typedName WRITE setTypedName NOTIFY typedNameChanged)
    Q_PROPERTY(Phase phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(qint64 done READ done NOTIFY phaseChanged)
    Q_PROPERTY(qint64 total READ totalOrMinusOne NOTIFY phaseChanged)
    Q_PROPERTY(tolm::SetupProblem::Case problem READ problem NOTIFY phaseChanged)
    Q_PROPERTY(QString problemDetail READ problemDetail NOTIFY phaseChanged)
    Q_PROPERTY(bool nameMatches READ nameMatches NOTIFY typedNameChanged)
    Q_PROPERTY(bool canContinue READ canContinue NOTIFY canContinueChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY phaseChanged)
    Q_PROPERTY(bool destinationsKeepVersions READ destinationsKeepVersions NOTIFY destinationsHoldingChanged)
    // Where the account has files is still being read from the index.
    Q_PROPERTY(bool reading READ reading NOTIFY destinationsHoldingChanged)

public:
    enum class Phase {
        running,      // done/total as last read
        finished,     // report(): everything deleted
        heldBack,     // report(): deleted, but not completely everywhere
        failed,       // problem()
        confirming,
        finalCheck,
        unseen,       // the status could not be read: the job may still run
        interrupted,  // the engine no longer lists the job: resume() goes on
    };
    Q_ENUM(Phase)

    struct Dependencies {
        EngineFactory engine;
        // The account's progress row; must not throw (nothing when unreadable).
        JobFollower::ProgressReader progress;
        // Poll interval (the application's 0.6 s) and the read retries.
        JobFollower::Timing timing{};
    };

    DeleteBackupModel(const AccountRecord &account, std::vector<DestinationUsage> destinationsHolding,
                      Dependencies deps, QObject *parent = nullptr);
    ~DeleteBackupModel() override;

    // Whether a typed text confirms an account: the label exactly or the
    // user name in any case, both ends trimmed; blank text never does.
    static bool matches(const QString &typed, const QString &label, const QString &username);

    std::int64_t accountID() const { return m_accountID; }
    const QString &label() const { return m_label; }
    const QString &username() const { return m_username; }
    int messages() const { return m_messages; }
    std::int64_t bytes() const { return m_bytes; }
    const std::vector<DestinationUsage> &destinationsHolding() const { return m_destinationsHolding; }
    // The sheet may open before the index was read (off the GUI thread):
    // the destinations holding files arrive with finishReading.
    bool reading() const { return m_reading; }
    void beginReading();
    void finishReading(std::vector<DestinationUsage> destinationsHolding);
    // An earlier deletion of this account was cut short; this one resumes it.
    bool resuming() const { return m_resuming; }
    bool offline() const { return m_offline; }

    bool fromDestinations() const { return m_fromDestinations; }
    // In the final check, any setting returns to confirming.
    void setFromDestinations(bool on);
    QString typedName() const { return m_typedName; }
    void setTypedName(const QString &typed);

    Phase phase() const { return m_phase; }
    std::int64_t done() const { return m_done; }
    std::optional<std::int64_t> total() const { return m_total; }
    qint64 totalOrMinusOne() const { return m_total.value_or(-1); }
    // The engine's report (finished and heldBack).
    const std::optional<DeletionReport> &report() const { return m_report; }
    SetupProblem::Case problem() const { return m_problem; }
    QString problemDetail() const { return m_problemDetail; }

    bool nameMatches() const { return matches(m_typedName, m_label, m_username); }
    // Whether deleted files may survive as old versions on a holding
    // destination (known caps that keep versions, or unknown caps of
    // anything but a folder).
    bool destinationsKeepVersions() const;
    bool busy() const { return m_phase == Phase::running; }
    bool canContinue() const { return m_phase == Phase::confirming && nameMatches(); }

    Q_INVOKABLE void continueToFinalCheck();
    Q_INVOKABLE void backToConfirming();
    // beginDelete() and, when it answers true, runDelete().
    Q_INVOKABLE void deleteBackup();
    // From the final check with a matching name to running (0 done).
    bool beginDelete();
    // Starts the job and follows it; only while running and not started yet.
    void runDelete();
    // After heldBack: again from the final check, only here when asked.
    Q_INVOKABLE void retry(bool onlyHere);
    // After unseen (or interrupted): reads the status again at once.
    Q_INVOKABLE void checkAgain();
    // After interrupted: follows a deletion of this account that is running
    // again, or else starts the deletion anew.
    Q_INVOKABLE void resume();

    // For tests: the follower of the running job.
    const JobFollower &follower() const { return *m_follower; }

signals:
    void fromDestinationsChanged();
    void typedNameChanged();
    void phaseChanged();
    void canContinueChanged();
    void destinationsHoldingChanged();

private:
    void setPhase(Phase phase);
    void setRunning(std::int64_t done, std::optional<std::int64_t> total);
    void fail(const BridgeError &error);
    void start(bool followRunning);
    void jobEnded(const EngineStatus::Job &job);

    std::int64_t m_accountID;
    QString m_label;
    QString m_username;
    int m_messages;
    std::int64_t m_bytes;
    std::vector<DestinationUsage> m_destinationsHolding;
    bool m_reading = false;
    bool m_resuming;
    bool m_offline;
    bool m_fromDestinations = false;
    QString m_typedName;
    Phase m_phase = Phase::confirming;
    std::int64_t m_done = 0;
    std::optional<std::int64_t> m_total;
    std::optional<DeletionReport> m_report;
    SetupProblem::Case m_problem = SetupProblem::unknown;
    QString m_problemDetail;
    Dependencies m_deps;
    JobFollower *m_follower;
    // A start request is out, or its job is being followed.
    bool m_started = false;
};

} // namespace tolm
