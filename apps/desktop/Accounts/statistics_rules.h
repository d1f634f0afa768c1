// The rules of the account page's statistics section as plain functions:
// the totals strip's facts, the busiest year and the axis labels of the
// years chart, folder names and symbols, the destinations' scale, and the
// run history's rows (which runs are listed, kind, duration, data, result,
// provenance, destination chips and their detail). Texts come out
// translated (context StatisticsRules) with counts grouped; the views only
// lay them out. Any thread; no state.
#pragma once

#include "index/account_statistics.h"
#include "index/account_status.h"
#include "index/upload_progress.h"
#include "services/calendar.h"

#include <QCoreApplication>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace tolm {

class StatisticsRules {
    Q_DECLARE_TR_FUNCTIONS(StatisticsRules)

public:
    // "Today 14:05", "Yesterday …", "Tomorrow …", else day, short month,
    // the year when it is not the current one, and the time.
    static QString shortDateTime(Instant date, Instant now, const Calendar &calendar);
    static QString byteCount(std::int64_t bytes);
    static QString relativeDate(Instant date, Instant now);

    // --- Totals strip ---------------------------------------------------------
    struct Fact {
        QString id;
        QString title;
        QString value;
        QString note;
    };
    static std::vector<Fact> totals(const AccountStatistics &stats, const AccountStatus &status, Instant now,
                                    const Calendar &calendar);

    // --- Years card ---------------------------------------------------------------
    // The index of the year with most messages (the earliest on a tie).
    static std::optional<std::size_t> topYear(const std::vector<AccountStatistics::Year> &years);
    static QString topLine(const AccountStatistics::Year &year);
    // The axis label: the last two digits when there are more than 6 years.
    static QString yearLabel(int year, std::size_t yearCount);
    static QString yearValue(const AccountStatistics::Year &year);

    // --- Folders card -----------------------------------------------------------
    static QString folderName(const AccountStatistics::Folder &folder);
    static QString folderSymbol(const AccountStatistics::Folder &folder);
    static constexpr std::size_t folderLimit = 8;
    // The bars' scale: the larger of the account's bytes and any
    // destination's, at least 1.
    static std::int64_t destinationScale(const AccountStatistics &stats);
    static QString destinationHelp(const DestinationUsage &usage, Instant now);

    // --- Run history ------------------------------------------------------------
    static constexpr std::size_t runRows = 10;
    // The runs the table lists: those started within 30 days of `now`, or
    // all when none did.
    static std::vector<AccountStatistics::Run> listed(const std::vector<AccountStatistics::Run> &runs, Instant now,
                                                      bool *recent = nullptr);
    static QString kindText(const std::string &kind);
    static QString durationText(double seconds);
    // A failed run says why when the index still holds its error row
    // ("Failed: Can’t reach the mail server"); `provider` and `authKind`
    // are the account's, which the reason depends on.
    static QString resultText(const AccountStatistics::Run &run, const std::string &provider = {},
                              const std::string &authKind = {});
    static QString resultSymbol(const AccountStatistics::Run &run);
    // A colour name: "accent", "green", "secondary", "red", "orange".
    static QString resultTint(const AccountStatistics::Run &run);
    static QString text(const AccountStatistics::Run::Result &result);
    static QString uploadTrouble(const AccountStatistics::Run::Outcome &outcome, bool capitalized);
    static std::optional<QString> provenance(const AccountStatistics::Run &run, std::int64_t accountID,
                                             const QString &accountLabel);

    struct Transfer {
        QString size;
        QString tooltip;
        QString accessible;
        QString sent;  // the size sent to destinations, empty when none
    };
    static std::optional<Transfer> transfer(const AccountStatistics::Run &run);

    // --- Destinations of a run ---------------------------------------------------
    // The symbol and colour of a destination of a run: the upload's own
    // (the dashboard's), except that a destination that got everything of
    // a run that failed shows no green tick: what it got is what the run
    // saved before it failed.
    struct Chip {
        QString symbol;
        QString tint;
    };
    static Chip chip(const AccountStatistics::Run &run, const DestinationProgress &progress);
    static QString kindSymbol(const std::string &kind);
    static QString detail(const RunSinkRecord &record, const DestinationProgress &progress);
    static QString accessibilityText(const std::vector<RunSinkRecord> &records);
};

} // namespace tolm
