// Posting the policy's notices as desktop notifications.
#include "notifications/notifier.h"

#include "services/bidi_text.h"
#include "services/disk_space.h"
#include "services/grouped_number.h"

#include "services/log_categories.h"

#include <QCoreApplication>
#include <QLocale>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace tolm {

namespace {

// The catalogue keeps these texts under the class whose functions use them.
QString tr(const char *text)
{
    // Without a matching translation this gives back `text` itself. Callers fill in %1 and %2
    // after the lookup, so a translation may put them in another order.
    return QCoreApplication::translate("tolm::Notifier", text);
}

// One thread, so posts go out strictly one after another.
QThreadPool &notificationThread()
{
    // Created on first use, once even when several threads ask together, and never deleted: the
    // destructor of a QThreadPool waits for its running tasks, which would hold up the end of the
    // process.
    static QThreadPool *const pool = [] {
        auto *made = new QThreadPool;
        made->setMaxThreadCount(1);
        made->setObjectName("tolm-notifications");
        return made;
    }();
    return *pool;
}

// A label as every view shows a name: an override in it cannot turn it or
// the sentence round.
QString labelOf(const NoticeLabels &labels, std::int64_t id)
{
    // An id without an entry shows as "#7". An entry is read as UTF-8 and isolated, and an empty
    // label stays empty because only a missing entry gets the number.
    const auto found = labels.find(id);
    return found == labels.end() ? "#" + QString::number(id) : bidi::isolated(QString::fromStdString(found->second));
}

// Counts in texts follow the locale's grouping, from four digits on.
QString count(std::int64_t value)
{
    return grouped(value);
}

} // namespace

QFuture<bool> Notifier::requestAuthorization(NotificationCenter &center)
{
    // Runs behind whatever is already queued on the notification thread. Only `authorized` counts
    // as true here; `provisional` gives false, although post() sends under either status.
    return QtConcurrent::run(&notificationThread(), [&center] {
        const bool allowed = center.notificationSettings().authorizationStatus
            == NotificationCenter::AuthorizationStatus::authorized;
        if (!allowed)
            qCCritical(notificationsLog, "notification authorization failed");
        return allowed;
    });
}

QFuture<NotificationCenter::AuthorizationStatus> Notifier::authorizationStatus(NotificationCenter &center)
{
    // The status is read when the task runs, not when this is called, so the answer comes after
    // the posts queued before it.
    return QtConcurrent::run(&notificationThread(),
                             [&center] { return center.notificationSettings().authorizationStatus; });
}

QFuture<void> Notifier::post(const std::vector<TolmNotice> &notices, const NoticeLabels &accounts,
                             const NoticeLabels &sinks, NotificationCenter &center)
{
    // Answered without queueing a task or asking the server for its settings, so this future is
    // already finished when it is returned.
    if (notices.empty())
        return QtFuture::makeReadyFuture();
    // The notices and labels are copied into the task, because the caller's objects may be gone by
    // the time it runs. Only `center` is held by reference, hence the lifetime rule in the header.
    return QtConcurrent::run(&notificationThread(), [notices, accounts, sinks, &center] {
        using Status = NotificationCenter::AuthorizationStatus;
        // Read once per batch: the status and the markup setting found here hold for every notice
        // of this call.
        const NotificationCenter::Settings settings = center.notificationSettings();
        if (settings.authorizationStatus != Status::authorized && settings.authorizationStatus != Status::provisional) {
            qCInfo(notificationsLog, "notifications not authorized: %ld not shown", static_cast<long>(notices.size()));
            return;
        }
        for (const TolmNotice &notice : notices) {
            Request made = request(notice, accounts, sinks);
            // Escaped after the label has been put into the sentence, so both are covered in one
            // go. A server that does not read markup must get the plain text, or it would show
            // "&amp;" literally. The title is not escaped.
            if (settings.bodyMarkup)
                made.content.body = escapeMarkup(made.content.body);
            if (!center.add(made.identifier, made.content))
                qCCritical(notificationsLog, "could not post a notification");
        }
    });
}

