// NotificationCenter: this program's link to the desktop's notification
// server (org.freedesktop.Notifications on the session bus). It delivers
// notifications, remembers which payload each one carries and the
// identifier it was posted under, so that a newer notification of the same
// identifier takes the older one's place, and hands the user's click on
// one of this program's notifications to the installed handler.
//
// A click reaches only the process that posted the notification, and only
// while it runs. The server's answers are the only "permission" there is: a
// server that answers counts as authorised.
//
// add() and notificationSettings() block on the bus for at most a few
// seconds: call them off the GUI thread (Notifier does). The object itself
// lives on the main thread, where clicks arrive; the handler is called there.
#pragma once

#include "notifications/tolm_notice.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace tolm {

class NotificationCenter : public QObject {
    Q_OBJECT

public:
    enum class AuthorizationStatus { notDetermined, denied, authorized, provisional, ephemeral };

    struct Settings {
        AuthorizationStatus authorizationStatus = AuthorizationStatus::notDetermined;
        bool bodyMarkup = false;  // the server reads markup in bodies
    };

    struct Content {
        QString title;
        QString body;  // sent as given (escaped by the caller where the server reads markup)
        NoticeUserInfo userInfo;
        QString threadIdentifier;
        bool operator==(const Content &) const = default;
    };

    struct Response {
        QString actionIdentifier;  // defaultActionIdentifier for a click on the notification
        NoticeUserInfo userInfo;
        QString activationToken;   // from the server, when it gave one
    };
    using ResponseHandler = std::function<void(const Response &)>;

    static constexpr const char *defaultActionIdentifier = "default";
    static constexpr const char *serviceName = "org.freedesktop.Notifications";
    static constexpr const char *objectPath = "/org/freedesktop/Notifications";
    static constexpr const char *interfaceName = "org.freedesktop.Notifications";

    explicit NotificationCenter(const QDBusConnection &bus, QObject *parent = nullptr);
    ~NotificationCenter() override;

    // On the session bus, made on first use and kept for the process.
    static NotificationCenter &current();

    const QDBusConnection &bus() const { return m_bus; }

    // Whether a server answers (authorized, else notDetermined) and whether
    // it reads body markup.
    Settings notificationSettings() const;

    // Shows `content` now under `identifier`; false when the server did not
    // take it.
    bool add(const QString &identifier, const Content &content);

    // Receives the responses to this program's notifications (replacing an
    // earlier handler).
    void setResponseHandler(ResponseHandler handler);

private slots:
    void onActionInvoked(uint id, const QString &actionKey);
    void onActivationToken(uint id, const QString &token);
    void onNotificationClosed(uint id, uint reason);

private:
    QDBusConnection m_bus;

    struct Delivered {
        std::map<QString, uint> idByIdentifier;      // the last notification of each identifier
        std::map<uint, NoticeUserInfo> userInfoById; // this program's notifications still shown
        std::map<uint, QString> activationTokenById;
        ResponseHandler handler;
    };
    mutable std::mutex m_mutex;
    Delivered m_delivered;
};

} // namespace tolm
