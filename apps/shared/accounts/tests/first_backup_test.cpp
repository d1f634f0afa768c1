// The first backup of a new account: the update it sends, the run request,
// the schedule set back to manual when the run is refused, and the note the
// schedule step shows; then with the real engine against Dovecot.
#include "accounts/first_backup.h"
#include "accounts/setup_problem.h"

#include "account_engine.h"
#include "gate_proxy.h"
#include "scripted_engine.h"

#include <QHostAddress>
#include <QTcpServer>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace tolm {
namespace {

using Command = EngineRequest::Command;
using test::refusal;
using test::okReply;

TEST(FirstBackup, SendsTheScheduleAndDestinationsThenRuns)
{
    // An empty destination list and a missing one are different messages. The update has to carry
    // "sink_ids":[] for no destinations, while the undo request in the next test omits the key and
    // so leaves the destinations alone.
    for (const std::vector<std::int64_t> &sinks : {std::vector<std::int64_t>{}, std::vector<std::int64_t>{3, 5}}) {
        test::ScriptedEngine engine;
        // Replies are used up in the order the requests arrive: the first answers the account
        // update, the second the run.
        engine.answer({okReply(), okReply()});
        const Done done = FirstBackup::start(EngineClient(engine.transport), 7, BackupSchedule::daily(120), sinks);
        ASSERT_TRUE(done) << done.error().description();
        // The comparison covers order and length, so a run sent ahead of the update, or an undo
        // after a run that was accepted, fails here.
        EXPECT_EQ(engine.commands(), (std::vector{Command::accountUpdate, Command::runNow}));
        const std::string ids = sinks.empty() ? "[]" : "[3,5]";
        EXPECT_EQ(engine.body(0), R"({"account_id":7,"schedule":{"kind":"daily","time":120},"folders":[],"sink_ids":)" +
                                      ids + "}")
            << "an empty destination list is sent, not left out";
        // The update names the account inside its JSON body, but the run names it in the request's
        // id field, so it is checked there.
        EXPECT_EQ(engine.transport->requests()[1].id, 7);
    }
}

TEST(FirstBackup, ARefusedRunSetsTheScheduleBackToManual)
{
    // Only the result of the undo varies. What the caller sees has to be the same in both rows,
    // because a failed undo must not hide why the backup did not start.
    const struct {
        const char *name;
        EngineResponse undo;
    } cases[] = {
        {"the undo succeeds", okReply()},
        {"the undo fails too", refusal(7, "disk full")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::ScriptedEngine engine;
        // The update is accepted, the run refused with code 3, and the third reply goes to the
        // undo. As the failing undo has code 7, the code in the result tells which refusal was
        // passed on.
        engine.answer({okReply(), refusal(3, "another job runs"), c.undo});
        const Done done = FirstBackup::start(EngineClient(engine.transport), 7, BackupSchedule::interval(360), {4});
        ASSERT_FALSE(done);
        // The failure must be one that came from the engine, or the next line would dereference an
        // empty value.
        ASSERT_TRUE(done.error().engine());
        EXPECT_EQ(done.error().engine()->rawCode(), 3) << "the run's refusal, not the undo's";
        EXPECT_EQ(engine.commands(), (std::vector{Command::accountUpdate, Command::runNow, Command::accountUpdate}));
        // Without a "sink_ids" key the {4} from the first update stays stored, so a person who
        // retries does not have to choose the destinations again.
        EXPECT_EQ(engine.body(2), R"({"account_id":7,"schedule":{"kind":"manual"},"folders":[]})")
            << "the destinations stay as chosen";
    }
}

TEST(FirstBackup, AFailedUpdateSendsNothingElse)
{
    test::ScriptedEngine engine;
    // With the update refused, neither a run nor an undo may follow: the undo belongs to a refused
    // run only. The engine's code 4 reaches the caller as notFound.
    engine.answer({refusal(4, "no such account")});
    const Done done = FirstBackup::start(EngineClient(engine.transport), 7, BackupSchedule::manual(), {});
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().code(), TolmError::Code::notFound);
    EXPECT_EQ(engine.commands(), std::vector{Command::accountUpdate});
}

TEST(FirstBackup, NoteByProviderAndBackground)
{
    using Note = FirstBackup::Note;
    // The provider is matched exactly, with case: "gmail" gets the Gmail notes, while "Gmail" gets
    // the general ones, as does an account with no provider. The background flag then picks
    // between carrying on and keeping the app open.
    const struct {
        std::optional<std::string> provider;
        bool background;
        Note note;
    } cases[] = {
        {"gmail", true, Note::gmailCarriesOn}, {"gmail", false, Note::gmailKeepOpen},
        {"Gmail", true, Note::carriesOn},      {"Gmail", false, Note::keepOpen},
        {"imap", true, Note::carriesOn},       {std::nullopt, false, Note::keepOpen},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FirstBackup::note(c.provider, c.background), c.note) << c.provider.value_or("(none)") << c.background;
}

// --- The real engine -----------------------------------------------------------

class FirstBackupEngine : public test::AccountEngine {};

TEST_F(FirstBackupEngine, ANewAccountGetsItsScheduleAndIsBackedUp)
{
    // The three letters put in the mailbox here are what the message count at the end of the test
    // is compared with.
    const std::int64_t account = addAccount(letters(3));
    ASSERT_GT(account, 0);
    EXPECT_TRUE(record(account).schedule.isManual()) << "setup adds the account without a schedule";
    const auto disk = m_dir / "disk";
    std::filesystem::create_directories(disk);
    // The destination is created with no accounts attached, so the link found in the record later
    // can only come from the first backup's update.
    const auto sink = m_client.addSink(SinkRequest::Local{.label = "Disk", .path = disk.string(), .accountIds = {}},
                                       std::nullopt);
    ASSERT_TRUE(sink) << sink.error().description();

    const Done done = FirstBackup::start(m_client, account, BackupSchedule::weekly(3, 600), {sink->sinkId});
    ASSERT_TRUE(done) << done.error().description();
    // A successful start means that the run was accepted, not that the backup has ended, so the
    // outcome is read from the job in the engine's status.
    const EngineStatus status = idleStatus();
    ASSERT_EQ(status.jobs.size(), 1u);
    EXPECT_EQ(status.jobs[0].kind, "backup");
    EXPECT_EQ(status.jobs[0].accountId, account);
    EXPECT_EQ(status.jobs[0].state, "done");

    // The record is read afresh: schedule and destination show that the update was stored, and the
    // count of 3 that the backup fetched the mail.
    const AccountRecord stored = record(account);
    EXPECT_EQ(stored.schedule, BackupSchedule::weekly(3, 600));
    EXPECT_EQ(stored.destinationIDs, std::vector<std::int64_t>{sink->sinkId});
    EXPECT_EQ(stored.messages, 3);
}

// Setup as the wizard runs it: the account is added (a refusal is a setup
// problem and nothing more is sent), then the first backup starts.
TEST_F(FirstBackupEngine, SetupAddsTheAccountThenStartsItsFirstBackup)
{
    const MailUser user = mailUser(letters(2));
    // A port on this host that nothing listens on.
    QTcpServer closed;
    // Listening without naming a port lets the system pick a free one. Its number has to be read
    // before close(), since a closed server reports port 0.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const int unreachablePort = closed.serverPort();
    closed.close();

    const struct {
        const char *name;
        AccountRequest request;
        SetupProblem::Case problem;
    } refused[] = {
        {"a wrong password", request(user, "not-" + user.password), SetupProblem::wrongPassword},
        {"a port nothing listens on", request(user, user.password, unreachablePort), SetupProblem::unreachable},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.name);
        const auto added = m_client.addAccount(c.request.forSetup());
        ASSERT_FALSE(added);
        EXPECT_EQ(SetupProblem::from(added.error()).value(), c.problem) << added.error().description();
    }
    // Neither refused setup may leave a job behind. This also makes the single job counted below
    // the one from the successful setup.
    EXPECT_TRUE(m_client.status()->jobs.empty());

