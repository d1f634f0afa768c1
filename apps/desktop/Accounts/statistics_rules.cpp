// The statistics section's rules.
#include "statistics_rules.h"

#include "account_page_rules.h"
#include "date_words.h"
#include "status_texts.h"
#include "upload_texts.h"
#include "folder_checklist_model.h"

#include "accounts/account_form.h"
#include "bridge/tolm_error.h"
#include "services/bidi_text.h"
#include "index/account_issues.h"
#include "services/grouped_number.h"

#include <QDateTime>
#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace tolm {

namespace {

using Run = AccountStatistics::Run;
using RunResult = Run::Result;

// Rebuilds the calendar's wall clock as a QDateTime. The calendar gives the day and the minute of
// the day, so 845 becomes 14:05, and only the seconds come from UTC. The result carries no zone of
// its own: its date and time fields hold the calendar's reading, and it must not be turned back
// into an instant.
QDateTime localTime(Instant instant, const Calendar &calendar)
{
    const QDateTime utc = QDateTime::fromSecsSinceEpoch(instant.time_since_epoch().count(), Qt::UTC);
    const int minute = calendar.minuteOfDay(instant);
    const LocalDay day = calendar.dayOf(instant);
    return QDateTime(QDate(day.year, day.month, day.day), QTime(minute / 60, minute % 60, utc.time().second()));
}

template <class... Ts>
struct Overload : Ts... {
    using Ts::operator()...;
};

} // namespace

// Compares calendar days, not spans of 24 hours: a date at 23:59 read two minutes later, after
// midnight, is already "Yesterday". Both days come from the same calendar, so the words follow its
// zone and not the system's. totals uses this for the time of the next backup.
QString StatisticsRules::shortDateTime(Instant date, Instant now, const Calendar &calendar)
{
    const QLocale locale;
    const QDateTime local = localTime(date, calendar);
    const QString time = DateWords::timeOfDay(calendar.minuteOfDay(date));
    const LocalDay day = calendar.dayOf(date);
    const LocalDay today = calendar.dayOf(now);
    if (day == today)
        return tr("Today %1").arg(time);
    if (day == Calendar::addDays(today, -1))
        return tr("Yesterday %1").arg(time);
    if (day == Calendar::addDays(today, 1))
        return tr("Tomorrow %1").arg(time);
    // Day, short month and (another year) the year, in the locale's order.
    const QDate todayDate(today.year, today.month, today.day);
    return DateWords::dayAndMonth(local.date(), todayDate) + QStringLiteral(", ") + time;
}

// Sizes in the totals, the years, the transfers and the run details all pass through here, so they
// are worded alike.
QString StatisticsRules::byteCount(std::int64_t bytes)
{
    return DateWords::bytes(bytes);
}

// Words for dates to come are made here; past and present ones are left to DateWords::relative.
// Both instants count whole seconds.
QString StatisticsRules::relativeDate(Instant date, Instant now)
{
    // `now` is the start of the minute the window shows: a date later in
    // that same minute (a backup that just ended) is now, not to come.
    if (date > now && date - now < std::chrono::minutes(1))
        date = now;
    // After the step above a later date is at least 60 seconds away, so the minutes are never 0.
    // Each division drops the remainder: 5,400 seconds read as 1 hour, and 172,799 seconds as 1
    // day.
    if (date > now) {
        const auto seconds = (date - now).count();
        if (seconds < 3600)
            return tr("in %n minutes", nullptr, static_cast<int>(seconds / 60));
        if (seconds < 86400)
            return tr("in %n hours", nullptr, static_cast<int>(seconds / 3600));
        // The cap keeps the day count within an int, which the plural form of tr() takes, however
        // far away the date is.
        return tr("in %n days", nullptr, static_cast<int>(std::min<std::int64_t>(seconds / 86400, 1'000'000)));
    }
    return DateWords::relative(date, now);
}

// --- Totals ----------------------------------------------------------------------

