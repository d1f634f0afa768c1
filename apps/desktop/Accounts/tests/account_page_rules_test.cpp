// The account views' rules as tables: pill colours, providers, header and
// row lines, the sidebar badge, the status blocks, the danger zone, the
// toolbar and the menus, the stop confirmation, the edit sheet's texts and
// its destination rows.
#include "account_page_rules.h"
#include "schedule_texts.h"
#include "pill_style.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Blocks and items are written with designated initializers; the members left
// out keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tolm {
namespace {

using Rules = AccountPageRules;
using Life = AccountLifecycle;
using std::chrono::sys_days;
using namespace std::chrono_literals;

// Noon UTC on 10 March 2026. The rules take the current time as an argument, so the expected texts
// don't depend on the day the tests run.
const Instant kNow = std::chrono::time_point_cast<std::chrono::seconds>(sys_days(std::chrono::year(2026) / 3 / 10)) + 12h;

// The expected texts hold numbers and times in US form, such as "2,400" and "9:00 AM", so each
// test that compares them needs this locale whatever the machine is set to. QLocale's default
// holds for the whole process, and QLocale objects made earlier don't follow it.
class AccountRules : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
};

// Builds a record whose fields lead to the wanted lifecycle. Only an active one is enabled;
// stopped and deleting add their own date, a day before kNow; paused is what remains, disabled
// with no date. The offline flag makes it an imported account by choosing the "mbox" provider.
AccountRecord recordOf(Life life, bool offline = false, int messages = 10)
{
    AccountRecord record;
    record.id = 4;
    record.label = "Work";
    record.username = "me@example.org";
    record.provider = offline ? "mbox" : "imap";
    record.messages = messages;
    record.enabled = life == Life::active;
    if (life == Life::stopped)
        record.stoppedAt = kNow - 24h;
    if (life == Life::deleting)
        record.deleteStartedAt = kNow - 24h;
    // Paused, stopped, deleting and imported records carry the daily schedule too. Where a test
    // expects no schedule text for them, it is the rule that hides it and not a lack of data. The
    // 540 is minutes after midnight: 540 / 60 is 9:00.
    record.schedule = BackupSchedule(BackupSchedule::Daily{540});
    return record;
}

// Keeps the order of the blocks, so comparing the result also checks their sequence and that there
// is no extra block.
std::vector<std::string> ids(const std::vector<Rules::Block> &blocks)
{
    std::vector<std::string> list;
    for (const auto &block : blocks)
        list.push_back(block.id.toStdString());
    return list;
}

// The result points into the given vector and is null when no block has the id. A call on a
// temporary vector is good only within the same full expression; to use the block later, keep the
// vector in a variable or copy the block.
const Rules::Block *find(const std::vector<Rules::Block> &blocks, const char *id)
{
    for (const auto &block : blocks)
        if (block.id == QLatin1String(id))
            return &block;
    return nullptr;
}

TEST_F(AccountRules, PillTintsAndTexts)
{
    using C = AccountPill::Case;
    // The two needsAttention rows share a title and differ in tint alone: true, the blocking case,
    // is red, and false is orange.
    const struct {
        AccountPill pill;
        const char *tint;
        const char *title;
    } cases[] = {
        {AccountPill::needsAttention(true), "red", "Needs attention"},
        {AccountPill::needsAttention(false), "orange", "Needs attention"},
        {AccountPill::of(C::upToDate), "green", "Up to date"},
        {AccountPill::of(C::firstBackup), "accent", "First backup"},
        {AccountPill::of(C::running), "accent", "Backing up…"},
        {AccountPill::of(C::withProblems), "orange", "Some problems"},
        {AccountPill::of(C::failed), "red", "Last backup failed"},
        {AccountPill::of(C::deleting), "orange", "Deleting…"},
        {AccountPill::of(C::paused), "secondary", "Paused"},
        {AccountPill::of(C::stopped), "secondary", "Stopped"},
        {AccountPill::of(C::neverBackedUp), "secondary", "Not backed up yet"},
        {AccountPill::of(C::offline), "secondary", "Offline"},
    };
    for (const auto &c : cases) {
        const PillStyle style = PillStyle::of(c.pill);
        EXPECT_EQ(style.color, QLatin1String(c.tint)) << c.title;
        // Titles go through fromUtf8 because some hold an ellipsis character, which QLatin1String
        // would read as three separate characters. The tints are plain ASCII.
        EXPECT_EQ(style.title, QString::fromUtf8(c.title));
        EXPECT_FALSE(style.symbol.isEmpty());
    }
}

TEST_F(AccountRules, ProvidersMatchExactly)
{
    // The last two rows fix the fallback: matching is case-sensitive, so "Gmail" isn't "gmail",
    // and a key that is unknown or empty is shown as IMAP.
    const struct {
        const char *key, *name, *symbol;
    } cases[] = {{"gmail", "Gmail", "envelope"},         {"outlook", "Outlook.com", "envelope"},
                 {"m365", "Microsoft 365", "person.2"},  {"mbox", "Imported .mbox", "tray.full"},
                 {"imap", "IMAP", "briefcase"},          {"Gmail", "IMAP", "briefcase"},
                 {"", "IMAP", "briefcase"}};
    for (const auto &c : cases) {
        EXPECT_EQ(Rules::providerName(c.key), QLatin1String(c.name)) << c.key;
        EXPECT_EQ(Rules::providerSymbol(c.key), QLatin1String(c.symbol)) << c.key;
    }
}

