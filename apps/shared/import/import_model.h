// ImportModel: the model behind the import sheet. It holds what the user
// chose (the mailbox files discovery found, the name of the new offline
// account, the format, the destinations), starts the import through the
// engine, follows the import job until it ends, and offers stop, continue or
// retry, and forget. A started import is written to the import ledger so that
// it can be continued after a relaunch; the entry goes when the import
// finishes with every file read, or when the user forgets it.
//
// The job is followed by the shared JobFollower: a status read that fails
// now and then is read again, so one lost read does not end an import; a run
// of failed reads ends it as interrupted, and continuing then first looks
// for an import into the account that still runs and follows that one
// instead of asking the engine for a second job.
//
// Threads: lives on the GUI thread and is used there, with its grants,
// forgetGrants and destinations dependencies; engine calls and progress
// reads run on the bridge's pool.
#pragma once

#include "bridge/import_records.h"
#include "bridge/tolm_error.h"
#include "import/import_ledger.h"
#include "jobs/engine_factory.h"
#include "jobs/job_follower.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tolm {

class ImportModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString accountName READ accountNameText WRITE setAccountNameText NOTIFY accountNameChanged)
    Q_PROPERTY(bool onlyOnThisComputer READ onlyOnThisComputer WRITE setOnlyOnThisComputer NOTIFY destinationsChanged)
    Q_PROPERTY(PhaseKind phaseKind READ phaseKind NOTIFY phaseChanged)
    Q_PROPERTY(qint64 done READ done NOTIFY phaseChanged)
    Q_PROPERTY(qint64 total READ total NOTIFY phaseChanged)
    Q_PROPERTY(bool hasProblem READ hasProblem NOTIFY problemChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY phaseChanged)
    Q_PROPERTY(bool createsAccount READ createsAccount NOTIFY accountChanged)
    Q_PROPERTY(bool canStart READ canStart NOTIFY stateChanged)
    Q_PROPERTY(bool canRetry READ canRetry NOTIFY stateChanged)