std::vector<StatisticsRules::Fact> StatisticsRules::totals(const AccountStatistics &stats, const AccountStatus &status,
                                                           Instant now, const Calendar &calendar)
{
    // The order of the pushes is the order of the facts. An offline account gets three (messages,
    // size, last import), any other account five.
    std::vector<Fact> facts;
    facts.push_back({QStringLiteral("messages"), tr("Saved messages"), grouped(stats.messages), {}});
    facts.push_back({QStringLiteral("size"), tr("Size"), byteCount(stats.bytes), {}});
    // One value serves both kinds of account; just the title differs, "Last import" or "Last
    // backup". Without a copy so far it reads "Never".
    const QString last = status.lastCopy ? relativeDate(*status.lastCopy, now) : tr("Never");
    // Returns before the facts about the server and the next backup, so nothing below is made for
    // an offline account.
    if (status.offline) {
        facts.push_back({QStringLiteral("lastImport"), tr("Last import"), last, {}});
        return facts;
    }
    facts.push_back({QStringLiteral("deleted"), tr("Deleted on the server"), grouped(stats.deletedOnServer),
                     tr("kept here")});
    facts.push_back({QStringLiteral("lastBackup"), tr("Last backup"), last, {}});
    QString next;
    using C = NextBackup::Case;
    // There is no default case, so a kind that is added later needs its own line here, or the fact
    // is shown with an empty value. A planned time without a date reads like a backup that is due
    // now.
    switch (status.next.kind) {
    case C::at: next = status.next.date ? shortDateTime(*status.next.date, now, calendar) : tr("In a moment"); break;
    case C::disabled: next = tr("Paused"); break;
    case C::manualOnly: next = tr("Only when you choose Back Up Now"); break;
    case C::manual: next = tr("Manual"); break;
    case C::now: next = tr("In a moment"); break;
    case C::newPassword: next = StatusTexts::nextBackup(status.next, now, calendar); break;
    }
    facts.push_back({QStringLiteral("nextBackup"), tr("Next backup"), next, {}});
    return facts;
}

// --- Years ------------------------------------------------------------------------

std::optional<std::size_t> StatisticsRules::topYear(const std::vector<AccountStatistics::Year> &years)
{
    // Stays empty for an empty list. The strict comparison keeps the first of equal years: counts
    // of 40, 90 and 90 give index 1. That is the earliest year only while the list runs from old
    // to new.
    std::optional<std::size_t> top;
    for (std::size_t i = 0; i < years.size(); ++i)
        if (!top || years[i].messages > years[*top].messages)
            top = i;
    return top;
}

QString StatisticsRules::topLine(const AccountStatistics::Year &year)
{
    // The year goes in as QString::number and not as a localized number, so it gets no group
    // separator: 2024, not 2,024. The message count is passed to tr() as well, to choose the
    // plural form.
    return regrouping(tr("Most in %1: %Ln messages", nullptr, year.messages).arg(QString::number(year.year)),
                      year.messages);
}

// Six years still show in full; with seven, 2019 becomes "19".
QString StatisticsRules::yearLabel(int year, std::size_t yearCount)
{
    const QString text = QString::number(year);
    return yearCount > 6 ? text.right(2) : text;
}

QString StatisticsRules::yearValue(const AccountStatistics::Year &year)
{
    return regrouping(tr("%Ln messages, %1", nullptr, year.messages).arg(byteCount(year.bytes)), year.messages);
}

// --- Folders -----------------------------------------------------------------------

QString StatisticsRules::folderName(const AccountStatistics::Folder &folder)
{
    // A folder without a special use is passed on as no value, not as an empty text, so the title
    // function can tell the two apart.
    const std::optional<QString> special =
        folder.specialUse ? std::optional(QString::fromStdString(*folder.specialUse)) : std::nullopt;
    return FolderChecklistModel::title(QString::fromStdString(folder.name), special);
}

