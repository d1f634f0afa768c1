// The application model with the real engine in this process and the real
// agent beside it, against Dovecot: which engine each call reaches, a backup
// started through the agent and seen through the index, and quitting while
// the in-process engine runs a job.
#include "app_model_mail_fixture.h"

#include "bridge/tolm_core.h"

#include "tmpfs_mount.h"

#include <QLoggingCategory>
#include <QSettings>

#include <atomic>

namespace tolm::test {
namespace {

class AppModelEngines : public AppModelMailTest {};

// The last-run status of each moment at which the model showed the account
// as failed or needing attention, from now on.
std::shared_ptr<std::vector<std::string>> watchShownFailed(AppModel &model, std::int64_t account)
{
    auto shown = std::make_shared<std::vector<std::string>>();
    QObject::connect(&model, &AppModel::dashboardChanged, &model, [&model, account, shown] {
        const Instant now = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
        if (const auto record = model.account(account)) {
            const AccountStatus status = model.status(*record, now);
            if (status.state.is(AccountState::Case::failed) || status.needsAttention())
                shown->push_back(record->lastRun ? record->lastRun->status : "none");
        }
    });
    return shown;
}

TEST_F(AppModelEngines, EachCallGoesToTheAgentWhileItAnswersAndToTheEngineHereOtherwise)
{
    const pid_t agent = startAgent();
    AppModel &model = makeModel();
    ASSERT_TRUE(startModel(model));
    EXPECT_TRUE(model.agentRunning());

    // The agent answers: it gets the call; nothing starts here.
    EXPECT_TRUE(viaAgent(await(model.engine())));
    EXPECT_FALSE(model.localEngineReady());

    // The agent is gone: the engine here is started and takes the call.
    stopAgent(agent);
    EXPECT_TRUE(inProcess(await(model.engine())));
    EXPECT_TRUE(model.localEngineReady());
    EXPECT_FALSE(model.agentRunning());

    // The agent is back and the engine here idle: the agent again.
    startAgent();
    EXPECT_TRUE(viaAgent(await(model.engine())));
    EXPECT_TRUE(model.agentRunning());
}

TEST_F(AppModelEngines, AnEngineHereThatRunsAJobKeepsTheCallsWhileTheAgentAnswers)
{
    // No agent at first: the account and its backup are the engine's here.
    AppModel::Options opts = options();
    AppModel &model = makeModel(opts);
    ASSERT_TRUE(startModel(model));
    ASSERT_TRUE(model.localEngineReady());
    GateProxy gate(static_cast<std::uint16_t>(m_mail.port));
    const std::int64_t account = addAccount(model, 24, gate.port(), 256 * 1024);
    ASSERT_GT(account, 0);
    runStuckBackupHere(account, gate);

    startAgent();
    EXPECT_TRUE(inProcess(await(model.engine())));
    // The flags come from the engine here, not from the idle agent.
    EXPECT_TRUE(waitFor([&] { return model.engineBusy() && model.engineBackingUp(); }));
    gate.open();
}

TEST_F(AppModelEngines, ABackupStartedThroughTheAgentIsSeenThroughTheIndex)
{
    startAgent();
    AppModel &model = makeModel();
    ASSERT_TRUE(startModel(model));
    ASSERT_TRUE(waitFor([&] { return model.loaded(); }));
    const std::int64_t account = addAccount(model, 5);
    ASSERT_GT(account, 0);
    EXPECT_FALSE(model.localEngineReady());

    bool shownBusy = false;
    QObject::connect(&model, &AppModel::engineBackingUpChanged, [&] { shownBusy |= model.engineBackingUp(); });
    await(model.backUpNow(account));
    EXPECT_EQ(model.errorMessage(), QString());
    EXPECT_TRUE(shownBusy);
    EXPECT_TRUE(waitFor([&] { return backedUp(model, account, 5); }, 60s));
    EXPECT_TRUE(waitFor([&] { return !model.engineBusy(); }));
    EXPECT_FALSE(model.localEngineReady());
}

TEST_F(AppModelEngines, QuittingWhileTheEngineHereRunsAJobAsksFirstThenStopsItAndNotesTheBackup)
{
    AppModel &model = makeModel();
    ASSERT_TRUE(startModel(model));
    GateProxy gate(static_cast<std::uint16_t>(m_mail.port));
    const std::int64_t account = addAccount(model, 24, gate.port(), 256 * 1024);
    ASSERT_GT(account, 0);
    runStuckBackupHere(account, gate);
    ASSERT_TRUE(waitFor([&] {
        for (const AccountOverview &overview : model.accounts())
            if (overview.id == account && overview.lastBackup && overview.lastBackup->status == "running")
                return true;
        return false;
    }));

    int ready = 0;
    QObject::connect(&model, &AppModel::readyToQuit, [&] { ++ready; });
    model.requestQuit();
    ASSERT_TRUE(waitFor([&] { return model.confirmingQuit(); }));
    // Nothing is stopped before the answer.
    EXPECT_TRUE(EngineRoute::localBusy(std::optional<EngineStatus>(*TolmCore::statusNow())));
    model.answerQuit(false);
    EXPECT_FALSE(model.confirmingQuit());
    EXPECT_EQ(ready, 0);

    model.requestQuit();
    ASSERT_TRUE(waitFor([&] { return model.confirmingQuit(); }));
    model.answerQuit(true);
    ASSERT_TRUE(waitFor([&] { return ready + m_endedProcess > 0; }, 10s));
    gate.open();
    EXPECT_EQ(TolmSettings::shared().resumeBackups(), std::vector<std::int64_t>{account});
    if (ready == 1) {
        EXPECT_FALSE(EngineRoute::localBusy(std::optional<EngineStatus>(*TolmCore::statusNow())));
    }
}

TEST_F(AppModelEngines, AnEngineThatDoesNotStopInTimeEndsTheProcessWithoutItsDestructors)
{
    AppModel::Options opts = options();
    opts.timing.quitDeadline = 0ms;  // the engine never stops in time
    AppModel &model = makeModel(opts);
    ASSERT_TRUE(startModel(model));
    GateProxy gate(static_cast<std::uint16_t>(m_mail.port));
    const std::int64_t account = addAccount(model, 24, gate.port(), 256 * 1024);
    ASSERT_GT(account, 0);
    runStuckBackupHere(account, gate);

    int ready = 0;
    QObject::connect(&model, &AppModel::readyToQuit, [&] { ++ready; });
    // The service manager's SIGTERM, or the end of the session: no question.
    model.terminate();
    ASSERT_TRUE(waitFor([&] { return m_endedProcess > 0; }, 10s));
    EXPECT_EQ(m_endedProcess, 1);
    EXPECT_EQ(ready, 0);
    gate.open();
}

TEST_F(AppModelEngines, AStopThatDoesNotEndInTimeIsReportedAsStillStopping)
{
    AppModel::Options opts = options();
    opts.timing.stopPolls = 1;
    opts.timing.stopPause = 0ms;
    AppModel &model = makeModel(opts);
    ASSERT_TRUE(startModel(model));
    GateProxy gate(static_cast<std::uint16_t>(m_mail.port));
    const std::int64_t account = addAccount(model, 24, gate.port(), 256 * 1024);
    ASSERT_GT(account, 0);
    runStuckBackupHere(account, gate);

    // Another account's stop cancels nothing.
    EXPECT_TRUE(await(model.stopBackup(account + 1000)));
    EXPECT_TRUE(EngineRoute::localBusy(std::optional<EngineStatus>(*TolmCore::statusNow())));

    // The engine is still busy at the last poll: no error, no success.
    EXPECT_FALSE(await(model.stopBackup(account)));
    EXPECT_EQ(model.notice(), QStringLiteral("The backup is still stopping"));
    EXPECT_EQ(model.errorMessage(), QString());
    gate.open();
    ASSERT_TRUE(waitFor([] {
        return !EngineRoute::localBusy(std::optional<EngineStatus>(*TolmCore::statusNow()));
    }, 30s));
    EXPECT_TRUE(await(model.stopBackup(account)));
    EXPECT_FALSE(model.engineBusy());
}

TEST_F(AppModelEngines, ABackupCutShortByAQuitIsResumedAtTheNextStart)
{
    AppModel::Options opts = options();
    opts.agentSocket = "";
    AppModel &first = makeModel(opts);
    ASSERT_TRUE(startModel(first));
    const std::int64_t account = addAccount(first, 3);
    ASSERT_GT(account, 0);
    TolmSettings::shared().setResumeBackups({account});

    // The next run of the program (a new model; the engine here stays).
    AppModel &next = makeModel(opts);
    bool shownBackingUp = false;
    QObject::connect(&next, &AppModel::engineBackingUpChanged, [&] { shownBackingUp |= next.engineBackingUp(); });
    // The backup cut short goes on by itself: at no moment is the account
    // shown as failed or needing attention.
    const auto shownFailed = watchShownFailed(next, account);
    ASSERT_TRUE(startModel(next));
    ASSERT_TRUE(waitFor([&] { return shownBackingUp; }));
    EXPECT_TRUE(TolmSettings::shared().resumeBackups().empty());
    EXPECT_TRUE(waitFor(
        [&] {
            for (const AccountOverview &overview : next.accounts())
                if (overview.id == account && overview.lastBackup && overview.lastBackup->status == "ok")
                    return true;
            return false;
        },
        60s));
    EXPECT_TRUE(shownFailed->empty()) << "shown failed " << shownFailed->size() << " times, last run "
                                      << shownFailed->front();
}

// kill -9 in the middle of a backup (here the agent's): no quit noted it
// and its run stays open in the index. The next start's engine closes that
// run as failed, and the backup is resumed and completes, each message once.
TEST_F(AppModelEngines, ABackupOfAKilledProgramIsClosedAndResumedAtTheNextStart)
{
    // The engine here must start during the test; ctest runs each test in
    // a process of its own.
    const Result<EngineStatus> engineHere = TolmCore::statusNow();
    if (engineHere && engineHere->initialized)
        GTEST_SKIP() << "needs a process whose engine has not started: run it on its own, as ctest does";
    const pid_t agent = startAgent();
    AppModel &first = makeModel();
    ASSERT_TRUE(startModel(first));
    GateProxy gate(static_cast<std::uint16_t>(m_mail.port));
    const std::int64_t account = addAccount(first, 24, gate.port(), 256 * 1024);
    ASSERT_GT(account, 0);
    await(first.backUpNow(account));
    ASSERT_EQ(first.errorMessage(), QString());
    ASSERT_TRUE(waitFor([&] { return test::backupRunIsRunning(indexPath(), account); }));
    gate.shut();
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(test::backupRunIsRunning(indexPath(), account)) << "the backup ended before the gate shut";
    ASSERT_FALSE(first.localEngineReady());
    ASSERT_EQ(::kill(agent, SIGKILL), 0);
    ASSERT_EQ(::waitpid(agent, nullptr, 0), agent);
    std::erase(m_children, agent);
    gate.open();
    EXPECT_TRUE(TolmSettings::shared().resumeBackups().empty());
    EXPECT_TRUE(test::backupRunIsRunning(indexPath(), account));

    // The next start, with no agent: the engine here.
    AppModel::Options opts = options();
    opts.agentSocket = "";
    AppModel &next = makeModel(opts);
    bool shownBackingUp = false;
    QObject::connect(&next, &AppModel::engineBackingUpChanged, [&] { shownBackingUp |= next.engineBackingUp(); });
    // The killed run, closed as failed, goes on by itself: at no moment is
    // the account shown as failed or needing attention.
    const auto shownFailed = watchShownFailed(next, account);
    ASSERT_TRUE(startModel(next));
    EXPECT_TRUE(next.localEngineReady());
    EXPECT_TRUE(waitFor([&] { return shownBackingUp; }));
    ASSERT_TRUE(waitFor([&] { return backedUp(next, account); }, 120s));
    EXPECT_TRUE(shownFailed->empty()) << "shown failed " << shownFailed->size() << " times, last run "
                                      << shownFailed->front();
    EXPECT_TRUE(TolmSettings::shared().resumeBackups().empty());
    for (const AccountOverview &overview : next.accounts()) {
        if (overview.id == account) {
            EXPECT_EQ(overview.messages, 24);
        }
    }
    const std::optional<AccountStatistics> statistics = await(next.statistics(account));
    ASSERT_TRUE(statistics);
    std::vector<std::string> backups;
    for (const AccountStatistics::Run &run : statistics->runs)
        if (run.kind == "backup")
            backups.push_back(run.status);
    EXPECT_EQ(backups, (std::vector<std::string>{"ok", "failed"})) << "newest first: the resumed run, the killed one";
}

TEST_F(AppModelEngines, TheAccountOfAnInterruptedSetupIsRemovedAtStart)
{
    AppModel::Options opts = options();
    opts.agentSocket = "";
    AppModel &first = makeModel(opts);
    ASSERT_TRUE(startModel(first));
    const std::int64_t account = addAccount(first, 1);
    ASSERT_GT(account, 0);
    ASSERT_TRUE(waitFor([&] { return first.accounts().size() == 1; }));
    TolmSettings::openStandard()->setValue("setupAccountPending", static_cast<qint64>(account));

    AppModel &next = makeModel(opts);
    ASSERT_TRUE(startModel(next));
    EXPECT_FALSE(TolmSettings::openStandard()->contains("setupAccountPending"));
    ASSERT_TRUE(waitFor([&] { return next.loaded(); }));
    EXPECT_TRUE(next.accounts().empty());

    // An id the engine does not know: the key goes, nothing else happens.
    TolmSettings::openStandard()->setValue("setupAccountPending", static_cast<qint64>(account + 50));
    AppModel &third = makeModel(opts);
    ASSERT_TRUE(startModel(third));
    EXPECT_FALSE(TolmSettings::openStandard()->contains("setupAccountPending"));
}

// The model's log lines, for the handshake's "at most once" rule.
QStringList appLogLines;
void keepAppLog(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    if (context.category && QByteArray(context.category) == "tolm.app")
        appLogLines << message;
}

TEST_F(AppModelEngines, AnAgentOfAnotherBuildIsAskedToRestartOncePerRun)
{
    startAgent();
    AppModel::Options opts = options();
    opts.appBuild = std::optional<std::string>("another-build");
    QLoggingCategory::setFilterRules(QStringLiteral("tolm.app.info=true"));
    const QtMessageHandler previous = qInstallMessageHandler(keepAppLog);
    AppModel &model = makeModel(opts);
    ASSERT_TRUE(startModel(model));
    // Several passes of the agent loop see the same agent.
    QTest::qWait(1000);
    qInstallMessageHandler(previous);
    EXPECT_EQ(appLogLines.filter(QStringLiteral("asking it to restart")).size(), 1) << appLogLines.join('\n').toStdString();
    // The agent has no newer build on disk: it watches for one.
    EXPECT_EQ(appLogLines.filter(QStringLiteral("agent: {\"restart\":\"watching\"}")).size(), 1)
        << appLogLines.join('\n').toStdString();
}

TEST_F(AppModelEngines, AnAgentOfTheSameBuildIsLeftAlone)
{
    startAgent();
    QLoggingCategory::setFilterRules(QStringLiteral("tolm.app.info=true"));
    const QtMessageHandler previous = qInstallMessageHandler(keepAppLog);
    AppModel &model = makeModel();
    ASSERT_TRUE(startModel(model));
    QTest::qWait(500);
    qInstallMessageHandler(previous);
    EXPECT_TRUE(appLogLines.filter(QStringLiteral("restart")).isEmpty()) << appLogLines.join('\n').toStdString();
}

// The engine here backs up onto a small disk that fills half-way: the
// account reads as failed on a full disk (not as backing up, though its
// run row could not be closed), and once the disk has room the backup goes
// on by itself and completes.
TEST_F(AppModelEngines, ABackupStoppedByAFullDiskSaysSoAndGoesOnOnceThereIsRoom)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small disk needs root";
    auto disk = TmpfsMount::mount(dataDirectory(), 2u << 20);
    ASSERT_TRUE(disk) << disk.error();
    std::shared_ptr<JobSupervisor> supervisor;
    AppModel &model = makeModel(optionsOnTheRealDisk(supervisor));
    ASSERT_TRUE(startModel(model));
    ASSERT_TRUE(waitFor([&] { return model.loaded(); }));
    const std::int64_t account = addAccount(model, 60, 0, 100 * 1024);
    ASSERT_GT(account, 0);