TEST_F(AccountRules, AddressLineAndSubtitle)
{
    // A fixed zone keeps 540 minutes at 9:00 on any machine.
    const Calendar calendar("UTC");
    // Leaves out the last argument, which then stands for background backups being on; the calls
    // that pass false below cover the other case.
    const auto subtitle = [&](const AccountRecord &record) { return Rules::subtitle(record, kNow, calendar); };
    AccountRecord record = recordOf(Life::active);
    EXPECT_EQ(Rules::addressLine(record), QStringLiteral("me@example.org · IMAP"));
    // The schedule reads as the schedule form words it, without seconds.
    EXPECT_EQ(subtitle(record), QString::fromUtf8("me@example.org · IMAP · Every day at 9:00\u202fAM"));
    // Background backups off or missing: nothing runs the schedule, and the
    // header says so beside it.
    EXPECT_EQ(Rules::subtitle(record, kNow, calendar, false),
              QString::fromUtf8("me@example.org · IMAP · Every day at 9:00\u202fAM, only with background backups on"));
    record.schedule = BackupSchedule::weekly(8, 540);
    EXPECT_EQ(subtitle(record), QString::fromUtf8("me@example.org · IMAP · Every Monday at 9:00\u202fAM"));
    record.schedule = BackupSchedule::manual();
    EXPECT_EQ(subtitle(record), QStringLiteral("me@example.org · IMAP · Manual: only when you choose Back Up Now"));
    // Compares the two forms with each other: with a manual schedule the addition about background
    // backups must not appear.
    EXPECT_EQ(Rules::subtitle(record, kNow, calendar, false), subtitle(record)) << "a manual schedule needs nothing";
    // A username that only repeats the label is dropped together with its separator, which leaves
    // the provider alone.
    record.username = "Work";  // the same as the label
    EXPECT_EQ(Rules::addressLine(record), QStringLiteral("IMAP"));
    record.username.clear();
    // An empty username must not leave a separator at the start of the line.
    EXPECT_TRUE(subtitle(record).startsWith(QStringLiteral("IMAP · ")));
    // No schedule for paused, stopped, deleting and imported accounts.
    for (const Life life : {Life::paused, Life::stopped, Life::deleting}) {
        AccountRecord other = recordOf(life);
        // With the username gone, the provider name is the whole expected line, so any schedule
        // text after it would fail the comparison.
        other.username.clear();
        EXPECT_EQ(subtitle(other), QStringLiteral("IMAP"));
    }
    AccountRecord imported = recordOf(Life::active, true);
    imported.username.clear();
    EXPECT_EQ(subtitle(imported), QStringLiteral("Imported .mbox"));
}

// The pill decides whether there is a badge at all, and the issues decide its number. A failed or
// needsAttention pill gives a count here; withProblems and upToDate give none, whatever issues
// come with them.
TEST_F(AccountRules, SidebarBadgeCountsActionableIssues)
{
    using T = AccountIssue::Type;
    const auto wrong = AccountIssue::of(T::wrongPassword);
    const auto offline = AccountIssue::of(T::offline);
    const auto busy = AccountIssue::of(T::serverBusy);
    // A failed backup without any issue still counts as 1, so the badge doesn't vanish or show 0.
    EXPECT_EQ(Rules::badgeCount(AccountPill::of(AccountPill::Case::failed), {}), 1);
    EXPECT_EQ(Rules::badgeCount(AccountPill::of(AccountPill::Case::failed), {busy}), 1);
    // Three issues give 2: not each type of issue adds to the count.
    EXPECT_EQ(Rules::badgeCount(AccountPill::needsAttention(true), {wrong, offline, busy}), 2);
    EXPECT_EQ(Rules::badgeCount(AccountPill::needsAttention(false), {offline}), 1);
    // Two of the issues counted above give no badge here, since the pill is a different one. The
    // result is nullopt and not 0, and a caller has to tell these apart.
    EXPECT_EQ(Rules::badgeCount(AccountPill::of(AccountPill::Case::withProblems), {wrong, offline}), std::nullopt);
    EXPECT_EQ(Rules::badgeCount(AccountPill::of(AccountPill::Case::upToDate), {}), std::nullopt);
}

