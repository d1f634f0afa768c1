// RestoreModel: the model behind the restore sheet of one source account. It
// holds the plan the user edits, runs a dry run that reports what the
// restore would do ("check"), starts the real restore and follows it until it
// ends, keeps the restore ledger so that a restore that ended early can be
// continued after a relaunch, and lets the user retry, stop or forget it.
// Failures never leave the model: they land in `problem` and a phase.
//
// The job is followed by the shared JobFollower: a status read that fails
// now and then is read again, so one lost read does not end a restore; a
// run of failed reads ends it as interrupted, and continuing then first
// looks for a restore of the account that still runs and follows that one
// instead of asking the engine for a second job.
//
// Closing the sheet (destroying the model) stops only the polling; the
// engine's job goes on and the ledger entry stays.
//
// Threads: lives on the GUI thread and is used there; engine calls and the
// progress reads run on the bridge's pool.
#pragma once

#include "bridge/restore_plan.h"
#include "bridge/restore_records.h"
#include "bridge/tolm_error.h"
#include "jobs/engine_factory.h"
#include "jobs/job_follower.h"
#include "restore/restore_ledger.h"

#include <QObject>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tolm {

struct AccountRecord;

// An account a restore may go into.
struct RestoreDestinationAccount {
    std::int64_t id = 0;
    std::string label{};
    std::string username{};
    bool isGmail = false;

    // In order, the accounts with a server of their own (not imported) that
    // are active or paused; the source account is not removed.
    static std::vector<RestoreDestinationAccount> choices(const std::vector<AccountRecord> &accounts);

    bool operator==(const RestoreDestinationAccount &) const = default;
};

class RestoreModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(PhaseKind phaseKind READ phaseKind NOTIFY phaseChanged)
    Q_PROPERTY(qint64 done READ done NOTIFY phaseChanged)
    Q_PROPERTY(qint64 total READ totalOrZero NOTIFY phaseChanged)
    Q_PROPERTY(bool hasProblem READ hasProblem NOTIFY problemChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY phaseChanged)
    Q_PROPERTY(bool destinationIsGmail READ destinationIsGmail NOTIFY stateChanged)
    Q_PROPERTY(bool needsConfirmation READ needsConfirmation NOTIFY stateChanged)
    Q_PROPERTY(bool canCheck READ canCheck NOTIFY stateChanged)
    Q_PROPERTY(bool canRestore READ canRestore NOTIFY stateChanged)
    Q_PROPERTY(bool canRetryFailed READ canRetryFailed NOTIFY stateChanged)
    Q_PROPERTY(bool isGmail READ isGmail CONSTANT)
    Q_PROPERTY(bool offlineSource READ offlineSource CONSTANT)

public:
    enum class PhaseKind {
        checked,     // a dry run ended with its report
        running,     // a real restore runs
        finished,    // a real restore ended complete
        interrupted, // a real restore ended early, or is pending from an earlier launch
        editing,     // the plan is being edited
        checking,    // a dry run runs
    };
    Q_ENUM(PhaseKind)

    struct Phase {
        PhaseKind kind = PhaseKind::editing;
        std::optional<RestoreReport> report{}; // checked, finished; interrupted when there is one
        std::int64_t done = 0;                 // running
        std::optional<std::int64_t> total{};   // running

        static Phase checked(RestoreReport report) { return {PhaseKind::checked, std::move(report)}; }
        static Phase running(std::int64_t done, std::optional<std::int64_t> total)
        {
            return {PhaseKind::running, std::nullopt, done, total};
        }
        static Phase finished(RestoreReport report) { return {PhaseKind::finished, std::move(report)}; }
        static Phase interrupted(std::optional<RestoreReport> report = std::nullopt)
        {
            return {PhaseKind::interrupted, std::move(report)};
        }
        static Phase editing() { return {PhaseKind::editing}; }
        static Phase checking() { return {PhaseKind::checking}; }

        bool operator==(const Phase &) const = default;
    };

    struct Dependencies {
        EngineFactory engine;
        // The account's progress row of the phase "restore"; runs on the
        // pool, nothing when it cannot be read.
        JobFollower::ProgressReader progress;
        // The application polls every 0.7 s.
        JobFollower::Timing timing{.pollInterval = std::chrono::milliseconds(700)};
        RestoreLedger ledger;
    };

    RestoreModel(RestorePlan plan, bool isGmail, bool offlineSource,
                 std::vector<RestoreDestinationAccount> destinations, Dependencies dependencies,
                 QObject *parent = nullptr);
    ~RestoreModel() override;

    const RestorePlan &plan() const { return m_plan; }
    // A different plan sends a checked, finished or interrupted result back
    // to editing (not while a job runs).
    void setPlan(RestorePlan plan);
    const Phase &phase() const { return m_phase; }
    PhaseKind phaseKind() const { return m_phase.kind; }
    qint64 done() const { return m_phase.done; }
    qint64 totalOrZero() const { return m_phase.total.value_or(0); }
    const std::optional<TolmError> &problem() const { return m_problem; }
    bool hasProblem() const { return m_problem.has_value(); }
    bool isGmail() const { return m_isGmail; }
    bool offlineSource() const { return m_offlineSource; }
    const std::vector<RestoreDestinationAccount> &destinations() const { return m_destinations; }

    bool busy() const;
    bool destinationIsGmail() const;
    bool needsConfirmation() const;
    bool canCheck() const;
    bool canRestore() const;
    bool canRetryFailed() const;

    // The dry run.
    Q_INVOKABLE void check();
    // The real restore; a restore that may copy messages into Gmail a second
    // time waits for `confirmed`.
    Q_INVOKABLE void restore(bool confirmed);
    // Continues a pending or interrupted restore without asking again; a
    // restore of the account that the engine still runs is followed instead
    // of started a second time.
    Q_INVOKABLE void resume();
    // The whole plan again after a restore that finished with failures.
    Q_INVOKABLE void retryFailed();
    // Asks the engine to stop the running restore; the phase follows the job.
    Q_INVOKABLE void cancel();
    // Drops the ledger entry; back to editing.
    Q_INVOKABLE void forget();

signals:
    void planChanged();
    void phaseChanged();
    void problemChanged();
    // Any of the derived values may have changed.
    void stateChanged();

private:
    enum class Run { none, check, restore };

    void start(Run run, const RestoreRequest &request, std::optional<std::int64_t> total);
    void follow(Run run, std::int64_t jobId, std::optional<std::int64_t> total);
    void startFailed(Run run, const BridgeError &error);
    void askToStop();
    void settle(const EngineStatus::Job &job);
    void lostSight(const TolmError &problem);
    void showProgress(const ProgressSummary &summary);
    void setPhase(Phase phase);
    void setProblem(std::optional<TolmError> problem);

    RestorePlan m_plan;
    Phase m_phase = Phase::editing();
    std::optional<TolmError> m_problem;
    bool m_isGmail = false;
    bool m_offlineSource = false;
    std::vector<RestoreDestinationAccount> m_destinations;
    Dependencies m_deps;
    bool m_cancelled = false;

    JobFollower m_follower;
    Run m_run = Run::none;
    std::int64_t m_runAccount = 0;              // the ledger entry of the running restore
    std::optional<std::int64_t> m_runTotal;     // the dry run's planned total
    // Bumped by every start and by forget(): an answer to an older start is dropped.
    quint64 m_generation = 0;
};

} // namespace tolm