    await(model.backUpNow(account));
    ASSERT_EQ(model.errorMessage(), QString());
    ASSERT_TRUE(waitFor([&] { return model.fullDiskStop().has_value(); }, 120s));
    EXPECT_EQ(model.fullDiskStop(), std::optional<std::int64_t>(account));
    EXPECT_TRUE(model.diskFull()) << "a 2 MiB disk reads as full";
    ASSERT_TRUE(waitFor([&] { return !model.engineBackingUp() && model.account(account).has_value(); }));
    const Instant now = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
    const AccountStatus status = model.status(*model.account(account), now);
    EXPECT_TRUE(status.state.is(AccountState::Case::failed)) << "shown as still backing up";
    ASSERT_FALSE(status.issues.empty());
    EXPECT_EQ(status.issues.front().type, AccountIssue::Type::diskFull);
    EXPECT_TRUE(status.needsAttention());
    EXPECT_FALSE(model.isBackingUp(account));
    ASSERT_TRUE(waitFor([&] { return supervisor->waitingForRoom().has_value(); }));
    // Still full: no start.
    QTest::qWait(1000);
    EXPECT_TRUE(model.fullDiskStop().has_value());

    ASSERT_TRUE(disk->resize(std::uint64_t{1} << 30));
    ASSERT_TRUE(waitFor([&] { return backedUp(model, account); }, 180s));
    EXPECT_FALSE(model.fullDiskStop());
    for (const AccountOverview &overview : model.accounts()) {
        if (overview.id == account) {
            EXPECT_EQ(overview.messages, 60);
        }
    }
    // The run's row is closed before the job's last steps end (uploads,
    // the metadata backfill): until then the account reads as backing up,
    // which a loaded machine leaves long enough to be seen.
    ASSERT_TRUE(waitFor([&] { return !model.isBackingUp(account); }));
    const AccountStatus after = model.status(*model.account(account), now);
    EXPECT_TRUE(after.state.is(AccountState::Case::ok)) << "state " << static_cast<int>(after.state.kind);
    EXPECT_TRUE(after.issues.empty());
}

// A mail server that stops answering beside another that backs up fine:
// its problem names that server rather than this computer's internet
// connection. Once NetworkManager says the computer is offline, the
// connection is what the problem points at again.
TEST_F(AppModelEngines, AServerThatIsDownIsNamedWhileAnotherServerAnswers)
{
    auto computerOnline = std::make_shared<std::atomic<int>>(-1);  // -1: NetworkManager has no word
    AppModel::Options opts = options();
    opts.agentSocket = "";
    opts.online = [computerOnline]() -> std::optional<bool> {
        const int value = computerOnline->load();
        return value < 0 ? std::nullopt : std::optional<bool>(value == 1);
    };
    AppModel &model = makeModel(opts);
    ASSERT_TRUE(startModel(model));
    ASSERT_TRUE(waitFor([&] { return model.loaded(); }));
    const std::int64_t working = addAccount(model, 2);
    auto server = std::make_unique<GateProxy>(static_cast<std::uint16_t>(m_mail.port));
    const std::int64_t down = addAccount(model, 2, server->port());
    ASSERT_GT(working, 0);
    ASSERT_GT(down, 0);
    server.reset();  // stopped: nothing listens on its port any more

    await(model.backUpNow(0));
    const auto offlineIssue = [&]() -> std::optional<AccountIssue> {
        const auto record = model.account(down);
        if (!record)
            return std::nullopt;
        const auto now = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
        for (const AccountIssue &issue : model.status(*record, now).issues)
            if (issue.type == AccountIssue::Type::offline)
                return issue;
        return std::nullopt;
    };
    ASSERT_TRUE(waitFor([&] { return !model.engineBusy() && backedUp(model, working) && offlineIssue(); }, 120s))
        << "the stopped server's account has no connection problem";
    EXPECT_EQ(offlineIssue()->server, m_mail.host) << "another server answers: this one is named";

    computerOnline->store(0);
    ASSERT_TRUE(waitFor([&] { return offlineIssue() && offlineIssue()->server.empty(); }))
        << "the computer is offline: the connection is what fails";
    computerOnline->store(1);
    ASSERT_TRUE(waitFor([&] { return offlineIssue() && offlineIssue()->server == m_mail.host; }));
}

// A folder destination unplugged after a backup reads as unavailable as
// soon as the program looks (no "up to date", no backup needed to find
// out), and its account, whose only destination it is, is neither up to
// date nor counted safe; plugged back after a backup failed to reach it,
// the copies waiting go up by themselves, and it reads as up to date.
TEST_F(AppModelEngines, AFolderDestinationThatGoesAwayAndComesBackIsShownAsItIs)
{
    AppModel &model = startedModelHere();
    const std::int64_t account = addAccount(model, 3);
    ASSERT_GT(account, 0);
    const fs::path folder = m_root / "usb";
    fs::create_directories(folder);
    const FolderDestinationResult added = await(model.addFolderDestination(folder, false, std::vector{account}));
    ASSERT_TRUE(added);
    const std::int64_t sinkId = added->sink.sinkId;
    auto state = [&]() -> std::optional<DestinationState::Case> {
        for (const SinkRecord &sink : model.dashboard().sinks)
            if (sink.id == sinkId)
                return model.destinationState(sink).kind;
        return std::nullopt;
    };
    await(model.backUpNow(account));
    ASSERT_TRUE(waitFor([&] { return !model.engineBusy() && state() == DestinationState::Case::ok; }, 120s));

    const fs::path unplugged = m_root / "usb-unplugged";
    fs::rename(folder, unplugged);
    ASSERT_TRUE(waitFor([&] { return state() == DestinationState::Case::unavailable; }))
        << "a gone folder still reads as up to date";

    // A backup while it is gone: its upload fails.
    await(model.backUpNow(account));
    ASSERT_TRUE(waitFor([&] { return !model.engineBusy() && model.sinkDownSince().contains(sinkId); }, 120s));
    EXPECT_EQ(state(), DestinationState::Case::unavailable);
    const auto statusNow = [&] {
        return model.status(*model.account(account),
                            std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now()));
    };
    const AccountStatus waiting = statusNow();
    EXPECT_TRUE(waiting.state.is(AccountState::Case::ok)) << "state " << static_cast<int>(waiting.state.kind);
    EXPECT_EQ(waiting.pill().kind, AccountPill::Case::copiesWaiting);
    const OverviewSummary summary =
        OverviewSummary::of(model.dashboard().accounts, [&](const AccountRecord &) { return waiting; });
    EXPECT_EQ(summary.safe, 0) << "an account whose only destination is unavailable counts as safe";
    EXPECT_EQ(summary.attention, std::vector<std::int64_t>{account});

    fs::rename(unplugged, folder);
    ASSERT_TRUE(waitFor([&] { return state() == DestinationState::Case::ok && !model.engineBusy(); }, 120s))
        << "the copies did not go up by themselves: " << (state() ? int(*state()) : -1) << ", uploads: " << [&] {
               std::string text;
               for (const AccountRecord &record : model.dashboard().accounts)
                   for (const RunSinkRecord &upload : record.currentUploads)
                       text += upload.status + " " + upload.error.value_or("") + "; ";
               return text;
           }();
    ASSERT_TRUE(waitFor([&] { return !model.sinkDownSince().contains(sinkId); }));
    EXPECT_EQ(statusNow().pill().kind, AccountPill::Case::upToDate);
}

} // namespace
} // namespace tolm::test