TEST_F(AccountRules, StatusBlocksByLifecycleAndPlace)
{
    // Paused, stopped and imported accounts have their block on the page, and in the row the
    // paused and imported ones show nothing. A pending deletion shows in both places, with the
    // same button.
    const struct {
        Life life;
        bool offline;
        bool page;
        std::vector<std::string> blocks;
        const char *button;
    } cases[] = {
        // Background backups off: the page says the schedule waits for them.
        {Life::active, false, true, {"scheduleOff"}, "Open Settings…"},
        {Life::active, true, true, {"lifecycle"}, "Import More…"},
        {Life::active, true, false, {}, ""},
        {Life::paused, false, true, {"lifecycle"}, "Resume"},
        {Life::paused, false, false, {}, ""},
        {Life::stopped, false, true, {"lifecycle"}, "Sign In Again…"},
        {Life::deleting, false, true, {"pendingDeletion"}, "Continue Deleting…"},
        {Life::deleting, false, false, {"pendingDeletion"}, "Continue Deleting…"},
    };
    for (const auto &c : cases) {
        const AccountRecord record = recordOf(c.life, c.offline);
        // The facts are filled by position: the available actions, whether background backups run,
        // a waiting restore, a waiting import, and whether this is the page and not the row. The
        // data folder can follow. The flags are all bool, so two swapped ones would still compile.
        const Rules::BlockFacts facts{AccountActions(record, false, false), false, false, false, c.page};
        // The default status has no issues, no first copy and no running work, so the blocks come
        // from the lifecycle and the facts alone.
        const auto blocks = Rules::statusBlocks(record, AccountStatus(), facts);
        EXPECT_EQ(ids(blocks), c.blocks) << int(c.life) << c.offline << c.page;
        // front() on an empty vector is undefined, and some rows expect no block.
        if (!blocks.empty()) {
            EXPECT_EQ(blocks.front().button, QString::fromUtf8(c.button));
        }
    }
}

// A schedule shown while background backups are off or missing says that it
// runs only with them on, and how to turn them on; nothing promises that
// Tolm goes on by itself.
TEST_F(AccountRules, WithoutBackgroundBackupsNothingPromisesARetryAndTheScheduleSaysItWaits)
{
    const AccountRecord record = recordOf(Life::active);
    Rules::BlockFacts facts{AccountActions(record, true, true), false, false, false, true};
    // The callout quotes the schedule in words, so it needs the same time as the expected text
    // further down.
    facts.now = kNow;
    // Takes facts by reference, so each change to them below counts in the next call. It returns a
    // copy of the block, because the vector that find points into is gone when the lambda returns.
    auto scheduleOff = [&](const AccountRecord &r) -> std::optional<Rules::Block> {
        const auto blocks = Rules::statusBlocks(r, AccountStatus(), facts);
        const Rules::Block *found = find(blocks, "scheduleOff");
        return found ? std::optional(*found) : std::nullopt;
    };
    std::optional<Rules::Block> off = scheduleOff(record);
    // ASSERT and not EXPECT: the lines below dereference the optional, so the test has to end here
    // when it is empty.
    ASSERT_TRUE(off);
    EXPECT_EQ(off->title, QStringLiteral("The schedule runs only with background backups on"));
    EXPECT_TRUE(off->detail.contains(QStringLiteral("Settings › General"))) << off->detail.toStdString();
    // The expected text is made by scheduleText itself, which ties the quote in the callout to the
    // wording used for the schedule elsewhere.
    EXPECT_TRUE(off->detail.startsWith("“" + scheduletext::scheduleText(record.schedule, kNow, facts.calendar) + "”"))
        << off->detail.toStdString();
    EXPECT_EQ(off->button, QStringLiteral("Open Settings…"));
    EXPECT_EQ(off->action, QStringLiteral("openBackgroundSettings"));
    // With background backups missing there is no setting to point to, so the callout stays but
    // loses both the hint and the action.
    facts.backgroundMissing = true;
    off = scheduleOff(record);
    ASSERT_TRUE(off);
    EXPECT_FALSE(off->detail.contains(QStringLiteral("Settings"))) << "nothing to turn on";
    EXPECT_TRUE(off->action.isEmpty());
    AccountRecord manual = record;
    manual.schedule = BackupSchedule::manual();
    // A manual schedule doesn't wait for background backups, so it gets no callout even while they
    // are missing.
    EXPECT_FALSE(scheduleOff(manual));
    // backgroundMissing is still true here, so this also shows that scheduled alone is enough to
    // remove the callout.
    facts.scheduled = true;
    EXPECT_FALSE(scheduleOff(record));

    // The issue callouts and the first copy promise nothing while off.
    facts.scheduled = false;
    AccountStatus status;
    status.issues = {AccountIssue::of(AccountIssue::Type::offline)};
    // The members of a first copy are, in order, the day, the expected number of days, the limit
    // and the messages remaining. Here just the day is known.
    status.firstCopy = FirstCopy{2, std::nullopt, std::nullopt, std::nullopt};
    const auto blocks = Rules::statusBlocks(record, status, facts);
    ASSERT_NE(find(blocks, "issue0"), nullptr);
    EXPECT_EQ(find(blocks, "issue0")->detail,
              QStringLiteral("Check this computer’s internet connection, then choose Back Up Now."));
    EXPECT_EQ(find(blocks, "progress")->caption, QStringLiteral("It continues when you choose Back Up Now."));
    // Status and record stay the same, so the change in the text comes from this one flag.
    facts.scheduled = true;
    const auto scheduled = Rules::statusBlocks(record, status, facts);
    ASSERT_NE(find(scheduled, "issue0"), nullptr);
    EXPECT_EQ(find(scheduled, "issue0")->detail,
              QStringLiteral("Check this computer’s internet connection. Tolm tries again in a few minutes."));
}

