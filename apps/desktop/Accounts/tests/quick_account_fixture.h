// Test fixtures of the account views for QML (module TolmTest):
// AccountFixture fills a real application model's index through the engine
// (an mbox imported into a new offline account) and gives the views'
// values of accounts in states the engine cannot reach without a mail
// server (paused, stopped, deleting, running, first copy, issues, pending
// work), made from the index read models' own types.
#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

#include "bridge/destination_records.h"

namespace tolm {

class AccountFixture : public QObject {
    Q_OBJECT
    // Counts the language changes: a binding that reads it makes its
    // sample again in the new language.
    Q_PROPERTY(int languageChanges READ languageChanges NOTIFY languageChangesChanged)

public:
    explicit AccountFixture(QObject *parent = nullptr);

    int languageChanges() const { return m_languageChanges; }

    // Imports `letters` small letters into a new offline account named
    // `name`; its id, or -1 when the import failed.
    Q_INVOKABLE qint64 importLetters(QObject *appModel, const QString &dir, int letters, const QString &name);
    // Adds a local-folder destination `sinkLabel` at `dir`/disk, imports letters of eight
    // years (2017 to 2024, most in 2021) into a new offline account named
    // `name` with an upload to it, then a second mbox into the same
    // account; waits until both runs and their uploads are over. The
    // account's id, or -1.
    Q_INVOKABLE qint64 importYearsWithUpload(QObject *appModel, const QString &dir, const QString &name,
                                             const QString &sinkLabel);
    // The same with a bucket of the S3 peer (a fresh prefix) as the
    // destination; -1 also when the peer's variables are not set.
    Q_INVOKABLE qint64 importYearsToBucket(QObject *appModel, const QString &dir, const QString &name,
                                           const QString &sinkLabel);
    // Whether the S3 peer's variables are set.
    Q_INVOKABLE bool hasBucketPeer() const;
    // The id of the dashboard's destination labelled `label`, or -1.
    Q_INVOKABLE qint64 sinkId(QObject *appModel, const QString &label) const;
    // Whether the account is still listed by the dashboard.
    Q_INVOKABLE bool listed(QObject *appModel, qint64 accountId) const;
    // Takes every destination off the account (through the engine).
    Q_INVOKABLE bool detachDestinations(QObject *appModel, qint64 accountId) const;
    // The model of the sheet that deletes the account's files on one
    // destination, made as the edit sheet makes it (from the files its
    // model read there); null when it holds none.
    Q_INVOKABLE QObject *deleteFromDestinationModel(QObject *appModel, qint64 accountId, qint64 sinkId) const;
    // Renames a folder (a destination that went away).
    Q_INVOKABLE bool moveFolder(const QString &from, const QString &to) const;
    // The regular files under `dir`, recursively.
    Q_INVOKABLE int fileCount(const QString &dir) const;
    // The first variable of the mail peers (Dovecot, Secret Service) that
    // is not set, or "" when they are all there.
    Q_INVOKABLE QString missingMailPeer() const;
    // Missing peers fail the tests instead of skipping them (scripts/test).
    Q_INVOKABLE bool peersRequired() const;
    // Adds an IMAP account of a new Dovecot user with `messages` messages in
    // its inbox through the app model and backs it up once; its id, or -1.
    Q_INVOKABLE qint64 addImapAccount(QObject *appModel, const QString &dir, const QString &label, int messages);
    // A sign-in-again model of the Microsoft kind for `username` on the app
    // model's engine (account 1), with a Microsoft app id the engine takes.
    Q_INVOKABLE QObject *microsoftReauthModel(QObject *appModel, const QString &username) const;
    // The password of the last account addImapAccount() added.
    Q_INVOKABLE QString lastImapPassword() const { return m_lastPassword; }
    // Gives the Dovecot user of that account another password, as a person
    // who changed it elsewhere: Tolm's no longer signs in.
    Q_INVOKABLE bool changeLastImapPassword(const QString &password);
    // {record, view, available} of a sample account: "active", "paused",
    // "stopped", "deleting", "imported", "importedBusy", "running",
    // "uploading", "firstCopy", "issues", "pending", "single" (one message),
    // "diskFull", "reconnecting", "resuming", "unreachable" (background
    // backups off), "scheduleOff", "scheduleMissing".
    Q_INVOKABLE QVariantMap sample(const QString &state) const;

signals:
    void languageChangesChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    qint64 importYears(QObject *appModel, const QString &dir, const QString &name, const SinkRequest &request);

    QString m_lastPassword;
    QString m_lastUser;
    int m_languageChanges = 0;
};

} // namespace tolm