// The special use decides before the name does: a folder marked as archive keeps the archive
// symbol whatever it is called. A use that is not listed here falls through to the name test and
// then to the plain folder.
QString StatisticsRules::folderSymbol(const AccountStatistics::Folder &folder)
{
    const std::string use = folder.specialUse.value_or(std::string());
    if (use == "all" || use == "archive")
        return QStringLiteral("archivebox");
    if (use == "trash")
        return QStringLiteral("trash");
    if (use == "junk")
        return QStringLiteral("xmark.bin");
    if (use == "sent")
        return QStringLiteral("paperplane");
    if (use == "drafts")
        return QStringLiteral("doc");
    if (use == "flagged")
        return QStringLiteral("flag");
    // IMAP reads the name INBOX without regard to case, so "Inbox" has to match too.
    if (QString::fromStdString(folder.name).toUpper() == QLatin1String("INBOX"))
        return QStringLiteral("tray");
    return QStringLiteral("folder");
}

// With the largest value as the scale, no bar is longer than the full width: 400 bytes in the
// account and 300 and 900 on two destinations give 900. Starting at 1 keeps a division by the
// scale defined when everything is empty.
std::int64_t StatisticsRules::destinationScale(const AccountStatistics &stats)
{
    std::int64_t scale = std::max<std::int64_t>(stats.bytes, 1);
    for (const DestinationUsage &usage : stats.destinations)
        scale = std::max(scale, usage.bytes);
    return scale;
}

QString StatisticsRules::destinationHelp(const DestinationUsage &usage, Instant now)
{
    if (usage.lastUpload)
        return regrouping(tr("%Ln files · last upload %1", nullptr, usage.files)
                              .arg(relativeDate(*usage.lastUpload, now)),
                          usage.files);
    return regrouping(tr("%Ln files", nullptr, usage.files), usage.files);
}

// --- Run history -----------------------------------------------------------------------

std::vector<Run> StatisticsRules::listed(const std::vector<Run> &runs, Instant now, bool *recentOut)
{
    // 30 days of 86,400 seconds, counted back from this very moment and not from midnight. A run
    // that started exactly at the cutoff is still listed.
    const Instant cutoff = now - std::chrono::seconds(2'592'000);
    std::vector<Run> recent;
    // A run without a start time never counts as recent, so it is listed only when the whole
    // history is returned. The order of the runs is kept.
    for (const Run &run : runs)
        if (run.started && *run.started >= cutoff)
            recent.push_back(run);
    // Tells the caller which list it gets: true for the last 30 days, false for the whole history,
    // also when that is empty.
    if (recentOut)
        *recentOut = !recent.empty();
    return recent.empty() ? runs : recent;
}

// A kind without a case here is shown as its raw word, so its row still says something.
QString StatisticsRules::kindText(const std::string &kind)
{
    if (kind == "backup")
        return tr("Backup");
    if (kind == "restore")
        return tr("Restore");
    if (kind == "verify")
        return tr("Check");
    if (kind == "delete")
        return tr("Deletion");
    if (kind == "import")
        //: Kind of a run in an account's history: mbox files imported
        return tr("File import");
    if (kind == "upload")
        //: Kind of a run in an account's history: files sent to the destinations on their own
        return tr("Upload");
    return QString::fromStdString(kind);
}

// Shows at most two neighbouring units, from the largest that isn't zero, and leaves out a zero:
// 3,725 seconds give "1h 2m", while 3,605 give just "1h", because the seconds are the third unit.
QString StatisticsRules::durationText(double seconds)
{
    // Fractions are dropped and a negative duration counts as 0, so neither can put a minus sign
    // or a wrong remainder into the values below.
    const auto total = static_cast<std::int64_t>(std::max(0.0, std::floor(seconds)));
    const std::int64_t values[3] = {total / 3600, total / 60 % 60, total % 60};
    const QString units[3] = {tr("%1h"), tr("%1m"), tr("%1s")};
    QStringList parts;
    int first = -1;
    for (int i = 0; i < 3; ++i)
        if (values[i] > 0) {
            first = i;
            break;
        }
    // Every unit is zero, as for a run shorter than a second: "0s" rather than an empty text.
    if (first < 0)
        return units[2].arg(0);
    // The upper bound stops at the end of the array when seconds are the first unit.
    for (int i = first; i < std::min(first + 2, 3); ++i)
        if (values[i] > 0)
            parts << units[i].arg(QLocale().toString(static_cast<qlonglong>(values[i])));
    return parts.join(QLatin1Char(' '));
}

