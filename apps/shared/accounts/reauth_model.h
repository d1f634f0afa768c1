// ReauthModel: the model of the sign-in-again sheet. When the mail server
// stops taking an account's credentials, the user types a new password (or
// Gmail app password) or signs in with Microsoft again in the browser; the
// engine checks it against the server and stores it, and a backup of the
// account is then asked for at once. Whether that backup really started
// (the engine may be busy with another job) is kept apart, so the sheet
// claims a running backup only when there is one.
//
// ReauthKind says which of the three forms the sheet shows; needsReauth()
// which account issues call for the sheet.
//
// Threads: lives on the GUI thread; the engine factory and the engine calls
// run on the bridge's pool. The browser step runs on the GUI thread.
#pragma once

#include "accounts/setup_problem.h"
#include "bridge/account_records.h"
#include "index/account_issues.h"
#include "jobs/engine_factory.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tolm {

enum class ReauthKind { password, gmailAppPassword, microsoft };

// An authentication kind beginning with "oauth" is a Microsoft sign-in;
// otherwise the provider "gmail" (exactly) signs in with an app password.
ReauthKind reauthKind(std::string_view provider, std::string_view authKind);

// The issues that the sign-in-again sheet mends: a wrong password, a Gmail
// account that needs an app password, a sign-in to renew.
bool needsReauth(const AccountIssue &issue);

class ReauthModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(qint64 accountId READ accountId CONSTANT)
    Q_PROPERTY(QString username READ username CONSTANT)
    Q_PROPERTY(Kind kind READ kind CONSTANT)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(tolm::SetupProblem::Case problem READ problem NOTIFY stateChanged)
    Q_PROPERTY(QString detail READ detail NOTIFY detailChanged)
    Q_PROPERTY(bool canSubmitPassword READ canSubmitPassword NOTIFY canSubmitPasswordChanged)
    Q_PROPERTY(bool backupStarted READ backupStarted NOTIFY backupStartedChanged)
    Q_PROPERTY(QString doneText READ doneText NOTIFY backupStartedChanged)

public:
    enum class Kind { password, gmailAppPassword, microsoft };
    Q_ENUM(Kind)
    enum class State { failed, idle, working, done };
    Q_ENUM(State)

    // What the browser step ends with: the address the sign-in came back to,
    // nothing when the user closed the browser without finishing, or a failure.
    using BrowserOutcome = Result<std::optional<QUrl>>;
    // Runs the browser sign-in for a begun sign-in; called on the GUI thread.
    using Authenticate = std::function<QFuture<BrowserOutcome>(const OAuthBegun &begun)>;

    ReauthModel(std::int64_t accountId, QString username, ReauthKind kind,
                std::optional<std::string> microsoftClientId, EngineFactory engine, QObject *parent = nullptr);
    ~ReauthModel() override;

    std::int64_t accountId() const { return m_accountId; }
    QString username() const { return m_username; }
    Kind kind() const { return static_cast<Kind>(m_kind); }
    ReauthKind reauthKind() const { return m_kind; }
    QString password() const { return m_password; }
    void setPassword(const QString &password);
    State state() const { return m_state; }
    // The problem of the failed state (unknown otherwise).
    SetupProblem::Case problem() const { return m_problem; }
    // The engine's own message, for the problems that show it; empty otherwise.
    QString detail() const { return m_detail.value_or(QString()); }
    bool hasDetail() const { return m_detail.has_value(); }
    // Not for Microsoft accounts, not while working, and not for an empty
    // password (blanks count: they are sent as typed).
    bool canSubmitPassword() const;
    // After done: the engine accepted the request to back the account up now.
    bool backupStarted() const { return m_backupStarted; }
    // The line the sheet shows once signed in ("" before).
    QString doneText() const;

    // Sends the password exactly as typed; nothing unless canSubmitPassword.
    Q_INVOKABLE void submitPassword();
    // Begins a Microsoft sign-in, lets `authenticate` run the browser step
    // and finishes it on the same engine. Nothing unless the kind is
    // microsoft and no attempt works.
    // `redirectUri`: where the browser comes back to (a loopback address the
    // caller listens on); absent: the engine's own.
    void signInWithMicrosoft(Authenticate authenticate, std::optional<std::string> redirectUri = std::nullopt);

signals:
    void passwordChanged();
    void stateChanged();
    void detailChanged();
    void canSubmitPasswordChanged();
    void backupStartedChanged();

private:
    struct Finish;

    void begin();
    void finish(Finish finish);
    void setState(State state, SetupProblem::Case problem = SetupProblem::unknown);
    void setDetail(std::optional<QString> detail);
    void setBackupStarted(bool started);
    void updateCanSubmit();

    std::int64_t m_accountId;
    QString m_username;
    ReauthKind m_kind;
    std::optional<std::string> m_microsoftClientId;
    EngineFactory m_engine;
    QString m_password;
    State m_state = State::idle;
    SetupProblem::Case m_problem = SetupProblem::unknown;
    std::optional<QString> m_detail;
    bool m_backupStarted = false;
    bool m_canSubmit = false;
};

} // namespace tolm
