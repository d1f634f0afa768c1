// Conversion of the account read models to QML values.
#include "account_variants.h"

#include "index/account_status.h"
#include "index/dashboard.h"
#include "index/status_pill.h"

#include <QDateTime>
#include <QString>

namespace tolm {

namespace {

// Builds the maps and lists through which QML reads accounts, their status, issues, pills and
// destinations by key. The public toVariant overloads lean on the small helpers here: enums become
// fixed words, instants become dates, and runs, uploads and schedules become nested maps. An
// optional value that is not set mostly leaves its key out, which QML reads as undefined. Nothing
// is kept between calls, so a map is a snapshot that does not follow later changes of its record.
QString text(const std::string &value) { return QString::fromStdString(value); }

// The count of seconds since 1970 goes over unchanged, and Qt::UTC fixes the zone the result is
// expressed in: 86400 gives 2 January 1970, 00:00 UTC. Showing it in local time is left to the
// reader.
QVariant date(std::chrono::sys_seconds instant)
{
    return QDateTime::fromSecsSinceEpoch(instant.time_since_epoch().count(), Qt::UTC);
}

// Leaves the key out when there is no date, so QML can test for its presence instead of meeting an
// invalid date. T has to convert implicitly to sys_seconds, since the value goes straight to
// date().
template <typename T> void putDate(QVariantMap &map, const char *key, const std::optional<T> &value)
{
    if (value)
        map.insert(QLatin1String(key), date(*value));
}

// These words are what QML compares with, so changing one breaks such comparisons without a
// compile error. The switch has no default, which lets the compiler warn when a new enumerator
// lacks a case; the return after it only serves a value outside the enum.
const char *lifecycleName(AccountLifecycle lifecycle)
{
    switch (lifecycle) {
    case AccountLifecycle::active: return "active";
    case AccountLifecycle::paused: return "paused";
    case AccountLifecycle::stopped: return "stopped";
    case AccountLifecycle::deleting: return "deleting";
    }
    return "active";
}

// Same pattern as lifecycleName, with neverBackedUp as the word for a value outside the enum. The
// result becomes the kind inside the status map's state.
const char *stateName(AccountState::Case kind)
{
    using C = AccountState::Case;
    switch (kind) {
    case C::running: return "running";
    case C::uploading: return "uploading";
    case C::disabled: return "disabled";
    case C::stopped: return "stopped";
    case C::deleting: return "deleting";
    case C::neverBackedUp: return "neverBackedUp";
    case C::ok: return "ok";
    case C::partial: return "partial";
    case C::failed: return "failed";
    case C::offline: return "offline";
    }
    return "neverBackedUp";
}

// Several words are shared with stateName, but the two sets differ: ok, partial and uploading
// exist only for states, upToDate, withProblems and copiesWaiting only for pills. A pill's kind
// therefore has to be compared with the words of this list.
const char *pillName(AccountPill::Case kind)
{
    using C = AccountPill::Case;
    switch (kind) {
    case C::needsAttention: return "needsAttention";
    case C::upToDate: return "upToDate";
    case C::firstBackup: return "firstBackup";
    case C::running: return "running";
    case C::withProblems: return "withProblems";
    case C::failed: return "failed";
    case C::paused: return "paused";
    case C::stopped: return "stopped";
    case C::deleting: return "deleting";
    case C::neverBackedUp: return "neverBackedUp";
    case C::offline: return "offline";
    case C::copiesWaiting: return "copiesWaiting";
    }
    return "neverBackedUp";
}

// The word says how to read the next backup; its instant, when there is one, travels beside it
// under the key date. A value outside the enum reads as now.
const char *nextName(NextBackup::Case kind)
{
    using C = NextBackup::Case;
    switch (kind) {
    case C::at: return "at";
    case C::disabled: return "disabled";
    case C::manualOnly: return "manualOnly";
    case C::manual: return "manual";
    case C::now: return "now";
    case C::newPassword: return "newPassword";
    }
    return "now";
}

// A value outside the enum reads as cannotConnect, which is also the word of a real type, so QML
// cannot tell the two apart.
const char *issueName(AccountIssue::Type type)
{
    using T = AccountIssue::Type;
    switch (type) {
    case T::wrongPassword: return "wrongPassword";
    case T::gmailAppPasswordNeeded: return "gmailAppPasswordNeeded";
    case T::signInAgain: return "signInAgain";
    case T::adminConsentRequired: return "adminConsentRequired";
    case T::appRegistrationRejected: return "appRegistrationRejected";
    case T::imapDisabled: return "imapDisabled";
    case T::offline: return "offline";
    case T::secureConnectionFailed: return "secureConnectionFailed";
    case T::clockWrong: return "clockWrong";
    case T::serverBusy: return "serverBusy";
    case T::connectionLost: return "connectionLost";
    case T::cannotConnect: return "cannotConnect";
    case T::gmailAllMailHidden: return "gmailAllMailHidden";
    case T::massDeletionHeld: return "massDeletionHeld";
    case T::diskFull: return "diskFull";
    case T::dailyLimitReached: return "dailyLimitReached";
    case T::foldersSkipped: return "foldersSkipped";
    case T::messagesRetrying: return "messagesRetrying";
    case T::messagesQuarantined: return "messagesQuarantined";
    case T::messagesTooLarge: return "messagesTooLarge";
    case T::noRecentBackup: return "noRecentBackup";
    }
    return "cannotConnect";
}

// The fallback is the same word as for an issue that has no action, so an unknown value does not
// name a step to take.
const char *actionName(AccountIssue::Action action)
{
    using A = AccountIssue::Action;
    switch (action) {
    case A::none: return "none";
    case A::checkPassword: return "checkPassword";
    case A::createGmailAppPassword: return "createGmailAppPassword";
    case A::signInAgain: return "signInAgain";
    case A::askAdministrator: return "askAdministrator";
    case A::checkInternet: return "checkInternet";
    case A::checkServerSettings: return "checkServerSettings";
    case A::checkClock: return "checkClock";
    case A::showAllMailInGmail: return "showAllMailInGmail";
    case A::makeSpace: return "makeSpace";
    case A::checkBackups: return "checkBackups";
    }
    return "none";
}

// Which keys exist depends on the kind: an interval has minutes, a daily schedule time, a weekly
// one weekday and time, a monthly one day and time, and a manual one nothing but its kind. QML has
// to look at kind before it reads the others.
QVariantMap scheduleMap(const BackupSchedule &schedule)
{
    QVariantMap map;
    std::visit(
        [&map](const auto &value) {
            using T = std::decay_t<decltype(value)>;
            // The choice is made at compile time because the lambda is instantiated once per
            // alternative: with a plain if, value.minutes would have to compile for Daily as well.
            if constexpr (std::is_same_v<T, BackupSchedule::Interval>) {
                map.insert(QStringLiteral("kind"), QStringLiteral("interval"));
                map.insert(QStringLiteral("minutes"), value.minutes);
            } else if constexpr (std::is_same_v<T, BackupSchedule::Daily>) {
                map.insert(QStringLiteral("kind"), QStringLiteral("daily"));
                map.insert(QStringLiteral("time"), value.time);
            } else if constexpr (std::is_same_v<T, BackupSchedule::Weekly>) {
                map.insert(QStringLiteral("kind"), QStringLiteral("weekly"));
                map.insert(QStringLiteral("weekday"), value.weekday);
                map.insert(QStringLiteral("time"), value.time);
            } else if constexpr (std::is_same_v<T, BackupSchedule::Monthly>) {
                map.insert(QStringLiteral("kind"), QStringLiteral("monthly"));
                map.insert(QStringLiteral("day"), value.day);
                map.insert(QStringLiteral("time"), value.time);
            } else {
                // This branch takes whatever alternative is not named above, so a new kind of
                // schedule would show as manual until it gets its own branch.
                map.insert(QStringLiteral("kind"), QStringLiteral("manual"));
            }
        },
        schedule.value());
    return map;
}

// Shared by the last run, last copy and last settled run of an account, so the three have the same
// shape. The status stays the record's own text and is not mapped to a fixed set of words as the
// enums are.
QVariantMap runMap(const RunSummary &run)
{
    QVariantMap map{{QStringLiteral("id"), QVariant::fromValue(run.id)},
                    {QStringLiteral("kind"), text(run.kind)},
                    {QStringLiteral("status"), text(run.status)},
                    {QStringLiteral("newMessages"), QVariant::fromValue(run.newMessages)},
                    {QStringLiteral("bytesDown"), QVariant::fromValue(run.bytesDown)},
                    {QStringLiteral("bytesUp"), QVariant::fromValue(run.bytesUp)}};
    // Both dates come from methods of the run and are left out separately, so a map may hold one
    // without the other.
    putDate(map, "started", run.started());
    putDate(map, "date", run.date());
    return map;
}

QVariantList idList(const std::vector<std::int64_t> &ids)
{
    QVariantList list;
    // fromValue spells out the conversion: std::int64_t is long on some platforms, and QVariant
    // has no constructor for long, which makes the implicit conversion ambiguous. The order of the
    // ids is kept.
    for (const auto id : ids)
        list << QVariant::fromValue(id);
    return list;
}

// Hands over raw counts and no share. A reader that works out a fraction has to deal with a total
// of 0 itself; 30 of 120 files would be 0.25.
QVariantMap uploadMap(const RunSinkRecord &upload)
{
    return {{QStringLiteral("sinkId"), QVariant::fromValue(upload.sinkID)},
            {QStringLiteral("label"), text(upload.label)},
            {QStringLiteral("kind"), text(upload.kind)},
            {QStringLiteral("status"), text(upload.status)},
            {QStringLiteral("filesTotal"), QVariant::fromValue(upload.filesTotal)},
            {QStringLiteral("filesDone"), QVariant::fromValue(upload.filesDone)},
            {QStringLiteral("filesFailed"), QVariant::fromValue(upload.filesFailed)},
            {QStringLiteral("bytesTotal"), QVariant::fromValue(upload.bytesTotal)},
            {QStringLiteral("bytesDone"), QVariant::fromValue(upload.bytesDone)}};
}

} // namespace

// The first block holds the keys that are there for each account; what may be unknown is added
// after it under its own check. The lifecycle and offline values come from the record's methods,
// so QML need not derive them from other fields.
QVariantMap toVariant(const AccountRecord &record)
{
    QVariantMap map{{QStringLiteral("id"), QVariant::fromValue(record.id)},
                    {QStringLiteral("label"), text(record.label)},
                    {QStringLiteral("provider"), text(record.provider)},
                    {QStringLiteral("authKind"), text(record.authKind)},
                    {QStringLiteral("username"), text(record.username)},
                    {QStringLiteral("enabled"), record.enabled},
                    {QStringLiteral("offline"), record.isOffline()},
                    {QStringLiteral("lifecycle"), QLatin1String(lifecycleName(record.lifecycle()))},
                    {QStringLiteral("schedule"), scheduleMap(record.schedule)},
                    {QStringLiteral("messages"), record.messages},
                    {QStringLiteral("bytes"), QVariant::fromValue(record.bytes)},
                    {QStringLiteral("messagesDownloaded"), record.messagesDownloaded},
                    {QStringLiteral("deletedOnServer"), record.deletedOnServer},
                    {QStringLiteral("hasCompleteCopy"), record.hasCompleteCopy},
                    {QStringLiteral("quarantined"), record.quarantined},
                    {QStringLiteral("retrying"), record.retrying},
                    {QStringLiteral("uploadFailures"), record.uploadFailures},
                    {QStringLiteral("destinationIds"), idList(record.destinationIDs)}};
    if (record.lastRun)
        map.insert(QStringLiteral("lastRun"), runMap(*record.lastRun));
    if (record.lastCopy)
        map.insert(QStringLiteral("lastCopy"), runMap(*record.lastCopy));
    if (record.lastSettled)
        map.insert(QStringLiteral("lastSettled"), runMap(*record.lastSettled));
    // A record without progress has no such key at all. With progress, the total key stays in the
    // map even when the total is unknown and then holds an invalid QVariant, so 40 messages done
    // with no total gives done 40 and total undefined, not 0.
    if (record.progress)
        map.insert(QStringLiteral("progress"),
                   QVariantMap{{QStringLiteral("phase"), text(record.progress->phase)},
                               {QStringLiteral("done"), QVariant::fromValue(record.progress->done)},
                               {QStringLiteral("total"), record.progress->total
                                                             ? QVariant::fromValue(*record.progress->total)
                                                             : QVariant()}});
    // Leaving the key out keeps an unknown amount apart from a known amount of 0.
    if (record.pendingDownload)
        map.insert(QStringLiteral("pendingDownload"), QVariant::fromValue(*record.pendingDownload));
    putDate(map, "firstRunStarted", record.firstRunStarted);
    putDate(map, "stoppedAt", record.stoppedAt);
    putDate(map, "deleteStartedAt", record.deleteStartedAt);
    putDate(map, "lastGoodBackup", record.lastGoodBackup);
    putDate(map, "createdAt", record.createdAt);
    // The list goes in even when it is empty, so QML can take its length without first checking
    // for the key.
    QVariantList uploads;
    for (const auto &upload : record.currentUploads)
        uploads << uploadMap(upload);
    map.insert(QStringLiteral("currentUploads"), uploads);
    return map;
}

QVariantMap toVariant(const AccountPill &pill)
{
    return {{QStringLiteral("kind"), QLatin1String(pillName(pill.kind))}, {QStringLiteral("blocking"), pill.blocking}};
}

// The action and the two flags are worked out by the issue's own methods and stored as results,
// which keeps those rules in one place. Count, days, bytes and folder are filled in whatever the
// type is, so the type decides which of them mean something.
QVariantMap toVariant(const AccountIssue &issue)
{
    QVariantMap map{{QStringLiteral("type"), QLatin1String(issueName(issue.type))},
                    {QStringLiteral("action"), QLatin1String(actionName(issue.action()))},
                    {QStringLiteral("needsAttention"), issue.needsAttention()},
                    {QStringLiteral("blocksBackups"), issue.blocksBackups()},
                    {QStringLiteral("gmail"), issue.gmail},
                    {QStringLiteral("count"), issue.count},
                    {QStringLiteral("days"), issue.days},
                    {QStringLiteral("bytes"), static_cast<qlonglong>(issue.bytes)},
                    {QStringLiteral("folder"), QString::fromStdString(issue.folder)}};
    // An empty server name leaves the key out, whereas the folder above goes in even as an empty
    // string: test server for presence and folder for content.
    if (!issue.server.empty())
        map.insert(QStringLiteral("server"), QString::fromStdString(issue.server));
    if (issue.reason)
        map.insert(QStringLiteral("reason"), QString::fromUtf8(rawValue(*issue.reason)));
    return map;
}

// Keeps the order of status.issues, so a position in the QML list matches the one in the status.
QVariantList issueList(const AccountStatus &status)
{
    QVariantList list;
    for (const auto &issue : status.issues)
        list << toVariant(issue);
    return list;
}

// Nests the state, the next backup and the first copy as maps of their own, because kind, date and
// day would be unclear or clash at one level. The attention, running and uploading flags are
// results of the status's methods at the time of the call.
QVariantMap toVariant(const AccountStatus &status)
{
    QVariantMap state{{QStringLiteral("kind"), QLatin1String(stateName(status.state.kind))},
                      {QStringLiteral("phase"), text(status.state.phase)},
                      {QStringLiteral("done"), QVariant::fromValue(status.state.done)}};
    // Phase and done are there for each kind of state, but total only when it is known. Unlike in
    // an account's progress map, the key itself is missing otherwise; QML reads undefined in both
    // cases.
    if (status.state.total)
        state.insert(QStringLiteral("total"), QVariant::fromValue(*status.state.total));
    QVariantMap next{{QStringLiteral("kind"), QLatin1String(nextName(status.next.kind))}};
    putDate(next, "date", status.next.date);
    QVariantMap map{{QStringLiteral("state"), state},
                    {QStringLiteral("offline"), status.offline},
                    {QStringLiteral("next"), next},
                    {QStringLiteral("issues"), issueList(status)},
                    {QStringLiteral("onlyOnThisMac"), status.onlyOnThisMac},
                    {QStringLiteral("needsAttention"), status.needsAttention()},
                    {QStringLiteral("running"), status.isRunning()},
                    {QStringLiteral("uploading"), status.isUploading()}};
    putDate(map, "lastCopy", status.lastCopy);
    // The key exists only while the status carries a first copy. Within it the day is certain and
    // the rest optional: day 3 of an estimated 10, with no remaining count and no limit, gives
    // just day 3 and estimatedDays 10.
    if (status.firstCopy) {
        QVariantMap first{{QStringLiteral("day"), status.firstCopy->day}};
        if (status.firstCopy->estimatedDays)
            first.insert(QStringLiteral("estimatedDays"), *status.firstCopy->estimatedDays);
        if (status.firstCopy->remaining)
            first.insert(QStringLiteral("remaining"), *status.firstCopy->remaining);
        // Only two words are known here, so a limit other than gmail is reported as server. No
        // limit at all leaves the key out.
        if (status.firstCopy->limitedBy)
            first.insert(QStringLiteral("limitedBy"), *status.firstCopy->limitedBy == FirstCopy::Limit::gmail
                                                          ? QStringLiteral("gmail")
                                                          : QStringLiteral("server"));
        map.insert(QStringLiteral("firstCopy"), first);
    }
    return map;
}

// The path and the last upload are the two optional parts. A destination without a path has no
// path key, which differs from one whose path is an empty text.
QVariantMap toVariant(const SinkRecord &sink)
{
    QVariantMap map{{QStringLiteral("id"), QVariant::fromValue(sink.id)},
                    {QStringLiteral("kind"), text(sink.kind)},
                    {QStringLiteral("label"), text(sink.label)},
                    {QStringLiteral("enabled"), sink.enabled},
                    {QStringLiteral("objects"), sink.objects},
                    {QStringLiteral("encrypted"), sink.encrypted},
                    {QStringLiteral("accountIds"), idList(sink.accountIDs)}};
    if (sink.path)
        map.insert(QStringLiteral("path"), text(*sink.path));
    putDate(map, "lastUpload", sink.lastUpload);
    return map;
}

} // namespace tolm
