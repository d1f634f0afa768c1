// AccountSetup: the add-account step of the setup wizard. The user types an
// address; the step works out the provider (Gmail, Microsoft or another
// IMAP server) and fills in the sign-in fields, tests the connection (which
// adds the account in the engine), then shows the new account's folders and
// saves the folder choice before the wizard moves on.
//
// The wizard keeps one AccountSetup for its whole run: the added account and
// the typed address live as long as the wizard, while the rest (fields,
// problem, folder ticks) starts afresh each time the step is shown
// (resetView). Once a folder choice is saved, the added account's folders
// carry it, so showing the step again shows what was saved.
//
// An account added while the wizard was being cancelled (or after it was
// closed) is removed again at once; its "setupAccountPending" mark is
// written first and cleared only by a successful removal, so that the next
// start-up removes an account whose removal failed.
//
// Threads: GUI thread; engine calls run through the application model, DNS
// lookups on this thread's event loop.
#pragma once

#include "accounts/account_form.h"
#include "accounts/folder_selection.h"
#include "accounts/provider_detector.h"
#include "accounts/setup_problem.h"
#include "bridge/account_records.h"
#include "bridge/bridge_error.h"
#include "bridge/engine_client.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqml.h>

#include <functional>
#include <memory>
#include <optional>

namespace tolm {

class AppModel;
class DNSLookup;
class SetupSession;

class AccountSetup : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(tolm::AppModel *appModel READ appModel WRITE setAppModel NOTIFY appModelChanged)
    Q_PROPERTY(tolm::SetupSession *session READ session WRITE setSession NOTIFY sessionChanged)
    // The address as typed; any edit clears the provider and the problem.
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    // "", "gmail", "microsoft" or "imap".
    Q_PROPERTY(QString kind READ kind NOTIFY kindChanged)
    Q_PROPERTY(bool detecting READ detecting NOTIFY detectingChanged)
    Q_PROPERTY(bool detectedWorkspace READ detectedWorkspace NOTIFY kindChanged)
    Q_PROPERTY(bool detectedWorkOrSchool READ detectedWorkOrSchool NOTIFY kindChanged)
    // The known provider the detection found for an IMAP address ("" none).
    Q_PROPERTY(QString knownProvider READ knownProvider NOTIFY kindChanged)
    Q_PROPERTY(bool knownNeedsAppPassword READ knownNeedsAppPassword NOTIFY kindChanged)
    // Servers the domain's SRV record names outside the address's own
    // domain, which are only used once the user says so: each as {host,
    // port, domain} (the domain of the address).
    Q_PROPERTY(QVariantList offeredServers READ offeredServers NOTIFY kindChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(QString host READ host WRITE setHost NOTIFY hostChanged)
    Q_PROPERTY(QStringList hostChoices READ hostChoices NOTIFY hostChoicesChanged)
    Q_PROPERTY(QString port READ port WRITE setPort NOTIFY portChanged)
    Q_PROPERTY(QString username READ username WRITE setUsername NOTIFY usernameChanged)
    Q_PROPERTY(bool working READ working NOTIFY workingChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY savingChanged)
    // A SetupProblem::Case, or -1 for none.
    Q_PROPERTY(int problem READ problem NOTIFY problemChanged)
    Q_PROPERTY(QString problemDetail READ problemDetail NOTIFY problemChanged)
    // The server that did not answer the test while this computer reaches
    // the internet ("" when the connection may be what failed); the problem
    // view's advice names it.
    Q_PROPERTY(QString problemServer READ problemServer NOTIFY problemChanged)
    // The problem view offers "Create App Password…" (Gmail wants one).
    Q_PROPERTY(bool problemOffersAppPassword READ problemOffersAppPassword NOTIFY problemChanged)
    Q_PROPERTY(bool canTest READ canTest NOTIFY formChanged)
    // Before a provider is known: the address can be looked up ("Continue").
    Q_PROPERTY(bool canLookUp READ canLookUp NOTIFY formChanged)
    // The hint lines under the card ("" for none).
    Q_PROPERTY(QString emailHint READ emailHint NOTIFY emailHintChanged)
    Q_PROPERTY(bool appPasswordShapeHint READ appPasswordShapeHint NOTIFY formChanged)
    Q_PROPERTY(QString hostHint READ hostHint NOTIFY formChanged)
    Q_PROPERTY(QString usernameHint READ usernameHint NOTIFY formChanged)
    Q_PROPERTY(bool portHint READ portHint NOTIFY formChanged)
    // The rows a problem marks red.
    Q_PROPERTY(bool emailRowRed READ emailRowRed NOTIFY problemChanged)
    Q_PROPERTY(bool passwordRowRed READ passwordRowRed NOTIFY problemChanged)
    Q_PROPERTY(bool serverRowsRed READ serverRowsRed NOTIFY problemChanged)
    // The added account.
    Q_PROPERTY(bool added READ hasAdded NOTIFY addedChanged)
    Q_PROPERTY(qint64 addedAccountId READ addedAccountId NOTIFY addedChanged)
    Q_PROPERTY(QString addedProvider READ addedProvider NOTIFY addedChanged)
    // Each folder as {id, name, specialUse (when it has one), included}, in display order.
    Q_PROPERTY(QVariantList addedFolders READ addedFolders NOTIFY addedChanged)
    // The folder ticks (folder id as text → included).
    Q_PROPERTY(QVariantMap included READ includedMap WRITE setIncludedMap NOTIFY includedChanged)
    Q_PROPERTY(bool leavesNothing READ leavesNothing NOTIFY includedChanged)

public:
    enum class Kind { none, gmail, microsoft, imap };

    // The browser part of a Microsoft sign-in: the address the sign-in came
    // back to, nothing when the user closed the browser, or a failure.
    using BrowserOutcome = Result<std::optional<QUrl>>;
    using Authenticate = std::function<QFuture<BrowserOutcome>(const OAuthBegun &begun)>;

    // The sample address and server the fields and hints show.
    static QString sampleAddress() { return QStringLiteral("you@example.com"); }
    static QString sampleServer() { return QStringLiteral("imap.example.com"); }
    // The one-line hint of a field problem.
    static QString hintText(FieldProblem problem);
    // Google's page where an app password is made.
    static QUrl appPasswordPage() { return QUrl(QStringLiteral("https://myaccount.google.com/apppasswords")); }
    Q_INVOKABLE static QUrl appPasswordPageUrl() { return appPasswordPage(); }

    explicit AccountSetup(QObject *parent = nullptr);
    ~AccountSetup() override;

    AppModel *appModel() const { return m_appModel; }
    void setAppModel(AppModel *model);
    SetupSession *session() const { return m_session; }
    void setSession(SetupSession *session);
    // Replaces the system resolver (3 s per query) for provider detection.
    void setDns(std::shared_ptr<DNSLookup> dns);
    // Replaces the browser step of the Microsoft sign-in (the desktop's
    // default browser through a BrowserSignIn of its own).
    void setAuthenticate(Authenticate authenticate);
    // Begins the Microsoft sign-in on the given engine (by default
    // EngineClient::beginOAuth on the bridge's pool); a browser step that
    // listens for the redirect itself puts its address into the request.
    using BeginSignIn = std::function<QFuture<Result<OAuthBegun>>(const EngineClient &, const OAuthBeginRequest &)>;
    void setBeginSignIn(BeginSignIn begin);
    // Where the Microsoft sign-in gets its one engine client
    // (AppModel::engine() when not set).
    using EngineSource = std::function<QFuture<Result<EngineClient>>()>;
    void setEngineSource(EngineSource source);

    QString email() const { return m_email; }
    void setEmail(const QString &email);
    Kind kindValue() const { return m_kind; }
    QString kind() const;
    bool detecting() const { return m_detecting; }
    bool detectedWorkspace() const;
    bool detectedWorkOrSchool() const;
    QString knownProvider() const;
    bool knownNeedsAppPassword() const;
    QVariantList offeredServers() const;
    QString password() const { return m_password; }
    void setPassword(const QString &password);
    QString host() const { return m_host; }
    void setHost(const QString &host);
    QStringList hostChoices() const { return m_hostChoices; }
    QString port() const { return m_port; }
    void setPort(const QString &port);
    QString username() const { return m_username; }
    void setUsername(const QString &username);
    bool working() const { return m_working; }
    bool saving() const { return m_saving; }
    int problem() const { return m_problem ? int(m_problem->value()) : -1; }
    std::optional<SetupProblem> problemValue() const { return m_problem; }
    QString problemDetail() const { return m_problemDetail.value_or(QString()); }
    QString problemServer() const { return m_problemServer; }
    bool problemOffersAppPassword() const { return m_problem == SetupProblem::gmailAppPasswordNeeded; }
    bool canTest() const;
    QString emailHint() const;
    bool canLookUp() const;
    bool appPasswordShapeHint() const;
    QString hostHint() const;
    QString usernameHint() const;
    bool portHint() const;
    bool emailRowRed() const;
    bool passwordRowRed() const;
    bool serverRowsRed() const;

    bool hasAdded() const { return m_added.has_value(); }
    const std::optional<AccountAdded> &added() const { return m_added; }
    qint64 addedAccountId() const { return m_added ? m_added->accountId : 0; }
    QString addedProvider() const { return m_added ? QString::fromStdString(m_added->provider) : QString(); }
    QVariantList addedFolders() const;
    QVariantMap includedMap() const;
    void setIncludedMap(const QVariantMap &map);
    const FolderInclusion &included() const { return m_included; }
    bool leavesNothing() const;

    // The step is shown (again): every field, the problem and the folder
    // ticks start afresh; the address and the added account stay.
    Q_INVOKABLE void resetView();
    // Works out the provider of the typed address and fills in the fields.
    Q_INVOKABLE void detect();
    // The provider menu: "gmail", "microsoft" or "imap".
    Q_INVOKABLE void chooseKind(const QString &kind);
    // The user takes the offered server at `index`: it fills the server and
    // port fields.
    Q_INVOKABLE void useOfferedServer(int index);
    // Adds the account in the engine with the typed details (Gmail, IMAP).
    Q_INVOKABLE void testConnection();
    // Begins a Microsoft sign-in, runs the browser step and finishes the
    // sign-in on the engine that began it.
    Q_INVOKABLE void signInWithMicrosoft();
    // Removes the added account and goes back to the address.
    Q_INVOKABLE void useAnotherAccount();
    // Saves the changed folder ticks, then asks the wizard to go on (next).
    Q_INVOKABLE void saveFoldersAndContinue();

    // What "Test Connection" sends for the fields as they are (Gmail or IMAP).
    AccountRequest connectionRequest() const;

    // Removes an account the engine added for a setup that was cancelled
    // meanwhile: its pending-setup mark is written first and cleared only
    // by a successful removal, so the next start-up removes it otherwise.
    static void discardAbandoned(AppModel *model, std::int64_t accountId);

    // The folders whose tick differs from the engine's proposal, in the
    // reply's order.
    static std::vector<AccountUpdate::Folder> changedFolders(const AccountAdded &added, const FolderInclusion &map);

signals:
    void appModelChanged();
    void sessionChanged();
    void emailChanged();
    void kindChanged();
    void detectingChanged();
    void passwordChanged();
    void hostChanged();
    void hostChoicesChanged();
    void portChanged();
    void usernameChanged();
    void workingChanged();
    void savingChanged();
    void problemChanged();
    void formChanged();
    void emailHintChanged();
    void addedChanged();
    void includedChanged();
    // The folder choice is saved: the wizard moves on.
    void next();
    // The keyboard focus belongs in the password field (after prepare).
    void focusPassword();

private:
    // Every field of an IMAP account but the server is filled in well.
    bool onlyTheServerIsMissing() const;
    // The address has nothing but blanks (spaces and tabs) in it.
    bool addressIsEmpty() const;
    void prepare(Kind kind);
    bool alreadyAdded(const QString &address, const QString &username);
    void accept(AccountAdded added);
    void addRequest(AccountRequest request);
    void finishAdd(Result<AccountAdded> added);
    void failWith(const BridgeError &error);
    void setKind(Kind kind, std::optional<MailProvider> detected);
    void setProblem(std::optional<SetupProblem> problem, std::optional<QString> detail = std::nullopt,
                    QString server = QString());
    void setWorking(bool working);
    void setSaving(bool saving);
    void setDetecting(bool detecting);
    void setEmailProblem(std::optional<FieldProblem> problem);
    void setHostChoices(QStringList choices);
    QString trimmedAddress() const;

    QPointer<AppModel> m_appModel;
    QPointer<SetupSession> m_session;
    std::shared_ptr<DNSLookup> m_dns;
    Authenticate m_authenticate;
    EngineSource m_engineSource;
    BeginSignIn m_beginSignIn;

    QString m_email;
    Kind m_kind = Kind::none;
    std::optional<MailProvider> m_detected;
    bool m_detecting = false;
    std::optional<FieldProblem> m_emailProblem;
    QString m_password;
    QString m_host;
    QStringList m_hostChoices;
    QString m_port = QStringLiteral("993");
    QString m_username;
    bool m_working = false;
    bool m_saving = false;
    std::optional<SetupProblem> m_problem;
    std::optional<QString> m_problemDetail;
    QString m_problemServer;
    std::optional<AccountAdded> m_added;
    FolderInclusion m_included;
};

} // namespace tolm
