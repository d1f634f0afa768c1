// What the destination views' Qt Quick tests need beside the real
// application model: the test peers' variables, the test keyring as this
// process's Secret Service, a symbolic link, and the S3 peer's bucket sent
// through an adding sheet's adder (the peer speaks plain http, which the
// form itself refuses).
#pragma once

#include <QObject>
#include <QString>

namespace tolm {
class DestinationAdder;
}

class DestinationPeers : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Stops the untrusted TLS server and puts the peers' CA back, when a
    // failed test left them so.
    ~DestinationPeers() override;

    // The peer variable, or "" when it is not set.
    Q_INVOKABLE static QString value(const QString &name);
    // Peers must be there (scripts/test): a missing one fails the test.
    Q_INVOKABLE static bool required();
    // Makes the test keyring (TOLM_TEST_DBUS_ADDRESS) this process's
    // session bus; false when the peer is not set.
    Q_INVOKABLE static bool useKeyring();
    Q_INVOKABLE static bool makeFolder(const QString &path);
    Q_INVOKABLE static bool makeSymlink(const QString &target, const QString &link);
    Q_INVOKABLE static bool exists(const QString &path);
    // A Dovecot user of its own added as an account through the model
    // (the mail peers' CA and keyring set for this process); its id, or 0.
    Q_INVOKABLE static qint64 addMailAccount(QObject *appModel, const QString &label);
    // Sends the S3 peer's bucket with this secret and region through the
    // adder's key gate and add (a fresh prefix each time).
    Q_INVOKABLE static void submitToPeer(tolm::DestinationAdder *adder, const QString &secret, const QString &region);
    // Sends a place that already holds an unencrypted backup (a folder
    // under `folder` whose prefix "held/" has its manifest) through the
    // adder's key gate and add, as the S3 sheet sends its bucket.
    Q_INVOKABLE static void submitPlaceWithPlainBackup(tolm::DestinationAdder *adder, const QString &folder);
    // Sends a bucket at `endpoint` with the S3 peer's keys while this process
    // trusts one of the system's certificate authorities, not the peers' CA
    // (a store of one, as small as the peers' own: the whole bundle takes
    // seconds to load at each handshake in this build on a busy machine,
    // past the connection's time limit); restoreTrust() puts the peers' CA
    // back.
    Q_INVOKABLE static void submitUntrusted(tolm::DestinationAdder *adder, const QString &endpoint);
    Q_INVOKABLE static void restoreTrust();
    // An https endpoint of this test's own whose certificate is the mail
    // peer's (issued by the peers' CA, for localhost): a TLS server that
    // answers the handshake at once however busy the peers are. Empty when
    // it could not be started.
    Q_INVOKABLE static QString startUntrustedTls();
};
