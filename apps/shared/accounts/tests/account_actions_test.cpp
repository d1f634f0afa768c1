// The actions an account offers, and the actions model over a scripted
// engine (re-entry, stopping before a pause or removal, a stop that runs out
// of time, failures) and over the real engine against Dovecot (pause,
// resume, stopping a running backup, stopping to back up).
#include "accounts/account_actions.h"
#include "accounts/account_actions_model.h"

#include "account_engine.h"
#include "scripted_engine.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <iostream>

namespace tolm {
namespace {

using namespace std::chrono_literals;
using Command = EngineRequest::Command;
using State = AccountActionsModel::State;
using test::jobRecord;
using test::okReply;
using test::refusal;
using test::statusReply;

// --- AccountActions --------------------------------------------------------------

AccountRecord account(AccountLifecycle lifecycle, int messages = 10, const std::string &provider = "imap")
{
    AccountRecord record;
    record.id = 7;
    record.provider = provider;
    record.messages = messages;
    record.enabled = lifecycle == AccountLifecycle::active;
    if (lifecycle == AccountLifecycle::stopped)
        record.stoppedAt = rfc3339("2026-12-01T10:00:00Z");
    if (lifecycle == AccountLifecycle::deleting)
        record.deleteStartedAt = rfc3339("2026-12-01T10:00:00Z");
    return record;
}

// The offered actions as letters, in the order of the members: P pause,
// R resume, S stop the backup, B back up now, r restore, E edit, X stop,
// A sign in again, I import more, V verify, D delete the backup.
std::string offered(const AccountActions &a)
{
    std::string s;
    const std::pair<bool, char> all[] = {
        {a.canPause(), 'P'},   {a.canResume(), 'R'},      {a.canStopBackup(), 'S'},  {a.canBackUpNow(), 'B'},
        {a.canRestore(), 'r'}, {a.canEdit(), 'E'},        {a.canStop(), 'X'},        {a.canSignInAgain(), 'A'},
        {a.canImportMore(), 'I'}, {a.canVerify(), 'V'},   {a.canDeleteBackup(), 'D'},
    };
    for (const auto &[on, letter] : all)
        if (on)
            s += letter;
    return s;
}

TEST(AccountActions, OfferedActionsByLifecycleAndFacts)
{
    using L = AccountLifecycle;
    const struct {
        const char *name;
        AccountRecord record;
        bool engineBusy;
        bool backingUp;
        const char *offered;
    } cases[] = {
        {"active, idle engine", account(L::active), false, false, "PBrEXAD"},
        {"active, backing up", account(L::active), true, true, "PSrEXA"},
        {"active, another account backs up", account(L::active), true, false, "PrEXA"},
        {"backing up said while the engine is idle", account(L::active), false, true, "PBrEXAD"},
        {"paused", account(L::paused), false, false, "RrEXAD"},
        {"no saved mail", account(L::active, 0), false, false, "PBEXAD"},
        {"stopped", account(L::stopped), false, false, "AD"},
        {"stopped, engine busy", account(L::stopped), true, false, "A"},
        {"deleting", account(L::deleting), false, false, "D"},
        {"offline with mail", account(L::active, 5, "mbox"), false, false, "rIVD"},
        {"offline, said to back up", account(L::active, 5, "mbox"), true, true, "r"},
        {"offline without mail", account(L::active, 0, "mbox"), false, false, "ID"},
        {"offline paused", account(L::paused, 5, "mbox"), false, false, "rD"},
        {"a provider that only looks offline", account(L::active, 5, "MBOX"), false, false, "PBrEXAD"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const AccountActions actions(c.record, c.engineBusy, c.backingUp);
        EXPECT_EQ(offered(actions), c.offered);
        EXPECT_EQ(actions.backingUp, c.backingUp && c.engineBusy && !c.record.isOffline());
    }
}

TEST(AccountActions, AddAccountAsksToStopARunningBackupFirst)
{
    EXPECT_EQ(AddAccountStep::next(true, false), AddAccountStep::askToStopBackup);
    EXPECT_EQ(AddAccountStep::next(true, true), AddAccountStep::setup);
    EXPECT_EQ(AddAccountStep::next(false, false), AddAccountStep::setup);
    EXPECT_EQ(AddAccountStep::next(false, true), AddAccountStep::setup);
}

// --- The model over a scripted engine -----------------------------------------------

constexpr AccountActionsModel::Timing kQuick{
    .stopPolls = 3, .stopPause = 0ms, .watch = {.pollInterval = 0ms, .readTries = 3, .retryPause = 0ms}};

struct Scripted {
    test::ScriptedEngine engine;
    AccountActionsModel model{7, engine.factory(), kQuick};

    bool settles() { return QTest::qWaitFor([this] { return model.state() != State::working; }, 5000); }
};

EngineResponse backupRunning() { return statusReply(true, {jobRecord(40, "backup", 7, "running")}); }
EngineResponse backupCancelled() { return statusReply(false, {jobRecord(40, "backup", 7, "cancelled")}); }

TEST(AccountActionsModel, PauseStopsTheRunningBackupFirst)
{
    Scripted s;
    // Status, cancel, two polls until idle, then the switch-off.
    s.engine.answer({backupRunning(), okReply(), backupRunning(), backupCancelled(), okReply()});
    s.model.pause();
    EXPECT_EQ(s.model.state(), State::working);
    ASSERT_TRUE(s.settles());
    EXPECT_EQ(s.model.state(), State::idle);
    EXPECT_EQ(s.engine.commands(), (std::vector{Command::status, Command::cancel, Command::status, Command::status,
                                                Command::accountUpdate}));
    EXPECT_EQ(s.engine.body(4), R"({"account_id":7,"folders":[],"enabled":false})");
    EXPECT_FALSE(s.model.stillStopping());
}

TEST(AccountActionsModel, PauseWithoutARunningBackupReadsTheStatusThenSwitchesOff)
{
    Scripted s;
    s.engine.answer({statusReply(false, {}), okReply()});
    s.model.pause();
    ASSERT_TRUE(s.settles());
    EXPECT_EQ(s.model.state(), State::idle);
    EXPECT_EQ(s.engine.commands(), (std::vector{Command::status, Command::accountUpdate}));
}

TEST(AccountActionsModel, ASecondPressWhileWorkingIsIgnored)
{
    test::ScriptedEngine engine;
    engine.answer({statusReply(false, {}), okReply()});
    // The first press reaches the engine only once every press was made, so
    // it is still working when the others come (else it may have ended).
    std::promise<void> pressed;
    std::shared_future<void> allPressed = pressed.get_future().share();
    AccountActionsModel model{7,
                              [inner = engine.factory(), allPressed]() {
                                  allPressed.wait();
                                  return inner();
                              },
                              kQuick};
    QSignalSpy changes(&model, &AccountActionsModel::stateChanged);
    model.pause();
    model.pause();
    model.resume();
    model.stopBackup();
    pressed.set_value();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.state() != State::working; }, 5000));
    EXPECT_EQ(engine.commands(), (std::vector{Command::status, Command::accountUpdate}));
    EXPECT_EQ(engine.clientsMade, 1);
    EXPECT_EQ(changes.count(), 2) << "working, then idle";
}

