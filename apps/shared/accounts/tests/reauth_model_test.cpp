// Signing an account in again: which form an account gets, which issues
// call for it, the password and Microsoft flows over a scripted engine (the
// backup start that follows, the browser closed, failures and their detail),
// and a password account against Dovecot with the real engine.
#include "accounts/reauth_model.h"

#include "account_engine.h"
#include "scripted_engine.h"

#include <QPromise>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace tolm {
namespace {

using Command = EngineRequest::Command;
using State = ReauthModel::State;
using test::okReply;
using test::refusal;

TEST(ReauthKind, TheAuthenticationKindIsLookedAtFirst)
{
    // An OAuth kind leads to the Microsoft form even when the provider is "gmail"; the provider is
    // only consulted for the rest. Both strings are matched exactly, so "Gmail" and "OAuth" fall
    // back to the plain password form.
    const struct {
        const char *provider;
        const char *authKind;
        ReauthKind kind;
    } cases[] = {
        {"gmail", "oauth_own", ReauthKind::microsoft}, {"imap", "oauth_byo", ReauthKind::microsoft},
        {"gmail", "password", ReauthKind::gmailAppPassword}, {"Gmail", "password", ReauthKind::password},
        {"imap", "password", ReauthKind::password},    {"m365", "OAuth", ReauthKind::password},
    };
    for (const auto &c : cases)
        EXPECT_EQ(reauthKind(c.provider, c.authKind), c.kind) << c.provider << " " << c.authKind;
}

TEST(ReauthKind, IssuesThatNeedTheSheet)
{
    using T = AccountIssue::Type;
    // These issues can be put right by signing in again. The next group cannot, so the sheet must
    // not be offered for it.
    for (const auto type : {T::wrongPassword, T::gmailAppPasswordNeeded, T::signInAgain})
        EXPECT_TRUE(needsReauth(AccountIssue::of(type)));
    for (const auto type : {T::adminConsentRequired, T::appRegistrationRejected, T::imapDisabled, T::cannotConnect})
        EXPECT_FALSE(needsReauth(AccountIssue::of(type)));
    // A stale backup does not call for the sheet by itself, even when the reason given is a
    // missing password.
    EXPECT_FALSE(needsReauth(AccountIssue::noRecentBackup(9, StaleReason::needsPassword)));
}

// Runs the event loop until the model leaves the working state, and returns at once if it already
// has. It does not tell success from failure, so callers check the state afterwards; false means
// that a minute passed without an outcome.
bool settles(const ReauthModel &model)
{
    return QTest::qWaitFor([&] { return model.state() != State::working; }, 60000);
}

TEST(ReauthModel, CanSubmitOnlyATypedPasswordForPasswordAccounts)
{
    test::ScriptedEngine engine;
    ReauthModel microsoft(7, "ann@example.org", ReauthKind::microsoft, std::nullopt, engine.factory());
    // A Microsoft account accepts the text but cannot submit it, and submitPassword() then does
    // nothing, leaving the model idle.
    microsoft.setPassword("secret");
    EXPECT_FALSE(microsoft.canSubmitPassword());
    microsoft.submitPassword();
    EXPECT_EQ(microsoft.state(), State::idle);

    ReauthModel model(7, "ann", ReauthKind::password, std::nullopt, engine.factory());
    QSignalSpy can(&model, &ReauthModel::canSubmitPasswordChanged);
    EXPECT_FALSE(model.canSubmitPassword());
    // Submitting with no password typed must not reach the engine, even if the caller did not ask
    // canSubmitPassword() first.
    model.submitPassword();
    EXPECT_TRUE(engine.commands().empty());
    // The password is not trimmed, so three blanks make it submittable, and the signal fires once
    // for that change.
    model.setPassword("   ");
    EXPECT_TRUE(model.canSubmitPassword()) << "blanks are a password";
    EXPECT_EQ(can.count(), 1);
    // The empty future would never finish, so the model has to turn the call down before using the
    // browser; staying idle shows that it did.
    model.signInWithMicrosoft([](const OAuthBegun &) { return QFuture<ReauthModel::BrowserOutcome>(); });
    EXPECT_EQ(model.state(), State::idle) << "no browser sign-in for a password account";
}

TEST(ReauthModel, ASignedInPasswordStartsABackupAndSaysSoOnlyWhenItStarted)
{
    // Signing in and starting the backup are separate outcomes. A refused run still ends in done,
    // since the password was accepted; only backupStarted() and the text change.
    const struct {
        const char *name;
        EngineResponse run;
        bool started;
        QString text;
    } cases[] = {
        {"the backup starts", okReply(), true, "Signed in. Tolm is backing up the account now."},
        {"another job runs", refusal(3, "busy"), false, "Signed in."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::ScriptedEngine engine;
        engine.answer({okReply(R"({"account_id":7})"), c.run});
        ReauthModel model(7, "ann", ReauthKind::gmailAppPassword, std::nullopt, engine.factory());
        model.setPassword(" abcd efgh ijkl mnop ");
        // The scripted replies can be in before submitPassword returns, so the
        // states are watched as they change rather than read afterwards.
        std::vector<State> seen;
        // Starting from true means that the check below also fails if the working state was never
        // seen, not only if submitting was possible during it.
        bool submittableWhileWorking = true;
        QObject::connect(&model, &ReauthModel::stateChanged, &model, [&] {
            seen.push_back(model.state());
            if (model.state() == State::working)
                submittableWhileWorking = model.canSubmitPassword();
        });
        model.submitPassword();
        ASSERT_TRUE(settles(model));
        // The whole sequence is compared, so a passing failed state between the sign-in and a
        // refused run would be noticed.
        EXPECT_EQ(seen, (std::vector{State::working, State::done}));
        EXPECT_FALSE(submittableWhileWorking);
        EXPECT_EQ(model.state(), State::done);
        EXPECT_EQ(model.backupStarted(), c.started);
        EXPECT_EQ(model.doneText(), c.text);
        // The password is dropped once the sign-in has succeeded. After a failure it is kept, as
        // the next test shows.
        EXPECT_EQ(model.password(), "");
        EXPECT_EQ(engine.commands(), (std::vector{Command::accountReauth, Command::runNow}));
        // The blanks at both ends and between the groups reach the engine unchanged; the model
        // does not tidy up an app password.
        EXPECT_EQ(engine.body(0), R"({"account_id":7,"password":" abcd efgh ijkl mnop "})") << "sent as typed";
        EXPECT_EQ(engine.transport->requests()[1].id, 7);
    }
}

TEST(ReauthModel, FailuresKeepThePasswordAndShowTheDetailOnlyWhereItHelps)
{
    // One model goes through three attempts in a row, with the replies for each queued just before
    // it, so what an earlier failure leaves behind is tested too.
    test::ScriptedEngine engine;
    ReauthModel model(7, "ann", ReauthKind::password, std::nullopt, engine.factory());
    model.setPassword("old one");

    engine.answer({refusal(5, "LOGIN failed: authentication failed", "login_rejected")});
    model.submitPassword();
    ASSERT_TRUE(settles(model));
    EXPECT_EQ(model.state(), State::failed);
    // A problem the model recognises has its own wording, so the engine's message is not shown as
    // a detail, and the password stays in the field to be corrected.
    EXPECT_EQ(model.problem(), SetupProblem::wrongPassword);
    EXPECT_FALSE(model.hasDetail());
    EXPECT_EQ(model.password(), "old one");
    EXPECT_EQ(model.doneText(), "");

    engine.answer({refusal(12, "the server said something odd")});
    model.submitPassword();
    ASSERT_TRUE(settles(model));
    // With nothing in the refusal that maps to a known problem, the engine's own message is the
    // only information there is, so it becomes the detail.
    EXPECT_EQ(model.problem(), SetupProblem::unknown);
    EXPECT_EQ(model.detail(), "the server said something odd");

    // A new attempt clears the detail at once.
    QSignalSpy detail(&model, &ReauthModel::detailChanged);
    engine.answer({okReply(), okReply()});
    model.submitPassword();
    // This is read before the model settles: the old message has to go when the attempt begins,
    // not when its result arrives.
    EXPECT_FALSE(model.hasDetail());
    EXPECT_EQ(detail.count(), 1);
    ASSERT_TRUE(settles(model));
    EXPECT_EQ(model.state(), State::done);
    // Three sign-in requests and one run make four; a run after either refusal would make it more.
    EXPECT_EQ(engine.commands().size(), 4u) << "no run request after a failure";

    // When no engine can be had, the attempt must end in failed rather than stay in working, and
    // the factory is asked once, without retries.
    int asked = 0;
    ReauthModel noEngine(7, "ann", ReauthKind::password, std::nullopt, test::noEngine(&asked));
    noEngine.setPassword("x");
    noEngine.submitPassword();
    ASSERT_TRUE(settles(noEngine));
    EXPECT_EQ(noEngine.state(), State::failed);
    EXPECT_EQ(asked, 1);
}

// A transport that hands a sign-in to another engine: the one it would
// choose at the moment of pinning.
class RoutingTransport final : public EngineTransport {
public:
    // The chosen transport is handed in by the test, which keeps its own pointer to it and can
    // read the requests it received.
    explicit RoutingTransport(std::shared_ptr<EngineTransport> chosen) : m_chosen(std::move(chosen)) {}
    // Any request that reaches the router itself has missed the pinned engine. It is recorded as a
    // test failure but still answered, so that the model can settle instead of waiting for a
    // reply.
    EngineResponse perform(const EngineRequest &request) override
    {
        ADD_FAILURE() << "sent past the pinned engine: " << request.logDescription();
        return EngineResponse::failure(TolmError(12, "wrong engine", std::nullopt));
    }
    std::shared_ptr<EngineTransport> pinned(std::shared_ptr<EngineTransport>) override { return m_chosen; }

private:
    std::shared_ptr<EngineTransport> m_chosen;
};

// The engine's answer to the start of a sign-in. Its request_id has to come back in the
// re-authorisation request, which is how the two steps are tied together.
const char *kBegun =
    R"({"request_id":"req-1","url":"https://login.example/authorize?x=1","redirect_uri":"tolm://oauth",)"
    R"("callback_scheme":"tolm"})";

// Gives a future that is already finished, as if the browser had returned at once. The result has
// to be added between start() and finish(), because a QPromise ignores results added after it has
// finished.
QFuture<ReauthModel::BrowserOutcome> browserReturns(ReauthModel::BrowserOutcome outcome)
{
    QPromise<ReauthModel::BrowserOutcome> promise;
    promise.start();
    promise.addResult(std::move(outcome));
    promise.finish();
    return promise.future();
}

TEST(ReauthModel, AMicrosoftSignInIsFinishedOnTheEngineThatBeganIt)
{
    auto pinned = std::make_shared<test::FakeTransport>();
    auto router = std::make_shared<RoutingTransport>(pinned);
    // Three replies for three steps: beginning the sign-in, re-authorising the account and
    // starting the backup.
    pinned->answer(okReply(kBegun));
    pinned->answer(okReply());
    pinned->answer(okReply());
    // The factory hands out a client on the router, so the model itself has to pin the engine
    // before it sends the first request.
    ReauthModel model(7, "ann@contoso.example", ReauthKind::microsoft, "client-1",
                      [router]() -> Result<EngineClient> { return EngineClient(router); });
    std::optional<OAuthBegun> seen;
    // Keeps what the model passes to the browser, to check below that it is the address from the
    // engine's reply.
    model.signInWithMicrosoft([&seen](const OAuthBegun &begun) {
        seen = begun;
        return browserReturns(std::optional(QUrl("tolm://oauth?code=c%20d&state=s")));
    });
    ASSERT_TRUE(settles(model));
    EXPECT_EQ(model.state(), State::done);
    EXPECT_TRUE(model.backupStarted());
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->url, "https://login.example/authorize?x=1");
    // The run is expected here as well: the pinned engine serves the whole sequence, not just the
    // two sign-in steps.
    const auto requests = pinned->requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].cmd, Command::oauthBegin);
    // The client id is sent because this model was given one; without it the key is left out, as
    // the test of the closed browser shows.
    EXPECT_EQ(requests[0].json->reveal(), R"({"username":"ann@contoso.example","client_id":"client-1"})");
    EXPECT_EQ(requests[1].cmd, Command::accountReauth);
    // The address from the browser is passed on in its encoded form: "c%20d" must not turn into "c
    // d" on the way, or the engine would get a different redirect from the one the browser
    // returned.
    EXPECT_EQ(requests[1].json->reveal(),
              R"({"account_id":7,"oauth":{"request_id":"req-1","redirect":"tolm://oauth?code=c%20d&state=s"}})");
    EXPECT_EQ(requests[2].cmd, Command::runNow);
}

