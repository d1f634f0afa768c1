// The status rules over every combination of what can stand at once: the
// account's last backup and its cause, the data disk, the destination, the
// network and background backups. For each, what the overview header, the
// tray line, the sidebar card, the account's pill and first issue, the
// destination's pill and line and the notices of the finished backup say,
// all from the shared code the window, the tray and the agent's notices
// use. Every generated combination is checked by the invariants below; the
// explicit rows pin the words of the cases that went wrong before. A new
// fault of this kind gets its row here.
#include "overview_texts.h"
#include "pill_style.h"
#include "sidebar_models.h"
#include "status_texts.h"

#include "index/account_status.h"
#include "index/status_pill.h"
#include "index/tests/status_test_support.h"
#include "notifications/notification_policy.h"
#include "notifications/notifier.h"
#include "services/disk_space.h"

#include <QLocale>
#include <QStringList>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolm {
namespace {

const bool englishByDefault = [] {
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    return true;
}();

enum class Run { ok, partial, failed };
enum class Cause { none, server, network, password, disk, destination };
enum class Disk { room, belowNeeded, empty };
enum class Dest { reachable, unreachable, uploadFailed, uploadPartial };
enum class Net { online, offline, metered };
enum class Sched { on, off, unavailable };

const char *name(Run v)
{
    static const char *const names[] = {"ok", "partial", "failed"};
    return names[int(v)];
}
const char *name(Cause v)
{
    static const char *const names[] = {"-", "server", "network", "password", "disk", "destination"};
    return names[int(v)];
}
const char *name(Disk v)
{
    static const char *const names[] = {"room", "below", "0 bytes"};
    return names[int(v)];
}
const char *name(Dest v)
{
    static const char *const names[] = {"reachable", "unreachable", "upload failed", "upload partial"};
    return names[int(v)];
}
const char *name(Net v)
{
    static const char *const names[] = {"online", "offline", "metered"};
    return names[int(v)];
}
const char *name(Sched v)
{
    static const char *const names[] = {"on", "off", "unavailable"};
    return names[int(v)];
}

struct Case {
    Run run;
    Cause cause;
    Disk disk;
    Dest dest;
    Net net;
    Sched sched;
};

std::string describe(const Case &c)
{
    return std::string(name(c.run)) + "/" + name(c.cause) + ", disk " + name(c.disk) + ", destination " + name(c.dest)
        + ", " + name(c.net) + ", background " + name(c.sched);
}

// What the person is told.
struct Told {
    QString header;       // headline · detail
    QString tray;         // the overall line
    QString card;         // the background card's detail
    QString pill;         // the account's pill
    QString firstIssue;   // the account's first issue, empty without one
    QStringList issues;   // every issue's title
    QString destination;  // the destination's pill · its line
    QStringList notices;  // the titles of the notices of the finished backup
};

// The engine's own words, as it writes them into the index and its job
// results.
const std::string kReadOnly = "I/O error: Read-only file system";
const std::string kHttp500 = "destination rejected the request: HTTP 500 InternalError";
const std::string kUnreachable = "destination unavailable: the folder is not there";
using Failure = EngineStatus::Job::Failure;
constexpr std::int32_t kAuth = 5, kNetwork = 6, kStorage = 7;

const Instant kNow = testing::utc(2026, 6, 1, 12, 0);
constexpr std::int64_t kAccount = 1, kSink = 5;

RunSinkRecord uploadRow(std::string status, std::optional<std::string> error)
{
    RunSinkRecord row;
    row.runID = 7;
    row.accountID = kAccount;
    row.sinkID = kSink;
    row.label = "USB disk";
    row.kind = "local";
    row.status = std::move(status);
    row.error = std::move(error);
    return row;
}

// Read as plain text: the marks that isolate names, and the narrow space
// of times, are left out of the rows.
QString plain(QString text)
{
    return text.remove(QChar(0x2068)).remove(QChar(0x2069)).replace(QChar(0x202F), QLatin1Char(' '));
}

Told tell(const Case &c)
{
    using testing::error;
    AccountRecord record = testing::serverAccount(kAccount);
    record.host = "imap.example.org";
    record.destinationIDs = {kSink};
    record.lastRun = testing::run(c.run == Run::ok ? "ok" : c.run == Run::partial ? "partial" : "failed",
                                  "2026-06-01T11:50:00Z", "2026-06-01T11:52:00Z");
    record.lastSettled = record.lastRun;
    record.lastCopy = testing::run("ok", "2026-06-01T05:50:00Z", "2026-06-01T05:52:00Z");
    if (c.run != Run::failed)
        record.lastCopy = record.lastRun;
    record.lastGoodBackup = IndexDate{testing::utc(2026, 6, 1, 5, 52)};

    // The errors the engine records for the cause, and the error of the
    // account in the finished job's result.
    std::optional<Failure> failure;
    bool stoppedOnFullDisk = false;
    const bool partial = c.run == Run::partial;
    switch (c.cause) {
    case Cause::none:
    case Cause::destination: break;
    case Cause::server:
        if (partial) {
            record.errors = {error("folder", "command failed", 1, 11)};
            record.retrying = 3;
        } else {
            record.errors = {error("connect", "server_refused")};
            failure = Failure{kNetwork, "cannot connect to the server: refused", "server_refused"};
        }
        break;
    case Cause::network:
        if (partial) {
            record.errors = {error("interrupted", "connection lost")};
        } else {
            record.errors = {error("connect", "unreachable")};
            failure = Failure{kNetwork, "cannot connect to the server: I/O error", "unreachable"};
        }
        break;
    case Cause::password:
        if (partial) {
            record.errors = {error("interrupted", "login rejected on reconnection")};
        } else {
            record.errors = {error("connect", "login_rejected")};
            failure = Failure{kAuth, "the server rejected the user name or password", "login_rejected"};
        }
        break;
    case Cause::disk:
        record.errors = {error("disk_full", "no space left on the disk with the data")};
        failure = Failure{kStorage, "no space left on the disk with the data", "disk_full"};
        stoppedOnFullDisk = true;
        break;
    }

    SinkRecord sink;
    sink.id = kSink;
    sink.kind = "local";
    sink.label = "USB disk";
    sink.enabled = true;
    sink.path = "/media/usb/Tolm";
    sink.lastUpload = IndexDate{testing::utc(2026, 6, 1, 5, 53)};
    sink.objects = 5;
    sink.accountIDs = {kAccount};
    const std::vector<SinkRecord> sinks{sink};

    DestinationState::Facts facts;
    std::string sinkStatus = "ok";
    switch (c.dest) {
    case Dest::reachable: record.lastUploads = {uploadRow("ok", std::nullopt)}; break;
    case Dest::unreachable:
        record.lastUploads = {uploadRow("failed", kUnreachable)};
        facts.reachable = false;
        facts.missingSince = testing::utc(2026, 6, 1, 11, 0);
        facts.downSince = testing::utc(2026, 6, 1, 11, 0);
        sinkStatus = "failed";
        break;
    case Dest::uploadFailed:
        record.lastUploads = {uploadRow("failed", kReadOnly)};
        facts.reachable = true;
        sinkStatus = "failed";
        break;
    case Dest::uploadPartial:
        record.lastUploads = {uploadRow("partial", kHttp500)};
        sinkStatus = "partial";
        break;
    }
    facts.lastUploads = record.lastUploads;

    const std::int64_t freeBytes = c.disk == Disk::room ? 20'000'000'000 : c.disk == Disk::belowNeeded ? 300'000'000 : 0;
    const bool diskFull = DiskSpace::isFull(freeBytes);
    const bool scheduled = c.sched == Sched::on;
    const AgentState background =
        c.sched == Sched::on ? AgentState::on : c.sched == Sched::off ? AgentState::off : AgentState::missing;
    const std::optional<RunBlocker> waiting =
        c.net == Net::metered ? std::optional(RunBlocker::meteredNetwork) : std::nullopt;

    const DestinationState destination = DestinationState::of(sink, facts);
    AccountStatus::Live live;
    live.stoppedOnFullDisk = stoppedOnFullDisk;
    live.destinationsUnavailable = destination.kind == DestinationState::Case::unavailable
        || destination.kind == DestinationState::Case::behind;
    live.serverIsTheProblem = AccountIssue::serverIsTheProblem(c.net != Net::offline, false);
    const HealthContext health{AccountHealth::defaultStaleAfterDays, !scheduled, waiting};
    const AccountStatus status(record, scheduled, kNow, Calendar::system(), sinks, diskFull, health, live);

    Told told;
    const std::vector<AccountRecord> accounts{record};
    const OverviewSummary summary = OverviewSummary::of(accounts, [&](const AccountRecord &) { return status; });
    const OverviewTexts::Header header = OverviewTexts::header(summary, accounts, {{kAccount, status}}, std::nullopt,
                                                               kNow, Calendar::system(), background);
    told.header = plain(header.headline + (header.detail.isEmpty() ? QString() : " · " + header.detail));
    told.tray = StatusTexts::overall(OverallStatus::of({status}), kNow);
    const QDateTime localNow = QDateTime::fromSecsSinceEpoch(kNow.time_since_epoch().count(), QTimeZone::utc());
    told.card = Sidebar::backgroundCard(background, waiting, summary.nextBackup, summary.nextBackupDue, localNow,
                                        summary.waitingForPassword > 0)
                    .detail;
    told.pill = PillStyle::of(status.pill()).title;
    for (const AccountIssue &issue : status.issues)
        told.issues << StatusTexts::issueTitle(issue);
    told.firstIssue = told.issues.value(0);
    told.destination =
        plain(PillStyle::of(destination).title + " · " + StatusTexts::destinationLabel(destination, kNow));

    EngineStatus::Job::Result result;
    result.accounts = {{kAccount, 7, std::string(name(c.run)), 0, failure}};
    result.sinks = {{kSink, sinkStatus, std::nullopt}};
    NotificationState state;
    state.firstCopyDone = {kAccount};
    for (const TolmNotice &notice : NotificationPolicy::evaluate(result, state, kNow, diskFull))
        told.notices << Notifier::request(notice, {{kAccount, "Work"}}, {{kSink, "USB disk"}}).content.title;
    return told;
}

// Every combination the engine can leave: the cause of an ok backup is
// none; a destination's fault shows in a backup that ended partly.
std::vector<Case> everyCombination()
{
    std::vector<Case> cases;
    const std::vector<std::pair<Run, Cause>> outcomes{
        {Run::ok, Cause::none},           {Run::partial, Cause::server},  {Run::partial, Cause::network},
        {Run::partial, Cause::password},  {Run::partial, Cause::destination}, {Run::failed, Cause::server},
        {Run::failed, Cause::network},    {Run::failed, Cause::password}, {Run::failed, Cause::disk}};
    for (const auto &[run, cause] : outcomes)
        for (Disk disk : {Disk::room, Disk::belowNeeded, Disk::empty})
            for (Dest dest : {Dest::reachable, Dest::unreachable, Dest::uploadFailed, Dest::uploadPartial}) {
                if (cause == Cause::destination && (dest == Dest::reachable || dest == Dest::unreachable))
                    continue;
                for (Net net : {Net::online, Net::offline, Net::metered})
                    for (Sched sched : {Sched::on, Sched::off, Sched::unavailable})
                        cases.push_back({run, cause, disk, dest, net, sched});
            }
    return cases;
}

const QString kAllSafe = QStringLiteral("All mail is safe");
const QString kUpToDate = QStringLiteral("Up to date");
const QString kDiskTitle = QStringLiteral("The disk with Tolm’s data is full");
const QString kPasswordTitle = QStringLiteral("The server no longer accepts the password");

TEST(StatusRules, NoCombinationTellsSafetyThatIsNotThereAndEachNamesItsCause)
{
    int checked = 0;
    for (const Case &c : everyCombination()) {
        const Told told = tell(c);
        const std::string row = describe(c);
        const bool copyMissing = c.dest != Dest::reachable;
        const bool diskFull = c.disk != Disk::room;
        const bool passwordRefused = c.cause == Cause::password;
        const bool backupCannotRun = diskFull || passwordRefused || c.cause == Cause::disk;
        if (copyMissing || backupCannotRun) {
            EXPECT_FALSE(told.header.startsWith(kAllSafe)) << row << ": " << told.header.toStdString();
            EXPECT_NE(told.pill, kUpToDate) << row;
            EXPECT_FALSE(told.tray.startsWith(kUpToDate)) << row << ": " << told.tray.toStdString();
        }
        if (copyMissing) {
            EXPECT_FALSE(told.destination.startsWith(kUpToDate)) << row << ": " << told.destination.toStdString();
        }

        // The disk is named, in the window and the notices, whenever it is
        // below the room backups need, and for the backup it stopped.
        if (diskFull || c.cause == Cause::disk) {
            EXPECT_TRUE(told.issues.contains(kDiskTitle)) << row << ": " << told.issues.join(" | ").toStdString();
            EXPECT_TRUE(told.notices.contains(kDiskTitle)) << row << ": " << told.notices.join(" | ").toStdString();
        } else {
            EXPECT_FALSE(told.issues.contains(kDiskTitle)) << row;
            EXPECT_FALSE(told.notices.contains(kDiskTitle)) << row;
        }
        // A failure keeps its own cause: the disk never leads for one of
        // the connection, the sign-in or the server.
        if (c.cause == Cause::disk) {
            EXPECT_EQ(told.firstIssue, kDiskTitle) << row;
        }
        if (c.cause == Cause::server || c.cause == Cause::network || c.cause == Cause::password) {
            EXPECT_NE(told.firstIssue, kDiskTitle) << row << ": " << told.issues.join(" | ").toStdString();
        }
        if (passwordRefused) {
            EXPECT_EQ(told.firstIssue, kPasswordTitle) << row;
        }
        if (passwordRefused && c.run == Run::failed) {
            EXPECT_TRUE(told.notices.contains(kPasswordTitle)) << row;
        }
        if (c.cause == Cause::network) {
            EXPECT_TRUE(told.firstIssue == "Can’t reach the mail server" || told.firstIssue == "The connection kept dropping")
                << row << ": " << told.firstIssue.toStdString();
        }
        // The destination's own words for why its copies wait.
        if (c.dest == Dest::uploadFailed) {
            EXPECT_TRUE(told.destination.contains("Read-only file system")) << row << ": " << told.destination.toStdString();
        }
        if (c.dest == Dest::uploadPartial) {
            EXPECT_TRUE(told.destination.contains("HTTP 500")) << row << ": " << told.destination.toStdString();
        }
        // Background backups on and nothing scheduled: the card says why.
        if (c.sched == Sched::on && c.net != Net::metered) {
            EXPECT_NE(told.card, "No backup scheduled") << row;
        }
        ++checked;
    }
    EXPECT_EQ(checked, static_cast<int>(everyCombination().size()));
}

// The cases found from outside, one a line: what the overview header, the
// account's pill and first issue, the destination and the notices say.
TEST(StatusRules, TheCasesFoundFromOutsideReadAsTheyShould)
{
    const struct {
        Case c;
        const char *header;
        const char *pill;
        const char *firstIssue;
        const char *destination;
        const char *notices;
    } rows[] = {
        // A folder destination turned read-only: copies wait, with its words.
        {{Run::ok, Cause::none, Disk::room, Dest::uploadFailed, Net::online, Sched::on},
         "1 account needs attention · Work needs you. Copies waiting. Your saved mail is fine.", "Copies waiting", "",
         "Copies waiting · Some copies did not go up: I/O error: Read-only file system", ""},
        // An S3 destination answering HTTP 500 to one file.
        {{Run::partial, Cause::destination, Disk::room, Dest::uploadPartial, Net::online, Sched::on},
         "1 account needs attention · Work needs you. Copies waiting. Your saved mail is fine.", "Copies waiting", "",
         "Copies waiting · Some copies did not go up: destination rejected the request: HTTP 500 InternalError", ""},
        // A refused password: told at once, and the card says what it waits for.
        {{Run::failed, Cause::password, Disk::room, Dest::reachable, Net::online, Sched::on},
         "1 account needs attention · Work needs you. The server no longer accepts the password. Your saved mail is "
         "fine.",
         "Needs attention", "The server no longer accepts the password", "Up to date · Last upload 6 hours ago",
         "The server no longer accepts the password"},
        // A server that partly refused under 512 MiB free: the server's
        // issues lead, the disk is told beside them.
        {{Run::partial, Cause::server, Disk::belowNeeded, Dest::reachable, Net::online, Sched::on},
         "1 account needs attention · Work needs you. The disk with Tolm’s data is full. Your saved mail is fine.",
         "Needs attention", "1 folder couldn’t be backed up", "Up to date · Last upload 6 hours ago",
         "The disk with Tolm’s data is full"},
        // A server outage with the data disk at 0 bytes: both are told.
        {{Run::failed, Cause::network, Disk::empty, Dest::reachable, Net::online, Sched::on},
         "1 account needs attention · Work needs you. Can’t reach the mail server. Your saved mail is fine.",
         "Needs attention", "Can’t reach the mail server", "Up to date · Last upload 6 hours ago",
         "The disk with Tolm’s data is full"},
        // A backup the full disk stopped names the disk first.
        {{Run::failed, Cause::disk, Disk::empty, Dest::reachable, Net::online, Sched::on},
         "1 account needs attention · Work needs you. The disk with Tolm’s data is full. Your saved mail is fine.",
         "Needs attention", "The disk with Tolm’s data is full", "Up to date · Last upload 6 hours ago",
         "The disk with Tolm’s data is full"},
        // A good backup on a disk at 0 bytes: the next one cannot run.
        {{Run::ok, Cause::none, Disk::empty, Dest::reachable, Net::online, Sched::on},
         "1 account needs attention · Work needs you. The disk with Tolm’s data is full. Your saved mail is fine.",
         "Needs attention", "The disk with Tolm’s data is full", "Up to date · Last upload 6 hours ago",
         "The disk with Tolm’s data is full"},
        // An unplugged destination.
        {{Run::ok, Cause::none, Disk::room, Dest::unreachable, Net::online, Sched::on},
         "1 account needs attention · Work needs you. Copies waiting. Your saved mail is fine.", "Copies waiting", "",
         "Unavailable · Unavailable since Jun 1, 2026, 11:00 AM", ""},
    };
    for (const auto &row : rows) {
        const Told told = tell(row.c);
        const std::string name = describe(row.c);
        EXPECT_EQ(told.header.toStdString(), row.header) << name;
        EXPECT_EQ(told.pill.toStdString(), row.pill) << name;
        EXPECT_EQ(told.firstIssue.toStdString(), row.firstIssue) << name;
        EXPECT_EQ(told.destination.toStdString(), row.destination) << name;
        EXPECT_EQ(told.notices.join(" | ").toStdString(), row.notices) << name;
    }
}

// Background backups on while the only account waits for its new
// password: the card says so instead of "No backup scheduled".
TEST(StatusRules, TheCardOfAnAccountWaitingForItsPasswordSaysWhy)
{
    const Told told = tell({Run::failed, Cause::password, Disk::room, Dest::reachable, Net::online, Sched::on});
    EXPECT_EQ(told.card.toStdString(), "Waiting for the new password");
}

} // namespace
} // namespace tolm