QString StatisticsRules::text(const RunResult &result)
{
    switch (result.kind) {
    case RunResult::Kind::running: return tr("Running");
    case RunResult::Kind::completed: return tr("Completed");
    case RunResult::Kind::stopped: return tr("Stopped");
    case RunResult::Kind::failed:
        //: Result of a run in an account's history (a backup, an import, a restore), like Completed and Stopped
        return tr("Failed");
    case RunResult::Kind::problems:
        // Problems without a known count get words without a number, instead of "0 problems".
        if (result.count > 0)
            return regrouping(tr("%Ln problems", nullptr, result.count), result.count);
        return tr("With problems");
    }
    return {};
}

// Names a single destination and counts several. Outright failures come first: when some
// destinations failed and others got part of the files, only the failures are told. The two
// capitalizations are separate texts for translators, since the words stand alone for an upload
// run and after a semicolon for others. resultText calls this only when the outcome reports upload
// trouble.
QString StatisticsRules::uploadTrouble(const Run::Outcome &outcome, bool capitalized)
{
    if (outcome.failedOn.size() == 1) {
        const QString label = QString::fromStdString(outcome.failedOn.front());
        return capitalized ? tr("Upload to %1 failed").arg(label) : tr("upload to %1 failed").arg(label);
    }
    if (outcome.failedOn.size() > 1) {
        const int n = static_cast<int>(outcome.failedOn.size());
        return capitalized ? tr("Upload to %1 destinations failed").arg(n)
                           : tr("upload to %1 destinations failed").arg(n);
    }
    if (outcome.partlyOn.size() == 1) {
        const QString label = QString::fromStdString(outcome.partlyOn.front());
        return capitalized ? tr("Some files didn’t reach %1").arg(label) : tr("some files didn’t reach %1").arg(label);
    }
    const int n = static_cast<int>(outcome.partlyOn.size());
    return capitalized ? tr("Some files didn’t reach %1 destinations").arg(n)
                       : tr("some files didn’t reach %1 destinations").arg(n);
}

// Takes the first that applies: trouble with the uploads, uploads still going, the reason of a
// failure, then the plain result.
QString StatisticsRules::resultText(const Run &run, const std::string &provider, const std::string &authKind)
{
    const Run::Outcome outcome = run.outcome();
    const auto read = outcome.read.kind;
    // Leaves out running and failed. A run in either state must not be called saved, so it keeps
    // its own text even when an upload had trouble.
    const bool settled =
        read == RunResult::Kind::completed || read == RunResult::Kind::stopped || read == RunResult::Kind::problems;
    if (outcome.uploadTrouble() && settled) {
        // An upload run only sends files, so there is no "Saved" part to put before the trouble.
        if (run.kind == "upload")
            return uploadTrouble(outcome, true);
        if (read == RunResult::Kind::problems)
            return tr("Saved with problems; %1").arg(uploadTrouble(outcome, false));
        return tr("Saved on this computer; %1").arg(uploadTrouble(outcome, false));
    }
    if (outcome.uploading && settled)
        //: Result of a run in the history: its mail is saved and its files are going up to the destinations
        return tr("Uploading");
    if (read == RunResult::Kind::failed && run.failure) {
        // A backup the full disk kept from running carries the disk's error
        // (of the reason's word): it is no issue of the account, whose disk
        // issue follows the disk as it reads now, but it is why this run
        // failed.
        const std::optional<AccountIssue> why = run.failure->kind == TolmError::diskFullReason
            ? std::optional(AccountIssue::of(AccountIssue::Type::diskFull))
            : AccountIssue::from(*run.failure, provider, authKind);
        // A failure that matches no account issue falls through to the plain "Failed".
        if (why)
            //: Result of a failed run in the history, with why it failed
            return tr("Failed: %1").arg(StatusTexts::issueTitle(*why));
    }
    return text(outcome.read);
}

