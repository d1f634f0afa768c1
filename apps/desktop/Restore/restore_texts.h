// The texts of the restore sheet that depend on data: folder and month
// names of the menus, destination rows, failure reasons, the interruption
// line, message dates and the problem callout. Pure functions of their
// arguments and the current translations; any thread that owns no QObject
// (translations are read-only here).
#pragma once

#include "bridge/restore_records.h"
#include "bridge/tolm_error.h"

#include <QCoreApplication>
#include <QDate>
#include <QLocale>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>

namespace tolm {

struct AccountRecord;
struct RestoreFolderChoice;

class RestoreTexts {
    Q_DECLARE_TR_FUNCTIONS(RestoreTexts)

public:
    // A folder as the user knows it: the localised name of a special folder,
    // else the name without one leading "[Gmail]/" or "[Google Mail]/".
    static QString folderTitle(const std::string &name, const std::optional<std::string> &specialUse);
    // The Folders menu entry: the title, and how many of its messages were
    // deleted on the server when there are any.
    static QString folderLabel(const RestoreFolderChoice &folder);
    // "2024-03" as "March 2024" in the locale's words; anything else as given.
    static QString monthLabel(const QString &month, const QLocale &locale);

    // A destination folder without the restore folder (or Gmail's) prefix.
    static QString destinationName(const QString &name, const QString &toFolder);
    // "3 added · 2 already there · 1 failed" (a check: "3 to add ...").
    static QString destinationCounts(const RestoreReport::Destination &destination, bool dryRun);

    static QString failureTitle(RestoreFailureReason reason, bool gmail);
    static QString failureAdvice(RestoreFailureReason reason);
    static QString failureSymbol(RestoreFailureReason reason);
    // The reason's title, with the count in parentheses above one message.
    static QString groupTitle(const RestoreReport::FailureGroup &group, bool gmail);
    // "and 2 more" under the message lines; empty when all are shown.
    static QString moreLine(std::int64_t count, std::int64_t shown);

    // The title of a finished restore: that messages weren't restored when
    // the engine says some were refused; else its problems (labels), or
    // that it finished.
    static QString reportTitle(const RestoreReport &report);

    // The detail of the paused header; `lostTo` names what the connection
    // was lost to.
    static QString interruptionText(const std::optional<RestoreReport> &report, const QString &lostTo);
    // "Gmail", "Outlook.com", "Microsoft 365", "Imported .mbox" or "IMAP".
    static QString providerName(const AccountRecord &account);

    // A message's date: day and short month, with the year outside `today`'s
    // year; text that is no ISO 8601 date-time is shown as given.
    static QString dateLabel(const std::string &isoDate, QDate today, const QLocale &locale);

    // The callout of a failed check or start: the engine's problem, with
    // texts of its own when another job holds the engine.
    struct Problem {
        QString title;
        QString detail;
        bool operator==(const Problem &) const = default;
    };
    static Problem problem(const TolmError &error);
};

} // namespace tolm
