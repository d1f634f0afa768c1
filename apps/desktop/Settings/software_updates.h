// SoftwareUpdates: updates of the installed program through PackageKit on
// the system bus. The package manager does all the work that matters for
// safety: APT verifies the repository's signature and every package's hash,
// and only trusted packages are installed; this program never downloads or
// runs a package itself.
//
// Updates are on only when the product's APT source and its keyring are
// installed (the package puts them there) and PackageKit answers; otherwise
// they are off for the whole run: no menu item, no settings section, one
// line in the "tolm.updates" log.
//
// A check refreshes the package lists (RefreshCache) and asks for the
// updates (GetUpdates), keeping those of the product's own packages. An
// install first asks the background agent to restart once the new build is
// on disk (the "restart" command, answered or not within 3 seconds, never
// on the GUI thread), then updates the product's packages (UpdatePackages,
// only trusted, authorised by polkit). Afterwards the program offers to
// relaunch.
//
// Threads: the GUI thread; D-Bus calls are asynchronous, the agent request
// runs on the bridge's pool.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqml.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QDBusConnection;
class QEvent;
class QSettings;
class QTimer;

namespace tolm {

struct TransactionResult;

class SoftwareUpdates : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool on READ on NOTIFY onChanged)
    Q_PROPERTY(bool canCheck READ canCheck NOTIFY stateChanged)
    Q_PROPERTY(bool canInstall READ canInstall NOTIFY stateChanged)
    Q_PROPERTY(QString state READ stateName NOTIFY stateChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY stateChanged)
    Q_PROPERTY(QString availableVersion READ availableVersion NOTIFY stateChanged)
    Q_PROPERTY(bool automaticChecks READ automaticChecks WRITE setAutomaticChecks NOTIFY automaticChecksChanged)

public:
    enum class State { idle, checking, upToDate, available, installing, installed, refused, failed, installFailed };

    struct Options {
        // The bus PackageKit is on: the system bus when empty (tests give the
        // address of a private bus).
        QString busAddress;
        std::filesystem::path aptSource = "/etc/apt/sources.list.d/tolm.sources";
        std::filesystem::path keyring = "/usr/share/keyrings/tolm.gpg";
        // The product's packages; updates of other packages are left alone.
        QStringList packages = {QStringLiteral("tolm")};
        // The agent's socket (TolmPaths::socketPath() when not given; "" for
        // none).
        std::optional<std::string> agentSocket;
        std::chrono::milliseconds agentWait{3000};
        std::chrono::milliseconds firstAutomaticCheck{std::chrono::seconds(60)};
        std::chrono::milliseconds automaticEvery{std::chrono::hours(24)};
        // Where "automaticUpdateChecks" is kept (Tolm.conf when not given).
        std::function<std::unique_ptr<QSettings>()> openDefaults;
    };

    // The program's one controller with the program's options, made on
    // first use; start() it once at launch.
    static SoftwareUpdates &shared();

    explicit SoftwareUpdates(Options options, QObject *parent = nullptr);
    ~SoftwareUpdates() override;

    // Decides whether updates are on (idempotent). The answer of PackageKit
    // comes later: `on` changes then and `ready` is emitted either way.
    void start();

    bool on() const { return m_on; }
    bool started() const { return m_startDecided; }
    State state() const { return m_state; }
    QString stateName() const;
    QString statusText() const;
    QString availableVersion() const { return m_availableVersion; }
    // No transaction runs and updates are on.
    bool canCheck() const;
    bool canInstall() const
    {
        return m_on && !m_availablePackages.isEmpty() &&
               (m_state == State::available || m_state == State::refused || m_state == State::installFailed);
    }
    bool automaticChecks() const;
    void setAutomaticChecks(bool on);

    // The package ids of the update found by the last check.
    const QStringList &availablePackages() const { return m_availablePackages; }
    // The agent's answer to the last "restart" (its JSON or message).
    const QString &agentReply() const { return m_agentReply; }

    Q_INVOKABLE void checkNow();
    Q_INVOKABLE void install();
    // Asks the program to start again after an install (RelaunchRequest).
    Q_INVOKABLE void relaunch();

    // "name;version;arch;data" → name and version; nothing for other text.
    struct PackageId {
        QString name;
        QString version;
    };
    static std::optional<PackageId> parsePackageId(const QString &id);

signals:
    void onChanged();
    void ready();
    void stateChanged();
    void automaticChecksChanged();
    // A check or an install ended (in any state).
    void finished();

private:
    void setOn(bool on);
    void setState(State state, QString detail = {});
    void runTransaction(const QString &method, const QVariantList &arguments,
                        std::function<void(const TransactionResult &)> done);
    void afterRefresh(const TransactionResult &result);
    void afterUpdates(const TransactionResult &result);
    void afterInstall(const TransactionResult &result);
    void startInstall();
    void scheduleAutomatic(std::chrono::milliseconds after);

    Options m_options;
    std::unique_ptr<QDBusConnection> m_bus;
    bool m_startCalled = false;
    bool m_startDecided = false;
    bool m_on = false;
    State m_state = State::idle;
    QString m_detail;
    QString m_availableVersion;
    QStringList m_availablePackages;
    QString m_agentReply;
    QTimer *m_automatic = nullptr;
};

// The program's controller as the QML singleton SoftwareUpdates.
struct SoftwareUpdatesForeign {
    Q_GADGET
    QML_FOREIGN(tolm::SoftwareUpdates)
    QML_NAMED_ELEMENT(SoftwareUpdates)
    QML_SINGLETON

public:
    static SoftwareUpdates *create(QQmlEngine *, QJSEngine *);
};

} // namespace tolm