// Goes by the outcome's overall result, while resultText goes by its `read` part: the text can say
// that the mail was saved while the symbol stands for the run with its uploads.
QString StatisticsRules::resultSymbol(const Run &run)
{
    const Run::Outcome outcome = run.outcome();
    switch (outcome.result.kind) {
    case RunResult::Kind::running:
        return outcome.uploading ? QStringLiteral("arrow.up.circle") : QStringLiteral("arrow.triangle.2.circlepath");
    case RunResult::Kind::completed: return QStringLiteral("checkmark");
    case RunResult::Kind::stopped: return QStringLiteral("pause");
    case RunResult::Kind::failed: return QStringLiteral("xmark.octagon");
    case RunResult::Kind::problems: return QStringLiteral("exclamationmark.circle");
    }
    return {};
}

// Reads the same overall result as resultSymbol, so symbol and colour agree; a new result kind
// needs a case in both.
QString StatisticsRules::resultTint(const Run &run)
{
    switch (run.outcome().result.kind) {
    case RunResult::Kind::running: return QStringLiteral("accent");
    case RunResult::Kind::completed: return QStringLiteral("green");
    case RunResult::Kind::stopped: return QStringLiteral("secondary");
    case RunResult::Kind::failed: return QStringLiteral("red");
    case RunResult::Kind::problems: return QStringLiteral("orange");
    }
    return {};
}

// Only a restore that has its record gets a line. accountID and accountLabel are those of the
// account whose page is shown, which may be the source, the target or both.
std::optional<QString> StatisticsRules::provenance(const Run &run, std::int64_t accountID,
                                                   const QString &accountLabel)
{
    if (run.kind != "restore" || !run.restore)
        return std::nullopt;
    const AccountStatistics::RestoreRecord &r = *run.restore;
    const QString dash = QStringLiteral("—");
    // Each name isolated: the arrow and the dot between two right-to-left
    // names would otherwise read in reverse.
    QString target = dash;
    // The label kept in the record comes first. The page's label stands in only when the id is
    // this account's; otherwise the dash stays.
    if (r.destAccountLabel)
        target = bidi::isolated(QString::fromStdString(*r.destAccountLabel));
    else if (r.destAccountID && *r.destAccountID == accountID)
        target = bidi::isolated(accountLabel);
    const QString folder = bidi::isolated(QString::fromStdString(r.toFolder));
    // A destination as the source needs its label; without one the texts below are used. All
    // values go into a single arg() call, so a folder name that contains "%1" is not taken for a
    // placeholder.
    if (r.sourceKind == "sink" && r.sourceSinkLabel)
        return tr("From: %1 → %2 · “%3”").arg(bidi::isolated(QString::fromStdString(*r.sourceSinkLabel)), target, folder);
    const bool otherTarget = r.destAccountID && *r.destAccountID != r.sourceAccountID;
    // Also catches a run that belongs to another account but restored into this one. For page 7, a
    // run of account 3 with source and target 7 names its source through this test, though the
    // target is no different from the source.
    const bool fromOther = run.accountID && *run.accountID != accountID && r.destAccountID &&
                           *r.destAccountID == accountID;
    if (otherTarget || fromOther) {
        QString source = dash;
        if (r.sourceAccountLabel)
            source = bidi::isolated(QString::fromStdString(*r.sourceAccountLabel));
        else if (r.sourceAccountID == accountID)
            source = bidi::isolated(accountLabel);
        return tr("From: %1 on this computer → %2 · “%3”").arg(source, target, folder);
    }
    return tr("From: this computer’s copy → %1 · “%2”").arg(target, folder);
}

