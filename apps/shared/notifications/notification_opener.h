// NotificationOpener: answers a click on one of this program's
// notifications by opening the place of its notice (an account, a
// destination or the overview). Each program makes one at start and keeps it
// for its whole run: the application applies the link itself, the agent asks
// the application to open it (openInApplication).
#pragma once

#include "notifications/notification_center.h"

#include <QString>

#include <functional>
#include <optional>

namespace tolm {

class NotificationOpener {
public:
    // Opens a link; may be called from any thread. The token lets the
    // desktop bring the opened window forward (empty when the server gave
    // none).
    using OpenFunction = std::function<void(const QString &url, const QString &activationToken)>;

    explicit NotificationOpener(OpenFunction open, std::function<void()> opened = {});
    ~NotificationOpener();
    NotificationOpener(const NotificationOpener &) = delete;
    NotificationOpener &operator=(const NotificationOpener &) = delete;

    // Receives the clicks of `center` from now on.
    void install(NotificationCenter &center = NotificationCenter::current());

    // The link a response opens: the notice's place for a click on the
    // notification itself, nothing for any other action.
    static std::optional<QString> url(const QString &actionIdentifier, const NoticeUserInfo &userInfo);

    // Opens the link of a click, then calls `opened` (for every response,
    // also when nothing was opened).
    void didReceive(const NotificationCenter::Response &response) const;

    // The agent's way to open a link: on the main thread, the running
    // application's Open over the session bus, else the application program
    // started with the link (ApplicationLauncher: outside the agent's unit,
    // with a clean signal mask). A failure is logged.
    static void openInApplication(const QString &url, const QString &activationToken);

private:
    OpenFunction m_open;
    std::function<void()> m_opened;
    NotificationCenter *m_center = nullptr;
};

} // namespace tolm
