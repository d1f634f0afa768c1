// Opening the place of a clicked notification.
#include "notifications/notification_opener.h"

#include "notifications/application_launcher.h"
#include "notifications/application_open_client.h"
#include "services/log_categories.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace tolm {

// Turns a click reported by the notification center into a link and passes it to the open function
// given here. install() must be called before clicks arrive. openInApplication() fits as that
// function: it tries a running application first and starts one otherwise.
NotificationOpener::NotificationOpener(OpenFunction open, std::function<void()> opened)
    : m_open(std::move(open)), m_opened(std::move(opened))
{
}

NotificationOpener::~NotificationOpener()
{
    // The installed handler captures `this`, so it must be gone before the object is. The center
    // therefore has to outlive the opener.
    if (m_center)
        m_center->setResponseHandler({});
}

void NotificationOpener::install(NotificationCenter &center)
{
    m_center = &center;
    center.setResponseHandler([this](const NotificationCenter::Response &response) { didReceive(response); });
}

std::optional<QString> NotificationOpener::url(const QString &actionIdentifier, const NoticeUserInfo &userInfo)
{
    if (actionIdentifier != QLatin1String(NotificationCenter::defaultActionIdentifier))
        return std::nullopt;
    return linkOf(userInfo).url().toString();
}

void NotificationOpener::didReceive(const NotificationCenter::Response &response) const
{
    if (const auto link = url(response.actionIdentifier, response.userInfo)) {
        // Only the kind of place is logged: a link ending in "://account/12" gives "account",
        // without the id.
        const QString host = QUrl(*link).host();
        qCInfo(notificationsLog, "notification clicked: opening %s", qUtf8Printable(host.isEmpty() ? "?" : host));
        if (m_open)
            m_open(*link, response.activationToken);
    }
    if (m_opened)
        m_opened();
}

void NotificationOpener::openInApplication(const QString &url, const QString &activationToken)
{
    QCoreApplication *application = QCoreApplication::instance();
    if (!application)
        return;
    // Queued even when already on the main thread, so the caller returns before the bus is asked
    // or a program started. The strings are captured by value for that reason.
    QMetaObject::invokeMethod(
        application,
        [url, activationToken] {
            if (ApplicationOpenClient().open({url}, activationToken))
                return;
            // No application runs: start it with the link, as a program of
            // the session of its own, not a part of this one.
            const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath("Tolm");
            const QFileInfo besideInfo(beside);
            // The program next to this one is preferred; the bare name is used when no executable
            // file is there.
            const QString program =
                besideInfo.isFile() && besideInfo.isExecutable() ? beside : QStringLiteral("Tolm");
            if (!ApplicationLauncher::start(program, {url}))
                qCCritical(notificationsLog, "could not open the place of a notification");
        },
        Qt::QueuedConnection);
}

} // namespace tolm
