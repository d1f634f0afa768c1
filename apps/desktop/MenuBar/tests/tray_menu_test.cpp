// The tray menu's items, texts and enabled states for the model's states,
// and its pictures (the tray itself cannot be shown under test).
#include "tray_image.h"
#include "tray_menu.h"
#include "translations.h"

#include "index/account_issues.h"

#include <QKeySequence>
#include <QLocale>

#include <gtest/gtest.h>

// GoogleTest finds this by argument-dependent lookup, so it has to stand in QString's own
// namespace, the global one. Inside tolm it would not be found, and a failed comparison would not
// print the quoted text.
inline void PrintTo(const QString &text, std::ostream *out) { *out << '"' << text.toStdString() << '"'; }

namespace tolm {
namespace {

// The tables are written for American English, whatever the machine's locale.
const bool englishByDefault = [] {
    // Runs while the program's static objects are initialised, before the first test; the variable
    // exists only for this effect.
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    return true;
}();

using namespace std::chrono_literals;
using K = TrayMenuItem::Kind;

// A fixed moment, handed to the menu as `input.now`. Times in the tests are offsets from it, so no
// result depends on the clock.
const Instant now = Instant(std::chrono::seconds(1'800'000'000));

// An enabled account that was never stopped, which the menu lists; tests set `stoppedAt` or
// uploads on top.
AccountRecord account(std::int64_t id, std::string label)
{
    AccountRecord record;
    record.id = id;
    record.label = std::move(label);
    record.enabled = true;
    record.provider = "imap";
    return record;
}

// Only ok gets a last copy, one hour before `now`; for other states `lastCopy` keeps its default,
// and a test that needs more sets it on the result.
AccountStatus withState(AccountState::Case kind)
{
    AccountStatus status;
    status.state = AccountState::of(kind);
    if (kind == AccountState::Case::ok)
        status.lastCopy = now - 1h;
    return status;
}

// Reduces the items to their kinds, so one comparison checks presence, order and separators
// together.
std::vector<K> kinds(const std::vector<TrayMenuItem> &items)
{
    std::vector<K> out;
    for (const auto &item : items)
        out.push_back(item.kind);
    return out;
}

// The first item of that kind, or null when there is none. The pointer leads into `items`, so the
// vector must outlive it; that is why the tests keep the menu in a local variable.
const TrayMenuItem *find(const std::vector<TrayMenuItem> &items, K kind)
{
    for (const auto &item : items)
        if (item.kind == kind)
            return &item;
    return nullptr;
}

TEST(TrayMenu, NoAccounts)
{
    TrayMenuInput input;
    input.now = now;
    input.started = true;
    const auto items = TrayMenu::items(input);
    // The whole sequence is compared, so an item added anywhere in the empty menu fails here. With
    // no accounts there are neither account lines nor a detail line.
    EXPECT_EQ(kinds(items), (std::vector<K>{K::status, K::separator, K::backUpAll, K::open, K::settings, K::separator,
                                             K::quit}));
    EXPECT_EQ(items[0].text, QStringLiteral("No accounts yet"));
    EXPECT_EQ(items[0].symbol, QStringLiteral("shield"));
    EXPECT_EQ(items[0].color, QStringLiteral("secondary"));
    // Disabled although the engine has started: there is no account to back up.
    EXPECT_FALSE(find(items, K::backUpAll)->enabled);
    EXPECT_EQ(find(items, K::quit)->text, QStringLiteral("Quit Tolm Doze Zidivi"));
    EXPECT_EQ(find(items, K::open)->text, QStringLiteral("Open Tolm Doze Zidivi"));
    EXPECT_EQ(find(items, K::settings)->text, QStringLiteral("Settings…"));
}

TEST(TrayMenu, BackUpAndStopFollowTheEngine)
{
    TrayMenuInput input;
    input.now = now;
    input.accounts = {{account(1, "Work"), withState(AccountState::Case::ok)}};
    input.overall = OverallStatus{OverallStatus::Case::ok, 0, now - 1h};
    input.hasBackedUpAccounts = true;
    struct Row {
        bool started, busy, backingUp;
        bool stopShown, backUpEnabled;
    };
    // Columns: started, busy, backing up, then whether Stop shows and whether Back Up is enabled.
    // Back Up needs a started, idle engine; when only `busy` is set it stays in the menu but
    // disabled.
    const std::vector<Row> table{
        {true, false, false, false, true},
        {false, false, false, false, false},  // not started yet
        {true, true, false, false, false},    // another job runs
        {true, true, true, true, false},      // a backup runs: Stop replaces Back Up
    };
    // One input serves all rows: only the three engine flags change, so a different result can
    // come from nothing else.
    for (const Row &row : table) {
        input.started = row.started;
        input.engineBusy = row.busy;
        input.engineBackingUp = row.backingUp;
        const auto items = TrayMenu::items(input);
        EXPECT_EQ(find(items, K::stopBackup) != nullptr, row.stopShown);
        EXPECT_EQ(find(items, K::backUpAll) != nullptr, !row.stopShown);
        if (!row.stopShown)
            EXPECT_EQ(find(items, K::backUpAll)->enabled, row.backUpEnabled);
        else
            EXPECT_TRUE(find(items, K::stopBackup)->enabled);
    }
    // Only imported accounts: nothing to back up.
    input.started = true;
    // The engine is as in the table's first row, which enabled Back Up; now `hasBackedUpAccounts`
    // alone is what disables it.
    input.engineBusy = input.engineBackingUp = false;
    input.hasBackedUpAccounts = false;
    input.overall = OverallStatus{OverallStatus::Case::offlineOnly, 0, std::nullopt};
    const auto items = TrayMenu::items(input);
    EXPECT_FALSE(find(items, K::backUpAll)->enabled);
    EXPECT_EQ(items[0].symbol, QStringLiteral("archivebox"));
    EXPECT_EQ(items[0].color, QStringLiteral("secondary"));
}

TEST(TrayMenu, AccountLinesLeaveStoppedAccountsOut)
{
    AccountStatus signIn = withState(AccountState::Case::ok);
    // Two issues on one account, the skipped folders first. The line must name the sign-in all the
    // same, so the order of this list does not decide.
    signIn.issues = {AccountIssue::foldersSkipped(2), AccountIssue::of(AccountIssue::Type::signInAgain)};
    AccountStatus first = withState(AccountState::Case::neverBackedUp);
    first.lastCopy.reset();
    // Day 3 of an estimated 12. The copy below drops the estimate, and its line must then end at
    // "day 3" with no "of".
    first.firstCopy = FirstCopy{3, 12, std::nullopt, std::nullopt};
    AccountStatus firstNoEstimate = first;
    firstNoEstimate.firstCopy->estimatedDays.reset();
    AccountRecord stopped = account(4, "Old");
    stopped.stoppedAt = now - 48h;

    TrayMenuInput input;
    input.now = now;
    input.accounts = {{account(1, "Work"), signIn},
                      {account(2, "Home"), first},
                      {account(3, "Club"), firstNoEstimate},
                      {stopped, withState(AccountState::Case::stopped)}};
    // The overall status is given by hand, not worked out from the accounts: the 1 here is the
    // number in "1 account needs attention".
    input.overall = OverallStatus{OverallStatus::Case::needsAttention, 1, std::nullopt};
    const auto items = TrayMenu::items(input);
    std::vector<TrayMenuItem> lines;
    for (const auto &item : items)
        if (item.kind == K::account)
            lines.push_back(item);
    // Four accounts go in and the stopped one gets no line. An ASSERT, because the checks below
    // index into `lines`.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, QStringLiteral("Work — Sign in again"));
    EXPECT_EQ(lines[0].accessibleName, QStringLiteral("Work, Sign in again"));
    EXPECT_EQ(lines[0].accountId, 1);
    EXPECT_EQ(lines[0].color, QStringLiteral("red"));  // signing in again blocks backups
    EXPECT_EQ(lines[1].text, QStringLiteral("Home — First backup · day 3 of 12"));
    EXPECT_EQ(lines[1].color, QStringLiteral("accent"));
    EXPECT_EQ(lines[2].text, QStringLiteral("Club — First backup · day 3"));
    // The status line and then the attention line.
    EXPECT_EQ(items[0].text, QStringLiteral("1 account needs attention"));
    EXPECT_EQ(items[0].symbol, QStringLiteral("exclamationmark.shield.fill"));
    ASSERT_EQ(items[1].kind, K::detail);
    EXPECT_FALSE(items[1].enabled);
}

TEST(TrayMenu, AttentionLine)
{
    AccountStatus signIn = withState(AccountState::Case::ok);
    signIn.issues = {AccountIssue::of(AccountIssue::Type::signInAgain)};
    const OverallStatus attention{OverallStatus::Case::needsAttention, 1, std::nullopt};
    std::vector<std::pair<AccountRecord, AccountStatus>> listed{{account(1, "Work"), signIn},
                                                                {account(2, "Home"), withState(AccountState::Case::ok)},
                                                                {account(3, "Club"), withState(AccountState::Case::ok)}};
    // Calls the text's function directly; `listed` is then changed step by step, so each check
    // builds on the states set before it.
    EXPECT_EQ(TrayMenu::detail(attention, listed), QStringLiteral("Work: Sign in again · others up to date"));
    // Paused and offline others do not count against "others up to date".
    listed[2].second = withState(AccountState::Case::disabled);
    listed.push_back({account(4, "Files"), withState(AccountState::Case::offline)});
    EXPECT_EQ(TrayMenu::detail(attention, listed), QStringLiteral("Work: Sign in again · others up to date"));
    // A failing other does.
    listed[1].second = withState(AccountState::Case::partial);
    // A partial backup is not up to date, so the second half of the text goes while the sign-in
    // stays.
    EXPECT_EQ(TrayMenu::detail(attention, listed), QStringLiteral("Work: Sign in again"));
    // No text unless the overall status needs attention, even though Work in `listed` still asks
    // for a sign-in.
    EXPECT_FALSE(TrayMenu::detail(OverallStatus{OverallStatus::Case::ok, 0, std::nullopt}, listed));

    // The attention line wins over the waiting reason; the reason shows alone otherwise.
    TrayMenuInput input;
    input.now = now;
    input.accounts = listed;
    input.overall = attention;
    // Both reasons are present now, but there is one detail line, item 1. With the attention gone
    // in the second menu, the same blocker takes that place.
    input.scheduledWaiting = RunBlocker::onBattery;
    auto items = TrayMenu::items(input);
    EXPECT_EQ(items[1].text, QStringLiteral("Work: Sign in again"));
    input.accounts = {{account(2, "Home"), withState(AccountState::Case::ok)}};
    input.overall = OverallStatus{OverallStatus::Case::ok, 0, std::nullopt};
    items = TrayMenu::items(input);
    EXPECT_EQ(items[0].text, QStringLiteral("Up to date"));
    EXPECT_EQ(items[1].text, QStringLiteral("Waiting: on battery"));
}

TEST(TrayMenu, UploadsTakeTheStatusLine)
{
    AccountRecord work = account(1, "Work");
    RunSinkRecord upload;
    upload.sinkID = 7;
    upload.label = "NAS";
    upload.status = "uploading";
    upload.filesDone = 2;
    upload.filesTotal = 9;
    work.liveUploads = {upload};
    work.currentUploads = {upload};
    AccountStatus uploading;
    // The same 2 of 9 as in the upload record. The label "NAS" is only in the record, so the text
    // needs the account's uploads as well as its state.
    uploading.state = AccountState::uploading(2, 9);
    uploading.lastCopy = now - 1h;

    TrayMenuInput input;
    input.now = now;
    input.accounts = {{work, uploading}};
    input.overall = OverallStatus{OverallStatus::Case::running, 1, std::nullopt};
    input.engineBusy = input.engineUploading = true;
    input.scheduledWaiting = RunBlocker::meteredNetwork;
    const auto items = TrayMenu::items(input);
    EXPECT_EQ(items[0].text, QStringLiteral("Uploading to NAS (2/9)"));
    EXPECT_EQ(items[0].color, QStringLiteral("accent"));
    // A running upload does not hide the blocker: the status line shows the upload and the detail
    // line the reason for waiting.
    EXPECT_EQ(items[1].text, QStringLiteral("Waiting: metered network"));
    EXPECT_EQ(find(items, K::account)->text, QStringLiteral("Work — Uploading to NAS (2/9)"));
}

TEST(TrayMenu, Spanish)
{
    QLocale::setDefault(QLocale(QStringLiteral("es_ES")));
    // Must install something, or the texts below would stay English. The locale and the
    // translations are set separately, and both hold for the whole process.
    ASSERT_GT(installTranslations(QStringLiteral("es")), 0);
    TrayMenuInput input;
    input.now = now;
    const auto items = TrayMenu::items(input);
    EXPECT_EQ(items[0].text, QStringLiteral("Aún no hay cuentas"));
    EXPECT_EQ(find(items, K::backUpAll)->text, QStringLiteral("Hacer copia de todo ahora"));
    EXPECT_EQ(find(items, K::quit)->text, QStringLiteral("Salir de Tolm Doze Zidivi"));
    // Put back for the other tests in this process, which compare English texts.
    installTranslations(QStringLiteral("en"));
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
}

TEST(TrayMenu, NamesShowAsWrittenInTheMenuAndNoLetterBecomesAShortcut)
{
    // A menu shows "&&" as "&" and takes "&x" as the shortcut Alt+X.
    const struct {
        // `name` is the text as the user wrote it, `action` what the menu must be given. Each "&"
        // is doubled by itself, so the two in "Tom && Jerry" become four and show as two again.
        QString name;
        QString action;
    } cases[] = {
        {"R&D", "R&&D"},
        {"Tom && Jerry", "Tom &&&& Jerry"},
        {"Q&A &Co", "Q&&A &&Co"},
        {"&", "&&"},
        {"Plain", "Plain"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(TrayMenu::actionText(c.name), c.action);
        EXPECT_TRUE(QKeySequence::mnemonic(TrayMenu::actionText(c.name)).isEmpty());
    }
    // The counter-check: the unescaped name does yield a shortcut, so the empty results above come
    // from the escaping and not from a lookup that finds nothing.
    EXPECT_FALSE(QKeySequence::mnemonic(QStringLiteral("R&D")).isEmpty()) << "the rule the table stands on";
}

TEST(TrayImage, TheDotCarriesTheStateColour)
{
    const QColor green = TrayImage::color(QStringLiteral("green"));
    const QImage marked = TrayImage::mark(64, green);
    ASSERT_EQ(marked.size(), QSize(64, 64));
    // The dot's centre, in the lower right corner.
    const QColor centre = marked.pixelColor(64 - 15, 64 - 15);
    // QColor::rgb() always reports full opacity, so the alpha needs the check of its own that
    // follows.
    EXPECT_EQ(centre.rgb(), green.rgb());
    EXPECT_EQ(centre.alpha(), 255);
    // An invalid colour means no dot. The same pixel is then transparent, which shows that the
    // colour found above came from the dot and not from the picture under it.
    const QImage plain = TrayImage::mark(64, QColor());
    EXPECT_EQ(plain.pixelColor(64 - 15, 64 - 15).alpha(), 0);
    EXPECT_NE(TrayImage::color(QStringLiteral("red")), TrayImage::color(QStringLiteral("orange")));

    // At scale 2 the picture is 20 pixels wide, so 10 at scale 1. The centre has the colour and
    // the corner is clear: the dot does not fill its square.
    const QImage dot = TrayImage::dot(TrayImage::color(QStringLiteral("orange")), 2);
    ASSERT_EQ(dot.size(), QSize(20, 20));
    EXPECT_EQ(dot.pixelColor(10, 10).rgb(), TrayImage::color(QStringLiteral("orange")).rgb());
    EXPECT_EQ(dot.pixelColor(0, 0).alpha(), 0);
}

} // namespace
} // namespace tolm