public:
    enum class PhaseKind {
        choosing,    // nothing sent yet
        running,     // an import job is followed
        finished,    // the job ended with its report
        interrupted, // stopped before the end (with the partial result when there is one)
    };
    Q_ENUM(PhaseKind)

    struct Phase {
        PhaseKind kind = PhaseKind::choosing;
        std::optional<ImportJobResult> result{}; // finished; interrupted when there is one
        std::int64_t done = 0;                   // running: the import progress row's counts
        std::int64_t total = 0;

        static Phase choosing() { return {}; }
        static Phase running(std::int64_t done, std::int64_t total) { return {PhaseKind::running, {}, done, total}; }
        static Phase finished(ImportJobResult result) { return {PhaseKind::finished, std::move(result)}; }
        static Phase interrupted(std::optional<ImportJobResult> result = std::nullopt)
        {
            return {PhaseKind::interrupted, std::move(result)};
        }

        bool operator==(const Phase &) const = default;
    };

    // Where a new account is backed up.
    struct Destinations {
        std::set<std::int64_t> chosen{};
        bool onlyOnThisComputer = false;
        bool operator==(const Destinations &) const = default;
    };

    struct Dependencies {
        EngineFactory engine;
        // The account's progress row of the phase "import"; runs on the
        // pool, nothing when it cannot be read.
        JobFollower::ProgressReader progress;
        // The grants of chosen paths (ImportGrants::grants), and dropping them.
        std::function<std::vector<QByteArray>(const std::vector<std::string> &paths)> grants;
        std::function<void(const std::vector<std::string> &paths)> forgetGrants;
        ImportLedger ledger;
        // The application polls every 0.6 s.
        JobFollower::Timing timing{.pollInterval = std::chrono::milliseconds(600)};
        // The ids of the destinations in use.
        std::function<std::vector<std::int64_t>()> destinations;
    };

    // An existing offline account to import into: its id and label.
    using Into = std::pair<std::int64_t, std::string>;

    // A new import of what discovery found under `paths`; `grants` are the
    // paths' grants made when they were picked (used by the first start).
    ImportModel(ImportDiscovery discovery, std::vector<std::string> paths, std::vector<QByteArray> grants,
                std::optional<Into> into, Dependencies dependencies, QObject *parent = nullptr);
    // Continues a ledger entry; starts interrupted.
    ImportModel(PendingImport pending, std::string label, Dependencies dependencies, QObject *parent = nullptr);
    ~ImportModel() override;

    // The name offered for a new account: "Google Takeout" for a Takeout
    // export, otherwise the common folder of the files, or "Imported Mail".
    static std::string defaultName(const ImportDiscovery &discovery);

    const std::optional<ImportDiscovery> &discovery() const { return m_discovery; }
    const std::vector<std::string> &paths() const { return m_paths; }
    const std::string &accountName() const { return m_accountName; }
    void setAccountName(std::string name);
    ImportFormat format() const { return m_format; }
    void setFormat(ImportFormat format);
    const Destinations &destinations() const { return m_destinations; }
    void setDestinations(Destinations destinations);
    const std::optional<std::int64_t> &accountID() const { return m_accountID; }
    const std::optional<std::string> &accountLabel() const { return m_accountLabel; }
    const Phase &phase() const { return m_phase; }
    const std::optional<TolmError> &problem() const { return m_problem; }
    std::int64_t totalBytes() const { return m_totalBytes; }

    bool busy() const { return m_phase.kind == PhaseKind::running; }
    bool createsAccount() const { return !m_accountID.has_value(); }
    // The name trimmed; absent when empty or holding a control character.
    std::optional<std::string> cleanName() const;
    // Empty when only on this computer, otherwise the chosen ids ascending.
    std::vector<std::int64_t> destinationIDs() const;
    bool destinationsChosen() const;
    bool canStart() const;
    bool canRetry() const;
    ImportRequest request() const;

    Q_INVOKABLE void start();
    // Runs the import again with the same paths into the same account (the
    // sheet's continue and retry); an import into the account that still
    // runs is followed instead.
    Q_INVOKABLE void resume();
    // Asks the engine to stop; the phase follows the job.
    Q_INVOKABLE void cancel();
    // Before anything started: drops the grants of the chosen paths.
    Q_INVOKABLE void discardChoice();
    // Drops the ledger entry and the grants; what was imported stays.
    Q_INVOKABLE void forget();

    // For QML.
    QString accountNameText() const { return QString::fromStdString(m_accountName); }
    void setAccountNameText(const QString &name) { setAccountName(name.toStdString()); }
    bool onlyOnThisComputer() const { return m_destinations.onlyOnThisComputer; }
    void setOnlyOnThisComputer(bool only);
    PhaseKind phaseKind() const { return m_phase.kind; }
    qint64 done() const { return m_phase.done; }
    qint64 total() const { return m_phase.total; }
    bool hasProblem() const { return m_problem.has_value(); }

signals:
    void accountNameChanged();
    void formatChanged();
    void destinationsChanged();
    void accountChanged();
    void phaseChanged();
    void problemChanged();
    // Any of the derived values may have changed.
    void stateChanged();

private:
    void run(bool lookForRunning);
    void started(const ImportStarted &reply);
    void follow(std::int64_t jobId, std::int64_t accountId);
    void settle(const EngineStatus::Job &job);
    void lostSight(const TolmError &problem);
    void showProgress(const ProgressSummary &summary);
    void setAccount(std::optional<std::int64_t> id, std::optional<std::string> label);
    void setPhase(Phase phase);
    void setProblem(std::optional<TolmError> problem);

    std::optional<ImportDiscovery> m_discovery;
    std::vector<std::string> m_paths;
    std::string m_accountName;
    ImportFormat m_format = ImportFormat::automatic;
    Destinations m_destinations;
    std::optional<std::int64_t> m_accountID;
    std::optional<std::string> m_accountLabel;
    Phase m_phase;
    std::optional<TolmError> m_problem;
    std::int64_t m_totalBytes = 0;
    Dependencies m_deps;
    bool m_cancelled = false;
    std::vector<QByteArray> m_initialGrants;

    JobFollower m_follower;
    std::int64_t m_knownTotal = 0;
    // Bumped by every run: an answer to an older run is dropped.
    quint64 m_generation = 0;
};

} // namespace tolm
