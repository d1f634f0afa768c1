// AccountSetup: provider detection, the sign-in fields, the connection test
// and Microsoft sign-in, the added account and its folder choice.
#include "account_setup.h"

#include "app_model_follow.h"
#include "app_model.h"
#include "browser_sign_in.h"
#include "folder_checklist_model.h"
#include "setup_session.h"

#include "accounts/dns_lookup.h"
#include "bridge/continuation.h"
#include "services/field_limits.h"
#include "services/tolm_settings.h"

#include <QSettings>
#include "bridge/tolm_core.h"

#include <algorithm>
#include <chrono>

#include <QCoreApplication>

namespace tolm {

namespace {

// Holds one account id. accept and discardAbandoned write it; only a successful removal in
// useAnotherAccount clears it in these methods.
const char *const setupAccountPendingKey = "setupAccountPending";

// Spaces and tabs off both ends (line breaks stay).
QString trimBlanks(const QString &text)
{
    // begin and end bound a half-open range. For " a b" followed by a tab (5 characters) begin
    // stops at 1 and end at 4, so mid(1, 3) gives "a b". With nothing but blanks begin meets end
    // and the result is empty; the begin < end tests keep at() inside the text.
    qsizetype begin = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (begin < end && blank(text.at(begin)))
        ++begin;
    while (end > begin && blank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

// The sync pushes the mark to permanent storage at once, so that it is still there if the program
// ends before the setup does. A later call replaces the id of an earlier one.
void writePendingMark(std::int64_t accountId)
{
    const std::unique_ptr<QSettings> defaults = TolmSettings::openStandard();
    defaults->setValue(setupAccountPendingKey, static_cast<qint64>(accountId));
    defaults->sync();
}

void clearPendingMark()
{
    const std::unique_ptr<QSettings> defaults = TolmSettings::openStandard();
    defaults->remove(setupAccountPendingKey);
    defaults->sync();
}

// The error the operations report when m_appModel is null, which a QPointer also becomes once the
// model is destroyed. It goes through SetupProblem::from like an engine error, so the view needs
// no separate case.
BridgeError noEngineModel()
{
    return BridgeError(TolmError(2, "the application model is gone", std::nullopt));
}

} // namespace

QString AccountSetup::hintText(FieldProblem problem)
{
    // There is no default case, so a compiler that checks enum switches can point at a newly added
    // FieldProblem that has no text. The empty return at the end covers values outside the
    // enumeration.
    switch (problem) {
    case FieldProblem::emailInvalid:
        //: %1 is a sample e-mail address
        return QCoreApplication::translate("AccountSetup", "Enter the full address, like %1.").arg(sampleAddress());
    case FieldProblem::passwordEmpty: return QCoreApplication::translate("AccountSetup", "Enter the password.");
    case FieldProblem::appPasswordShape:
        return QCoreApplication::translate("AccountSetup",
                                           "An app password has 16 letters. Your normal password won’t work.");
    case FieldProblem::hostEmpty: return QCoreApplication::translate("AccountSetup", "Enter the server name.");
    case FieldProblem::hostInvalid:
        //: %1 is a sample server name
        return QCoreApplication::translate("AccountSetup", "Enter only the server name, like %1.").arg(sampleServer());
    case FieldProblem::portInvalid:
        return QCoreApplication::translate("AccountSetup", "Enter a port number between 1 and 65535 (usually 993).");
    // The first arg fills the lowest marker, %1, and the second then fills %2. Translations may
    // swap the two markers in the sentence, but must keep their numbers.
    case FieldProblem::emailTooLong:
        //: %1 and %2 are numbers of characters
        return QCoreApplication::translate("AccountSetup",
                                           "This address is too long. An address has at most %1 characters, and at "
                                           "most %2 before the @.")
            .arg(FieldLimits::address)
            .arg(FieldLimits::addressLocalPart);
    case FieldProblem::hostTooLong:
        //: %1 and %2 are numbers of characters
        return QCoreApplication::translate("AccountSetup",
                                           "This server name is too long. A server name has at most %1 characters, "
                                           "and at most %2 between two dots.")
            .arg(FieldLimits::hostName)
            .arg(FieldLimits::hostLabel);
    case FieldProblem::usernameTooLong:
        //: %1 is a number of characters
        return QCoreApplication::translate("AccountSetup",
                                           "This user name is too long. A user name has at most %1 characters.")
            .arg(FieldLimits::userName);
    }
    return {};
}

AccountSetup::AccountSetup(QObject *parent)
    : QObject(parent), m_dns(std::make_shared<SystemDNS>(std::chrono::seconds(3)))
{
    // The hints are translated each time they are read and never stored, so emitting their notify
    // signals is enough to make bindings fetch them again in the new language.
    followLanguage(this, [this] {
        emit emailHintChanged();
        emit formChanged();
    });
    // The desktop's browser, until a view hands in its own browser step.
    (new BrowserSignIn(this))->attach(this);
}

AccountSetup::~AccountSetup() = default;

void AccountSetup::setAppModel(AppModel *model)
{
    if (m_appModel == model)
        return;
    m_appModel = model;
    emit appModelChanged();
}

void AccountSetup::setSession(SetupSession *session)
{
    if (m_session == session)
        return;
    m_session = session;
    emit sessionChanged();
}

// detect reads m_dns when it is called, so a replacement serves the next detection.
void AccountSetup::setDns(std::shared_ptr<DNSLookup> dns)
{
    m_dns = std::move(dns);
}

// signInWithMicrosoft copies this function when it starts, so a replacement during a running
// sign-in counts from the next one.
void AccountSetup::setAuthenticate(Authenticate authenticate)
{
    m_authenticate = std::move(authenticate);
}

// Static, because it is also called from continuations that outlive the step. With a null model
// only the mark is written, and the removal is left to the next start-up. With a model, the
// account is held back before its removal is requested.
void AccountSetup::discardAbandoned(AppModel *model, std::int64_t accountId)
{
    writePendingMark(accountId);
    if (model) {
        model->holdBackSetupAccount(accountId);
        model->discardSetupAccount(accountId);
    }
}

void AccountSetup::setBeginSignIn(BeginSignIn begin)
{
    m_beginSignIn = std::move(begin);
}

void AccountSetup::setEngineSource(EngineSource source)
{
    m_engineSource = std::move(source);
}

// --- Fields --------------------------------------------------------------------

QString AccountSetup::trimmedAddress() const
{
    return trimBlanks(m_email);
}

// The signals at the end are not redundant: setKind returns silently when the kind is already
// none, for example on the second letter typed, yet canLookUp and the email hint depend on the
// text itself.
void AccountSetup::setEmail(const QString &email)
{
    if (email == m_email)
        return;
    m_email = email;
    emit emailChanged();
    setKind(Kind::none, std::nullopt);
    setProblem(std::nullopt);
    setEmailProblem(std::nullopt);
    emit emailHintChanged();
    emit formChanged();
}

QString AccountSetup::kind() const
{
    switch (m_kind) {
    case Kind::gmail: return QStringLiteral("gmail");
    case Kind::microsoft: return QStringLiteral("microsoft");
    case Kind::imap: return QStringLiteral("imap");
    case Kind::none: break;
    }
    return {};
}

// Reads the detection, not the chosen kind: chooseKind keeps m_detected, so this stays true after
// the user picks another provider from the menu.
bool AccountSetup::detectedWorkspace() const
{
    return m_detected && m_detected->kind() == MailProvider::Kind::gmail && m_detected->workspace();
}

bool AccountSetup::detectedWorkOrSchool() const
{
    return m_detected && m_detected->kind() == MailProvider::Kind::microsoft && !m_detected->personal();
}

// Empty in three cases: no detection, a detection that is not an IMAP guess, and a guess whose
// source is something other than a known provider.
QString AccountSetup::knownProvider() const
{
    if (!m_detected)
        return {};
    const ImapGuess *guess = m_detected->asImap();
    if (!guess || guess->source.kind != ImapGuess::Source::Kind::known)
        return {};
    return guess->source.name;
}

// Offers need both an IMAP guess and a domain in the address; otherwise the list is empty. The
// order is that of needsConfirmation, because useOfferedServer takes an index into the same list.
QVariantList AccountSetup::offeredServers() const
{
    const ImapGuess *guess = m_detected ? m_detected->asImap() : nullptr;
    const std::optional<QString> domain = providers::domainOf(m_email);
    QVariantList offers;
    if (!guess || !domain)
        return offers;
    for (const SrvTarget &target : guess->needsConfirmation)
        offers << QVariantMap{{QStringLiteral("host"), target.host},
                              {QStringLiteral("port"), int(target.port)},
                              {QStringLiteral("domain"), *domain}};
    return offers;
}

void AccountSetup::useOfferedServer(int index)
{
    const ImapGuess *guess = m_detected ? m_detected->asImap() : nullptr;
    // The index comes from QML, so it is checked against the current guess. With two offers 0 and
    // 1 are taken, while -1 and 2 do nothing, as does any index once the detection has been
    // cleared.
    if (!guess || index < 0 || index >= guess->needsConfirmation.size())
        return;
    const SrvTarget &target = guess->needsConfirmation.at(index);
    setHost(target.host);
    setPort(QString::number(target.port));
}

bool AccountSetup::knownNeedsAppPassword() const
{
    const ImapGuess *guess = m_detected ? m_detected->asImap() : nullptr;
    return guess && guess->needsAppPassword;
}

void AccountSetup::setPassword(const QString &password)
{
    if (password == m_password)
        return;
    m_password = password;
    emit passwordChanged();
    emit formChanged();
}

void AccountSetup::setHost(const QString &host)
{
    if (host == m_host)
        return;
    m_host = host;
    emit hostChanged();
    emit formChanged();
}

void AccountSetup::setPort(const QString &port)
{
    if (port == m_port)
        return;
    m_port = port;
    emit portChanged();
    emit formChanged();
}

void AccountSetup::setUsername(const QString &username)
{
    if (username == m_username)
        return;
    m_username = username;
    emit usernameChanged();
    emit formChanged();
}

void AccountSetup::setHostChoices(QStringList choices)
{
    if (choices == m_hostChoices)
        return;
    m_hostChoices = std::move(choices);
    emit hostChoicesChanged();
}

// Kind and detection change together before kindChanged is emitted, because the properties
// notified by that signal read one or the other. A slot therefore never sees the new kind with the
// old detection.
void AccountSetup::setKind(Kind kind, std::optional<MailProvider> detected)
{
    if (kind == m_kind && detected == m_detected)
        return;
    m_kind = kind;
    m_detected = std::move(detected);
    emit kindChanged();
    emit emailHintChanged();
    emit formChanged();
}

// Problem, detail and server are replaced as one. The defaults for the last two mean that
// setProblem(std::nullopt) also wipes what an earlier failure left behind.
void AccountSetup::setProblem(std::optional<SetupProblem> problem, std::optional<QString> detail, QString server)
{
    if (problem == m_problem && detail == m_problemDetail && server == m_problemServer)
        return;
    m_problem = problem;
    m_problemDetail = std::move(detail);
    m_problemServer = std::move(server);
    emit problemChanged();
}

void AccountSetup::setWorking(bool working)
{
    if (working == m_working)
        return;
    m_working = working;
    emit workingChanged();
}

void AccountSetup::setSaving(bool saving)
{
    if (saving == m_saving)
        return;
    m_saving = saving;
    emit savingChanged();
}

void AccountSetup::setDetecting(bool detecting)
{
    if (detecting == m_detecting)
        return;
    m_detecting = detecting;
    emit detectingChanged();
}

// Only detect passes a real problem here; the other callers clear it. That is why a half-typed
// address is not called invalid while the user is still typing.
void AccountSetup::setEmailProblem(std::optional<FieldProblem> problem)
{
    if (problem == m_emailProblem)
        return;
    m_emailProblem = problem;
    emit emailHintChanged();
}

bool AccountSetup::onlyTheServerIsMissing() const
{
    return !accountform::emailProblem(m_email) && !m_password.isEmpty() && accountform::port(m_port).has_value()
        && !accountform::usernameProblem(m_username);
}

// Only Gmail and IMAP can be tested. Microsoft has its own path through signInWithMicrosoft, and
// with no kind chosen there is nothing to test yet, so both end at the final false.
bool AccountSetup::canTest() const
{
    if (accountform::emailProblem(m_email))
        return false;
    if (m_kind == Kind::gmail)
        return accountform::blocking(accountform::passwordProblems(m_password, true)).empty();
    // These are the same conditions as in onlyTheServerIsMissing plus the host check. Keep the two
    // in step, or hostHint will explain a greyed-out button wrongly.
    if (m_kind == Kind::imap)
        return !m_password.isEmpty() && !accountform::hostProblem(m_host) && accountform::port(m_port).has_value() &&
               !accountform::usernameProblem(m_username);
    return false;
}

bool AccountSetup::addressIsEmpty() const
{
    // all_of is true for an empty range, so "" counts as empty just like a text of blanks. One
    // other character is enough for canLookUp; whether the address is well formed is checked
    // later, in detect.
    return std::all_of(m_email.begin(), m_email.end(), [](QChar c) { return c == u' ' || c == u'\t'; });
}

bool AccountSetup::canLookUp() const
{
    return !addressIsEmpty();
}

QString AccountSetup::emailHint() const
{
    if (m_emailProblem)
        return hintText(*m_emailProblem);
    // As for the server: an empty address that alone keeps the button
    // greyed out (Continue, before a provider is known) says what is missing.
    if (m_kind == Kind::none && addressIsEmpty())
        return hintText(FieldProblem::emailInvalid);
    return {};
}

// Nothing is said about an empty password. The kind is not consulted: the password is always
// judged as an app password, so the result only has meaning for the Gmail form.
bool AccountSetup::appPasswordShapeHint() const
{
    if (m_password.isEmpty())
        return false;
    const std::vector<FieldProblem> problems = accountform::passwordProblems(m_password, true);
    return std::find(problems.begin(), problems.end(), FieldProblem::appPasswordShape) != problems.end();
}

QString AccountSetup::hostHint() const
{
    // An empty server says nothing while the form is being filled in; once
    // it is all that keeps Test Connection greyed out, it says so.
    if (m_host.isEmpty() && !(m_kind == Kind::imap && onlyTheServerIsMissing()))
        return {};
    const std::optional<FieldProblem> problem = accountform::hostProblem(m_host);
    return problem ? hintText(*problem) : QString();
}

QString AccountSetup::usernameHint() const
{
    const std::optional<FieldProblem> problem = accountform::usernameProblem(m_username);
    return problem ? hintText(*problem) : QString();
}

bool AccountSetup::portHint() const
{
    return !accountform::port(m_port).has_value();
}

// Comparing an empty optional with a value gives false, so no row is red while there is no
// problem. The same holds for the two methods below.
bool AccountSetup::emailRowRed() const
{
    return m_problem == SetupProblem::accountAlreadyAdded;
}

bool AccountSetup::passwordRowRed() const
{
    return m_problem == SetupProblem::wrongPassword || m_problem == SetupProblem::gmailAppPasswordNeeded;
}

bool AccountSetup::serverRowsRed() const
{
    return m_problem == SetupProblem::tlsFailure || m_problem == SetupProblem::timeout ||
           m_problem == SetupProblem::unreachable || m_problem == SetupProblem::serverRefused;
}

// --- Added account ---------------------------------------------------------------

QVariantList AccountSetup::addedFolders() const
{
    // The sorting is for display only. m_added keeps the engine's order, which changedFolders
    // passes on.
    return m_added ? FolderChecklistModel::folderVariants(folders::sortedForDisplay(m_added->folders)) : QVariantList();
}

QVariantMap AccountSetup::includedMap() const
{
    return FolderChecklistModel::inclusionVariant(m_included);
}

// The map replaces all ticks instead of being merged into them. The equality test also stops a
// binding that writes back what it has just read from signalling again.
void AccountSetup::setIncludedMap(const QVariantMap &map)
{
    const FolderInclusion included = FolderChecklistModel::inclusionFrom(map);
    if (included == m_included)
        return;
    m_included = included;
    emit includedChanged();
}

bool AccountSetup::leavesNothing() const
{
    return m_added && FolderSelection::leavesNothing(m_added->folders, m_included);
}

// A folder without an entry in the map counts as unchanged. If the engine proposed folder 7 as
// included and folder 8 as not, the map {7: false, 8: false} gives the single change {7, false};
// an empty map gives none.
std::vector<AccountUpdate::Folder> AccountSetup::changedFolders(const AccountAdded &added, const FolderInclusion &map)
{
    std::vector<AccountUpdate::Folder> changes;
    for (const AccountAdded::Folder &folder : added.folders) {
        const auto entry = map.constFind(folder.id);
        if (entry != map.constEnd() && entry.value() != folder.included)
            changes.push_back({folder.id, entry.value()});
    }
    return changes;
}

// --- Operations ------------------------------------------------------------------

void AccountSetup::resetView()
{
    // working and saving are left alone here, because the operation that set them also ends them.
    // Dropping the detection along with the kind means a later prepare cannot fill in servers from
    // an old lookup.
    setKind(Kind::none, std::nullopt);
    setDetecting(false);
    setEmailProblem(std::nullopt);
    setPassword(QString());
    setHost(QString());
    setHostChoices({});
    setPort(QStringLiteral("993"));
    setUsername(QString());
    setProblem(std::nullopt);
    // m_included has no setter that takes the plain type, so the change test is made here. m_added
    // stays, and changedFolders reads the missing ticks as no change.
    if (!m_included.isEmpty()) {
        m_included.clear();
        emit includedChanged();
    }
}

void AccountSetup::detect()
{
    // One lookup at a time: a second call while one runs is ignored, not queued.
    if (m_detecting)
        return;
    const std::optional<FieldProblem> problem = accountform::emailProblem(m_email);
    setEmailProblem(problem);
    if (problem)
        return;
    setDetecting(true);
    QPointer<AccountSetup> self(this);
    continueOn(providers::detect(m_email, m_dns), this, [self](std::optional<MailProvider> provider) {
        if (!self)
            return;
        self->setDetecting(false);
        // No provider, or one that is neither Gmail nor Microsoft, ends as IMAP. prepare can fill
        // in that form from the address's domain alone.
        Kind kind = Kind::imap;
        if (provider && provider->kind() == MailProvider::Kind::gmail)
            kind = Kind::gmail;
        else if (provider && provider->kind() == MailProvider::Kind::microsoft)
            kind = Kind::microsoft;
        // A detection after an earlier one settles afresh, even on the same kind.
        self->m_kind = Kind::none;
        // With m_kind just set to none, setKind cannot take its early return, so its signals are
        // emitted even for a repeated result. It must come before prepare, which reads the
        // detection it stores.
        self->setKind(kind, std::move(provider));
        self->prepare(kind);
    });
}

// Text other than "gmail" and "microsoft" means IMAP. The detection is passed on unchanged, so
// going to Gmail and back to IMAP fills in the detected servers again.
void AccountSetup::chooseKind(const QString &kind)
{
    Kind chosen = Kind::imap;
    if (kind == QLatin1String("gmail"))
        chosen = Kind::gmail;
    else if (kind == QLatin1String("microsoft"))
        chosen = Kind::microsoft;
    setKind(chosen, m_detected);
    setProblem(std::nullopt);
    prepare(chosen);
}

void AccountSetup::prepare(Kind kind)
{
    // The password is cleared for every kind, so that one typed for the previous provider is not
    // sent to the next.
    setPassword(QString());
    if (kind == Kind::imap) {
        const ImapGuess *guess = m_detected ? m_detected->asImap() : nullptr;
        if (guess) {
            setHostChoices(guess->hosts);
            setHost(guess->hosts.isEmpty() ? QString() : guess->hosts.first());
            setPort(QString::number(guess->port));
        } else if (const std::optional<QString> domain = providers::domainOf(m_email)) {
            setHostChoices({QStringLiteral("imap.") + *domain, QStringLiteral("mail.") + *domain});
            setHost(m_hostChoices.first());
            setPort(QStringLiteral("993"));
        }
        setUsername(trimBlanks(m_email));
    }
    emit focusPassword();
}

// Not a pure test: a match also sets the accountAlreadyAdded problem, so callers just return on
// true. Without a model it returns false and leaves it to the caller to report that.
bool AccountSetup::alreadyAdded(const QString &address, const QString &username)
{
    if (!m_appModel)
        return false;
    if (!accountform::existingAccount(address, username, m_appModel->indexedAccounts()))
        return false;
    setProblem(SetupProblem::accountAlreadyAdded);
    return true;
}

// The detail text is taken only from errors of the engine itself; for other errors it stays empty
// and the problem case alone describes the failure.
void AccountSetup::failWith(const BridgeError &error)
{
    std::optional<QString> detail;
    if (const TolmError *engine = error.engine())
        detail = QString::fromStdString(engine->message());
    const SetupProblem problem = SetupProblem::from(error);
    // A typed server that does not answer while this computer is online
    // (or other accounts reach theirs) is named; otherwise the internet
    // connection may be what fails.
    QString server;
    if ((problem == SetupProblem::unreachable || problem == SetupProblem::timeout) && m_kind == Kind::imap &&
        m_appModel && m_appModel->serverIsTheProblem())
        server = trimBlanks(m_host);
    setProblem(problem, detail, std::move(server));
}

// Does not validate the fields: testConnection checks canTest first, which also rules out the
// kinds that would wrongly fall into the IMAP branch.
AccountRequest AccountSetup::connectionRequest() const
{
    const QString address = trimmedAddress();
    AccountRequest request;
    if (m_kind == Kind::gmail) {
        request.provider = AccountRequest::Provider::gmail;
        request.username = address.toStdString();
        request.password = SecretText(accountform::normalizedAppPassword(m_password).toStdString());
    } else {
        request.provider = AccountRequest::Provider::imap;
        const QString user = trimBlanks(m_username);
        // A user name of blanks only falls back to the address, so clearing that field means
        // signing in with the full address.
        request.username = (user.isEmpty() ? address : user).toStdString();
        // Sent exactly as typed: blanks can be part of a password.
        request.password = SecretText(m_password.toStdString());
        request.label = address.toStdString();
        request.host = trimBlanks(m_host).toStdString();
        request.port = accountform::port(m_port);
    }
    return request;
}

void AccountSetup::testConnection()
{
    if (!canTest() || m_working)
        return;
    const QString address = trimmedAddress();
    AccountRequest request = connectionRequest();
    // The request is built before this check because the user name it settles on, typed or taken
    // from the address, is the one to compare with existing accounts.
    if (alreadyAdded(address, QString::fromStdString(request.username)))
        return;
    if (!m_appModel) {
        failWith(noEngineModel());
        return;
    }
    setWorking(true);
    setProblem(std::nullopt);
    addRequest(std::move(request));
}

// Needs a model; testConnection has checked m_appModel before calling.
void AccountSetup::addRequest(AccountRequest request)
{
    QPointer<AccountSetup> self(this);
    QPointer<AppModel> model(m_appModel);
    QFuture<Result<AccountAdded>> adding = m_appModel->addAccount(std::move(request));
    // The continuation hangs on the model, not on this step. If it hung on the step, closing the
    // wizard during the test would leave an added account that nobody discards.
    continueOn(adding, m_appModel.data(), [self, model](Result<AccountAdded> added) {
        if (self)
            self->finishAdd(std::move(added));
        else if (added)
            // The step (and its wizard) is gone: nobody will finish this setup.
            AccountSetup::discardAbandoned(model, added->accountId);
    });
}

// Both ways of adding an account end here, the connection test and the Microsoft sign-in. In every
// branch working is cleared last, so the view does not show an idle step before the problem or the
// new account is in place.
void AccountSetup::finishAdd(Result<AccountAdded> added)
{
    if (!added) {
        // Kept as typed, so that "Try Again" sends the same.
        failWith(added.error());
        setWorking(false);
        return;
    }
    // The password is the engine's now; the step keeps no copy of it.
    setPassword(QString());
    // The wizard was cancelled while the engine was adding. The account already exists by now, so
    // it has to be removed rather than merely ignored.
    if (m_session && m_session->cancelled()) {
        AccountSetup::discardAbandoned(m_appModel, added->accountId);
        setWorking(false);
        return;
    }
    accept(std::move(*added));
    setWorking(false);
}

// The mark is written before anything else, so that a program that ends during the folder choice
// still leaves the account recorded as unfinished.
void AccountSetup::accept(AccountAdded added)
{
    writePendingMark(added.accountId);
    if (m_appModel)
        m_appModel->holdBackSetupAccount(added.accountId);
    FolderInclusion included;
    for (const AccountAdded::Folder &folder : added.folders)
        included.insert(folder.id, folder.included);
    // Both fields are set before either signal, because leavesNothing reads the two together but
    // is notified by includedChanged alone. The ticks start equal to the engine's proposal, so
    // changedFolders finds nothing until the user alters one.
    m_added = std::move(added);
    m_included = included;
    emit includedChanged();
    emit addedChanged();
}

void AccountSetup::signInWithMicrosoft()
{
    if (m_working)
        return;
    const QString address = trimmedAddress();
    if (alreadyAdded(address, address))
        return;
    // An engine source is enough without a model. In that case the continuations below hang on
    // this step instead and end with it.
    if (!m_appModel && !m_engineSource) {
        failWith(noEngineModel());
        return;
    }
    setWorking(true);
    setProblem(std::nullopt);

    QPointer<AccountSetup> self(this);
    // The work goes on when the step is gone; it ends with the model.
    QPointer<QObject> model(m_appModel ? static_cast<QObject *>(m_appModel.data()) : this);
    QPointer<AppModel> appModel(m_appModel);
    // Shared by the stages below. When the step is gone there is nobody to show the error to, and
    // no account has been added that would need removing.
    auto fail = [self](const BridgeError &error) {
        if (!self)
            return;
        self->failWith(error);
        self->setWorking(false);
    };
    const Authenticate authenticate = m_authenticate;
    OAuthBeginRequest begin;
    begin.username = address.toStdString();
    begin.clientId = AppModel::microsoftClientID();
    const std::string username = address.toStdString();
    BeginSignIn beginSignIn = m_beginSignIn;
    if (!beginSignIn) {
        beginSignIn = [](const EngineClient &engine, const OAuthBeginRequest &request) {
            return TolmCore::offThread([engine, request] { return engine.beginOAuth(request); });
        };
    }

    // One engine client from the beginning of the sign-in to its end: the
    // engine that began it holds the pending sign-in.
    QFuture<Result<EngineClient>> engineFuture = m_engineSource ? m_engineSource() : m_appModel->engine();
    // The stages are nested: get the engine, begin the sign-in, run the browser step, add the
    // account. Each starts only when the one before succeeded, and engine and requestId are
    // captured by value so that they last until the final stage.
    continueOn(engineFuture, model.data(), [self, model, appModel, fail, authenticate, begin, beginSignIn,
                                            username](Result<EngineClient> client) {
        if (!client)
            return fail(client.error());
        const EngineClient engine = *client;
        continueOn(beginSignIn(engine, begin), model.data(),
                   [self, model, appModel, fail, authenticate, engine, username](Result<OAuthBegun> begun) {
                if (!begun)
                    return fail(begun.error());
                const std::string requestId = begun->requestId;
                continueOn(authenticate(*begun), model.data(), [self, model, appModel, fail, engine, username,
                                                                requestId](BrowserOutcome outcome) {
                    if (!outcome)
                        return fail(outcome.error());
                    // The outer result tells of failure and the inner optional of a closed
                    // browser, so both have to be tested before the address is read.
                    if (!*outcome) {
                        // The user closed the browser: no problem to show.
                        if (self)
                            self->setWorking(false);
                        return;
                    }
                    AccountRequest request;
                    request.provider = AccountRequest::Provider::microsoft;
                    request.username = username;
                    // FullyEncoded keeps the percent-encoding of the address the browser came back
                    // to. A decoded form could change the meaning of characters such as & or +
                    // inside its query values.
                    request.oauth = AccountRequest::OAuthFinish{
                        requestId, SecretText((*outcome)->toString(QUrl::FullyEncoded).toStdString())};
                    request.label = username;
                    // This calls the engine client directly instead of AppModel::addAccount, since
                    // the request must reach the very engine that holds the pending sign-in named
                    // by requestId.
                    QFuture<Result<AccountAdded>> adding =
                        TolmCore::offThread([engine, request = request.forSetup()] { return engine.addAccount(request); });
                    continueOn(adding, model.data(), [self, appModel](Result<AccountAdded> added) {
                        if (self)
                            self->finishAdd(std::move(added));
                        else if (added)
                            AccountSetup::discardAbandoned(appModel, added->accountId);
                    });
                });
            });
    });
}

void AccountSetup::useAnotherAccount()
{
    // saving also guards m_added: this method is the only one that resets it, and neither this nor
    // saveFoldersAndContinue starts while the other runs. Their continuations can therefore read
    // m_added without testing it again.
    if (!m_added || m_saving)
        return;
    if (!m_appModel) {
        failWith(noEngineModel());
        return;
    }
    setSaving(true);
    QPointer<AccountSetup> self(this);
    QPointer<AppModel> model(m_appModel);
    const std::int64_t accountId = m_added->accountId;
    continueOn(m_appModel->engine(), m_appModel.data(), [self, model, accountId](Result<EngineClient> client) {
        // One ending for both outcomes: it is called directly when no engine client can be had,
        // and otherwise as the continuation of the removal.
        auto finish = [self](Done removed) {
            if (!self)
                return;
            if (removed) {
                clearPendingMark();
                // The id is read from m_added, so the model has to be told before the reset below.
                if (self->m_appModel)
                    self->m_appModel->setupAccountRemoved(self->m_added->accountId);
                self->m_added.reset();
                emit self->addedChanged();
                self->setKind(Kind::none, std::nullopt);
                self->setProblem(std::nullopt);
                self->setEmailProblem(std::nullopt);
            } else {
                // After a failed removal the added account and its mark both stay, so the user can
                // try again and the next start-up still knows of the account.
                self->setProblem(SetupProblem::from(removed.error()));
            }
            self->setSaving(false);
        };
        if (!client)
            return finish(std::unexpected(client.error()));
        const EngineClient engine = *client;
        continueOn(TolmCore::offThread([engine, accountId] { return engine.removeAccount(accountId); }), model.data(),
                   finish);
    });
}

void AccountSetup::saveFoldersAndContinue()
{
    if (!m_added || m_saving || leavesNothing())
        return;
    const std::vector<AccountUpdate::Folder> changes = changedFolders(*m_added, m_included);
    // Nothing differs from what the account holds, so the wizard moves on without an engine call,
    // and even without a model.
    if (changes.empty()) {
        emit next();
        return;
    }
    if (!m_appModel) {
        setProblem(SetupProblem::from(noEngineModel()));
        return;
    }
    setSaving(true);
    AccountUpdate update;
    update.accountId = m_added->accountId;
    update.folders = changes;
    QPointer<AccountSetup> self(this);
    // This continuation hangs on the step itself, unlike those that add an account: if the step
    // goes away, a saved folder choice needs no cleaning up.
    continueOn(m_appModel->updateAccount(update), this, [self, changes](Done saved) {
        if (!self)
            return;
        // The ticks are left as they are, so pressing the button again works out and sends the
        // same changes.
        if (!saved) {
            self->setProblem(SetupProblem::from(saved.error()));
            self->setSaving(false);
            return;
        }
        // The account now holds the saved choice: showing the step again
        // starts from it, not from the engine's first proposal.
        for (AccountAdded::Folder &folder : self->m_added->folders)
            for (const AccountUpdate::Folder &change : changes)
                if (change.id == folder.id)
                    folder.included = change.included;
        // saving is still true while the slots of these signals run, so a second
        // saveFoldersAndContinue from one of them returns at once instead of emitting next again.
        emit self->addedChanged();
        emit self->next();
        self->setSaving(false);
    });
}

} // namespace tolm

#include "moc_account_setup.cpp"