TEST(ReauthModel, TheBrowserClosedOrFailingEndsTheSignIn)
{
    // Closing the browser is a choice, not an error, so the model goes back to idle. A wrapped
    // TolmError is mapped as an engine's refusal would be, here to unreachable, and a failure of
    // another kind becomes unknown.
    const struct {
        const char *name;
        ReauthModel::BrowserOutcome outcome;
        State state;
        SetupProblem::Case problem;
    } cases[] = {
        {"closed without a result", std::optional<QUrl>(), State::idle, SetupProblem::unknown},
        {"an engine-like failure", std::unexpected(BridgeError(TolmError(6, "offline", "unreachable"))),
         State::failed, SetupProblem::unreachable},
        {"a failure of its own", std::unexpected(BridgeError(DecodeError{"no callback"})), State::failed,
         SetupProblem::unknown},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::ScriptedEngine engine;
        // Only the beginning of the sign-in gets a reply, because no further request is expected
        // whatever the browser does.
        engine.answer({okReply(kBegun)});
        ReauthModel model(7, "ann", ReauthKind::microsoft, std::nullopt, engine.factory());
        model.signInWithMicrosoft([&](const OAuthBegun &) { return browserReturns(c.outcome); });
        ASSERT_TRUE(settles(model));
        EXPECT_EQ(model.state(), c.state);
        EXPECT_EQ(model.problem(), c.problem);
        // Even the unknown problem has no detail here, unlike an unknown refusal by the engine in
        // the password test.
        EXPECT_FALSE(model.hasDetail()) << "no engine message to show";
        EXPECT_EQ(engine.commands(), std::vector{Command::oauthBegin}) << "no re-authorisation sent";
        EXPECT_EQ(engine.body(0), R"({"username":"ann"})");
    }

    // A sign-in the engine cannot begin never reaches the browser.
    test::ScriptedEngine engine;
    engine.answer({refusal(10, "no client id", "oauth_not_configured")});
    ReauthModel model(7, "ann", ReauthKind::microsoft, std::nullopt, engine.factory());
    bool browsed = false;
    // The callback only notes that it was called. The engine's refusal has to end the sign-in
    // before there is an address to open.
    model.signInWithMicrosoft([&](const OAuthBegun &) {
        browsed = true;
        return browserReturns(std::optional<QUrl>());
    });
    ASSERT_TRUE(settles(model));
    EXPECT_EQ(model.problem(), SetupProblem::microsoftNotConfigured);
    EXPECT_FALSE(browsed);
}