TEST(AccountActionsModel, ResumeAndRemovalSendTheirCommands)
{
    Scripted s;
    s.engine.answer({okReply()});
    s.model.resume();
    ASSERT_TRUE(s.settles());
    EXPECT_EQ(s.engine.body(0), R"({"account_id":7,"folders":[],"enabled":true})");

    // The removal only after a request that was not withdrawn.
    QSignalSpy confirming(&s.model, &AccountActionsModel::confirmingStopChanged);
    s.model.confirmStop();
    s.model.requestStop();
    s.model.requestStop();
    EXPECT_TRUE(s.model.confirmingStop());
    EXPECT_EQ(confirming.count(), 1) << "an equal value is stored silently";
    s.model.cancelStop();
    EXPECT_FALSE(s.model.confirmingStop());
    s.model.confirmStop();
    EXPECT_EQ(s.model.state(), State::idle);
    EXPECT_EQ(s.engine.commands().size(), 1u) << "nothing sent without a standing request";

    // Closing the confirmation by hand keeps the request standing.
    s.model.requestStop();
    s.model.setConfirmingStop(false);
    s.engine.answer({statusReply(false, {}), okReply()});
    s.model.confirmStop();
    ASSERT_TRUE(s.settles());
    EXPECT_EQ(s.model.state(), State::idle);
    ASSERT_EQ(s.engine.commands().size(), 3u);
    EXPECT_EQ(s.engine.commands()[1], Command::status);
    EXPECT_EQ(s.engine.commands()[2], Command::accountRemove);
    EXPECT_EQ(s.engine.transport->requests()[2].id, 7);
    s.model.confirmStop();
    EXPECT_EQ(s.engine.commands().size(), 3u) << "the request was used up";
}

