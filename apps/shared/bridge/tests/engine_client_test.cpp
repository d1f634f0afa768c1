// The typed engine client over a scripted transport: what each call sends,
// how replies and refusals come back, and stopping a backup.
#include "bridge/engine_client.h"
#include "bridge/json_io.h"

#include "fake_transport.h"

#include <gtest/gtest.h>

namespace tolm {
namespace {

using test::FakeTransport;
using Command = EngineRequest::Command;
using namespace std::chrono_literals;

EngineResponse ok(std::string json) { return EngineResponse::ok(SecretText(std::move(json))); }
// A success without any record, which is how calls that answer only a code come back, such as a
// cancel.
EngineResponse okEmpty() { return EngineResponse::ok(std::nullopt); }
EngineResponse refused(std::int32_t code, std::string message)
{
    // Goes through failure() and TolmError instead of filling the fields by hand, with no reason
    // given. A test that needs a reason builds its EngineResponse directly.
    return EngineResponse::failure(TolmError(code, std::move(message), std::nullopt));
}

// One entry for the jobs list of a status reply. runningJob(1, 3) is backup job 1 of account 3,
// still running, so its finish time, result and error are null.
std::string runningJob(std::int64_t jobId, std::int64_t accountId, const std::string &kind = "backup")
{
    return R"({"job_id":)" + std::to_string(jobId) + R"(,"kind":")" + kind + R"(","account_id":)" +
           std::to_string(accountId) + R"(,"state":"running","started_at":"2026-12-17T10:00:00Z","finished_at":null,)"
           R"("result":null,"error":null})";
}

// A whole status reply in which only busy and the jobs vary. The other values are fixed filler
// that the decoder needs to accept the record.
std::string status(bool busy, const std::vector<std::string> &jobs = {})
{
    std::string list;
    // The comma goes in front of every job but the first, so no jobs give [] and two jobs give
    // [a,b].
    for (const auto &job : jobs)
        list += (list.empty() ? "" : ",") + job;
    return R"({"initialized":true,"version":"0.1.0","sqlite_version":"3","data_dir":"/d","index_path":"/d/i",)"
           R"("keychain":"legacy","busy":)" +
           std::string(busy ? "true" : "false") + R"(,"jobs":[)" + list + R"(],"last_error":null})";
}

struct Client {
    // The order of these two members matters: the client is built from the transport, and members
    // are initialised in the order they are declared. The test keeps its own share so it can queue
    // answers and read the requests afterwards.
    std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
    EngineClient client{transport};
};

TEST(EngineClient, SetAccountEnabledSendsOnlyTheSwitch)
{
    Client c;
    // Answers are queued before the call and handed out in the order they were queued, one for
    // each request.
    c.transport->answer(okEmpty());
    ASSERT_TRUE(c.client.setAccountEnabled(9, false));
    auto sent = c.transport->requests().at(0);
    EXPECT_EQ(sent.cmd, Command::accountUpdate);
    EXPECT_FALSE(sent.id);
    ASSERT_TRUE(sent.json);
    // The exact text matters. The label, schedule and destinations must be absent, because a key
    // that is sent is a change, while the folder list is written even when it is empty.
    EXPECT_EQ(sent.json->reveal(), R"({"account_id":9,"folders":[],"enabled":false})");
}

TEST(EngineClient, ImportGrantsAndSinkFolderTravelOnlyWhenGiven)
{
    Client c;
    const std::string started = R"({"job_id":1,"kind":"import","account_id":4,"created":true,"files":1,"total_bytes":9})";
    c.transport->answer(ok(started));
    c.transport->answer(ok(started));
    ImportRequest import;
    import.paths = {"/tmp/a.mbox"};
    ASSERT_TRUE(c.client.importMbox(import, {}));
    ASSERT_TRUE(c.client.importMbox(import, {QByteArray("grant")}));
    auto sent = c.transport->requests();
    // An empty list of grants is sent as no grants at all, not as an empty list.
    EXPECT_FALSE(sent.at(0).grants);
    ASSERT_TRUE(sent.at(1).grants);
    EXPECT_EQ(*sent.at(1).grants, std::vector<QByteArray>{QByteArray("grant")});

    const std::string added = R"({"sink_id":2,"kind":"local","prefix":"","versioning":"unsupported","warnings":[]})";
    c.transport->answer(ok(added));
    c.transport->answer(ok(added));
    SinkRequest local(SinkRequest::Local{"Disk", "/media/disk", std::nullopt, {1}, false});
    ASSERT_TRUE(c.client.addSink(local, std::nullopt));
    ASSERT_TRUE(c.client.addSink(local, FolderAccess{"/media/disk", QByteArray("bm")}));
    sent = c.transport->requests();
    // requests() was read again after the new calls. The two imports hold places 0 and 1, so the
    // two destinations are at 2 and 3.
    EXPECT_FALSE(sent.at(2).path);
    EXPECT_FALSE(sent.at(2).bookmark);
    EXPECT_EQ(sent.at(3).path, "/media/disk");
    EXPECT_EQ(sent.at(3).bookmark, QByteArray("bm"));
}

TEST(EngineClient, UpdateSinkReadsTheRecordOnlyAfterAWriteTest)
{
    Client c;
    const std::string added = R"({"sink_id":2,"kind":"local","prefix":"","versioning":"unsupported","warnings":[]})";
    c.transport->answer(ok(added));        // test absent: the record is not read
    c.transport->answer(ok("not a record"));  // test false: nor here
    c.transport->answer(ok(added));        // test true: read
    c.transport->answer(ok(R"({"sink_id":2})"));  // test true, not a record: decoder's error

    SinkUpdate update;
    update.sinkId = 2;
    // The result has two layers: the outer one says whether the call succeeded, the inner one
    // whether a record was read. Success with an empty inner value is the right answer when no
    // write test was asked for.
    auto noTest = c.client.updateSink(update);
    ASSERT_TRUE(noTest);
    EXPECT_FALSE(*noTest);
    update.test = false;
    auto falseTest = c.client.updateSink(update);
    ASSERT_TRUE(falseTest);
    // The reply to this call was not valid JSON, so success here shows that the text was never
    // decoded.
    EXPECT_FALSE(*falseTest);
    update.test = true;
    auto tested = c.client.updateSink(update);
    ASSERT_TRUE(tested);
    ASSERT_TRUE(*tested);
    EXPECT_EQ((*tested)->sinkId, 2);
    // The engine answered with success, but the record lacks everything except the id. That must
    // be an error, not an empty inner value, or a caller could not tell it from an update without
    // a test.
    auto unreadable = c.client.updateSink(update);
    ASSERT_FALSE(unreadable);
    EXPECT_TRUE(unreadable.error().isDecode());
}

TEST(EngineClient, RefusalsComeBackAsTheEnginesErrorAndBadRepliesAsDecodeErrors)
{
    Client c;
    // Written out in full because it carries a reason beside the message, and the reason must
    // survive into the client's error.
    c.transport->answer(EngineResponse{5, "the server rejected the user name or password", "login_rejected", std::nullopt});
    c.transport->answer(refused(10, "the agent is not running"));
    // The id is text where a number is expected, so the call succeeds at the transport and fails
    // only in the decoder.
    c.transport->answer(ok(R"({"account_id":"seven"})"));
    AccountRequest request;
    request.provider = AccountRequest::Provider::imap;
    request.username = "me";
    auto rejected = c.client.addAccount(request);
    ASSERT_FALSE(rejected);
    // engine() gives a pointer that is set when the engine or the agent refused. It has to be
    // checked before the comparison below dereferences it.
    ASSERT_NE(rejected.error().engine(), nullptr);
    EXPECT_EQ(*rejected.error().engine(),
              TolmError(5, "the server rejected the user name or password", std::string("login_rejected")));
    auto down = c.client.runNow(7);
    ASSERT_FALSE(down);
    // Code 10 is read as unsupported, so an agent that is down can be told apart from the engine's
    // own refusals.
    EXPECT_EQ(down.error().code(), TolmError::Code::unsupported);
    auto odd = c.client.addAccount(request);
    ASSERT_FALSE(odd);
    EXPECT_TRUE(odd.error().isDecode());
}

TEST(EngineClient, ConfirmRecoverySendsTheSecretInItsRecord)
{
    Client c;
    c.transport->answer(ok(R"({"ready":true})"));
    ASSERT_TRUE(c.client.confirmRecovery(SecretText("AGE-SECRET-KEY-1XYZ")));
    auto sent = c.transport->requests().at(0);
    EXPECT_EQ(sent.cmd, Command::keyConfirmRecovery);
    // The record's text is compared after reveal(), since the secret travels in the JSON record
    // and not in a field of its own.
    EXPECT_EQ(sent.json->reveal(), R"({"recovery":"AGE-SECRET-KEY-1XYZ"})");
}

// --- stopping a backup ---------------------------------------------------------

struct StopCase {
    const char *name;
    // What the caller passes to stopBackup, which can differ from the account the running job
    // belongs to.
    std::int64_t argument;
    std::vector<std::string> jobs;
    std::optional<std::int64_t> cancelledAccount;  // nothing: no cancel is sent
};

TEST(EngineClientStopBackup, CancelsTheMatchingBackupWithItsOwnAccount)
{
    // Account 0 is a wildcard on both sides. As the argument it matches the backup of any account,
    // and on a job it means a backup of all accounts, which matches any argument. The kind must be
    // a backup too, so a restore of the same account is left running.
    const StopCase cases[] = {
        {"other account's backup runs", 5, {runningJob(1, 3)}, std::nullopt},
        {"own backup runs", 3, {runningJob(1, 3)}, 3},
        {"backup of all accounts counts for every account", 5, {runningJob(1, 0)}, 0},
        {"argument 0 stops any backup", 0, {runningJob(1, 3)}, 3},
        {"a restore is not a backup", 3, {runningJob(1, 3, "restore")}, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Client client;
        client.transport->answer(ok(status(true, c.jobs)));
        // A stop takes three answers: the status that shows the job, the reply to the cancel, and
        // a status that is idle again. Without a match the first one is all that is used.
        if (c.cancelledAccount) {
            client.transport->answer(okEmpty());
            client.transport->answer(ok(status(false)));
        }
        EXPECT_TRUE(client.client.stopBackup(c.argument, 10, 1ms));
        auto sent = client.transport->requests();
        if (!c.cancelledAccount) {
            EXPECT_EQ(sent.size(), 1u);
            continue;
        }
        ASSERT_EQ(sent.size(), 3u);
        EXPECT_EQ(sent[1].cmd, Command::cancel);
        // The cancel names the account of the job, not the argument. Argument 0 with a job of
        // account 3 cancels 3, and argument 5 with a job of account 0 cancels 0.
        EXPECT_EQ(sent[1].id, c.cancelledAccount);
    }
}

TEST(EngineClientStopBackup, AJobThatEndedBeforeTheCancelIsStopped)
{
    Client c;
    c.transport->answer(ok(status(true, {runningJob(1, 3)})));
    // The job ended between the status read and the cancel. Code 4 then means that the goal is
    // already reached, so it counts as success and no further status is read, which leaves two
    // requests.
    c.transport->answer(refused(4, "no backup of account 3 is running"));
    EXPECT_TRUE(c.client.stopBackup(3, 10, 1ms));
    EXPECT_EQ(c.transport->requests().size(), 2u);
}

TEST(EngineClientStopBackup, AnEngineNeverStartedHasNothingToStop)
{
    Client c;
    // Code 2 on the first status read means no engine was started, so no backup can be running and
    // the stop succeeds.
    c.transport->answer(refused(2, "tolm_init has not been called"));
    EXPECT_TRUE(c.client.stopBackup(3, 10, 1ms));

    Client down;
    // An agent that cannot be reached says nothing about a running backup, so this refusal must
    // come back as a failure.
    down.transport->answer(refused(10, "the agent is not running"));
    auto failed = down.client.stopBackup(3, 10, 1ms);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code(), TolmError::Code::unsupported);
}

TEST(EngineClientStopBackup, AFailedStatusReadIsNotIdle)
{
    // busy, unreadable, agent silent, then idle: still within the budget.
    Client c;
    c.transport->answer(ok(status(true, {runningJob(1, 3)})));
    c.transport->answer(okEmpty());
    c.transport->answer(ok(status(true, {runningJob(1, 3)})));
    c.transport->answer(ok("{}"));
    c.transport->answer(refused(10, "the agent did not answer in time"));
    c.transport->answer(ok(status(false)));
    // The first two answers serve the look-up and the cancel. The four polls then meet busy, a
    // record that does not decode, a refusal and at last idle, so the fourth and last poll allowed
    // is the one that succeeds.
    EXPECT_TRUE(c.client.stopBackup(3, 4, 1ms));

    // The budget ends on failed reads: not stopped.
    Client silent;
    silent.transport->answer(ok(status(true, {runningJob(1, 3)})));
    silent.transport->answer(okEmpty());
    for (int i = 0; i < 3; ++i)
        silent.transport->answer(refused(10, "the agent did not answer in time"));
    // Three polls are allowed and all three fail. Each uses up the budget, and the result is the
    // time-out with code 3, not the agent's last refusal.
    auto failed = silent.client.stopBackup(3, 3, 1ms);
    ASSERT_FALSE(failed);
    EXPECT_EQ(*failed.error().engine(), TolmError(3, "the backup did not stop in time", std::nullopt));
}

TEST(EngineClientStopBackup, PollsAtLeastOnceAndStopsAtTheBudget)
{
    // A budget of 0 is treated like 1: both runs send the status read, the cancel and exactly one
    // poll.
    for (int polls : {0, 1}) {
        Client c;
        c.transport->answer(ok(status(true, {runningJob(1, 3)})));
        c.transport->answer(okEmpty());
        c.transport->answer(ok(status(true, {runningJob(1, 3)})));
        // The pause belongs between polls. After the last one there must be none, or this call
        // would sleep for an hour.
        auto outcome = c.client.stopBackup(3, polls, 1h);  // a pause would hang the test
        ASSERT_FALSE(outcome) << polls;
        EXPECT_EQ(outcome.error().code(), TolmError::Code::busy);
        EXPECT_EQ(c.transport->requests().size(), 3u);
    }
}

// A transport that picks its engine call by call, like the program's router.
class SwitchingTransport final : public EngineTransport {
public:
    // The test changes this between calls, and perform() reads it anew each time, so an unpinned
    // client follows the change at its next request.
    std::shared_ptr<EngineTransport> current;
    EngineResponse perform(const EngineRequest &request) override { return current->perform(request); }
    // Hands out the engine in use at this moment instead of the switch itself, so later changes of
    // current do not reach a pinned client.
    std::shared_ptr<EngineTransport> pinned(std::shared_ptr<EngineTransport>) override { return current; }
};

TEST(EngineClient, APinnedClientKeepsTheEngineThatBeganTheSignIn)
{
    auto first = std::make_shared<FakeTransport>();
    auto second = std::make_shared<FakeTransport>();
    auto router = std::make_shared<SwitchingTransport>();
    router->current = first;
    EngineClient client(router);

    // Has to be taken before the sign-in begins. The request id "r1" is known only to the engine
    // that issued it, so the finishing call must reach the same one.
    EngineClient signIn = client.pinned();
    first->answer(ok(R"({"request_id":"r1","url":"https://login.example/a","redirect_uri":"http://127.0.0.1:1/cb",)"
                     R"("callback_scheme":"http"})"));
    ASSERT_TRUE(signIn.beginOAuth(OAuthBeginRequest{"me@example.com", std::nullopt, std::nullopt}));
    router->current = second;  // the route changes while the browser is open
    first->answer(ok(R"({"account_id":4,"provider":"m365","folders":[],"warnings":[]})"));
    auto added = signIn.addAccount(AccountRequest::microsoft(
        "me@example.com", AccountRequest::OAuthFinish{"r1", SecretText("http://127.0.0.1:1/cb?code=c&state=s")},
        std::nullopt, std::nullopt, {}));
    ASSERT_TRUE(added);
    // Begin and finish both went to the first engine. The second never saw a request, although the
    // route pointed to it by the time the account was added.
    EXPECT_EQ(first->requests().size(), 2u);
    EXPECT_TRUE(second->requests().empty());
}

} // namespace
} // namespace tolm
