// RecoveryKeyFlow: the model of the recovery-key sheet. It asks the engine
// whether the key set exists, creates it when needed, shows the recovery
// secret once, lets the user copy it to the clipboard or save it to a file,
// then has the user type it back (or pick the saved file) and the engine
// confirm it. The secret is held only from its creation until it is
// confirmed or the sheet is discarded, and it leaves the clipboard again as
// soon as the user moves on, unless something else was copied since.
//
// Threads: lives on the GUI thread; the engine factory, the engine calls and
// the file write run on the bridge's pool and come back here.
#pragma once

#include "accounts/setup_problem.h"
#include "bridge/key_records.h"
#include "bridge/secret_text.h"
#include "encryption/owner_only_file.h"
#include "jobs/engine_factory.h"

#include <QDateTime>
#include <QMetaObject>
#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>

namespace tolm {

class SecretClipboard;

class RecoveryKeyFlow : public QObject {
    Q_OBJECT
    Q_PROPERTY(Step step READ step NOTIFY stepChanged)
    Q_PROPERTY(tolm::SetupProblem::Case problem READ problem NOTIFY stepChanged)
    Q_PROPERTY(QString problemDetail READ problemDetail NOTIFY stepChanged)
    Q_PROPERTY(QString secret READ secret NOTIFY secretChanged)
    Q_PROPERTY(QString recipient READ recipient NOTIFY recipientChanged)
    Q_PROPERTY(QDateTime createdAt READ createdAt NOTIFY createdAtChanged)
    Q_PROPERTY(QString typed READ typed WRITE setTyped NOTIFY typedChanged)
    Q_PROPERTY(CheckResult checkResult READ checkResult NOTIFY checkResultChanged)
    Q_PROPERTY(bool clearedPasteboard READ clearedPasteboard NOTIFY clearedPasteboardChanged)
    Q_PROPERTY(bool copied READ copied NOTIFY copiedChanged)
    Q_PROPERTY(bool copyFailed READ copyFailed NOTIFY copyFailedChanged)
    Q_PROPERTY(bool savedToFile READ savedToFile NOTIFY savedToFileChanged)
    Q_PROPERTY(bool savedWithoutPermissions READ savedWithoutPermissions NOTIFY savedToFileChanged)
    Q_PROPERTY(bool saveFailed READ saveFailed NOTIFY saveFailedChanged)
    Q_PROPERTY(bool replacesEarlierKey READ replacesEarlierKey NOTIFY replacesEarlierKeyChanged)
    Q_PROPERTY(bool canConfirm READ canConfirm NOTIFY canConfirmChanged)

public:
    enum class Step { failed, loading, show, check, confirming, confirmed };
    Q_ENUM(Step)
    // Why the last check failed: the text holds no key, or the engine says
    // it is not this installation's recovery key.
    enum class CheckResult { none, notAKey, mismatch };
    Q_ENUM(CheckResult)

    // `clipboard` may be null (no clipboard in this process: copying fails)
    // and must outlive the flow.
    RecoveryKeyFlow(EngineFactory engine, SecretClipboard *clipboard, QObject *parent = nullptr);
    ~RecoveryKeyFlow() override;

    Step step() const { return m_step; }
    SetupProblem::Case problem() const { return m_problem; }
    QString problemDetail() const { return m_problemDetail; }
    QString secret() const;
    bool hasSecret() const { return m_secret.has_value(); }
    QString recipient() const { return m_recipient; }
    QDateTime createdAt() const { return m_createdAt; }
    QString typed() const { return m_typed; }
    void setTyped(const QString &typed);
    CheckResult checkResult() const { return m_checkResult; }
    bool clearedPasteboard() const { return m_clearedPasteboard; }
    bool copied() const { return m_copied; }
    bool copyFailed() const { return m_copyFailed; }
    bool savedToFile() const { return m_savedToFile; }
    // The file was saved on a file system without Unix modes: anyone who can
    // read that drive can read the key, and the sheet says so.
    bool savedWithoutPermissions() const { return m_savedWithoutPermissions; }
    bool saveFailed() const { return m_saveFailed; }
    // The engine had a key set whose recovery key was never confirmed; the
    // new set replaces it, so a key file saved earlier no longer opens the
    // new backups.
    bool replacesEarlierKey() const { return m_replacesEarlierKey; }
    bool canConfirm() const;

    // Finds or creates the key set.
    Q_INVOKABLE void start();
    // Copies the secret to the clipboard.
    Q_INVOKABLE void copy();
    // Writes the recovery-key file (owner-only) at `path` from the secret,
    // the recipient and the creation time; then savedToFile or saveFailed.
    Q_INVOKABLE void saveToFile(const QString &path);
    // Records a file saved by the sheet itself.
    void noteSavedToFile(OwnerOnlyFile::Protection protection);
    // From showing the key to checking it.
    Q_INVOKABLE void continueToCheck();
    // From checking back to showing.
    Q_INVOKABLE void back();
    // Checks the key in `typed`.
    Q_INVOKABLE void confirm();
    // Checks the key in the text of a file the user chose.
    Q_INVOKABLE void confirmFileContents(const QString &text);
    // Forgets the secret (and takes it off the clipboard while it is ours).
    Q_INVOKABLE void discard();

signals:
    void stepChanged();
    void secretChanged();
    void recipientChanged();
    void createdAtChanged();
    void typedChanged();
    void checkResultChanged();
    void clearedPasteboardChanged();
    void copiedChanged();
    void copyFailedChanged();
    void savedToFileChanged();
    void saveFailedChanged();
    void replacesEarlierKeyChanged();
    void canConfirmChanged();

private:
    void setStep(Step step);
    void fail(const BridgeError &error);
    void setSecret(std::optional<SecretText> secret);
    void setCheckResult(CheckResult result);
    void setFlag(bool &flag, bool value, void (RecoveryKeyFlow::*changed)());
    void forgetCopy();

    EngineFactory m_engine;
    SecretClipboard *m_clipboard;
    Step m_step = Step::loading;
    SetupProblem::Case m_problem = SetupProblem::unknown;
    QString m_problemDetail;
    std::optional<SecretText> m_secret;
    QString m_recipient;
    QDateTime m_createdAt = QDateTime::currentDateTimeUtc();
    QString m_typed;
    CheckResult m_checkResult = CheckResult::none;
    bool m_clearedPasteboard = false;
    bool m_copied = false;
    bool m_copyFailed = false;
    bool m_savedToFile = false;
    bool m_savedWithoutPermissions = false;
    bool m_saveFailed = false;
    bool m_replacesEarlierKey = false;
    std::optional<std::int64_t> m_copiedChangeCount;
    QMetaObject::Connection m_quitObserver;
};

} // namespace tolm
