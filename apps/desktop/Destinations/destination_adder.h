// DestinationAdder: one presentation of the folder sheet or the S3 sheet,
// with the view state that outlives the sheet. "Test and Add" checks the
// form (S3), makes sure the encryption keys are ready when encryption is on
// (handing out a recovery-key flow for the recovery-key sheet when they are
// not), then lets the application model add the destination after the
// engine's write test. The outcome stays on the adder: the presenter
// applies it when the sheet has closed, or at once when the add ends after
// the sheet was closed (`closed`), so a late result is never lost nor
// applied to another sheet.
//
// Threads: GUI thread only; the engine work runs on the bridge's pool.
#pragma once

#include "accounts/setup_problem.h"
#include "bridge/destination_records.h"
#include "destinations/s3_form.h"

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqml.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace tolm {

class AppModel;
class RecoveryKeyFlow;

class DestinationAdder : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(tolm::AppModel *appModel READ appModel WRITE setAppModel NOTIFY appModelChanged)
    // Null or undefined: the accounts that are active or paused; a list
    // (also empty): exactly these.
    Q_PROPERTY(QVariant accountIds READ accountIds WRITE setAccountIds NOTIFY accountIdsChanged)
    Q_PROPERTY(bool encrypt READ encrypt WRITE setEncrypt NOTIFY encryptChanged)
    Q_PROPERTY(bool testing READ testing NOTIFY stateChanged)
    Q_PROPERTY(bool checkingKeys READ checkingKeys NOTIFY stateChanged)
    Q_PROPERTY(bool hasProblem READ hasProblem NOTIFY stateChanged)
    Q_PROPERTY(int problem READ problem NOTIFY stateChanged)
    Q_PROPERTY(QString problemDetail READ problemDetail NOTIFY stateChanged)
    Q_PROPERTY(tolm::RecoveryKeyFlow *recovery READ recovery NOTIFY recoveryChanged)
    // "", "added" or "existing".
    Q_PROPERTY(QString outcome READ outcome NOTIFY outcomeChanged)
    Q_PROPERTY(qint64 sinkId READ sinkId NOTIFY outcomeChanged)
    Q_PROPERTY(QString addedLabel READ addedLabel NOTIFY outcomeChanged)
    // The presenter closed the sheet; the presenter sets it.
    Q_PROPERTY(bool closed READ closed WRITE setClosed NOTIFY closedChanged)
    // Set by the presenter once it acted on the outcome.
    Q_PROPERTY(bool applied READ applied WRITE setApplied NOTIFY appliedChanged)

    // The folder sheet: the chosen folder, and the folder it leads to when
    // that is another one (a symbolic link on the way; "" otherwise, and
    // while it is being worked out).
    Q_PROPERTY(QString folder READ folder WRITE setFolder NOTIFY folderChanged)
    Q_PROPERTY(QString resolvedFolder READ resolvedFolder NOTIFY folderChanged)

    // The S3 sheet's form.
    Q_PROPERTY(QString provider READ provider WRITE setProvider NOTIFY formChanged)
    Q_PROPERTY(QString region READ region WRITE setRegion NOTIFY formChanged)
    Q_PROPERTY(QString endpoint READ endpoint WRITE setEndpoint NOTIFY formChanged)
    Q_PROPERTY(QString bucket READ bucket WRITE setBucket NOTIFY formChanged)
    Q_PROPERTY(QString accountID READ accountID WRITE setAccountID NOTIFY formChanged)
    Q_PROPERTY(QString accessKeyID READ accessKeyID WRITE setAccessKeyID NOTIFY formChanged)
    Q_PROPERTY(QString secretAccessKey READ secretAccessKey WRITE setSecretAccessKey NOTIFY formChanged)
    Q_PROPERTY(QString label READ label WRITE setLabel NOTIFY formChanged)
    Q_PROPERTY(QVariantList providers READ providers CONSTANT)
    Q_PROPERTY(QVariantList regions READ regions NOTIFY formChanged)
    Q_PROPERTY(QString defaultLabel READ defaultLabel NOTIFY formChanged)
    Q_PROPERTY(QString keysHelpURL READ keysHelpURL NOTIFY formChanged)
    // A field was typed in (or "Test and Add" pressed): from then on the
    // form's first problem shows as its hint.
    Q_PROPERTY(bool touched READ touched NOTIFY formChanged)
    // The first problem of the form once touched; "" otherwise.
    Q_PROPERTY(QString hint READ hint NOTIFY formChanged)
    // The form has no problem: "Test and Add" can test it.
    Q_PROPERTY(bool canTest READ canTest NOTIFY formChanged)

public:
    explicit DestinationAdder(QObject *parent = nullptr);
    ~DestinationAdder() override;

    AppModel *appModel() const { return m_appModel; }
    void setAppModel(AppModel *model);
    QVariant accountIds() const;
    void setAccountIds(const QVariant &ids);
    bool encrypt() const { return m_encrypt; }
    void setEncrypt(bool on);
    bool testing() const { return m_testing; }
    bool checkingKeys() const { return m_checkingKeys; }
    bool hasProblem() const { return m_problem.has_value(); }
    int problem() const { return m_problem ? static_cast<int>(*m_problem) : -1; }
    QString problemDetail() const { return m_problemDetail; }
    RecoveryKeyFlow *recovery() const { return m_recovery; }
    QString outcome() const { return m_outcome; }
    qint64 sinkId() const { return m_sinkId; }
    QString addedLabel() const { return m_addedLabel; }
    bool closed() const { return m_closed; }
    void setClosed(bool closed);
    bool applied() const { return m_applied; }
    void setApplied(bool applied);

    QString folder() const { return m_folder; }
    // Works out where the folder leads (off the GUI thread); a system
    // location shows its problem at once.
    void setFolder(const QString &folder);
    QString resolvedFolder() const { return m_resolvedFolder; }

    QString provider() const;
    void setProvider(const QString &id);
    QString region() const { return m_form.region; }
    void setRegion(const QString &v);
    QString endpoint() const { return m_form.endpoint; }
    void setEndpoint(const QString &v);
    QString bucket() const { return m_form.bucket; }
    void setBucket(const QString &v);
    QString accountID() const { return m_form.accountID; }
    void setAccountID(const QString &v);
    QString accessKeyID() const { return m_form.accessKeyID; }
    void setAccessKeyID(const QString &v);
    QString secretAccessKey() const { return m_form.secretAccessKey; }
    void setSecretAccessKey(const QString &v);
    QString label() const { return m_form.label; }
    void setLabel(const QString &v);
    static QVariantList providers();
    QVariantList regions() const;
    QString defaultLabel() const { return m_form.defaultLabel(); }
    QString keysHelpURL() const;
    bool touched() const { return m_touched; }
    QString hint() const;
    bool canTest() const { return m_form.problems().empty(); }

    // "Test and Add" of the folder sheet and of the S3 sheet.
    Q_INVOKABLE void submitFolder();
    Q_INVOKABLE void submitS3();
    // The recovery-key sheet ended: confirmed (the add goes on) or cancelled.
    Q_INVOKABLE void recoveryDone(bool confirmed);

    // The S3 road after the form's checks: the key gate, then the add of
    // this request (encryption and accounts are set here).
    void submitRequest(SinkRequest request);
    // The engine's reply of the add ("added").
    const std::optional<SinkAdded> &result() const { return m_result; }

signals:
    void appModelChanged();
    void accountIdsChanged();
    void encryptChanged();
    void stateChanged();
    void recoveryChanged();
    void outcomeChanged();
    void closedChanged();
    void appliedChanged();
    void folderChanged();
    void formChanged();
    // The destination was added, or the folder already was one.
    void added();
    void existing();

private:
    enum class Road { folder, s3 };
    void gate(Road road);
    // Keys not ready: the place is checked first, then the recovery-key
    // sheet is handed out.
    void checkPlaceThenRecovery(Road road);
    // What the place check asks of the engine for this road.
    SinkRequest placeRequest(Road road) const;
    void add(Road road);
    void fail(SetupProblem::Case problem, QString detail);
    // The error's problem, with the engine's message as its detail.
    void failWith(const BridgeError &error);
    void setTesting(bool testing);
    // A field of the S3 form was typed in.
    void formEdited();
    void setRecovery(RecoveryKeyFlow *flow);
    std::optional<std::vector<std::int64_t>> accountList() const;

    QPointer<AppModel> m_appModel;
    std::optional<std::vector<std::int64_t>> m_accountIds;
    bool m_encrypt = false;
    bool m_testing = false;
    bool m_checkingKeys = false;
    std::optional<SetupProblem::Case> m_problem;
    QString m_problemDetail;
    RecoveryKeyFlow *m_recovery = nullptr;
    QString m_outcome;
    qint64 m_sinkId = 0;
    QString m_addedLabel;
    bool m_closed = false;
    bool m_applied = false;
    QString m_folder;
    QString m_resolvedFolder;
    int m_folderGeneration = 0;
    S3Form m_form;
    bool m_touched = false;
    std::optional<SinkRequest> m_request;
    Road m_pendingRoad = Road::folder;
    std::optional<SinkAdded> m_result;
};

} // namespace tolm