// An imported account has no server to download from, but its
// destinations get copies: its callout says which holds.
TEST_F(AccountRules, AnImportedAccountSaysWhereItsMailIsKept)
{
    AccountRecord imported = recordOf(Life::active, true);
    // Built once, before the destinations are added below, so the two texts differ through the
    // record alone.
    const Rules::BlockFacts facts{AccountActions(imported, false, false), true, false, false, true};
    const auto detail = [&](const AccountRecord &record) {
        const auto blocks = Rules::statusBlocks(record, AccountStatus(), facts);
        const Rules::Block *lifecycle = find(blocks, "lifecycle");
        // Without the block this gives an empty string, so the contains checks expected to be true
        // fail with a message and nothing dereferences null.
        return lifecycle ? lifecycle->detail : QString();
    };
    EXPECT_TRUE(detail(imported).contains(QStringLiteral("stays on this computer only"))) << detail(imported).toStdString();
    imported.destinationIDs = {7};
    EXPECT_TRUE(detail(imported).contains(QStringLiteral("copied to its destinations"))) << detail(imported).toStdString();
    // An empty detail would pass this check too; the line before it is what proves that there is a
    // text.
    EXPECT_FALSE(detail(imported).contains(QStringLiteral("doesn’t back it up")));
}

TEST_F(AccountRules, ProgressBlocks)
{
    // The archive holds 30 messages, a number that no running state in the table uses. A caption
    // with 30 in it therefore took its number from the record and not from the run.
    const AccountRecord record = recordOf(Life::active, false, 30);
    const Rules::BlockFacts facts{AccountActions(record, true, true), true, false, false, true};
    // The fraction is done / total, with the total raised to what is done: 2400 / 3000 is 0.8, and
    // 15 of 10 becomes 15 of 15, so 1.0. A total of 0 or none gives no fraction. A first copy uses
    // saved and remaining messages: 30 / (30 + 10) is 0.75. The phase "Fetch" isn't known as
    // "fetch" and takes the title "Connecting", but its counts still show: 1 / 4 is 0.25. An
    // import counts bytes, so 2000 reads as "2 KB".
    const struct {
        AccountState state;
        std::optional<FirstCopy> firstCopy;
        const char *title;
        std::optional<double> fraction;
        const char *caption;
    } cases[] = {
        {AccountState::running("fetch", 0, 0), {}, "Downloading messages", {}, "0 of about 0 messages"},
        // The "about" total is never below what is done.
        {AccountState::running("fetch", 5, 0), {}, "Downloading messages", {}, "5 of about 5 messages"},
        {AccountState::running("fetch", 15, 10), {}, "Downloading messages", 1.0, "15 of about 15 messages"},
        {AccountState::running("fetch", 2400, 3000), {}, "Downloading messages", 0.8, "2,400 of about 3,000 messages"},
        // Without a total, what the archive holds, whatever this run counted so far.
        {AccountState::running("changes", 17, std::nullopt), {}, "Checking for changes", {}, "30 messages saved"},
        {AccountState::running(std::string(AccountStatus::resumePhase), 0, std::nullopt), {},
         "Going on where the backup stopped", {}, "30 messages saved"},
        {AccountState::running("connect", 0, std::nullopt), {}, "Connecting", {}, "30 messages saved"},
        {AccountState::running("import", 2000, std::nullopt), {}, "Importing messages", {}, "2 KB read"},
        {AccountState::running("Fetch", 1, 4), {}, "Connecting", 0.25, "1 of about 4 messages"},
        {AccountState::of(AccountState::Case::ok), FirstCopy{3, 5, FirstCopy::Limit::gmail, 10},
         "Day 3 of about 5 — Gmail limits how much can be downloaded per day", 0.75,
         "Nothing to do: Tolm continues tomorrow, even with the app closed."},
        {AccountState::of(AccountState::Case::ok), FirstCopy{2, std::nullopt, std::nullopt, std::nullopt},
         "First copy in progress: day 2", {}, "It continues by itself in the next backup."},
    };
    for (const auto &c : cases) {
        AccountStatus status;
        status.state = c.state;
        status.firstCopy = c.firstCopy;
        const auto blocks = Rules::statusBlocks(record, status, facts);
        const Rules::Block *progress = find(blocks, "progress");
        // Stops before the null pointer would be used below; the title in the message tells which
        // row of the table failed.
        ASSERT_NE(progress, nullptr) << c.title;
        EXPECT_EQ(progress->title, QString::fromUtf8(c.title));
        // Compares optionals, so a missing fraction differs from 0.0: a bar without a known total
        // must not look like one at zero.
        EXPECT_EQ(progress->fraction, c.fraction) << c.title;
        EXPECT_EQ(progress->caption, QString::fromUtf8(c.caption));
    }
    // Uploads show the destinations' list; a first copy of a paused account shows nothing.
    AccountStatus uploading;
    uploading.state = AccountState::uploading(1, 2);
    EXPECT_EQ(Rules::statusBlocks(record, uploading, facts).front().kind, Rules::Block::Kind::uploads);
    AccountStatus first;
    // The 5 remaining messages would be enough for a fraction, so the missing block comes from the
    // paused lifecycle and not from missing numbers.
    first.firstCopy = FirstCopy{1, std::nullopt, std::nullopt, 5};
    const AccountRecord paused = recordOf(Life::paused);
    EXPECT_EQ(find(Rules::statusBlocks(paused, first, {AccountActions(paused, false, false)}), "progress"), nullptr);
}