// Gives nothing when the run moved no data of its own, and then the size sent to destinations is
// not looked up either. The size is the same in each case; the direction is told only by the
// tooltip and the accessible text.
std::optional<StatisticsRules::Transfer> StatisticsRules::transfer(const Run &run)
{
    const auto moved = run.transfer();
    if (!moved)
        return std::nullopt;
    Transfer cell;
    cell.size = byteCount(moved->bytes);
    using K = Run::Transfer::Kind;
    switch (moved->kind) {
    case K::downloaded:
        cell.tooltip = tr("Downloaded from the server");
        cell.accessible = tr("%1 downloaded").arg(cell.size);
        break;
    case K::read:
        cell.tooltip = tr("Read from the .mbox files");
        cell.accessible = tr("%1 read from the files").arg(cell.size);
        break;
    case K::uploaded:
        cell.tooltip = tr("Uploaded to the server");
        cell.accessible = tr("%1 uploaded").arg(cell.size);
        break;
    case K::sent:
        cell.tooltip = tr("Sent to the destinations (size before encryption)");
        cell.accessible = tr("%1 sent to the destinations").arg(cell.size);
        break;
    }
    // Separate from the main size, because a run can both fetch mail and send files on.
    if (const auto sent = run.sentToDestinations())
        cell.sent = byteCount(*sent);
    return cell;
}

// --- Destinations of a run ------------------------------------------------------------

StatisticsRules::Chip StatisticsRules::chip(const Run &run, const DestinationProgress &progress)
{
    // Tests `read` and not the overall result: a run whose mail was saved keeps the normal tick
    // here, even if another destination had trouble.
    if (std::holds_alternative<DestinationProgress::Done>(progress.phase) &&
        run.outcome().read.kind == RunResult::Kind::failed)
        return {QStringLiteral("checkmark.circle"), QStringLiteral("secondary")};
    return {UploadTexts::symbol(progress), UploadTexts::color(progress)};
}

// Every kind other than "local" gets the cloud.
QString StatisticsRules::kindSymbol(const std::string &kind)
{
    return kind == "local" ? QStringLiteral("externaldrive") : QStringLiteral("cloud");
}

QString StatisticsRules::detail(const RunSinkRecord &record, const DestinationProgress &progress)
{
    // While the upload is going its status stands alone; the record's counts are added only once
    // it has ended.
    if (progress.isLive())
        return UploadTexts::status(progress);
    // The status is always there, and each count only if it is above zero: 12 new files and 3
    // unchanged ones add "12 uploaded · 3 already there", then the size.
    QStringList parts{UploadTexts::status(progress)};
    if (record.filesDone > 0)
        parts << tr("%1 uploaded").arg(grouped(record.filesDone));
    if (record.filesUnchanged > 0)
        parts << tr("%1 already there").arg(grouped(record.filesUnchanged));
    if (record.bytesDone > 0)
        parts << byteCount(record.bytesDone);
    return parts.join(QStringLiteral(" · "));
}

// Reads out for the whole run what detail gives for each destination, in the order of
// DestinationProgress::list.
QString StatisticsRules::accessibilityText(const std::vector<RunSinkRecord> &records)
{
    QStringList entries;
    for (const DestinationProgress &progress : DestinationProgress::list(records)) {
        // Finds the record behind each entry by its destination id. The result is used without a
        // test for the end, which relies on list() making its entries from these same records with
        // their ids unchanged.
        const auto record = std::find_if(records.begin(), records.end(),
                                         [&](const RunSinkRecord &r) { return r.sinkID == progress.sinkID; });
        entries << QStringLiteral("%1: %2").arg(QString::fromStdString(progress.label), detail(*record, progress));
    }
    return tr("Destinations: %1").arg(entries.join(QStringLiteral("; ")));
}

} // namespace tolm
