// What the wizard's Qt Quick tests need of the real peers: the Dovecot
// server (a fresh user with a few messages for each test), and three
// servers of their own on loopback that fail in the ways a mail server can:
// a closed port, one that answers in plain text where TLS is expected, and
// one that accepts and then says nothing.
#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <vector>

class QTcpServer;
class QTcpSocket;

namespace tolm {
class RunConditions;
}

namespace tolm::test {

class DBusMock;
class GateProxy;
class PrivateBus;

class WizardPeers : public QObject {
    Q_OBJECT
    // The Dovecot peer's variables are set.
    Q_PROPERTY(bool available READ available CONSTANT)
    // Under scripts/test a missing peer is a failure, not a skip.
    Q_PROPERTY(bool required READ required CONSTANT)
    Q_PROPERTY(QString host READ host CONSTANT)
    Q_PROPERTY(int port READ port CONSTANT)

public:
    explicit WizardPeers(QObject *parent = nullptr);
    ~WizardPeers() override;

    bool available() const;
    bool required() const;
    QString host() const;
    int port() const;

    // A new Dovecot user with `messages` messages in its inbox:
    // {user, password}, or an empty map when Dovecot would not take it.
    Q_INVOKABLE QVariantMap newUser(int messages);
    Q_INVOKABLE int closedPort();
    Q_INVOKABLE int plainTextPort();
    Q_INVOKABLE int silentPort();
    // A port that relays to Dovecot but holds every connection's bytes
    // until answer() is called: a server that answers late.
    Q_INVOKABLE int latePort();
    Q_INVOKABLE void answer();

    // An application model like TestSupport::makeAppModel's whose word on
    // whether this computer reaches the internet is NetworkManager's on a
    // private bus (python3-dbusmock's NetworkManager, Connectivity full);
    // null when it did not start.
    Q_INVOKABLE QObject *makeAppModelOverNetworkManager(const QString &root);
    // Sets NetworkManager's Connectivity (1 none, 3 limited, 4 full).
    Q_INVOKABLE bool setConnectivity(int connectivity);
    // What the application model last read of it: 1 online, 0 offline, -1 unknown.
    Q_INVOKABLE int modelSaysOnline(QObject *appModel) const;
    // The setting "setupAccountPending" of the program's own settings (0: none).
    Q_INVOKABLE qint64 pendingSetup() const;
    Q_INVOKABLE void clearPendingSetup();
    // The account setup's removal of an account whose setup was cancelled.
    Q_INVOKABLE void discardAbandoned(QObject *appModel, qint64 accountId);
    // A file's mode bits (-1 when it cannot be read).
    Q_INVOKABLE int fileMode(const QString &path) const;
    // Runs `age -d -i <identity>` on `encrypted`; the decrypted text, or ""
    // when age failed.
    Q_INVOKABLE QString ageDecrypt(const QString &identity, const QString &encrypted) const;
    // Encrypts `text` with `age -r <recipient>` into a file; its path.
    Q_INVOKABLE QString ageEncrypt(const QString &recipient, const QString &text, const QString &folder) const;
    Q_INVOKABLE QString readText(const QString &path) const;
    // How many accounts of the application model's index sign in as
    // `username` (a setup's own account included).
    Q_INVOKABLE int accountsSigningInAs(QObject *appModel, const QString &username) const;
    // The status of the account's last backup as the model's overview has it
    // ("" before the first one ended).
    Q_INVOKABLE QString lastBackupStatus(QObject *appModel, qint64 accountId) const;
    // Whether the account backs the folder up, as the index has it now
    // (through the account edit model); -1 when it cannot tell.
    // Adds a folder destination for no account through the model; its id,
    // or 0 when the engine refused it.
    Q_INVOKABLE qint64 addFolderDestination(QObject *appModel, const QString &folder);
    // The destination is in the model's library.
    Q_INVOKABLE bool hasDestination(QObject *appModel, qint64 sinkId) const;
    Q_INVOKABLE int folderIncluded(QObject *appModel, qint64 accountId, qint64 folderId) const;

private:
    QTcpServer *m_plain = nullptr;
    QTcpServer *m_silent = nullptr;
    std::vector<QTcpSocket *> m_held;
    std::unique_ptr<GateProxy> m_late;
    std::unique_ptr<PrivateBus> m_systemBus;
    std::unique_ptr<DBusMock> m_networkManager;
    std::shared_ptr<RunConditions> m_conditions;
};

} // namespace tolm::test
