// The statistics section's rules as tables: the totals strip, the short
// date and time, the years card, folder names and symbols, the destinations'
// scale, and the run history (listed runs, kinds, durations, results,
// provenance, destination details), all with a fixed clock.
#include "statistics_rules.h"
#include "upload_texts.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tolm {
namespace {

using Rules = StatisticsRules;
using StatRun = AccountStatistics::Run;
using std::chrono::sys_days;
using namespace std::chrono_literals;

// Wednesday 10 March 2026, 12:00 UTC.
const Instant kNow = std::chrono::time_point_cast<std::chrono::seconds>(sys_days(std::chrono::year(2026) / 3 / 10)) + 12h;
// Clock times in the expected texts are read in this fixed zone, so they don't depend on the zone
// of the machine that runs the tests.
const Calendar kUTC("UTC");

// The expected texts hold English month names and comma grouping ("8 Mar, 12:00", "1,234"), so the
// default locale is set before each test instead of being taken from the system. This also undoes
// the Spanish locale that the years test leaves behind, since the default is global to the
// process.
class StatisticsRulesTest : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom)); }
};

// Builds one destination's part of a run. `filesTotal` is derived as done plus unchanged, so 3 and
// 4 give 7 and no file is left over; a case with files that didn't make it has to set `filesTotal`
// itself afterwards. The defaults give a local destination with nothing sent.
RunSinkRecord sink(std::int64_t id, const char *label, const char *status, std::int64_t done = 0,
                   std::int64_t unchanged = 0, std::int64_t bytes = 0, const char *kind = "local")
{
    RunSinkRecord r;
    r.sinkID = id;
    r.label = label;
    r.kind = kind;
    r.status = status;
    r.filesDone = done;
    r.filesUnchanged = unchanged;
    r.bytesDone = bytes;
    r.filesTotal = done + unchanged;
    return r;
}

// Builds a run of account 4 that started an hour before `kNow` and took 65 seconds. The byte
// counts, the failure row and the restore record keep their defaults, so a test that needs one
// sets it on the returned copy. Account 4 is also the account whose page the provenance test
// takes.
StatRun run(const char *kind, const char *status, std::vector<RunSinkRecord> sinks = {}, std::int64_t errors = 0)
{
    StatRun r;
    r.id = 1;
    r.kind = kind;
    r.status = status;
    r.errors = errors;
    r.started = kNow - 1h;
    r.finished = kNow - 1h + 65s;
    r.accountID = 4;
    r.destinations = std::move(sinks);
    return r;
}

// Each row pairs an account's state with the strip it gives. An offline account gets three facts,
// with its last import and no next backup; a server account gets five. A row with empty `titles`
// checks the values alone, as its titles would be those of the second row.
TEST_F(StatisticsRulesTest, TotalsOfServerAndOfflineAccounts)
{
    AccountStatistics stats;
    stats.messages = 1234;
    stats.bytes = 0;
    stats.deletedOnServer = 3;
    const struct {
        bool offline;
        std::optional<Instant> lastCopy;
        NextBackup next;
        std::vector<std::string> titles;
        std::vector<std::string> values;
    } cases[] = {
        {true, std::nullopt, NextBackup::of(NextBackup::Case::manual),
         {"Saved messages", "Size", "Last import"}, {"1,234", "Zero KB", "Never"}},
        {false, kNow - 2h, NextBackup::at(kNow + 2h + 5min),
         {"Saved messages", "Size", "Deleted on the server", "Last backup", "Next backup"},
         {"1,234", "Zero KB", "3", "2 hours ago", "Today 14:05"}},
        {false, std::nullopt, NextBackup::of(NextBackup::Case::disabled), {}, {"1,234", "Zero KB", "3", "Never", "Paused"}},
        // A backup that ended within the minute shown is now; one after it
        // (a clock set back) is told as it stands.
        {false, kNow + 40s, NextBackup::of(NextBackup::Case::disabled), {}, {"1,234", "Zero KB", "3", "now", "Paused"}},
        {false, kNow + 5min, NextBackup::of(NextBackup::Case::disabled), {},
         {"1,234", "Zero KB", "3", "in 5 minutes", "Paused"}},
        {false, std::nullopt, NextBackup::of(NextBackup::Case::now), {}, {"1,234", "Zero KB", "3", "Never", "In a moment"}},
        {false, std::nullopt, NextBackup::of(NextBackup::Case::manualOnly), {},
         {"1,234", "Zero KB", "3", "Never", "Only when you choose Back Up Now"}},
    };
    for (const auto &c : cases) {
        AccountStatus status;
        status.offline = c.offline;
        status.lastCopy = c.lastCopy;
        status.next = c.next;
        // Both the clock and the zone are passed in, so the relative and the absolute times can be
        // checked exactly: two hours before `kNow` is "2 hours ago", and 2 h 5 min after noon is
        // "Today 14:05".
        const auto facts = Rules::totals(stats, status, kNow, kUTC);
        std::vector<std::string> titles, values;
        for (const auto &fact : facts) {
            titles.push_back(fact.title.toStdString());
            values.push_back(fact.value.toStdString());
        }
        if (!c.titles.empty()) {
            EXPECT_EQ(titles, c.titles);
        }
        EXPECT_EQ(values, c.values);
        // The third fact is the count of messages deleted on the server for server accounts, but
        // the last import for offline ones, so the note is looked for in the first case alone. The
        // index relies on the order checked by the titles above.
        if (!c.offline) {
            EXPECT_EQ(facts[2].note, "kept here");
        }
    }
}