TEST_F(AccountRules, NotesAndIssueCallouts)
{
    using T = AccountIssue::Type;
    // Notes and callouts are mixed here on purpose of order: serverBusy, messagesQuarantined and
    // dailyLimitReached become note0 to note2, and the other three become issue0 to issue2. Each
    // kind is numbered separately in the order of the list, and the notes come first.
    AccountStatus status;
    status.issues = {AccountIssue::of(T::wrongPassword), AccountIssue::of(T::gmailAllMailHidden),
                     AccountIssue::noRecentBackup(4, std::nullopt), AccountIssue::of(T::serverBusy),
                     AccountIssue::messagesQuarantined(1500), AccountIssue::dailyLimitReached(true)};
    const AccountRecord record = recordOf(Life::active);

    // In the row: the first note offers Details; buttons by the rules.
    auto blocks = Rules::statusBlocks(record, status, {AccountActions(record, false, false)});
    EXPECT_EQ(ids(blocks), (std::vector<std::string>{"note0", "note1", "note2", "issue0", "issue1", "issue2"}));
    EXPECT_EQ(find(blocks, "note0")->action, QStringLiteral("showDetails"));
    EXPECT_TRUE(find(blocks, "note1")->button.isEmpty());
    EXPECT_EQ(find(blocks, "note1")->title,
              QStringLiteral("1,500 messages couldn’t be saved after 5 tries. Everything else is safe."));
    EXPECT_EQ(find(blocks, "issue0")->button, QStringLiteral("Change Password…"));
    EXPECT_EQ(find(blocks, "issue0")->tint, QStringLiteral("red"));
    EXPECT_EQ(find(blocks, "issue1")->action, QStringLiteral("openUrl"));
    EXPECT_EQ(find(blocks, "issue1")->button, QStringLiteral("Open Gmail Settings"));
    EXPECT_EQ(find(blocks, "issue2")->button, QStringLiteral("Back Up Now"));
    EXPECT_EQ(find(blocks, "issue2")->tint, QStringLiteral("orange"));

    // On the page no note has Details; with the engine busy, no Back Up Now.
    blocks = Rules::statusBlocks(record, status, {AccountActions(record, true, false), false, false, false, true});
    EXPECT_TRUE(find(blocks, "note0")->button.isEmpty());
    EXPECT_TRUE(find(blocks, "issue2")->button.isEmpty());

    // A daily limit during a first copy is no note.
    status.firstCopy = FirstCopy{};
    // The daily limit was the last of the three notes, so when it is dropped the others keep their
    // numbers and note2 is the id that disappears.
    EXPECT_EQ(find(Rules::statusBlocks(record, status, {AccountActions(record, false, false)}), "note2"), nullptr);

    // Stopped: notes stay, callouts go. Deleting: no sign-in buttons.
    const AccountRecord stopped = recordOf(Life::stopped);
    blocks = Rules::statusBlocks(stopped, status, {AccountActions(stopped, false, false)});
    EXPECT_EQ(find(blocks, "issue0"), nullptr);
    EXPECT_NE(find(blocks, "note0"), nullptr);
    AccountStatus signIn;
    signIn.issues = {AccountIssue::of(T::signInAgain), AccountIssue::of(T::gmailAppPasswordNeeded)};
    const AccountRecord deleting = recordOf(Life::deleting);
    blocks = Rules::statusBlocks(deleting, signIn, {AccountActions(deleting, false, false)});
    EXPECT_TRUE(find(blocks, "issue0")->button.isEmpty());
    // The deleting account loses the button for signing in again, but the one for creating an app
    // password stays.
    EXPECT_EQ(find(blocks, "issue1")->button, QStringLiteral("Create App Password"));
    blocks = Rules::statusBlocks(record, signIn, {AccountActions(record, false, false)});
    EXPECT_EQ(find(blocks, "issue0")->button, QStringLiteral("Sign In Again…"));

    // A full disk opens the data folder, when the rules know it.
    AccountStatus full;
    full.issues = {AccountIssue::of(T::diskFull)};
    // The path is the last fact, so the flags before it have to be written out even though they
    // are false.
    blocks = Rules::statusBlocks(record, full, {AccountActions(record, false, false), false, false, false, false,
                                                QStringLiteral("/data/tolm")});
    EXPECT_EQ(find(blocks, "issue0")->button, QStringLiteral("Open Data Folder"));
    EXPECT_EQ(find(blocks, "issue0")->action, QStringLiteral("openUrl"));
    // The plain path comes back as a file URL, because openUrl is the same action that opens the
    // Gmail settings above.
    EXPECT_EQ(find(blocks, "issue0")->url, QStringLiteral("file:///data/tolm"));
    EXPECT_TRUE(find(Rules::statusBlocks(record, full, {AccountActions(record, false, false)}), "issue0")->button.isEmpty());

    // A first copy the full disk stopped: the words under its bar say, as
    // the callout does, that it goes on by itself and how much room it
    // needs, not that Back Up Now is what continues it.
    full.state = AccountState::of(AccountState::Case::failed);
    full.firstCopy = FirstCopy{2, std::nullopt, std::nullopt, 900};
    // The wording must be the same with background backups on or off, and the caption and the
    // callout must name the same amount of space.
    for (const bool scheduled : {false, true}) {
        blocks = Rules::statusBlocks(record, full, {AccountActions(record, false, false), scheduled});
        ASSERT_NE(find(blocks, "progress"), nullptr);
        EXPECT_EQ(find(blocks, "progress")->caption, QStringLiteral("It continues by itself once at least 537 MB is free."));
        EXPECT_TRUE(find(blocks, "issue0")->detail.contains(QStringLiteral("until at least 537 MB is free")))
            << find(blocks, "issue0")->detail.toStdString();
    }
    // The failed state and the first copy stay as they were. With the issue gone the caption goes
    // back to Back Up Now, so the issue and not the failure chooses the words about disk space.
    full.issues.clear();
    EXPECT_EQ(find(Rules::statusBlocks(record, full, {AccountActions(record, false, false)}), "progress")->caption,
              QStringLiteral("It continues when you choose Back Up Now."));
}