// Builds the texts from its arguments without contacting the server. The switch sets identifier,
// title and body for each kind, and the lines after it add what all kinds share. A new kind needs
// a case here, or its notification would go out with those three empty.
Notifier::Request Notifier::request(const TolmNotice &notice, const NoticeLabels &accounts, const NoticeLabels &sinks)
{
    using Kind = TolmNotice::Kind;
    const QString account = labelOf(accounts, notice.accountID);
    const QString accountId = QString::number(notice.accountID);
    Request made;
    switch (notice.kind) {
    case Kind::firstCopyFinished:
        made.identifier = "first-copy-" + accountId;
        made.content.title = tr("First backup finished");
        made.content.body = tr("The mail of %1 is now backed up.").arg(account);
        break;
    case Kind::failingAccount:
        made.identifier = "failing-" + accountId;
        made.content.title = tr("Backups are failing");
        made.content.body =
            tr("The last %1 backups of %2 failed. Open Tolm to see why.").arg(count(notice.failures), account);
        break;
    case Kind::diskFull:
        // Carries no account id, unlike the identifiers of the other account notices: two accounts
        // stopped by the full disk produce the same identifier.
        made.identifier = "disk-full";
        made.content.title = tr("The disk with Tolm’s data is full");
        // An account whose name cannot be read (the index lies on the full
        // disk) is not named by its number.
        if (notice.aside) {
            // The backup has a cause of its own, or ended well: the disk
            // is what the next one stops on.
            made.content.body = accounts.contains(notice.accountID)
                ? tr("Almost no space is left on this computer, so the next backup of %1 can’t save mail. Free up "
                     "space until at least %2 is free.")
                      .arg(account, DiskSpace::roomNeededText())
                : DiskSpace::nextBackupCannotSaveText();
            // Ends the case here so that the text below, which says the disk stopped the backup,
            // does not replace the one just set.
            break;
        }
        made.content.body = accounts.contains(notice.accountID)
            ? tr("The backup of %1 stopped because almost no space is left on this computer. Free up space until "
                 "at least %2 is free: the backup then continues by itself from where it stopped.")
                  .arg(account, DiskSpace::roomNeededText())
            : tr("A backup stopped because almost no space is left on this computer. Free up space until at least "
                 "%1 is free: the backup then continues by itself from where it stopped.")
                  .arg(DiskSpace::roomNeededText());
        break;
    case Kind::destinationUnavailable:
        // Built from the sink's id, and its label is looked up in `sinks`: the same number may
        // also be the id of an account.
        made.identifier = "destination-" + QString::number(notice.sinkID);
        made.content.title = tr("Destination unavailable");
        // The 48 hours are fixed in the sentence and must agree with
        // NotificationPolicy::destinationGrace, 172800 seconds. Changing the one means changing
        // the other and its translations.
        made.content.body = tr("%1 has been unreachable for more than 48 hours. Connect it or open Tolm.")
                                .arg(labelOf(sinks, notice.sinkID));
        break;
    case Kind::noRecentBackup:
        made.identifier = "stale-" + accountId;
        made.content.title = tr("No recent backup");
        // Both values go into a single arg() call, which does not search inserted text again. With
        // two chained calls, an account labelled "A%2" would get the number of days inside its
        // name. The sentence for the reason is appended afterwards, outside the replacement.
        made.content.body = tr("%1 has gone %2 days without a successful backup.").arg(account, count(notice.days))
            + " " + text(notice.reason);
        break;
    case Kind::passwordRefused:
        made.identifier = "password-" + accountId;
        made.content.title = tr("The server no longer accepts the password");
        made.content.body =
            tr("Backups of %1 wait until you give Tolm the new password. Open the account to enter it.").arg(account);
        break;
    }
    // Set for every kind, and taken from the notice alone, so the payload does not depend on
    // whether a label was found.
    made.content.userInfo = notice.userInfo();
    made.content.threadIdentifier = QString::fromStdString(notice.threadIdentifier());
    return made;
}

QString Notifier::text(std::optional<StaleReason> reason)
{
    // An incident may come without a reason; the text then points to the application instead of
    // naming a cause.
    if (!reason)
        return tr("Open Tolm to see what’s happening.");
    switch (*reason) {
    case StaleReason::backgroundOff:
        return tr("Background backups are turned off.");
    case StaleReason::waitingForPower:
        return tr("Waiting for power.");
    case StaleReason::meteredNetwork:
        return tr("Waiting for a network that isn’t metered.");
    case StaleReason::needsPassword:
        return tr("Tolm needs the password again.");
    case StaleReason::needsSignIn:
        return tr("Tolm needs you to sign in again.");
    }
    // Reached only by a value that has no case above; it gets the same sentence as a missing
    // reason.
    return tr("Open Tolm to see what’s happening.");
}

// Goes through the text once, character by character, so the "&" of an entity just written is not
// escaped again: "a<b" becomes "a&lt;b". Apply it only once per text, since a second pass would
// turn that into "a&amp;lt;b".
QString Notifier::escapeMarkup(const QString &text)
{
    QString escaped;
    // Only a starting size: each escaped character makes the result longer than the input, and the
    // string then grows by itself.
    escaped.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'&')
            escaped += "&amp;";
        else if (c == u'<')
            escaped += "&lt;";
        else if (c == u'>')
            escaped += "&gt;";
        else
            escaped += c;
    }
    return escaped;
}

} // namespace tolm
