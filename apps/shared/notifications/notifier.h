// Notifier: turns the notices chosen by the notification policy into
// desktop notifications with their texts, and reports whether the desktop
// shows notifications at all.
//
// Every operation runs on one notification thread of its own, one after
// another (posts never overlap), and gives a future; none fails. Texts are
// translated with the English text as key (context "Notifier").
#pragma once

#include "notifications/notification_center.h"
#include "notifications/tolm_notice.h"

#include <QFuture>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tolm {

// Id → the label shown for it (account or destination).
using NoticeLabels = std::map<std::int64_t, std::string>;

class Notifier {
public:
    // The notification of one notice, before it is sent.
    struct Request {
        QString identifier;  // "first-copy-<id>", "failing-<id>", "disk-full", "destination-<id>", "stale-<id>"
        NotificationCenter::Content content;
        bool operator==(const Request &) const = default;
    };

    // Linux has no permission to ask for: true when a notification server
    // answers.
    static QFuture<bool> requestAuthorization(NotificationCenter &center = NotificationCenter::current());
    static QFuture<NotificationCenter::AuthorizationStatus>
    authorizationStatus(NotificationCenter &center = NotificationCenter::current());

    // `center` must outlive the futures (NotificationCenter::current() lives
    // as long as the process).
    //
    // Posts one notification per notice, in order. Nothing is posted (one
    // log line with the count) when no server answers; a notice the server
    // refuses is logged and the rest still go. An empty list does nothing.
    static QFuture<void> post(const std::vector<TolmNotice> &notices, const NoticeLabels &accounts,
                              const NoticeLabels &sinks, NotificationCenter &center = NotificationCenter::current());

    // The title, body, identifier and payload of `notice`; a subject without
    // a label shows as "#<id>".
    static Request request(const TolmNotice &notice, const NoticeLabels &accounts, const NoticeLabels &sinks);

    // The sentence that says why an account has no recent backup.
    static QString text(std::optional<StaleReason> reason);

    // `text` with "&", "<" and ">" written as entities, for servers that
    // read markup in bodies, so a label shows as typed.
    static QString escapeMarkup(const QString &text);
};

} // namespace tolm