TEST_F(AccountRules, PendingCallouts)
{
    const AccountRecord imported = recordOf(Life::active, true);
    AccountStatus running;
    running.state = AccountState::running("import", 1, 2);
    const Rules::BlockFacts pending{AccountActions(imported, false, false), false, true, true, false};
    // The two callouts are independent flags and can show together; the import comes before the
    // restore.
    EXPECT_EQ(ids(Rules::statusBlocks(imported, AccountStatus(), pending)),
              (std::vector<std::string>{"pendingImport", "pendingRestore"}));
    EXPECT_TRUE(find(Rules::statusBlocks(imported, AccountStatus(), pending), "pendingImport")->enabled);
    // While an import runs, its pending callout is gone altogether, since the running one already
    // has a progress block.
    EXPECT_EQ(find(Rules::statusBlocks(imported, running, pending), "pendingImport"), nullptr);
    const Rules::BlockFacts busy{AccountActions(imported, true, false), false, false, true, false};
    // A busy engine keeps the callout in view and only disables it, unlike the running import
    // above, which removes it.
    EXPECT_FALSE(find(Rules::statusBlocks(imported, AccountStatus(), busy), "pendingImport")->enabled);
    const AccountRecord deleting = recordOf(Life::deleting);
    EXPECT_FALSE(find(Rules::statusBlocks(deleting, AccountStatus(), {AccountActions(deleting, true, false)}),
                      "pendingDeletion")
                     ->enabled);
}

TEST_F(AccountRules, DangerZoneRows)
{
    // Three rules are mixed in the table. The title follows the kind of account, so a stopped one
    // still reads "Stop or delete". The stop row needs an active or paused account with a server.
    // The delete button takes its words from the lifecycle first, then from the kind of account,
    // and is disabled while the engine is busy.
    const struct {
        Life life;
        bool offline;
        bool busy;
        const char *title;
        bool stop;
        const char *button;
        bool enabled;
    } cases[] = {
        {Life::active, false, false, "Stop or delete", true, "Delete Saved Backup…", true},
        {Life::paused, false, true, "Stop or delete", true, "Delete Saved Backup…", false},
        {Life::stopped, false, false, "Stop or delete", false, "Delete Saved Backup…", true},
        {Life::deleting, false, false, "Stop or delete", false, "Continue Deleting…", true},
        {Life::active, true, false, "Delete", false, "Delete Saved Mail…", true},
        {Life::deleting, true, true, "Delete", false, "Continue Deleting…", false},
    };
    for (const auto &c : cases) {
        const AccountRecord record = recordOf(c.life, c.offline);
        const auto zone = Rules::dangerZone(record, AccountActions(record, c.busy, false));
        EXPECT_EQ(zone.title, QLatin1String(c.title));
        EXPECT_EQ(zone.showsStop, c.stop) << int(c.life);
        EXPECT_EQ(zone.deleteButton, QString::fromUtf8(c.button));
        EXPECT_EQ(zone.deleteEnabled, c.enabled);
    }
}

// Writes a list of items as one string, with "|" for a separator and "(off)" after a disabled
// title. One comparison then covers the order, the titles and the enabled states, and a failure
// prints the whole menu.
std::string itemsText(const std::vector<Rules::Item> &items)
{
    std::string text;
    for (const auto &item : items) {
        if (!text.empty())
            text += ", ";
        text += item.separator ? std::string("|") : item.title.toStdString() + (item.enabled ? "" : "(off)");
    }
    return text;
}