    const auto added = m_client.addAccount(request(user, user.password).forSetup());
    ASSERT_TRUE(added) << added.error().description();
    // The id comes from the reply to the setup request, and the empty list shows that an account
    // can be backed up without extra destinations.
    const Done done = FirstBackup::start(m_client, added->accountId, BackupSchedule::interval(180), {});
    ASSERT_TRUE(done) << done.error().description();
    const EngineStatus status = idleStatus();
    ASSERT_EQ(status.jobs.size(), 1u);
    EXPECT_EQ(status.jobs[0].state, "done");
    EXPECT_EQ(record(added->accountId).schedule, BackupSchedule::interval(180));
    EXPECT_EQ(record(added->accountId).messages, 2);
}

TEST_F(FirstBackupEngine, ARunRefusedWhileAnotherJobRunsLeavesTheAccountManual)
{
    // The first account's backup reaches its server through a shut gate, so
    // it runs (holding the index writer) for as long as this test needs,
    // longer than a command waits for the writer.
    test::GateProxy gate(static_cast<std::uint16_t>(m_mail.port));
    const MailUser busyUser = mailUser(letters(20));
    // Setup has to reach the mail server, so this account is added while the gate is still open.
    // It keeps the gate's port, which sends its later backup the same way.
    const auto busy = m_client.addAccount(request(busyUser, busyUser.password, gate.port()).forSetup());
    ASSERT_TRUE(busy) << busy.error().description();
    const std::int64_t account = addAccount(letters(1));
    ASSERT_GT(account, 0);
    // The gate is shut before the run is requested; otherwise the backup could finish before the
    // second account asks for its own.
    gate.shut();
    ASSERT_TRUE(m_client.runNow(busy->accountId));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The run request returns before the backup has connected, so the gate is polled until it
    // holds a connection. The 60 second limit turns a backup that does not arrive into a failed
    // assertion instead of a hang.
    while (!gate.holding() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(gate.holding()) << "the backup did not reach its server";

    const Done done = FirstBackup::start(m_client, account, BackupSchedule::daily(60), {});
    ASSERT_FALSE(done) << "the first backup ran alongside another";
    EXPECT_EQ(done.error().code(), TolmError::Code::busy) << done.error().description();
    // Manual is the expected schedule whichever request met the busy engine: a refused update
    // leaves the new account as it was, and a refused run is followed by the undo.
    EXPECT_TRUE(record(account).schedule.isManual());
    // Opening the gate comes first, so that the backup is no longer held at its server when it is
    // told to stop.
    gate.open();
    ASSERT_TRUE(m_client.stopBackup(0, 600, std::chrono::milliseconds(50)));
}

} // namespace
} // namespace tolm
