// The texts of the two deletion sheets as plain functions: what the
// delete-backup sheet shows before, during and after deleting an account's
// saved backup (what will be deleted, the notes on shared files and kept
// versions, the final alert, the held-back and finished reports), and what
// the delete-from-destination sheet shows of one destination. Counts come
// grouped; translated in the context DeletionRules. Any thread; no state.
#pragma once

#include "bridge/deletion_records.h"
#include "index/destination_usage.h"

#include <QCoreApplication>
#include <QString>

#include <cstdint>
#include <vector>

namespace tolm {

class DeletionRules {
    Q_DECLARE_TR_FUNCTIONS(DeletionRules)

public:
    // The label of the destination in `holding`, else "Destination <id>".
    static QString destinationName(std::int64_t sinkId, const std::vector<DestinationUsage> &holding);
    static QString kindSymbol(const std::string &kind);
    // "<files> mail files · <size>".
    static QString filesAndSize(std::int64_t files, std::int64_t bytes);

    // --- Delete-backup sheet ---------------------------------------------------
    static QString backupTitle(const QString &label, bool resuming);
    // `service` is AccountPageRules::serviceName of the account's provider.
    static QString backupDetail(bool offline, const QString &service);
    static QString savedHere(std::int64_t messages, std::int64_t bytes);
    static QString alsoOnTitle(const std::vector<DestinationUsage> &holding);
    static QString alsoOnDetail(const std::vector<DestinationUsage> &holding);
    // Whether a holding destination may keep deleted files as old versions.
    static bool keepsVersions(const DestinationUsage &usage);
    static QString versionsNote(const std::vector<DestinationUsage> &holding);
    static QString alertTitle(const QString &label);
    static QString alertMessage(std::int64_t messages, bool fromDestinations);
    // The held-back report's rows: destinations that left files.
    struct LeftRow {
        std::int64_t sinkId = 0;
        QString name;
        QString counts;
    };
    static std::vector<LeftRow> heldBackRows(const DeletionReport &report, const std::vector<DestinationUsage> &holding);
    // The finished report.
    static QString finishedDetail(const DeletionReport &report);
    static QString sinkLine(const DeletionReport::Sink &sink, const QString &name);
    // The Object Lock or versioning note of a destination's outcome, or "".
    static QString sinkNote(const DeletionReport::Sink &sink);

    // Following the job lost sight of it, or the engine no longer lists it.
    static QString unseenTitle();
    static QString unseenDetail();
    static QString interruptedTitle();
    static QString interruptedDetail();

    // --- Delete-from-destination sheet ----------------------------------------
    static QString destinationTitle(const QString &account, const QString &destination);
    static QString destinationDetail(const QString &account);
    static QString destinationVersionsNote(const QString &destination);
    static QString runningTitle(const QString &account, const QString &destination);
    // Finished: "Files deleted" for ok, else "Some files are still there".
    static QString outcomeTitle(const DeletionReport::Sink &sink);
};

} // namespace tolm