TEST_F(AccountRules, ToolbarAndMenusEnabling)
{
    // Each row gives the same account in three places, which differ in order and wording and
    // partly in what is enabled. In the third row the toolbar disables Pause and Stop Backup while
    // both menus keep them enabled. With 0 messages Restore is off, since there is nothing to
    // restore.
    const struct {
        Life life;
        bool offline;
        int messages;
        bool busy, backingUp, started, working;
        const char *toolbar;
        const char *context;
        const char *row;
    } cases[] = {
        {Life::active, false, 10, false, false, true, false,
         "Edit…, Pause, Restore…, Back Up Now",
         "Pause, Edit…, |, Back Up Now, Restore…",
         "Back Up Now, Edit…, Pause, Restore…, |, Stop Backing Up…, Delete Saved Backup…"},
        // Before the app model has started, no backup can start.
        {Life::active, false, 0, false, false, false, false,
         "Edit…, Pause, Restore…(off), Back Up Now(off)",
         "Pause, Edit…, |, Back Up Now(off), Restore…(off)",
         "Back Up Now(off), Edit…, Pause, Restore…(off), |, Stop Backing Up…, Delete Saved Backup…"},
        // While its backup runs and the actions model works.
        {Life::active, false, 10, true, true, true, true,
         "Edit…, Pause(off), Restore…, Stop Backup(off)",
         "Pause, Edit…, |, Stop Backup, Restore…",
         "Stop Backup, Edit…, Pause, Restore…, |, Stop Backing Up…, Delete Saved Backup…(off)"},
        {Life::paused, false, 10, false, false, true, true,
         "Edit…, Resume, Restore…, Back Up Now(off)",
         "Resume, Edit…, |, Back Up Now(off), Restore…",
         "Back Up Now(off), Edit…, Resume, Restore…, |, Stop Backing Up…, Delete Saved Backup…"},
        {Life::stopped, false, 10, false, false, true, false,
         "Edit…(off), Pause(off), Restore…(off), Back Up Now(off)",
         "Pause(off), Edit…(off), |, Back Up Now(off), Restore…(off)",
         "Back Up Now(off), Edit…(off), Pause(off), Restore…(off), |, Stop Backing Up…(off), Delete Saved Backup…"},
        {Life::deleting, false, 10, true, false, true, false,
         "Edit…(off), Pause(off), Restore…(off), Back Up Now(off)",
         "Pause(off), Edit…(off), |, Back Up Now(off), Restore…(off)",
         "Back Up Now(off), Edit…(off), Pause(off), Restore…(off), |, Stop Backing Up…(off), Continue Deleting…(off)"},
        {Life::active, true, 10, false, false, true, false,
         "Check, Restore…, Import More…",
         "Import More…, Check Saved Mail, |, Restore into Another Account…",
         "Import More…, Check Saved Mail, Restore into Another Account…, |, Delete Saved Mail…"},
        {Life::active, true, 0, true, false, true, false,
         "Check(off), Restore…(off), Import More…(off)",
         "Import More…(off), Check Saved Mail(off), |, Restore into Another Account…(off)",
         "Import More…(off), Check Saved Mail(off), Restore into Another Account…(off), |, Delete Saved Mail…(off)"},
    };
    for (const auto &c : cases) {
        const AccountRecord record = recordOf(c.life, c.offline, c.messages);
        const AccountActions available(record, c.busy, c.backingUp);
        // Only the toolbar is told that the actions model is working. In the paused row that
        // leaves Resume enabled.
        EXPECT_EQ(itemsText(Rules::toolbarItems(record, available, c.started, c.working)), c.toolbar);
        EXPECT_EQ(itemsText(Rules::contextMenuItems(record, available, c.started)), c.context);
        // The row menu gets started and not busy as one flag. During a backup that flag is false,
        // and Stop Backup must still be enabled, as the third row of the table shows.
        EXPECT_EQ(itemsText(Rules::rowMenuItems(record, available, c.started && !c.busy)), c.row);
    }
}

TEST_F(AccountRules, StopConfirmationAndEditTexts)
{
    // A label can look like a QString placeholder. It has to come out as typed, so no further
    // arg() call may run over the text once the label is in it.
    EXPECT_EQ(Rules::stopTitle(QStringLiteral("%2 Work")), QStringLiteral("Stop backing up “%2 Work”?"));
    // The closing sentence depends on the number of saved messages: with 0 there is no saved mail
    // to promise.
    EXPECT_TRUE(Rules::stopMessage(0).endsWith(QStringLiteral("Nothing was saved from it yet.")));
    EXPECT_TRUE(Rules::stopMessage(3).contains(QStringLiteral("Your saved mail stays")));

    AccountRecord record = recordOf(Life::active);
    const struct {
        const char *provider, *authKind, *text, *button;
    } cases[] = {{"m365", "oauth2", "Signs in with Microsoft", "Sign In Again…"},
                 {"gmail", "password", "Gmail app password", "Change Password…"},
                 {"imap", "password", "Password", "Change Password…"}};
    for (const auto &c : cases) {
        // The record is reused, so provider and authKind are set together in each round. The word
        // for a password depends on the provider, while its button is the same for Gmail and IMAP.
        record.provider = c.provider;
        record.authKind = c.authKind;
        EXPECT_EQ(Rules::signInText(record), QLatin1String(c.text));
        EXPECT_EQ(Rules::signInButton(record), QString::fromUtf8(c.button));
    }
    EXPECT_TRUE(Rules::folderFooter("gmail").startsWith(QStringLiteral("Gmail keeps")));
    EXPECT_TRUE(Rules::folderFooter("outlook").startsWith(QStringLiteral("The Trash")));
}