// --- The real engine -------------------------------------------------------------

class ReauthEngine : public test::AccountEngine {};

TEST_F(ReauthEngine, AWrongPasswordIsRefusedAndTheRightOneStartsABackup)
{
    MailUser user;
    // addAccount also fills in the mail user, whose real password is needed for the second
    // attempt.
    const std::int64_t id = addAccount(letters(2), &user);
    ASSERT_GT(id, 0);
    ReauthModel model(id, QString::fromStdString(user.name), ReauthKind::password, std::nullopt, engine());

    model.setPassword("not the password");
    model.submitPassword();
    ASSERT_TRUE(settles(model));
    EXPECT_EQ(model.state(), State::failed);
    EXPECT_EQ(model.problem(), SetupProblem::wrongPassword);
    // The status comes through the fixture's own client, so it shows what the engine did and not
    // what the model believes.
    EXPECT_TRUE(m_client.status()->jobs.empty()) << "no backup after a refusal";

    // The same model is used again: a failed attempt must leave it ready to take another password
    // and submit it.
    model.setPassword(QString::fromStdString(user.password));
    model.submitPassword();
    ASSERT_TRUE(settles(model));
    ASSERT_EQ(model.state(), State::done) << SetupProblem(model.problem()).name();
    EXPECT_TRUE(model.backupStarted());
    // The model is done as soon as the run is accepted, so the backup's own result has to be read
    // from the engine once it is idle.
    const EngineStatus status = idleStatus();
    ASSERT_EQ(status.jobs.size(), 1u);
    EXPECT_EQ(status.jobs[0].kind, "backup");
    EXPECT_EQ(status.jobs[0].accountId, id);
    EXPECT_EQ(status.jobs[0].state, "done");
}