TEST(AccountActionsModel, FailuresBecomeProblemsUntilDismissed)
{
    int asked = 0;
    AccountActionsModel noEngine(7, test::noEngine(&asked), kQuick);
    noEngine.resume();
    ASSERT_TRUE(QTest::qWaitFor([&] { return noEngine.state() != State::working; }, 5000));
    EXPECT_EQ(noEngine.state(), State::failed);
    EXPECT_EQ(asked, 1);

    Scripted s;
    s.engine.answer({refusal(4, "account is being deleted", "account_deleting")});
    s.model.resume();
    ASSERT_TRUE(s.settles());
    EXPECT_EQ(s.model.state(), State::failed);
    EXPECT_EQ(s.model.problem(), SetupProblem::accountDeleting);
    s.model.dismissProblem();
    EXPECT_EQ(s.model.state(), State::idle);
    EXPECT_EQ(s.model.problem(), SetupProblem::unknown);
    s.model.dismissProblem();
    EXPECT_EQ(s.model.state(), State::idle);
}

TEST(AccountActionsModel, APauseWhoseBackupDoesNotStopIsNotSent)
{
    Scripted s;
    // Status, cancel, three polls all busy, the read after the wait, then the watch.
    s.engine.answer({backupRunning(), okReply(), backupRunning(), backupRunning(), backupRunning(), backupRunning(),
                     backupCancelled()});
    s.model.pause();
    ASSERT_TRUE(s.settles());
    EXPECT_EQ(s.model.state(), State::failed);
    EXPECT_EQ(s.model.problem(), SetupProblem::busy);
    for (const auto command : s.engine.commands())
        EXPECT_NE(command, Command::accountUpdate) << "the account was switched off";
    // The watch sees the backup end; the pause itself was not done.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s.model.stillStopping(); }, 5000));
    EXPECT_EQ(s.model.state(), State::failed);
    EXPECT_EQ(s.model.problem(), SetupProblem::busy);
}

TEST(AccountActionsModel, AStopThatRunsOutOfTimeIsStillStoppingNotDone)
{
    Scripted s;
    QSignalSpy stopping(&s.model, &AccountActionsModel::stillStoppingChanged);
    s.engine.answer({backupRunning(), okReply(), backupRunning(), backupRunning(), backupRunning(), backupRunning()});
    // The watch: one read still running, then the end.
    s.engine.answer({backupRunning(), backupCancelled()});
    s.model.stopBackup();
    ASSERT_TRUE(s.settles());
    EXPECT_EQ(s.model.state(), State::failed) << "a backup still running is not reported as stopped";
    EXPECT_EQ(s.model.problem(), SetupProblem::busy);
    EXPECT_TRUE(s.model.stillStopping());

    ASSERT_TRUE(QTest::qWaitFor([&] { return !s.model.stillStopping(); }, 5000));
    EXPECT_EQ(s.model.state(), State::idle) << "the stop has happened now";
    EXPECT_EQ(s.model.stopWatch(), JobFollower::State::idle);
    EXPECT_EQ(stopping.count(), 2);
    EXPECT_EQ(s.engine.transport->unanswered(), 0u);
}

TEST(AccountActionsModel, AStillStoppingBackupThatCannotBeSeenIsCheckedAgain)
{
    Scripted s;
    const auto unreadable = refusal(12, "no answer from the agent");
    s.engine.answer({backupRunning(), okReply(), backupRunning(), backupRunning(), backupRunning(), backupRunning()});
    s.engine.answer({unreadable, unreadable, unreadable});
    s.model.stopBackup();
    ASSERT_TRUE(s.settles());
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.model.stopWatch() == JobFollower::State::unseen; }, 5000));
    EXPECT_TRUE(s.model.stillStopping()) << "not seen is not stopped";
    EXPECT_EQ(s.model.state(), State::failed);

    s.engine.answer({statusReply(false, {})});  // the engine restarted meanwhile: the job is gone
    s.model.checkAgain();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s.model.stillStopping(); }, 5000));
    EXPECT_EQ(s.model.state(), State::idle);
}

TEST(AccountActionsModel, AStopWhoseLastReadFailsIsStillStoppingUntilCheckedAgain)
{
    Scripted s;
    const auto unreadable = refusal(12, "no answer from the agent");
    // The wait runs out, and the status cannot be read after it either.
    s.engine.answer({backupRunning(), okReply(), backupRunning(), unreadable, backupRunning(), unreadable});
    s.model.stopBackup();
    ASSERT_TRUE(s.settles());
    EXPECT_EQ(s.model.problem(), SetupProblem::busy);
    EXPECT_TRUE(s.model.stillStopping());
    EXPECT_EQ(s.model.stopWatch(), JobFollower::State::unseen);

    s.engine.answer({backupRunning(), backupCancelled()});
    s.model.checkAgain();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s.model.stillStopping(); }, 5000));
    EXPECT_EQ(s.model.state(), State::idle);
}

// --- The real engine -------------------------------------------------------------------