TEST_F(AccountRules, DestinationRows)
{
    using Facts = Rules::DestinationFacts;
    using End = Rules::DeletionEnd;
    // The flags of the facts go by position. In these rows the stays note needs the first flag off
    // and the second on, the offer to delete follows the fourth, and the paused note appears where
    // the third is false. A deletion result adds whether it was complete, how many files are left
    // and the reason. A complete one hides the usage even though the facts still count 4 files.
    const struct {
        const char *name;
        Facts facts;
        bool usage, offer, stays, paused;
        const char *left;
    } cases[] = {
        {"chosen, with files", {true, true, true, false, 12345, 2000}, true, false, false, false, ""},
        {"unchecked original", {false, true, true, false, 4, 0}, true, false, true, false, ""},
        {"not the account's, files left", {false, false, true, true, 4, 0}, true, true, false, false, ""},
        {"no files", {false, false, false, false, std::nullopt, 0}, false, false, false, true, ""},
        {"deleted completely", {false, false, true, false, 4, 0, End{true, 0, {}}}, false, false, false, false, ""},
        // A deletion that left files keeps the row, says what is left and offers again.
        {"deleted in part", {false, false, true, true, 4, 0, End{false, 3, QStringLiteral("Access denied.")}},
         true, true, false, false, "3 files are still there. Access denied."},
        {"refused", {false, false, true, true, 4, 0, End{false, 0, {}}}, true, true, false, false,
         "Not everything could be deleted there."},
    };
    for (const auto &c : cases) {
        const auto row = Rules::destinationRow(c.facts);
        // The table only asks whether there is a usage text; its exact wording is checked once,
        // after the loop.
        EXPECT_EQ(!row.usage.isEmpty(), c.usage) << c.name;
        EXPECT_EQ(row.offersDeletion, c.offer) << c.name;
        EXPECT_EQ(row.staysNote, c.stays) << c.name;
        EXPECT_EQ(row.pausedNote, c.paused) << c.name;
        // With 3 files left, the note gives the number and then the reason. With a failed deletion
        // that reports 0 files and no reason, a general sentence takes their place, so the failure
        // is never silent.
        EXPECT_EQ(row.leftNote, QString::fromUtf8(c.left)) << c.name;
    }
    // Zero bytes are written as "Zero KB" and not left out, even beside a file count.
    EXPECT_EQ(Rules::destinationRow({true, true, true, false, 12345, 0}).usage,
              QStringLiteral("12,345 mail files · Zero KB"));
}

TEST_F(AccountRules, MetaLines)
{
    AccountRecord record = recordOf(Life::active, false, 1200);
    record.bytes = 0;
    AccountStatus status;
    status.next = NextBackup::of(NextBackup::Case::manual);
    const Calendar calendar = Calendar::system();
    // Without a last copy the line says so in words. The part about mail deleted on the server is
    // missing here, as its count hasn't been set yet.
    EXPECT_EQ(Rules::metaLine(record, status, kNow, calendar),
              QStringLiteral("No backup yet · 1,200 messages · Zero KB · Manual backups"));
    status.lastCopy = kNow - 2h;
    record.deletedOnServer = 2;
    EXPECT_EQ(Rules::metaLine(record, status, kNow, calendar),
              QStringLiteral("Last backup 2 hours ago · 1,200 messages · Zero KB · 2 deleted on the server, kept here · "
                             "Manual backups"));
    // A first copy replaces the part about the last backup, although lastCopy is still set. The
    // total is saved plus remaining: 1200 + 800 is 2000.
    status.firstCopy = FirstCopy{1, std::nullopt, std::nullopt, 800};
    EXPECT_TRUE(Rules::metaLine(record, status, kNow, calendar)
                    .startsWith(QStringLiteral("1,200 of about 2,000 messages saved · Zero KB")));
    // During the first copy the archive holds the batches saved since the
    // run last wrote its progress: the row says the card's count and total,
    // never a sum of the two ("1,200 of about 3,300").
    status.state = AccountState::running("fetch", 900, 3000);
    // Matches the running state: 3000 - 900 is 2100. The record still holds 1200, which must not
    // show while the run reports its own count.
    status.firstCopy->remaining = 2100;
    const QString duringTheRun = Rules::metaLine(record, status, kNow, calendar);
    EXPECT_TRUE(duringTheRun.startsWith(QStringLiteral("900 of about 3,000 messages · Zero KB"))) << duringTheRun.toStdString();
    const Rules::BlockFacts facts{AccountActions(record, true, true), true, false, false, true};
    const auto blocks = Rules::statusBlocks(record, status, facts);
    ASSERT_NE(find(blocks, "progress"), nullptr);
    // Uses the caption of the progress block as the expected start, so the row and the page can't
    // give different numbers for the same run.
    EXPECT_TRUE(duringTheRun.startsWith(find(blocks, "progress")->caption)) << duringTheRun.toStdString();
    // Clears the run but keeps the next backup set to manual, so its absence from the paused
    // account's line is due to the lifecycle.
    status.state = AccountState{};
    const AccountRecord paused = recordOf(Life::paused);
    EXPECT_FALSE(Rules::metaLine(paused, status, kNow, calendar).contains(QStringLiteral("Manual backups")));
    const AccountRecord imported = recordOf(Life::active, true, 2);
    // An imported account has no backups of its own: the line leaves out both "No backup yet" and
    // the next backup.
    EXPECT_EQ(Rules::metaLine(imported, AccountStatus(), kNow, calendar), QStringLiteral("2 messages · Zero KB"));
}

} // namespace
} // namespace tolm