// The engine of this process, with another account's backup started just
// before the run request that follows the sign-in (the engine refuses a
// sign-in while a job runs, so the other job has to come in between).
class BackupFirstEngine final : public EngineTransport {
public:
    explicit BackupFirstEngine(std::int64_t other) : m_other(other) {}
    EngineResponse perform(const EngineRequest &request) override
    {
        // The first run request is the one that follows the sign-in. The flag limits the extra
        // backup to that moment, and later run requests pass straight through.
        if (request.cmd == EngineRequest::Command::runNow && !m_started) {
            m_started = true;
            // This goes to the inner engine directly, and it has to be accepted, or the refusal
            // the test relies on would not come about.
            EXPECT_TRUE(m_engine.perform(EngineRequest(EngineRequest::Command::runNow, m_other)).isOK());
        }
        // The model's own request is still forwarded, so its refusal is the real engine's answer
        // and not a scripted one.
        return m_engine.perform(request);
    }

private:
    LocalEngine m_engine;
    std::int64_t m_other;
    bool m_started = false;
};

TEST_F(ReauthEngine, SignedInWhileAnotherBackupRunsClaimsNoBackup)
{
    MailUser user;
    const std::int64_t id = addAccount(letters(1), &user);
    // The other mailbox is large so that its backup is still going when the second run request
    // follows right behind. With a few letters it could be over by then, and the run would be
    // accepted.
    const std::int64_t other = addAccount(letters(1500, 100));
    ASSERT_GT(id, 0);
    ASSERT_GT(other, 0);
    auto transport = std::make_shared<BackupFirstEngine>(other);

    ReauthModel model(id, QString::fromStdString(user.name), ReauthKind::password, std::nullopt,
                      [transport]() -> Result<EngineClient> { return EngineClient(transport); });
    model.setPassword(QString::fromStdString(user.password));
    model.submitPassword();
    ASSERT_TRUE(settles(model));
    ASSERT_EQ(model.state(), State::done) << SetupProblem(model.problem()).name();
    // The refused run must not turn the accepted password into a failure: the model is done but
    // claims no backup.
    EXPECT_FALSE(model.backupStarted()) << "the engine was busy with the other account";
    EXPECT_EQ(model.doneText(), "Signed in.");
    const auto status = m_client.status();
    ASSERT_TRUE(status);
    // Jobs may be listed here, but they have to belong to the other account; one for the signed-in
    // account would contradict what the model says.
    for (const auto &job : status->jobs)
        EXPECT_EQ(job.accountId, other) << "no backup of the signed-in account";
    // The large backup may still be running, so it is stopped before the test ends.
    ASSERT_TRUE(m_client.stopBackup(0, 600, std::chrono::milliseconds(50)));
}

} // namespace
} // namespace tolm