class AccountActionsEngine : public test::AccountEngine {
protected:
    bool settles(const AccountActionsModel &model, int ms = 120000)
    {
        return QTest::qWaitFor([&] { return model.state() != State::working; }, ms);
    }
};

TEST_F(AccountActionsEngine, PauseAndResumeSwitchTheAccount)
{
    const std::int64_t id = addAccount(letters(2));
    ASSERT_GT(id, 0);
    AccountActionsModel model(id, engine());
    model.pause();
    ASSERT_TRUE(settles(model));
    ASSERT_EQ(model.state(), State::idle);
    EXPECT_EQ(record(id).lifecycle(), AccountLifecycle::paused);
    model.resume();
    ASSERT_TRUE(settles(model));
    ASSERT_EQ(model.state(), State::idle);
    EXPECT_EQ(record(id).lifecycle(), AccountLifecycle::active);

    AccountActionsModel stranger(id + 1000, engine());
    stranger.resume();
    ASSERT_TRUE(settles(stranger));
    EXPECT_EQ(stranger.state(), State::failed) << "an account the engine does not know";
}

class AccountActionsBusyEngine : public AccountActionsEngine {
protected:
    // An account whose backup is running now (a mailbox of about 12 MB).
    std::int64_t backingUp()
    {
        const std::int64_t id = addAccount(letters(1500, 100));
        EXPECT_GT(id, 0);
        EXPECT_TRUE(m_client.runNow(id));
        const auto status = m_client.status();
        EXPECT_TRUE(status && status->busy) << "the backup ended before it could be stopped";
        return id;
    }
};

TEST_F(AccountActionsBusyEngine, StoppingTheRunningBackupEndsWhenTheEngineShowsItStopped)
{
    const std::int64_t id = backingUp();
    // One read right after the cancel: the job usually runs on for a moment,
    // and then the model must say it is still stopping until it has ended.
    AccountActionsModel model(id, engine(),
                              AccountActionsModel::Timing{.stopPolls = 1, .stopPause = 0ms,
                                                          .watch = {.pollInterval = 50ms, .readTries = 5,
                                                                    .retryPause = 50ms}});
    bool sawStillStopping = false;
    QObject::connect(&model, &AccountActionsModel::stillStoppingChanged,
                     [&] { sawStillStopping |= model.stillStopping(); });
    model.stopBackup();
    ASSERT_TRUE(settles(model));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.stillStopping(); }, 120000));
    EXPECT_EQ(model.state(), State::idle);
    const EngineStatus status = idleStatus();
    ASSERT_EQ(status.jobs.size(), 1u);
    EXPECT_EQ(status.jobs[0].state, "cancelled");
    EXPECT_EQ(model.stopWatch(), JobFollower::State::idle);
    std::cout << "the backup was " << (sawStillStopping ? "" : "not ") << "still stopping after the wait\n";
}

// A window learns of a backup only at its next status read: a pause
// pressed right after Back Up Now still stops the backup first, as the
// engine refuses to change an account while its backup runs.
TEST_F(AccountActionsBusyEngine, APauseRightAfterBackUpNowStopsTheBackupFirst)
{
    const std::int64_t id = backingUp();
    AccountActionsModel model(id, engine());
    model.pause();
    ASSERT_TRUE(settles(model));
    ASSERT_EQ(model.state(), State::idle) << SetupProblem(model.problem()).name();
    EXPECT_EQ(record(id).lifecycle(), AccountLifecycle::paused);
    const EngineStatus status = idleStatus();
    ASSERT_FALSE(status.jobs.empty());
    EXPECT_EQ(status.jobs[0].state, "cancelled");
}

TEST_F(AccountActionsBusyEngine, StoppingToBackUpStopsTheBackupThenKeepsTheMail)
{
    const std::int64_t id = backingUp();
    AccountActionsModel model(id, engine());
    model.requestStop();
    model.confirmStop();
    ASSERT_TRUE(settles(model));
    ASSERT_EQ(model.state(), State::idle) << SetupProblem(model.problem()).name();
    const EngineStatus status = idleStatus();
    ASSERT_FALSE(status.jobs.empty());
    EXPECT_EQ(status.jobs[0].state, "cancelled");
    // Kept and marked stopped when some mail was saved before the stop;
    // an account without saved mail is deleted.
    const auto snapshot = index()->dashboard();
    ASSERT_TRUE(snapshot);
    const auto kept = std::find_if(snapshot->accounts.begin(), snapshot->accounts.end(),
                                   [id](const AccountRecord &account) { return account.id == id; });
    if (kept != snapshot->accounts.end()) {
        EXPECT_GT(kept->messages, 0);
        EXPECT_EQ(kept->lifecycle(), AccountLifecycle::stopped);
    }
}

} // namespace
} // namespace tolm