TEST_F(StatisticsRulesTest, ShortDateTime)
{
    // Nine in the morning on 1 January, so that small steps back cross the year. Ten hours earlier
    // is 23:00 on 31 December and still reads "Yesterday"; 58 hours earlier is 23:00 on 29
    // December, and the date then carries its year because it differs from that of `now`. The 8
    // March row has no year for the same reason.
    const Instant newYear = std::chrono::time_point_cast<std::chrono::seconds>(sys_days(std::chrono::year(2026) / 1 / 1)) + 9h;
    const struct {
        Instant date;
        Instant now;
        const char *text;
    } cases[] = {
        {kNow + 2h + 5min, kNow, "Today 14:05"},
        {kNow - 24h, kNow, "Yesterday 12:00"},
        {kNow + 24h, kNow, "Tomorrow 12:00"},
        {kNow - 48h, kNow, "8 Mar, 12:00"},
        {newYear - 10h, newYear, "Yesterday 23:00"},           // 31 December of last year
        {newYear - 58h, newYear, "29 Dec 2025, 23:00"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Rules::shortDateTime(c.date, c.now, kUTC).toStdString(), c.text);
}

TEST_F(StatisticsRulesTest, YearsTopAndLabels)
{
    using Y = AccountStatistics::Year;
    // `top` is an index into `years`, not a year: with counts 2, 9 and 3 it is 1. With no years
    // there is no index at all, and with 7, 7 and 3 the first of the equal counts is kept.
    const struct {
        std::vector<Y> years;
        std::optional<std::size_t> top;
    } cases[] = {
        {{}, std::nullopt},
        {{{2024, 5, 10}}, 0},
        {{{2019, 7, 1}, {2022, 7, 1}, {2023, 3, 1}}, 0},  // a tie goes to the earlier year
        {{{2019, 2, 1}, {2022, 9, 1}, {2023, 3, 1}}, 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Rules::topYear(c.years), c.top);
    // The second argument decides the length of the label: at 6 the year keeps its four digits, at
    // 7 it is cut to the last two.
    EXPECT_EQ(Rules::yearLabel(2024, 6), "2024");
    EXPECT_EQ(Rules::yearLabel(2024, 7), "24");
    EXPECT_EQ(Rules::topLine({2024, 1234, 0}), "Most in 2024: 1,234 messages");
    // Sizes use decimal units, so 2,000,000 bytes read as exactly 2 MB.
    EXPECT_EQ(Rules::yearValue({2024, 1234, 2'000'000}), "1,234 messages, 2 MB");
    // Spanish groups four-digit counts too, and never the year.
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
    // Looks just for the grouped count and the plain year, so the check doesn't depend on the rest
    // of the sentence. A year passed through the locale's number format would come out as "2.024"
    // here.
    EXPECT_TRUE(Rules::topLine({2024, 1234, 0}).contains(QStringLiteral("1.234")));
    EXPECT_TRUE(Rules::topLine({2024, 1234, 0}).contains(QStringLiteral("2024")));
}

TEST_F(StatisticsRulesTest, FolderNamesAndSymbols)
{
    using F = AccountStatistics::Folder;
    // The third field is the folder's role, and where it is set it decides the name and the
    // symbol: "Papers" with the role "archive" reads "Archive". Without a role, a leading
    // "[Gmail]/" or "[Google Mail]/" is cut off, but the same text further inside a path stays, as
    // in "Work/[Gmail]/x". INBOX is recognised by its name, without a role.
    const struct {
        F folder;
        const char *name;
        const char *symbol;
    } cases[] = {
        {{1, "[Gmail]/Chats", std::nullopt}, "Chats", "folder"},
        {{2, "[Google Mail]/Projects", std::nullopt}, "Projects", "folder"},
        {{3, "[Gmail]/All Mail", "all"}, "All Mail", "archivebox"},
        {{4, "INBOX", std::nullopt}, "Inbox", "tray"},
        {{5, "Papers", "archive"}, "Archive", "archivebox"},
        {{6, "Bin", "trash"}, "Trash", "trash"},
        {{7, "Bulk", "junk"}, "Spam", "xmark.bin"},
        {{8, "Outbox", "sent"}, "Sent", "paperplane"},
        {{9, "Unsent", "drafts"}, "Drafts", "doc"},
        {{10, "Marked", "flagged"}, "Starred", "flag"},
        {{11, "Work/[Gmail]/x", std::nullopt}, "Work/[Gmail]/x", "folder"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Rules::folderName(c.folder).toStdString(), c.name) << c.folder.name;
        EXPECT_EQ(Rules::folderSymbol(c.folder).toStdString(), c.symbol) << c.folder.name;
    }
}

TEST_F(StatisticsRulesTest, DestinationScaleAndHelp)
{
    AccountStatistics stats;
    // The scale has a floor of 1, both with no destinations and with one that holds 0 bytes, so it
    // can serve as a divisor for the bars.
    EXPECT_EQ(Rules::destinationScale(stats), 1);
    stats.destinations = {{1, "Disk", "local", 0, 0}};
    EXPECT_EQ(Rules::destinationScale(stats), 1);
    stats.bytes = 500;
    stats.destinations = {{1, "Disk", "local", 3, 900}, {2, "Cloud", "s3", 2, 100}};
    // The largest destination sets the scale, not the sum: 900 and 100 bytes give 900, not 1,000.
    // It may exceed the account's own 500 bytes.
    EXPECT_EQ(Rules::destinationScale(stats), 900);
    // 26 hours before noon is 10:00 on the previous day, hence "yesterday". Once the time is
    // reset, the whole clause goes, together with its separator.
    DestinationUsage usage{1, "Disk", "local", 1200, 5, kNow - 26h};
    EXPECT_EQ(Rules::destinationHelp(usage, kNow), "1,200 files · last upload yesterday");
    usage.lastUpload.reset();
    EXPECT_EQ(Rules::destinationHelp(usage, kNow), "1,200 files");
}

TEST_F(StatisticsRulesTest, ListedRunsLastThirtyDays)
{
    auto at = [](std::int64_t id, std::optional<Instant> started) {
        StatRun r;
        r.id = id;
        r.started = started;
        return r;
    };
    // 2,592,000 seconds are 30 days of 86,400. The limit is inclusive: a run started exactly then
    // is still listed, one a second older is not.
    const Instant cutoff = kNow - 2'592'000s;
    bool recent = false;
    auto ids = [](const std::vector<StatRun> &runs) {
        std::vector<std::int64_t> list;
        for (const auto &r : runs)
            list.push_back(r.id);
        return list;
    };
    // As soon as one run is recent, older runs and runs without a start time are left out, and
    // `recent` is set to true.
    EXPECT_EQ(ids(Rules::listed({at(1, cutoff), at(2, cutoff - 1s), at(3, std::nullopt)}, kNow, &recent)),
              std::vector<std::int64_t>{1});
    EXPECT_TRUE(recent);
    // With no recent run the list falls back to the older ones, including the run without a start
    // time, and `recent` turns false. The flag is still true from the call before, so this also
    // shows that it is written in both cases.
    EXPECT_EQ(ids(Rules::listed({at(2, cutoff - 1s), at(3, std::nullopt)}, kNow, &recent)),
              (std::vector<std::int64_t>{2, 3}));
    EXPECT_FALSE(recent);
}

TEST_F(StatisticsRulesTest, KindsAndDurations)
{
    // A kind without a text of its own is shown as it is stored, as "reindex" here, so a run of a
    // new kind doesn't get an empty cell.
    const std::pair<const char *, const char *> kinds[] = {
        {"backup", "Backup"}, {"restore", "Restore"}, {"verify", "Check"}, {"delete", "Deletion"},
        {"import", "File import"}, {"upload", "Upload"}, {"reindex", "reindex"}};
    for (const auto &[kind, text] : kinds)
        EXPECT_EQ(Rules::kindText(kind).toStdString(), text);
    // At most two units are shown, and a unit that is zero is left out. Fractions are cut, not
    // rounded (42.7 gives 42s), and a negative span counts as zero. From an hour up the seconds
    // are dropped: 3,725 s is 1 h 2 min 5 s and reads "1h 2m". Hours don't turn into days, so
    // 90,061 s is "25h 1m".
    const std::pair<double, const char *> durations[] = {
        {0, "0s"}, {-5, "0s"}, {42.7, "42s"}, {65, "1m 5s"}, {3600, "1h"}, {3725, "1h 2m"}, {90061, "25h 1m"}};
    for (const auto &[seconds, text] : durations)
        EXPECT_EQ(Rules::durationText(seconds).toStdString(), text) << seconds;
}

TEST_F(StatisticsRulesTest, RunResults)
{
    // The result combines the run's own status with those of its destinations. A backup that went
    // well stays "Saved on this computer" when uploads fail: orange if one of two failed, red if
    // both did. An upload run has no local part to report, so its failed destination makes it red.
    // A run that itself failed reads "Failed" whatever its destinations say, and a pending or
    // uploading destination turns a finished backup into "Uploading".
    const struct {
        StatRun run;
        const char *text;
        const char *symbol;
        const char *tint;
    } cases[] = {
        {run("backup", "ok"), "Completed", "checkmark", "green"},
        {run("backup", "running"), "Running", "arrow.triangle.2.circlepath", "accent"},
        {run("backup", "stopped"), "Stopped", "pause", "secondary"},
        {run("backup", "crashed"), "Failed", "xmark.octagon", "red"},
        {run("backup", "partial", {}, 0), "With problems", "exclamationmark.circle", "orange"},
        {run("backup", "partial", {}, 1234), "1,234 problems", "exclamationmark.circle", "orange"},
        {run("backup", "ok", {sink(1, "Disk", "ok"), sink(2, "Bucket", "failed")}),
         "Saved on this computer; upload to Bucket failed", "exclamationmark.circle", "orange"},
        {run("backup", "ok", {sink(1, "Disk", "failed"), sink(2, "Bucket", "failed")}),
         "Saved on this computer; upload to 2 destinations failed", "xmark.octagon", "red"},
        {run("backup", "partial", {sink(1, "Disk", "partial")}, 3),
         "Saved with problems; some files didn’t reach Disk", "exclamationmark.circle", "orange"},
        {run("upload", "ok", {sink(1, "Disk", "failed")}), "Upload to Disk failed", "xmark.octagon", "red"},
        {run("upload", "failed", {sink(1, "Disk", "failed")}), "Failed", "xmark.octagon", "red"},
        {run("backup", "ok", {sink(1, "Disk", "ok"), sink(2, "Bucket", "uploading")}), "Uploading",
         "arrow.up.circle", "accent"},
        {run("backup", "ok", {sink(2, "Bucket", "pending")}), "Uploading", "arrow.up.circle", "accent"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Rules::resultText(c.run).toStdString(), c.text) << c.run.status;
        EXPECT_EQ(Rules::resultSymbol(c.run).toStdString(), c.symbol) << c.text;
        EXPECT_EQ(Rules::resultTint(c.run).toStdString(), c.tint) << c.text;
    }
}

// A failed run says why while the index holds its error row, in the words
// of the account's issue; a run that did not fail ignores such a row.
TEST_F(StatisticsRulesTest, AFailedRunSaysWhy)
{
    // The status is a parameter so that the same error row can also be put on a run that didn't
    // fail, as in the last case.
    auto failed = [](const char *status, const char *kind, const char *detail) {
        StatRun r = run("backup", status);
        r.failure = ErrorRecord{.kind = kind, .detail = detail};
        return r;
    };
    // The kind alone doesn't settle the words: "interrupted" reads as an unreachable server or as
    // a dropping connection depending on the detail, and a rejected login names Gmail when that is
    // the provider. A kind with no words of its own, or no row at all, leaves a bare "Failed".
    const struct {
        StatRun run;
        const char *provider;
        const char *text;
    } cases[] = {
        {failed("failed", "connect", "unreachable"), "imap", "Failed: Can’t reach the mail server"},
        {failed("failed", "interrupted", "server unreachable"), "imap", "Failed: Can’t reach the mail server"},
        {failed("failed", "interrupted", "connection lost"), "imap", "Failed: The connection kept dropping"},
        {failed("failed", "connect", "login_rejected"), "gmail", "Failed: Gmail rejected the app password"},
        {failed("failed", "mass_vanish", ""), "imap", "Failed: Many messages disappeared from the server at once"},
        // The row the engine writes for a backup the full disk kept from running.
        {failed("failed", "disk_full", "no space left on the disk with the data"), "imap",
         "Failed: The disk with Tolm’s data is full"},
        {failed("failed", "something_new", ""), "imap", "Failed"},
        {run("backup", "failed"), "imap", "Failed"},
        {failed("partial", "interrupted", "connection lost"), "imap", "With problems"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Rules::resultText(c.run, c.provider, "password").toStdString(), c.text);
}

TEST_F(StatisticsRulesTest, RestoreProvenance)
{
    // `owner` is the account the run is filed under, which may differ from the one whose page is
    // shown: the row with owner 9 restores into account 4 and is told on that account's page.
    auto restore = [](std::optional<std::int64_t> owner, AccountStatistics::RestoreRecord record) {
        StatRun r = run("restore", "ok");
        r.accountID = owner;
        r.restore = std::move(record);
        return r;
    };
    using R = AccountStatistics::RestoreRecord;
    const struct {
        StatRun run;
        std::optional<std::string> text;
    } cases[] = {
        {run("backup", "ok"), std::nullopt},
        {run("restore", "ok"), std::nullopt},
        {restore(4, R{.sourceKind = "sink", .sourceSinkLabel = "Bucket", .sourceAccountID = 4,
                      .destAccountID = 4, .toFolder = "Restored"}),
         "From: \u2068Bucket\u2069 → \u2068Home\u2069 · “\u2068Restored\u2069”"},
        {restore(9, R{.sourceKind = "local", .sourceAccountID = 9, .sourceAccountLabel = "Old job",
                      .destAccountID = 4, .toFolder = "From old"}),
         "From: \u2068Old job\u2069 on this computer → \u2068Home\u2069 · “\u2068From old\u2069”"},
        {restore(4, R{.sourceKind = "local", .sourceAccountID = 4, .destAccountID = 7,
                      .destAccountLabel = "Other", .toFolder = "Copy"}),
         "From: \u2068Home\u2069 on this computer → \u2068Other\u2069 · “\u2068Copy\u2069”"},
        {restore(4, R{.sourceKind = "local", .sourceAccountID = 4, .destAccountID = 4, .toFolder = "Back"}),
         "From: this computer’s copy → \u2068Home\u2069 · “\u2068Back\u2069”"},
        {restore(4, R{.sourceKind = "local", .sourceAccountID = 4, .toFolder = "Back"}),
         "From: this computer’s copy → — · “\u2068Back\u2069”"},
    };
    for (const auto &c : cases) {
        const auto text = Rules::provenance(c.run, 4, QStringLiteral("Home"));
        // Converted as an optional, so that no text stays distinct from an empty one.
        EXPECT_EQ(text ? std::optional(text->toStdString()) : std::nullopt, c.text);
    }
}

TEST_F(StatisticsRulesTest, TransferCells)
{
    StatRun backup = run("backup", "ok");
    backup.bytesDown = 2'000'000;
    backup.bytesUp = 1'000'000;
    auto cell = Rules::transfer(backup);
    // An assertion that ends the test, because the lines after it dereference the optional.
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->accessible, "2 MB downloaded");
    EXPECT_EQ(cell->sent, "1 MB");
    // For an upload the bytes sent are the main figure, so `sent`, the second figure of a backup's
    // cell, stays empty and the tooltip explains the size instead.
    StatRun upload = run("upload", "ok");
    upload.bytesUp = 1000;
    cell = Rules::transfer(upload);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->tooltip, "Sent to the destinations (size before encryption)");
    EXPECT_TRUE(cell->sent.isEmpty());
    EXPECT_FALSE(Rules::transfer(run("verify", "ok")));
    EXPECT_FALSE(Rules::transfer(run("delete", "ok")));
}

TEST_F(StatisticsRulesTest, DestinationDetails)
{
    RunSinkRecord failed = sink(5, "Bucket", "failed", 2, 0, 0, "s3");
    failed.error = "bucket not available";
    RunSinkRecord partial = sink(6, "Disk", "partial", 4, 0, 0);
    // Overrides the derived total of 4: 10 files less the 4 uploaded leave the 6 that "didn't
    // upload".
    partial.filesTotal = 10;
    // Parts that are zero are left out, so a destination with nothing new reads "Done · 1,200
    // already there". While uploading, the count is of files sent against the total: 3 done and 4
    // unchanged give "3 of 7 files". A waiting or skipped destination shows no counts.
    const struct {
        RunSinkRecord record;
        const char *detail;
        const char *symbol;
        const char *tint;
    } cases[] = {
        {sink(1, "Disk", "ok", 3, 120, 4'500'000), "Done · 3 uploaded · 120 already there · 4.5 MB",
         "checkmark.circle.fill", "green"},
        {sink(1, "Disk", "ok", 0, 1200), "Done · 1,200 already there", "checkmark.circle.fill", "green"},
        {sink(1, "Disk", "skipped"), "Turned off: nothing sent", "minus.circle", "secondary"},
        {sink(1, "Disk", "pending", 3, 4), "Waiting", "clock", "secondary"},
        {sink(1, "Disk", "uploading", 3, 4), "3 of 7 files", "arrow.up.circle", "accent"},
        {sink(1, "Disk", "stopped", 1), "Upload stopped · 1 uploaded", "pause.circle", "secondary"},
        {failed, "Failed: the destination isn’t available · 2 uploaded", "xmark.circle.fill", "red"},
        {partial, "6 files didn’t upload · 4 uploaded", "exclamationmark.circle.fill", "orange"},
    };
    for (const auto &c : cases) {
        const DestinationProgress progress(c.record);
        EXPECT_EQ(Rules::detail(c.record, progress).toStdString(), c.detail);
        // The run around the record is "ok", so the symbol and the tint follow from the
        // destination's own state.
        const Rules::Chip chip = Rules::chip(run("backup", "ok", {c.record}), progress);
        EXPECT_EQ(chip.symbol.toStdString(), c.symbol) << c.detail;
        EXPECT_EQ(chip.tint.toStdString(), c.tint) << c.detail;
        // The same words as the dashboard's upload lines.
        EXPECT_TRUE(Rules::detail(c.record, progress).startsWith(UploadTexts::status(progress))) << c.detail;
    }
    // A destination that got everything of a failed run: no green tick.
    const RunSinkRecord done = sink(1, "Disk", "ok", 3);
    // The same finished destination as in an "ok" run, which would give a filled green tick; the
    // run's "failed" status alone changes both the symbol and the tint.
    const Rules::Chip ofFailed = Rules::chip(run("backup", "failed", {done}), DestinationProgress(done));
    EXPECT_EQ(ofFailed.tint, "secondary");
    EXPECT_EQ(ofFailed.symbol, "checkmark.circle");
    EXPECT_EQ(Rules::kindSymbol("local"), "externaldrive");
    EXPECT_EQ(Rules::kindSymbol("s3"), "cloud");
    // Destination 3 comes before 7 whatever the records' order.
    EXPECT_EQ(Rules::accessibilityText({sink(7, "Seven", "ok", 1), sink(3, "Three", "pending")}),
              "Destinations: Three: Waiting; Seven: Done · 1 uploaded");
}

} // namespace
} // namespace tolm
