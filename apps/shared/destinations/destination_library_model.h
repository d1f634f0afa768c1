// DestinationLibraryModel: the model behind the destination library in
// Settings and the where-to-save step of setup. It carries out the user's
// actions on one destination at a time (turn it on or off, choose its
// accounts, rename it, test it again, remove it), each as one engine
// request; while one runs, that destination is being worked on, and a
// failure stays shown for its destination until dismissed or until the next
// action. It also remembers, for its own lifetime, the protection verdict
// of every destination added or tested while it exists.
//
// Actions asked for while another runs are dropped, with one exception: a
// confirmed accounts sheet is never dropped. Its save waits for the running
// action and then runs, and its future says whether the save was made.
//
// The model does not read the index: the entries it acts on come from
// TolmIndex::destinationLibrary, re-read by the application after a change.
//
// Threads: lives on the GUI thread; the engine factory and the requests run
// on the bridge's pool and their outcome comes back here.
#pragma once

#include "accounts/setup_problem.h"
#include "destinations/bucket_protection.h"
#include "destinations/destination_accounts_draft.h"
#include "destinations/destination_entry.h"
#include "jobs/engine_factory.h"

#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QSettings;

namespace tolm {

class TolmSettings;

class DestinationLibraryModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(qint64 stateSinkId READ stateSinkId NOTIFY stateChanged)
    Q_PROPERTY(tolm::SetupProblem::Case problem READ problem NOTIFY stateChanged)
    Q_PROPERTY(QString problemDetail READ problemDetail NOTIFY stateChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    Q_PROPERTY(int waitingSaves READ waitingSaves NOTIFY waitingSavesChanged)

public:
    enum class State { working, failed, idle };
    Q_ENUM(State)

    // Called after a destination was removed; the application's forgets a
    // folder's saved access (forgetFolderGrant).
    using ForgetFolder = std::function<void(const DestinationEntry &)>;

    DestinationLibraryModel(EngineFactory engine, ForgetFolder forgetFolder, QObject *parent = nullptr);
    ~DestinationLibraryModel() override;

    // What the application's forgetFolder does: a local entry with a
    // location loses the grant saved under that location; others nothing.
    static void forgetFolderGrant(const DestinationEntry &entry, QSettings &defaults, const TolmSettings &shared);

    State state() const { return m_state; }
    // The destination being worked on, or whose action failed (0 when idle).
    qint64 stateSinkId() const { return m_sinkId; }
    // The failure's problem (meaningful in `failed`).
    SetupProblem::Case problem() const { return m_problem; }
    // The engine's message for problems that show one.
    QString problemDetail() const { return m_problemDetail; }
    bool busy() const { return m_state == State::working; }
    bool isWorking(std::int64_t sinkId) const { return m_state == State::working && m_sinkId == sinkId; }
    // Accounts saves waiting for the running action.
    int waitingSaves() const { return static_cast<int>(m_waiting.size()); }
    // Verdicts of the write tests made while this model exists, by destination id.
    const std::map<std::int64_t, BucketProtection> &tested() const { return m_tested; }

    // Each action's future gives whether it was carried out (false: it
    // failed, was dropped, or had nothing to do where noted).
    //
    // Turns the destination on or off; nothing when it already is.
    QFuture<bool> setInUse(const DestinationEntry &entry, bool on);
    // Routes the draft's chosen accounts to its destination; nothing to
    // send (ready true) when the draft has no changes. Waits for a running
    // action instead of being dropped.
    QFuture<bool> setAccounts(const DestinationAccountsDraft &draft);
    // True when the trimmed name is now the destination's label: at once
    // when it already is, false at once for a blank name, otherwise after
    // the update (false when it failed or was dropped).
    QFuture<bool> rename(const DestinationEntry &entry, const QString &name);
    // Runs the destination's write test again and records its verdict.
    QFuture<bool> test(const DestinationEntry &entry);
    // Removes the destination, then forgets its folder and its verdict.
    QFuture<bool> remove(const DestinationEntry &entry);
    // Records the verdict of a destination just added.
    void noteAdded(const SinkAdded &added);
    Q_INVOKABLE void dismissProblem();

signals:
    void stateChanged();
    void testedChanged();
    void waitingSavesChanged();
    // Every failed action, also one whose failure the next (waiting) action
    // replaced in `state` at once.
    void actionFailed(qint64 sinkId, tolm::SetupProblem::Case problem);

private:
    // The request of an action; a test's reply is its SinkAdded.
    using Work = std::function<Result<std::optional<SinkAdded>>(const EngineClient &)>;
    // Runs on the GUI thread after a successful request.
    using Succeeded = std::function<void(const std::optional<SinkAdded> &)>;

    struct WaitingSave {
        SinkUpdate update;
        std::shared_ptr<QPromise<bool>> promise;
    };

    // Nothing (dropped) while another action runs.
    std::optional<QFuture<bool>> run(std::int64_t sinkId, Work work, Succeeded succeeded = {});
    void setState(State state, std::int64_t sinkId, SetupProblem::Case problem = SetupProblem::unknown,
                  QString detail = {});
    void runWaitingSave();

    EngineFactory m_engine;
    ForgetFolder m_forgetFolder;
    State m_state = State::idle;
    std::int64_t m_sinkId = 0;
    SetupProblem::Case m_problem = SetupProblem::unknown;
    QString m_problemDetail;
    std::map<std::int64_t, BucketProtection> m_tested;
    std::deque<WaitingSave> m_waiting;
};

} // namespace tolm
