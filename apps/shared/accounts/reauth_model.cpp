// ReauthModel: signing an account in again, then asking for a backup.
#include "accounts/reauth_model.h"

#include "bridge/continuation.h"
#include "bridge/tolm_core.h"

namespace tolm {

ReauthKind reauthKind(std::string_view provider, std::string_view authKind)
{
    // The authentication kind outranks the provider, so this test must come first: ("gmail",
    // "oauth2") gives microsoft, and ("gmail", "password") gives gmailAppPassword. The prefix test
    // covers every kind that begins with "oauth".
    if (authKind.starts_with("oauth"))
        return ReauthKind::microsoft;
    if (provider == "gmail")
        return ReauthKind::gmailAppPassword;
    return ReauthKind::password;
}

bool needsReauth(const AccountIssue &issue)
{
    using Type = AccountIssue::Type;
    return issue.type == Type::wrongPassword || issue.type == Type::gmailAppPasswordNeeded ||
           issue.type == Type::signInAgain;
}

// How an attempt ended, as it comes back to the GUI thread.
struct ReauthModel::Finish {
    Done done;
    bool cancelled = false;      // the browser was closed without a result
    bool backupStarted = false;  // run_now was accepted after the sign-in
};

namespace {

} // namespace

ReauthModel::ReauthModel(std::int64_t accountId, QString username, ReauthKind kind,
                         std::optional<std::string> microsoftClientId, EngineFactory engine, QObject *parent)
    : QObject(parent),
      m_accountId(accountId),
      m_username(std::move(username)),
      m_kind(kind),
      m_microsoftClientId(std::move(microsoftClientId)),
      m_engine(std::move(engine))
{
}

ReauthModel::~ReauthModel() = default;

void ReauthModel::setPassword(const QString &password)
{
    // An unchanged value emits nothing, which also stops a two-way binding from looping.
    if (m_password == password)
        return;
    m_password = password;
    emit passwordChanged();
    updateCanSubmit();
}

bool ReauthModel::canSubmitPassword() const
{
    return m_kind != ReauthKind::microsoft && m_state != State::working && !m_password.isEmpty();
}

QString ReauthModel::doneText() const
{
    if (m_state != State::done)
        return {};
    return m_backupStarted ? tr("Signed in. Tolm is backing up the account now.") : tr("Signed in.");
}

void ReauthModel::submitPassword()
{
    if (!canSubmitPassword())
        return;
    // Moving to working makes canSubmitPassword() false, so a second submit is ignored until this
    // attempt has ended.
    begin();
    // The job captures copies and not the model, because it runs on another thread and must not
    // touch members that the GUI thread may change or destroy.
    QFuture<Finish> signingIn =
        TolmCore::offThread([engine = m_engine, id = m_accountId, password = SecretText(m_password.toStdString())]() {
            Finish finish;
            const auto client = clientOf(engine);
            if (!client) {
                finish.done = std::unexpected(client.error());
                return finish;
            }
            finish.done = client->reauthorize(ReauthRequest::withPassword(id, password));
            // A refused backup does not undo the sign-in: done stays successful and only
            // backupStarted remains false.
            if (finish.done)
                finish.backupStarted = client->runNow(id).has_value();
            return finish;
        });
    continueOn(signingIn, this, [this](Finish finish) {
        // Read before the move below empties the result. The password is cleared only after
        // success, so a failed attempt leaves it in place for another try.
        const bool signedIn = bool(finish.done);
        this->finish(std::move(finish));
        if (signedIn)
            setPassword(QString());
    });
}

void ReauthModel::signInWithMicrosoft(Authenticate authenticate, std::optional<std::string> redirectUri)
{
    if (m_kind != ReauthKind::microsoft || m_state == State::working)
        return;
    begin();
    struct Begun {
        Result<OAuthBegun> begun = OAuthBegun{};
        std::optional<EngineClient> client;  // the engine that holds the begun sign-in
    };
    OAuthBeginRequest request{.username = m_username.toStdString(), .tenant = std::nullopt,
                              .clientId = m_microsoftClientId, .redirectUri = std::move(redirectUri)};
    continueOn(TolmCore::offThread([engine = m_engine, request]() {
        Begun out;
        const auto client = clientOf(engine);
        if (!client) {
            out.begun = std::unexpected(client.error());
            return out;
        }
        // The same pinned client begins the sign-in and later completes it, because the request id
        // is known only to the engine that issued it. It is stored before beginOAuth() runs, so a
        // successful begun always comes with a client.
        out.client = client->pinned();
        out.begun = out.client->beginOAuth(request);
        return out;
    }), this, [this, authenticate = std::move(authenticate)](Begun begun) {
        if (!begun.begun) {
            finish(Finish{.done = std::unexpected(begun.begun.error())});
            return;
        }
        const OAuthBegun record = *begun.begun;
        const EngineClient client = *begun.client;
        // With no browser step to run, the attempt ends as cancelled, which returns the model to
        // idle and shows no error.
        if (!authenticate) {
            finish(Finish{.done = {}, .cancelled = true});
            return;
        }
        continueOn(authenticate(record),
            this, [this, client, record](BrowserOutcome outcome) {
                // The outcome has two layers: an error in the outer one fails the attempt, an
                // empty inner one means the browser gave no result and cancels it, and otherwise
                // it holds the redirect URL.
                if (!outcome) {
                    finish(Finish{.done = std::unexpected(outcome.error())});
                    return;
                }
                if (!*outcome) {
                    finish(Finish{.done = {}, .cancelled = true});
                    return;
                }
                // FullyEncoded keeps the percent-encoding of the query, so reserved characters
                // inside its values cannot be mistaken for separators when the redirect is parsed.
                AccountRequest::OAuthFinish done{
                    .requestId = record.requestId,
                    .redirect = SecretText((*outcome)->toString(QUrl::FullyEncoded).toStdString())};
                continueOn(TolmCore::offThread([client, id = m_accountId, done]() {
                    Finish finish;
                    finish.done = client.reauthorize(ReauthRequest::microsoft(id, done));
                    if (finish.done)
                        finish.backupStarted = client.runNow(id).has_value();
                    return finish;
                }), this, [this](Finish finish) { this->finish(std::move(finish)); });
            },
            [this]() { finish(Finish{.done = {}, .cancelled = true}); });
    });
}

void ReauthModel::begin()
{
    // Clears what the previous attempt left, so an old error detail or backup note does not show
    // beside the new one.
    setBackupStarted(false);
    setState(State::working);
    setDetail(std::nullopt);
}

void ReauthModel::finish(Finish finish)
{
    // Must be tested before done: a cancelled Finish carries a successful Done and would otherwise
    // be shown as signed in.
    if (finish.cancelled) {
        setState(State::idle);
        setDetail(std::nullopt);
        return;
    }
    if (finish.done) {
        // Set before the state, so that doneText() already picks the right sentence when
        // stateChanged is emitted.
        setBackupStarted(finish.backupStarted);
        setState(State::done);
        return;
    }
    const BridgeError &error = finish.done.error();
    const SetupProblem problem = SetupProblem::from(error);
    setState(State::failed, problem);
    const TolmError *engine = error.engine();
    // A detail is shown only if the problem calls for one and the error came from the engine. In
    // other cases nullopt removes any earlier text.
    setDetail(problem.showsDetail() && engine ? std::optional(QString::fromStdString(engine->message()))
                                              : std::nullopt);
}

void ReauthModel::setState(State state, SetupProblem::Case problem)
{
    // A problem has meaning only in the failed state. Resetting it elsewhere keeps the comparison
    // below from seeing a change that is not there, while failed to failed with a different
    // problem still notifies.
    if (state != State::failed)
        problem = SetupProblem::unknown;
    if (m_state == state && m_problem == problem)
        return;
    // Taken before m_state is overwritten, to detect both entering and leaving done.
    const bool doneBefore = m_state == State::done;
    m_state = state;
    m_problem = problem;
    emit stateChanged();
    if (doneBefore != (state == State::done))
        emit backupStartedChanged();  // doneText follows the state too
    updateCanSubmit();
}

void ReauthModel::setDetail(std::optional<QString> detail)
{
    if (m_detail == detail)
        return;
    m_detail = std::move(detail);
    emit detailChanged();
}

void ReauthModel::setBackupStarted(bool started)
{
    if (m_backupStarted == started)
        return;
    m_backupStarted = started;
    emit backupStartedChanged();
}

void ReauthModel::updateCanSubmit()
{
    // m_canSubmit holds the last announced value, so the signal fires only when the answer flips:
    // typing the first character emits it, the second does not. Whatever changes the password or
    // the state must call this afterwards.
    const bool can = canSubmitPassword();
    if (m_canSubmit == can)
        return;
    m_canSubmit = can;
    emit canSubmitPasswordChanged();
}

} // namespace tolm
