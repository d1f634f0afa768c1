// The rules of the account views as plain functions: what the page header,
// the overview row, the sidebar row, the status blocks, the danger zone, the
// toolbar, the menus, the stop confirmation and the edit sheet show for one
// account, from its index record, its status and what it offers now. Texts
// come out translated (context AccountPages) with counts grouped; the views
// only lay them out. Any thread; no state.
#pragma once

#include "accounts/account_actions.h"
#include "accounts/setup_problem.h"
#include "bridge/backup_schedule.h"
#include "index/account_status.h"
#include "index/dashboard.h"
#include "index/status_pill.h"
#include "services/calendar.h"

#include <QCoreApplication>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tolm {

class AccountPageRules {
    Q_DECLARE_TR_FUNCTIONS(AccountPageRules)

public:
    // The provider's display name and symbol; keys match exactly.
    static QString providerName(const std::string &provider);
    // The mail service a sentence can name ("Your mailbox on Gmail"): Gmail,
    // Outlook.com or Microsoft 365; empty for any other IMAP server and for
    // imported mail, whose sentences say "the mail server" instead.
    static QString serviceName(const std::string &provider);
    static QString providerSymbol(const std::string &provider);

    // The row's line under the label: user name · provider, or the provider.
    static QString addressLine(const AccountRecord &record);
    // The page header's line: user name, provider, and the schedule of an
    // active server account (the schedule form's text of it, its time as on
    // the day of `now`). `scheduled`: background backups run; without them
    // a schedule says that it runs only with them on.
    static QString subtitle(const AccountRecord &record, Instant now, const Calendar &calendar, bool scheduled = true);

    // The sidebar's attention badge: none unless the pill needs attention
    // or the last backup failed; else the issues that ask for an action, at
    // least 1.
    static std::optional<int> badgeCount(const AccountPill &pill, const std::vector<AccountIssue> &issues);

    // --- Texts of the status records ------------------------------------------
    // The job phase, the issues' titles, advice and buttons, the next backup,
    // dates and byte counts are the dashboard's (StatusTexts, DateWords).

    // The one-line note of an issue: the quarantined count, else the title.
    static QString issueNote(const AccountIssue &issue);

    static QString dayLine(const FirstCopy &firstCopy);
    static std::optional<QString> metaText(const NextBackup &next, Instant now, const Calendar &calendar);
    // A running backup's count against its total ("900 of about 3,000
    // messages"): the one figure the progress card and the row both show.
    static QString runningCount(std::int64_t done, std::int64_t total);
    // The overview row's summary line; while a first copy runs with a
    // total, its count is the card's (runningCount).
    static QString metaLine(const AccountRecord &record, const AccountStatus &status, Instant now,
                            const Calendar &calendar);

    // --- Status blocks ----------------------------------------------------------

    struct Block {
        enum class Kind { callout, progress, uploads, note };
        Kind kind = Kind::callout;
        QString id;      // "lifecycle", "progress", "note0", "issue0", "pendingImport", ...
        QString symbol;
        QString title;
        QString detail;
        QString tint;    // a status colour name: "secondary", "accent", "green", "orange", "red"
        QString button;  // empty: no button
        QString action;  // the callback the button (or a note's Details) calls; "openUrl" opens `url`
        QString url;
        bool enabled = true;
        std::optional<double> fraction;
        QString caption;
    };
    struct BlockFacts {
        AccountActions available;
        bool scheduled = false;
        bool pendingRestore = false;
        bool pendingImport = false;
        bool page = false;
        // Where Tolm keeps its data: the disk-full callout opens it.
        QString dataDirectory;
        // Background backups cannot run here at all (not merely off).
        bool backgroundMissing = false;
        // For the schedule's words.
        Instant now{};
        Calendar calendar = Calendar::system();
    };
    static std::vector<Block> statusBlocks(const AccountRecord &record, const AccountStatus &status,
                                           const BlockFacts &facts);

    // --- Danger zone -------------------------------------------------------------

    struct DangerZone {
        QString title;
        bool showsStop = false;
        QString deleteTitle;
        QString deleteDetail;
        QString deleteButton;
        bool deleteEnabled = true;
    };
    static DangerZone dangerZone(const AccountRecord &record, const AccountActions &available);

    // --- Toolbar and menus ----------------------------------------------------

    struct Item {
        QString id;  // the action: "edit", "pause", "resume", "restore", "backUpNow", "stopBackup", ...
        QString title;
        QString symbol;
        QString tooltip;
        bool enabled = true;
        bool prominent = false;
        bool destructive = false;
        bool separator = false;
    };
    // `working`: the account's actions model runs an action now.
    static std::vector<Item> toolbarItems(const AccountRecord &record, const AccountActions &available, bool started,
                                          bool working);
    static std::vector<Item> contextMenuItems(const AccountRecord &record, const AccountActions &available,
                                              bool started);
    // `canBackUp`: the app has started and the engine is idle.
    static std::vector<Item> rowMenuItems(const AccountRecord &record, const AccountActions &available,
                                          bool canBackUp);

    // --- Stop-backing-up confirmation ---------------------------------------

    static QString stopTitle(const QString &label);
    static QString stopMessage(int messages);

    // --- Edit sheet ----------------------------------------------------------

    static QString signInText(const AccountRecord &record);
    static QString signInButton(const AccountRecord &record);
    static QString folderFooter(const std::string &provider);

    // One destination row of the edit sheet. `deletion`: how the deletion of
    // the account's files there ended while the sheet was open.
    struct DeletionEnd {
        bool complete = false;     // status ok and nothing left
        std::int64_t left = 0;     // files still there
        QString reason;            // the engine's word on what went wrong
    };
    struct DestinationFacts {
        bool on = false;           // chosen now
        bool original = false;     // the account's when the sheet opened
        bool inUse = true;         // switched on for some account
        bool canDeleteFiles = false;
        std::optional<std::int64_t> files;  // the account's files there, when any
        std::int64_t bytes = 0;
        std::optional<DeletionEnd> deletion;
    };
    struct DestinationRow {
        QString usage;           // empty: none
        bool pausedNote = false;
        bool offersDeletion = false;
        bool staysNote = false;
        QString leftNote;        // a deletion that left files: what is left and why
    };
    static DestinationRow destinationRow(const DestinationFacts &facts);
};

} // namespace tolm
