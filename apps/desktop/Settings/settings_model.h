// SettingsModel: what the Settings window's tabs show beside the application
// model's own properties: the remembered tab ("settingsTab" in Tolm.conf),
// the notification row, the language choices and whether the program must
// relaunch to show the chosen one, the local store's location and the
// background agent's status line. The texts are pure functions, tested as
// tables; the tabs only bind to them.
//
// Threads: the GUI thread.
#pragma once

#include "services/agent_state.h"
#include "notifications/notification_center.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqml.h>

#include <filesystem>
#include <optional>

namespace tolm {

class AppModel;

class SettingsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(tolm::AppModel *appModel READ appModel WRITE setAppModel NOTIFY appModelChanged)
    Q_PROPERTY(QString tab READ tab WRITE setTab NOTIFY tabChanged)
    Q_PROPERTY(bool notificationsAsked READ notificationsAsked NOTIFY notificationsChanged)
    Q_PROPERTY(QString notificationText READ notificationText NOTIFY notificationsChanged)
    Q_PROPERTY(bool notificationsPending READ notificationsPending NOTIFY notificationsChanged)
    Q_PROPERTY(QVariantList languageOptions READ languageOptions CONSTANT)
    Q_PROPERTY(QString launchLanguage READ launchLanguage WRITE setLaunchLanguage NOTIFY languageStateChanged)
    Q_PROPERTY(QString nextLanguage READ nextLanguage NOTIFY languageStateChanged)
    Q_PROPERTY(bool relaunchNeeded READ relaunchNeeded NOTIFY languageStateChanged)
    Q_PROPERTY(QString storePath READ storePath NOTIFY locationsChanged)
    Q_PROPERTY(bool storeFound READ storeFound NOTIFY locationsChanged)
    Q_PROPERTY(QString logsDirectory READ logsDirectory NOTIFY locationsChanged)
    Q_PROPERTY(QString agentText READ agentText NOTIFY agentChanged)
    Q_PROPERTY(QString agentSymbol READ agentSymbol NOTIFY agentChanged)
    Q_PROPERTY(bool sharedWithAgent READ sharedWithAgent NOTIFY agentChanged)

public:
    using Authorization = NotificationCenter::AuthorizationStatus;

    // The tabs' tags, in their order; "general" is the default.
    static const QStringList tabs;
    // A stored tag, or "general" for nothing or an unknown tag.
    static QString tabOrDefault(const QString &stored);

    // The caption under the notification button.
    static QString notificationText(std::optional<Authorization> status);
    // The agent's status line and symbol for a state and whether it answers.
    static QString agentText(AgentState state, bool running);
    static QString agentSymbol(AgentState state);
    // The language the interface shows at the next start for `choiceId`
    // ("system" or a code), with the system's preferred languages.
    static QString nextLanguage(const QString &choiceId, const QStringList &preferred);
    // The store folder of a data directory, or nothing.
    static std::optional<std::filesystem::path> storeFolder();

    explicit SettingsModel(QObject *parent = nullptr);
    ~SettingsModel() override;

    AppModel *appModel() const { return m_appModel; }
    void setAppModel(AppModel *model);

    QString tab() const { return m_tab; }
    // Shows the tab and remembers it for the next opening.
    void setTab(const QString &tab);
    // Shows the tab remembered now (written by another window's model).
    Q_INVOKABLE void showRememberedTab();

    bool notificationsAsked() const;
    QString notificationText() const { return notificationText(m_notifications); }
    // A read of the permission is under way.
    bool notificationsPending() const { return m_pendingReads > 0; }

    // {id, name}: the shipped translations by their own names.
    QVariantList languageOptions() const;
    QString launchLanguage() const { return m_launchLanguage; }
    void setLaunchLanguage(const QString &language);
    QString nextLanguage() const;
    bool relaunchNeeded() const;

    QString storePath() const;
    bool storeFound() const { return storeFolder().has_value(); }
    // "" when the data directory cannot be found.
    QString logsDirectory() const;

    QString agentText() const;
    QString agentSymbol() const;
    bool sharedWithAgent() const;

    // Reads the notification permission again (the General tab is shown).
    Q_INVOKABLE void refreshNotifications();
    // Asks for it, then reads it again.
    Q_INVOKABLE void allowNotifications();
    // Sets the status as if read (tests, and the program's own reads).
    void setNotificationStatus(std::optional<Authorization> status);
    Q_INVOKABLE void setNotificationStatusName(const QString &name);

    // Opens the file manager on the store folder; false when there is none.
    Q_INVOKABLE bool revealStore() const;
    // Asks the program to start again (see RelaunchRequest).
    Q_INVOKABLE void relaunch();

signals:
    void appModelChanged();
    void tabChanged();
    void notificationsChanged();
    void languageStateChanged();
    void locationsChanged();
    void agentChanged();
    // relaunch() asked the program to start again.
    void relaunchRequested();

private:
    AppModel *m_appModel = nullptr;
    QString m_tab;
    std::optional<Authorization> m_notifications;
    QString m_launchLanguage;
    QStringList m_preferred;
    int m_pendingReads = 0;
};

} // namespace tolm
