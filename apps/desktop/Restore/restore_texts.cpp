/*
 * Turns restore data into the translated strings and symbol names that the restore sheet shows.
 * The functions are static and keep no state, so they can be called in any order, and the result
 * depends on the arguments, the current translations and, for message dates, the local time zone.
 * Input that can't be interpreted, such as a malformed month or date, comes back unchanged rather
 * than as an error. Counts arrive as 64-bit numbers and are narrowed to int just for tr(), while
 * the full value travels beside them to the number formatting.
 */
#include "restore_texts.h"

#include "date_words.h"
#include "accounts/account_form.h"
#include "accounts/setup_problem.h"
#include "folder_checklist_model.h"
#include "setup_problem_text.h"
#include "index/dashboard.h"
#include "restore/restore_failures.h"
#include "restore/restore_folders.h"
#include "services/grouped_number.h"

#include <QDateTime>
#include <QStringList>
#include <QTimeZone>

namespace tolm {

namespace {

// Decodes the engine's std::string as UTF-8, which is what QString::fromStdString expects.
QString fromStd(const std::string &text)
{
    return QString::fromStdString(text);
}

// The text without `prefix` when it starts with it (case-sensitive).
std::optional<QString> without(const QString &text, const QString &prefix)
{
    if (text.startsWith(prefix))
        return text.mid(prefix.size());
    // No match is nullopt, which differs from an empty remainder: a text equal to the prefix gives
    // an engaged, empty string, and callers treat that as a match.
    return std::nullopt;
}

} // namespace

QString RestoreTexts::folderTitle(const std::string &name, const std::optional<std::string> &specialUse)
{
    // An unset special use stays unset instead of becoming an empty string, so title() can tell
    // "no special use" from a value.
    std::optional<QString> use;
    if (specialUse)
        use = fromStd(*specialUse);
    return FolderChecklistModel::title(fromStd(name), use);
}

QString RestoreTexts::folderLabel(const RestoreFolderChoice &folder)
{
    const QString title = folderTitle(folder.name, folder.specialUse);
    // Zero or a negative count adds no suffix, so the menu entry is the bare title.
    if (folder.deletedOnServer < 1)
        return title;
    //: A folder in the restore menu, with how many of its messages are gone from the server
    return regrouping(tr("%1 (%Ln deleted on the server)", nullptr, static_cast<int>(std::min<std::int64_t>(
                                                                         folder.deletedOnServer, INT32_MAX)))
                          .arg(title),
                      folder.deletedOnServer);
}

QString RestoreTexts::monthLabel(const QString &month, const QLocale &locale)
{
    // Completes the month to a full UTC timestamp: "2024-03" becomes 2024-03-01T12:00:00Z. An
    // input that already has a day, such as "2024-03-05", no longer parses and is returned as
    // given.
    const QDateTime date = QDateTime::fromString(month + QStringLiteral("-01T12:00:00Z"), Qt::ISODate);
    if (!date.isValid() || month.size() != 7)
        return month;
    // Reading the day in UTC, the zone it was written in, keeps the machine's time zone from
    // moving the first of the month into a neighbouring month.
    const QDate day = date.toUTC().date();
    const QString name = locale.standaloneMonthName(day.month(), QLocale::LongFormat);
    // Spanish joins month and year with "de", as in "marzo de 2024". In both branches
    // QString::number keeps group separators out of the year, so it can't turn into "2,024".
    if (locale.language() == QLocale::Spanish)
        return QStringLiteral("%1 de %2").arg(name, QString::number(day.year()));
    return QStringLiteral("%1 %2").arg(name, QString::number(day.year()));
}

QString RestoreTexts::destinationName(const QString &name, const QString &toFolder)
{
    // The restore folder itself keeps exactly the name it was given, without going through
    // title().
    if (name == toFolder)
        return name;
    // The folder the message came from, inside the new one: named as the
    // person knows it ("Inbox", not the server's "INBOX").
    for (const QString &separator : {QStringLiteral("/"), QStringLiteral("."), QStringLiteral(" - ")}) {
        // The separator is part of the prefix, so with toFolder "Restored" the name
        // "Restored/INBOX" leaves "INBOX", while "Restored2/INBOX" doesn't match and falls through
        // to the title of the whole name. The first separator that fits wins.
        if (const std::optional<QString> rest = without(name, toFolder + separator))
            return FolderChecklistModel::title(*rest, std::nullopt);
    }
    return FolderChecklistModel::title(name, std::nullopt);
}

QString RestoreTexts::destinationCounts(const RestoreReport::Destination &destination, bool dryRun)
{
    // Caps before narrowing: a plain cast of 3,000,000,000 to a 32-bit int would come out negative
    // and could select the wrong plural form.
    const auto n = [](std::int64_t count) { return static_cast<int>(std::min<std::int64_t>(count, INT32_MAX)); };
    QStringList parts;
    // A dry run words the first two counts as plans ("to add", "to label"); the counts for present
    // and failed messages read the same in both modes. Zero counts are left out.
    if (destination.added > 0) {
        parts << (dryRun ? tr("%1 to add").arg(grouped(destination.added))
                         : regrouping(tr("%Ln added", nullptr, n(destination.added)), destination.added));
    }
    if (destination.labelsApplied > 0) {
        parts << (dryRun ? tr("%1 to label").arg(grouped(destination.labelsApplied))
                         : regrouping(tr("%Ln labelled", nullptr, n(destination.labelsApplied)),
                                      destination.labelsApplied));
    }
    if (destination.alreadyPresent > 0) {
        parts << regrouping(tr("%Ln already there", nullptr, n(destination.alreadyPresent)),
                            destination.alreadyPresent);
    }
    if (destination.failed > 0)
        parts << regrouping(tr("%Ln failed", nullptr, n(destination.failed)), destination.failed);
    // Reached when none of the four counts is above zero, so the row never shows an empty string.
    if (parts.isEmpty())
        return tr("nothing to do");
    return parts.join(QStringLiteral(" \u00B7 "));
}

QString RestoreTexts::failureTitle(RestoreFailureReason reason, bool gmail)
{
    // There is no default label, so compilers that check enum switches can warn when a new reason
    // lacks a case. The return after the switch covers a value outside the listed ones. `gmail`
    // changes the wording of serverRejected alone.
    switch (reason) {
    case RestoreFailureReason::serverRejected:
        return gmail ? tr("Gmail refused them") : tr("The server refused them");
    case RestoreFailureReason::folderMissing: return tr("The server says the folder doesn’t exist");
    case RestoreFailureReason::tooLarge: return tr("Too large for the server");
    case RestoreFailureReason::invalidMessage: return tr("The server couldn’t take them as they are");
    case RestoreFailureReason::notAllowed: return tr("The account can’t add messages to that folder");
    case RestoreFailureReason::quota: return tr("The server’s limit was reached");
    case RestoreFailureReason::throttled: return tr("The server asked Tolm to slow down");
    case RestoreFailureReason::connectionLost: return tr("The connection was lost");
    case RestoreFailureReason::unreadableCopy: return tr("Their copy in the backup can’t be read");
    case RestoreFailureReason::notInDestination: return tr("Their other labels couldn’t be added");
    case RestoreFailureReason::folderUnusable: return tr("The folder couldn’t be created or opened");
    }
    return tr("The server refused them");
}

QString RestoreTexts::failureAdvice(RestoreFailureReason reason)
{
    switch (reason) {
    case RestoreFailureReason::serverRejected:
        return tr("Try again later: run the same restore again. What is already there isn’t added twice.");
    case RestoreFailureReason::folderMissing:
        return tr("Run the same restore again. If it keeps happening, choose another folder name.");
    case RestoreFailureReason::tooLarge:
        return tr("The server doesn’t accept messages this big. Save them from Search as .eml files instead.");
    case RestoreFailureReason::invalidMessage:
        return tr("Save them from Search as .eml files, and export the logs to report it.");
    case RestoreFailureReason::notAllowed: return tr("Choose another folder name and restore again.");
    case RestoreFailureReason::quota:
        return tr("The mailbox is full or today’s upload limit was reached. Continue tomorrow, or free some space.");
    case RestoreFailureReason::throttled: return tr("Wait a few minutes, then continue.");
    case RestoreFailureReason::connectionLost:
        return tr("Choose Continue: Tolm checks what arrived and adds only what is missing.");
    case RestoreFailureReason::unreadableCopy:
        return tr("This copy of the backup is damaged for these messages. Restore them from another copy, and "
                  "export the logs to report it.");
    case RestoreFailureReason::notInDestination:
        return tr("The restored copy was moved or deleted before Tolm could label it. Add the labels in Gmail if "
                  "you need them.");
    case RestoreFailureReason::folderUnusable:
        return tr("Check the folder name and try again, or choose another one.");
    }
    // A value outside the cases gives an empty string, unlike failureTitle() and failureSymbol(),
    // which fall back to their wording and symbol for a refusal.
    return {};
}

QString RestoreTexts::failureSymbol(RestoreFailureReason reason)
{
    // Reasons share a symbol by kind: refusals, folder trouble, and conditions where the advice is
    // to wait or continue. A new reason needs a case here as well as in failureTitle() and
    // failureAdvice().
    switch (reason) {
    case RestoreFailureReason::serverRejected:
    case RestoreFailureReason::invalidMessage: return QStringLiteral("xmark.circle");
    case RestoreFailureReason::folderMissing:
    case RestoreFailureReason::notAllowed:
    case RestoreFailureReason::folderUnusable: return QStringLiteral("folder.badge.questionmark");
    case RestoreFailureReason::tooLarge: return QStringLiteral("arrow.up.left.and.arrow.down.right");
    case RestoreFailureReason::quota:
    case RestoreFailureReason::throttled:
    case RestoreFailureReason::connectionLost: return QStringLiteral("clock.badge.exclamationmark");
    case RestoreFailureReason::unreadableCopy: return QStringLiteral("externaldrive.badge.exclamationmark");
    case RestoreFailureReason::notInDestination: return QStringLiteral("tag");
    }
    return QStringLiteral("xmark.circle");
}

QString RestoreTexts::groupTitle(const RestoreReport::FailureGroup &group, bool gmail)
{
    // The group carries its reason as a code, which is mapped to the enum first so that grouped
    // rows use the same titles as failureTitle().
    const QString title = failureTitle(restoreFailureReasonOfCode(group.reason), gmail);
    if (group.count == 1)
        return title;
    //: A failure reason and how many messages failed for it
    return tr("%1 (%2)").arg(title, grouped(group.count));
}

QString RestoreTexts::moreLine(std::int64_t count, std::int64_t shown)
{
    // With 7 messages and 5 shown this is 2, giving "and 2 more". If `shown` equals or exceeds
    // `count`, the result is below 1 and the line is empty.
    const std::int64_t more = count - shown;
    if (more < 1)
        return {};
    return regrouping(tr("and %Ln more", nullptr, static_cast<int>(std::min<std::int64_t>(more, INT32_MAX))), more);
}

QString RestoreTexts::reportTitle(const RestoreReport &report)
{
    const auto n = [](std::int64_t count) { return static_cast<int>(std::min<std::int64_t>(count, INT32_MAX)); };
    // Tested before the failures because both conditions can hold, and messages that weren't
    // restored take precedence. With status "ok" this title is skipped even if notRestored() is
    // above zero, and failed() decides.
    if (report.status != "ok" && report.notRestored() > 0) {
        //: The title of a finished restore in which the server refused some messages
        return regrouping(tr("%Ln messages weren’t restored", nullptr, n(report.notRestored())),
                          report.notRestored());
    }
    if (report.failed() > 0)
        return regrouping(tr("Restore finished with %Ln problems", nullptr, n(report.failed())), report.failed());
    return tr("Restore finished");
}

QString RestoreTexts::interruptionText(const std::optional<RestoreReport> &report, const QString &lostTo)
{
    // A missing report, or an interruption other than "quota" and "connection", ends in the
    // general sentence at the bottom. `lostTo` matters just for a lost connection, where an empty
    // value selects the wording without a name.
    if (report && report->interruption == "quota") {
        return tr("The server’s daily limit was reached. What was restored stays; continue tomorrow and Tolm goes on "
                  "from there without duplicates.");
    }
    if (report && report->interruption == "connection") {
        if (lostTo.isEmpty())
            return tr("The connection to the mail server was lost. Nothing was added twice.");
        return tr("The connection to %1 was lost. Nothing was added twice.").arg(lostTo);
    }
    return tr("The restore stopped before the end. What was restored stays, and nothing is added twice.");
}

QString RestoreTexts::dateLabel(const std::string &isoDate, QDate today)
{
    const QString text = fromStd(isoDate);
    const QDateTime moment = QDateTime::fromString(text, Qt::ISODate);
    if (!moment.isValid())
        return text;
    // The day is the reader's local one, so it can differ from the day in the text:
    // 2024-03-31T23:30:00Z is shown as 1 April in a zone two hours ahead of UTC.
    return DateWords::dayAndMonth(moment.toLocalTime().date(), today);
}

RestoreTexts::Problem RestoreTexts::problem(const TolmError &error)
{
    // Busy is handled before the shared problem texts because here it needs wording about waiting
    // for the other job and checking again.
    if (SetupProblem::from(error) == SetupProblem::busy) {
        return {tr("Tolm is busy with a backup or another restore"),
                tr("Wait for it to finish, or stop it, and check again.")};
    }
    const SetupProblem problem = SetupProblem::from(error);
    return {problemtext::title(problem), problemtext::advice(problem)};
}

} // namespace tolm
