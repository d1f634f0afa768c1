// RecoveryKeyFlow: key status and creation, copy and save, check and
// confirmation.
#include "encryption/recovery_key_flow.h"

#include "bridge/continuation.h"
#include "bridge/tolm_core.h"
#include "encryption/recovery_key.h"
#include "encryption/secret_clipboard.h"
#include "services/log_categories.h"

#include <QCoreApplication>

namespace tolm {

namespace {

// Reasons the engine attaches to a refusal. Each turns an error into an ordinary outcome of the
// flow, but only where the handlers below expect it.
constexpr std::string_view kKeysExist = "keys_exist";
constexpr std::string_view kRecoveryMismatch = "recovery_mismatch";

// An error may carry no engine error, and an engine error may carry no reason. Both are tested
// before the comparison, and either one missing counts as "not this reason".
bool hasReason(const BridgeError &error, std::string_view reason)
{
    const TolmError *engine = error.engine();
    return engine && engine->reason() && *engine->reason() == reason;
}

// What the pool job of start() hands back. `status` stays set when the creation after it fails, so
// the handler can tell a refused creation from a refused status read.
struct StartReply {
    std::optional<BridgeError> error;
    std::optional<EncryptionKeyStatus> status;
    std::optional<EncryptionKeysCreated> created;
};

// No error means that the engine accepted the key.
struct ConfirmReply {
    std::optional<BridgeError> error;
};

} // namespace

RecoveryKeyFlow::RecoveryKeyFlow(EngineFactory engine, SecretClipboard *clipboard, QObject *parent)
    : QObject(parent), m_engine(std::move(engine)), m_clipboard(clipboard)
{
}

RecoveryKeyFlow::~RecoveryKeyFlow()
{
    // Without a copy the connection is empty and disconnecting it does nothing. The clipboard is
    // not touched here: continueToCheck(), discard() or the quit observer take the secret off it.
    QObject::disconnect(m_quitObserver);
}

QString RecoveryKeyFlow::secret() const
{
    return m_secret ? QString::fromStdString(m_secret->reveal()) : QString();
}

// canConfirm is computed from the text and the step, so it is read before and after the change.
// While checking, going from "" to "a" emits both signals, from "a" to "ab" only typedChanged.
void RecoveryKeyFlow::setTyped(const QString &typed)
{
    if (m_typed == typed)
        return;
    const bool could = canConfirm();
    m_typed = typed;
    emit typedChanged();
    if (could != canConfirm())
        emit canConfirmChanged();
}

// Asks only for text that is not blank. Whether it holds a key is found out by confirm(), which
// can then tell the user why not.
bool RecoveryKeyFlow::canConfirm() const
{
    return m_step == Step::check && !m_typed.trimmed().isEmpty();
}

void RecoveryKeyFlow::setStep(Step step)
{
    if (m_step == step)
        return;
    const bool could = canConfirm();
    m_step = step;
    emit stepChanged();
    if (could != canConfirm())
        emit canConfirmChanged();
}

// The problem and its detail have no signals of their own and are announced by stepChanged, so
// both are stored before it is emitted.
void RecoveryKeyFlow::fail(const BridgeError &error)
{
    const SetupProblem problem = SetupProblem::from(error);
    m_problem = problem;
    m_problemDetail = problem.showsDetail() && error.engine() ? QString::fromStdString(error.engine()->message())
                                                             : QString();
    qCWarning(appLog) << "recovery key:" << QString::fromStdString(error.description());
    if (m_step == Step::failed)
        emit stepChanged();  // another problem in the same step
    // Returns early when the step is already `failed`, so stepChanged goes out once in either
    // case.
    setStep(Step::failed);
}

void RecoveryKeyFlow::setSecret(std::optional<SecretText> secret)
{
    if (m_secret == secret)
        return;
    m_secret = std::move(secret);
    emit secretChanged();
}

void RecoveryKeyFlow::setCheckResult(CheckResult result)
{
    if (m_checkResult == result)
        return;
    m_checkResult = result;
    emit checkResultChanged();
}

// Takes the member by reference and its signal as a member pointer. The value is stored before the
// signal, so that slots read the new one, and an unchanged flag stays silent.
void RecoveryKeyFlow::setFlag(bool &flag, bool value, void (RecoveryKeyFlow::*changed)())
{
    if (flag == value)
        return;
    flag = value;
    emit(this->*changed)();
}

void RecoveryKeyFlow::start()
{
    setStep(Step::loading);
    // The job works on its own copy of the engine factory and reaches no member of the flow from
    // the pool thread. Members change only in the handler.
    continueOn(TolmCore::offThread([engine = m_engine]() {
        StartReply reply;
        auto client = engine();
        if (!client) {
            reply.error = client.error();
            return reply;
        }
        auto status = client->keyStatus();
        if (!status) {
            reply.error = status.error();
            return reply;
        }
        // Stored before the creation is tried, because the handler reads keys_exist differently
        // once the status is known.
        reply.status = *status;
        if (status->ready)
            return reply;
        auto creator = engine();
        if (!creator) {
            reply.error = creator.error();
            return reply;
        }
        auto created = creator->createKeys();
        if (!created)
            reply.error = created.error();
        else
            reply.created = std::move(*created);
        return reply;
    }), this, [this](StartReply reply) {
        if (reply.status && reply.status->ready) {
            setStep(Step::confirmed);
            return;
        }
        if (reply.error) {
            // keys_exist counts as success only as the answer to the creation. The same reason on
            // the status read, with no status in the reply, goes to fail().
            if (reply.status && hasReason(*reply.error, kKeysExist))
                setStep(Step::confirmed);  // a confirmed set exists: no secret to show
            else
                fail(*reply.error);
            return;
        }
        // A recovery key the engine knew but nobody confirmed is replaced now.
        setFlag(m_replacesEarlierKey, reply.status && reply.status->recovery.has_value(),
                &RecoveryKeyFlow::replacesEarlierKeyChanged);
        // With no error and no ready status, the job must have filled `created`. Secret, recipient
        // and time are set before the step becomes `show`, so they are in place when stepChanged
        // goes out.
        setSecret(std::move(reply.created->recoverySecret));
        const QString recipient = QString::fromStdString(reply.created->recovery);
        if (m_recipient != recipient) {
            m_recipient = recipient;
            emit recipientChanged();
        }
        // The time at which the reply is handled, not one the engine reports; saveToFile() writes
        // it into the key file.
        m_createdAt = QDateTime::currentDateTimeUtc();
        emit createdAtChanged();
        setStep(Step::show);
    });
}

// The change count and the quit observer belong to one copy and go together. The clipboard keeps
// its content, so a caller that wants it cleared must do that first, while the count is known.
void RecoveryKeyFlow::forgetCopy()
{
    m_copiedChangeCount.reset();
    QObject::disconnect(m_quitObserver);
    m_quitObserver = {};
}

void RecoveryKeyFlow::copy()
{
    if (!m_secret)
        return;
    // Drops the previous copy's observer, so that repeated copies leave one, and its count, so
    // that a failed copy leaves nothing to clear later.
    forgetCopy();
    // A missing clipboard ends like a refused copy: no count, and copyFailed is set.
    const std::optional<std::int64_t> count = m_clipboard ? m_clipboard->copySecret(*m_secret) : std::nullopt;
    if (!count) {
        setFlag(m_copied, false, &RecoveryKeyFlow::copiedChanged);
        setFlag(m_copyFailed, true, &RecoveryKeyFlow::copyFailedChanged);
        return;
    }
    m_copiedChangeCount = count;
    if (auto *app = QCoreApplication::instance()) {
        // A count can only have come from a clipboard, so the pointer is not null here. The
        // observer holds this copy's count by value.
        SecretClipboard *clipboard = m_clipboard;
        m_quitObserver = connect(app, &QCoreApplication::aboutToQuit, this,
                                 [clipboard, count] { clipboard->clearIfStillOurs(count); });
    }
    setFlag(m_copied, true, &RecoveryKeyFlow::copiedChanged);
    setFlag(m_copyFailed, false, &RecoveryKeyFlow::copyFailedChanged);
}

void RecoveryKeyFlow::saveToFile(const QString &path)
{
    if (!m_secret)
        return;
    // Built before the job starts, so the pool thread needs only the finished text and the path.
    const SecretText contents = RecoveryKey::fileContents(*m_secret, m_recipient.toStdString(), m_createdAt,
                                                          RecoveryKey::fileExplanation());
    continueOn(TolmCore::offThread([contents, target = path.toStdString()]() {
        return OwnerOnlyFile::write(contents.view(), target);
    }), this, [this](std::expected<OwnerOnlyFile::Protection, OwnerOnlyFile::Failure> written) {
        // A failure leaves savedToFile as it was: an earlier successful save still counts.
        if (!written) {
            qCWarning(appLog) << "recovery key file not saved:" << QString::fromStdString(written.error().description());
            setFlag(m_saveFailed, true, &RecoveryKeyFlow::saveFailedChanged);
            return;
        }
        setFlag(m_saveFailed, false, &RecoveryKeyFlow::saveFailedChanged);
        noteSavedToFile(*written);
    });
}

// The latest save decides about the protection. After an ordinary disk, a save without Unix modes
// leaves savedToFile true but turns savedWithoutPermissions from false to true, so the shared
// signal is emitted again.
void RecoveryKeyFlow::noteSavedToFile(OwnerOnlyFile::Protection protection)
{
    const bool unprotected = protection == OwnerOnlyFile::Protection::noUnixModes;
    if (m_savedToFile && m_savedWithoutPermissions == unprotected)
        return;
    m_savedToFile = true;
    m_savedWithoutPermissions = unprotected;
    emit savedToFileChanged();
}

void RecoveryKeyFlow::continueToCheck()
{
    if (m_step != Step::show)
        return;
    // Must come before forgetCopy(), which drops the count compared here. Without a copy, or after
    // a newer one by the user, nothing is cleared and the flag stays as it is.
    if (m_clipboard && m_clipboard->clearIfStillOurs(m_copiedChangeCount))
        setFlag(m_clearedPasteboard, true, &RecoveryKeyFlow::clearedPasteboardChanged);
    forgetCopy();
    setFlag(m_copyFailed, false, &RecoveryKeyFlow::copyFailedChanged);
    // Text and result are reset before the step changes, so that the check begins empty.
    setTyped(QString());
    setCheckResult(CheckResult::none);
    setStep(Step::check);
}

// The secret is still held while checking, so it can be shown again.
void RecoveryKeyFlow::back()
{
    if (m_step != Step::check)
        return;
    setTyped(QString());
    setCheckResult(CheckResult::none);
    setStep(Step::show);
}

// Works only in `check`, so a second call while the engine is being asked does nothing.
void RecoveryKeyFlow::confirm()
{
    if (m_step != Step::check)
        return;
    std::optional<SecretText> key = RecoveryKey::extract(m_typed);
    if (!key) {
        setCheckResult(CheckResult::notAKey);
        return;
    }
    setStep(Step::confirming);
    setCheckResult(CheckResult::none);
    continueOn(TolmCore::offThread([engine = m_engine, key = std::move(*key)]() {
        ConfirmReply reply;
        auto client = engine();
        if (!client) {
            reply.error = client.error();
            return reply;
        }
        // The engine alone decides whether this is the right key.
        auto status = client->confirmRecovery(key);
        if (!status)
            reply.error = status.error();
        return reply;
    }), this, [this](ConfirmReply reply) {
        // Text and secret are dropped before the step becomes `confirmed`.
        if (!reply.error) {
            setTyped(QString());
            setSecret(std::nullopt);
            setStep(Step::confirmed);
        } else if (hasReason(*reply.error, kRecoveryMismatch)) {
            // The typed text is kept for correction, and the result is set before the step returns
            // to `check`.
            setCheckResult(CheckResult::mismatch);
            setStep(Step::check);
        } else {
            fail(*reply.error);
        }
    });
}

// The key found goes through `typed`, which confirm() reads, so a file and typed text take the
// same path. A file without a key empties the field.
void RecoveryKeyFlow::confirmFileContents(const QString &text)
{
    if (m_step != Step::check)
        return;
    const std::optional<SecretText> key = RecoveryKey::extract(text);
    setTyped(key ? QString::fromStdString(key->reveal()) : QString());
    if (key)
        confirm();
    else
        setCheckResult(CheckResult::notAKey);
}

// Works in every step. The clipboard is cleared before the count is forgotten; step, recipient and
// creation time stay.
void RecoveryKeyFlow::discard()
{
    if (m_clipboard)
        m_clipboard->clearIfStillOurs(m_copiedChangeCount);
    forgetCopy();
    setSecret(std::nullopt);
    setTyped(QString());
}

} // namespace tolm
