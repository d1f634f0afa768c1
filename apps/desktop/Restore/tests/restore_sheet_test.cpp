// The restore sheet's texts as tables, and its view model: plan edits from
// the menus, menus loaded with a generation (a late answer of an older load
// never replaces a newer one), failed index reads shown as a problem line,
// failure message lines per report run.
#include "account_page_rules.h"
#include "restore_sheet_model.h"
#include "restore_texts.h"

#include "index/dashboard.h"
#include "restore/restore_model.h"
#include "services/json_settings_format.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace tolm {
namespace {

using namespace std::chrono_literals;

// Folder names as the person reads them: a leading "[Gmail]/" or "[Google Mail]/" is cut, but the
// same text further inside a name stays, as in "Work/[Gmail]/x".
TEST(RestoreTexts, FolderTitles)
{
    struct Case {
        std::string name;
        // The special use wins over the name: "[Gmail]/Bin" marked "trash" reads "Trash", not
        // "Bin". With nullopt the title comes from the name alone.
        std::optional<std::string> specialUse;
        QString title;
    } cases[] = {
        {"[Gmail]/Sent Mail", std::nullopt, "Sent Mail"},
        {"[Google Mail]/Starred", std::nullopt, "Starred"},
        {"[Gmail]/Bin", "trash", "Trash"},
        {"INBOX", std::nullopt, "Inbox"},
        {"Archive 2019", std::nullopt, "Archive 2019"},
        {"Work/[Gmail]/x", std::nullopt, "Work/[Gmail]/x"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RestoreTexts::folderTitle(c.name, c.specialUse), c.title) << c.name;

    // The label's number is deletedOnServer (3), not messages (10). At zero the whole parenthesis
    // goes, so no "(0 deleted…)" appears.
    RestoreFolderChoice folder{.id = 4, .name = "Archive 2019", .messages = 10, .deletedOnServer = 3};
    EXPECT_EQ(RestoreTexts::folderLabel(folder), "Archive 2019 (3 deleted on the server)");
    folder.deletedOnServer = 0;
    EXPECT_EQ(RestoreTexts::folderLabel(folder), "Archive 2019");
}

// The key is year and month, "2024-03", and the locale is passed in, so this test doesn't depend
// on the default locale that others set. Text that isn't such a key, or has an impossible month
// like "2024-13", comes back unchanged rather than empty.
TEST(RestoreTexts, MonthLabels)
{
    EXPECT_EQ(RestoreTexts::monthLabel("2024-03", QLocale(QLocale::English, QLocale::UnitedStates)), "March 2024");
    EXPECT_EQ(RestoreTexts::monthLabel("2024-03", QLocale(QLocale::Spanish, QLocale::Spain)), "marzo de 2024");
    EXPECT_EQ(RestoreTexts::monthLabel("March", QLocale(QLocale::English)), "March");
    EXPECT_EQ(RestoreTexts::monthLabel("2024-13", QLocale(QLocale::English)), "2024-13");
}

// The restore folder is cut from the front of a name when a separator follows it: "/", "." or " -
// ". The folder itself keeps its name, since nothing would be left, and "Restored 2025-03-01x"
// stays whole because "x" is no separator. What remains is still titled like a folder, so "INBOX"
// after the cut becomes "Inbox".
TEST(RestoreTexts, DestinationNamesLoseTheRestoreFolder)
{
    const QString folder = "Restored 2025-03-01";
    const std::pair<QString, QString> cases[] = {
        {"Restored 2025-03-01", "Restored 2025-03-01"},
        {"Restored 2025-03-01/Inbox", "Inbox"},
        // The server's own name of the inbox is the person's word for it.
        {"Restored 2025-03-01/INBOX", "Inbox"},
        {"INBOX", "Inbox"},
        {"Restored 2025-03-01.Work", "Work"},
        {"Restored 2025-03-01 - Sent", "Sent"},
        {"[Gmail]/Sent Mail", "Sent Mail"},
        {"[Google Mail]/Trash", "Trash"},
        {"Archive/2024", "Archive/2024"},
        {"Restored 2025-03-01x", "Restored 2025-03-01x"},
    };
    for (const auto &[name, shown] : cases)
        EXPECT_EQ(RestoreTexts::destinationName(name, folder), shown) << name.toStdString();
}

TEST(RestoreTexts, DestinationCounts)
{
    // The counts are grouped by the default locale, which is state of the whole process. Tests
    // that compare such texts set it themselves, so they don't depend on which test ran before;
    // under Spanish, "12,345" would not match.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    struct Case {
        // Filled by position: name, added, labelled, already there, failed. So {"x", 3, 0, 2, 1}
        // gives "3 added", skips the zero labelled, then "2 already there" and "1 failed".
        RestoreReport::Destination destination;
        // A dry run changes the wording of added and labelled ("3 to add", "4 to label"). What is
        // already there or failed reads the same in both.
        bool dryRun;
        QString text;
    } cases[] = {
        {{"x", 3, 0, 2, 1}, false, "3 added · 2 already there · 1 failed"},
        {{"x", 3, 0, 2, 1}, true, "3 to add · 2 already there · 1 failed"},
        {{"x", 0, 4, 0, 0}, false, "4 labelled"},
        {{"x", 0, 4, 0, 0}, true, "4 to label"},
        {{"x", 0, 0, 0, 0}, false, "nothing to do"},
        {{"x", 0, 0, 0, 2}, true, "2 failed"},
        {{"x", 12345, 0, 0, 0}, false, "12,345 added"},
        {{"x", 12345, 0, 0, 0}, true, "12,345 to add"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RestoreTexts::destinationCounts(c.destination, c.dryRun), c.text) << c.text.toStdString();
}

// Follows a reason code from the engine to its title, symbol and advice. The last row is a code
// nobody defined: it must fall back to serverRejected, so a new engine code still gets a usable
// text.
TEST(RestoreTexts, FailureReasons)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    struct Case {
        std::string code;
        QString title;
        QString symbol;
    } cases[] = {
        {"server_rejected", "The server refused them", "xmark.circle"},
        {"folder_missing", "The server says the folder doesn’t exist", "folder.badge.questionmark"},
        {"too_large", "Too large for the server", "arrow.up.left.and.arrow.down.right"},
        {"invalid_message", "The server couldn’t take them as they are", "xmark.circle"},
        {"not_allowed", "The account can’t add messages to that folder", "folder.badge.questionmark"},
        {"quota", "The server’s limit was reached", "clock.badge.exclamationmark"},
        {"throttled", "The server asked Tolm to slow down", "clock.badge.exclamationmark"},
        {"connection_lost", "The connection was lost", "clock.badge.exclamationmark"},
        {"unreadable_copy", "Their copy in the backup can’t be read", "externaldrive.badge.exclamationmark"},
        {"not_in_destination", "Their other labels couldn’t be added", "tag"},
        {"folder_unusable", "The folder couldn’t be created or opened", "folder.badge.questionmark"},
        {"no_such_reason", "The server refused them", "xmark.circle"},
    };
    for (const Case &c : cases) {
        const RestoreFailureReason reason = restoreFailureReasonOfCode(c.code);
        EXPECT_EQ(RestoreTexts::failureTitle(reason, false), c.title) << c.code;
        EXPECT_EQ(RestoreTexts::failureSymbol(reason), c.symbol) << c.code;
        // The advice's wording isn't fixed here, just that there is some for the codes in the
        // table.
        EXPECT_FALSE(RestoreTexts::failureAdvice(reason).isEmpty()) << c.code;
        // The second argument of failureTitle names Gmail in the refusal. It may change that one
        // title; the other reasons must read the same with true as with false.
        const bool rejected = reason == RestoreFailureReason::serverRejected;
        EXPECT_EQ(RestoreTexts::failureTitle(reason, true), rejected ? QString("Gmail refused them") : c.title);
    }
    // An unknown code shares the advice of serverRejected too, not just its title and symbol.
    EXPECT_EQ(RestoreTexts::failureAdvice(restoreFailureReasonOfCode("whatever")),
              RestoreTexts::failureAdvice(RestoreFailureReason::serverRejected));

    // A group of one has no number after its title; from there on the count follows in
    // parentheses, grouped by the locale set above: 1234 becomes "(1,234)".
    RestoreReport::FailureGroup group{.reason = "quota", .count = 1};
    EXPECT_EQ(RestoreTexts::groupTitle(group, false), "The server’s limit was reached");
    group.count = 1234;
    EXPECT_EQ(RestoreTexts::groupTitle(group, false), "The server’s limit was reached (1,234)");
    // Arguments are the total and the lines shown: 5 in all with 3 shown leaves "and 2 more". When
    // all are shown the text is empty, so no "and 0 more" line appears.
    EXPECT_EQ(RestoreTexts::moreLine(5, 3), "and 2 more");
    EXPECT_EQ(RestoreTexts::moreLine(3, 3), "");
    EXPECT_EQ(RestoreTexts::moreLine(4, 1), "and 3 more");
}

TEST(RestoreTexts, InterruptionNamesWhatTheConnectionWasLostTo)
{
    // One report is reused, and just its interruption changes between the checks. Without a report
    // the text is the general one, which makes no claim about the cause.
    RestoreReport report;
    EXPECT_EQ(RestoreTexts::interruptionText(std::nullopt, "Gmail"),
              "The restore stopped before the end. What was restored stays, and nothing is added twice.");
    report.interruption = "quota";
    EXPECT_TRUE(RestoreTexts::interruptionText(report, "Gmail").startsWith("The server’s daily limit was reached."));
    report.interruption = "connection";
    EXPECT_EQ(RestoreTexts::interruptionText(report, "Gmail"), "The connection to Gmail was lost. Nothing was added twice.");
    // Another IMAP server is the mail server, not "IMAP".
    EXPECT_EQ(RestoreTexts::interruptionText(report, AccountPageRules::serviceName("imap")),
              "The connection to the mail server was lost. Nothing was added twice.");
    // An interruption without a text of its own falls back to the general sentence. That sentence
    // doesn't use the service name, which is why "Gmail" and "x" can be compared as equal here.
    report.interruption = "other";
    EXPECT_EQ(RestoreTexts::interruptionText(report, "Gmail"), RestoreTexts::interruptionText(std::nullopt, "x"));
}

// The first thing the finished report says: that messages weren't restored
// when the engine's status says the server refused some, not just that the
// restore finished; failures of labels alone stay "problems".
TEST(RestoreTexts, ReportTitleSaysWhenMessagesWereNotRestored)
{
    RestoreReport report;
    // 82 planned messages split into 21 appended and 61 failed; the title takes its number from
    // the failed ones.
    report.folders = {RestoreReport::Folder{.folderId = 1, .planned = 82, .appended = 21, .failed = 61}};
    report.status = "partial";
    EXPECT_EQ(RestoreTexts::reportTitle(report), "61 messages weren’t restored");
    // The status stays "partial" while the failed messages go to zero and two label failures come
    // in. So the status alone doesn't pick the title: what failed decides between "weren’t
    // restored" and "problems".
    report.folders[0].failed = 0;
    report.labels = {RestoreReport::Label{.destination = "Work", .failed = 2}};
    EXPECT_EQ(RestoreTexts::reportTitle(report), "Restore finished with 2 problems");
    report.labels.clear();
    report.status = "ok";
    EXPECT_EQ(RestoreTexts::reportTitle(report), "Restore finished");
}

TEST(RestoreTexts, DatesAndProblems)
{
    // The one date style, in each language's order.
    const QDate today(2025, 6, 1);
    // The year is shown when it differs from that of `today`, which is passed in so that the
    // expected texts don't change with the calendar: against June 2025, a date in 2025 has no year
    // and one in 2023 does.
    const struct {
        const char *locale, *thisYear, *otherYear;
    } dates[] = {{"en_US", "Mar 5", "Mar 5, 2023"}, {"es_ES", "5 mar", "5 mar 2023"}};
    for (const auto &d : dates) {
        // dateLabel takes no locale, so the test has to go through the process default.
        QLocale::setDefault(QLocale(QString::fromLatin1(d.locale)));
        EXPECT_EQ(RestoreTexts::dateLabel("2025-03-05T10:00:00Z", today), d.thisYear) << d.locale;
        EXPECT_EQ(RestoreTexts::dateLabel("2023-03-05T10:00:00Z", today), d.otherYear) << d.locale;
        // Text that can't be read as a date is shown as it came, in both languages.
        EXPECT_EQ(RestoreTexts::dateLabel("yesterday", today), "yesterday") << d.locale;
    }
    // The loop leaves Spanish as the default; the English texts below need it set back.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    // Code 3 without a kind is the busy case. It has its own title and advice, and the engine's
    // message "another job is running" doesn't appear in either.
    const auto busy = RestoreTexts::problem(TolmError(3, "another job is running", std::nullopt));
    EXPECT_EQ(busy.title, "Tolm is busy with a backup or another restore");
    EXPECT_EQ(busy.detail, "Wait for it to finish, or stop it, and check again.");
    // Any other failure: the setup problem's own title and advice, never the
    // engine's English message.
    const auto full = RestoreTexts::problem(TolmError(7, "local storage failure: no space", "disk_full"));
    EXPECT_EQ(full.title, "The disk with Tolm’s data is full");
    EXPECT_EQ(full.detail, "Free up space on the disk that holds Tolm’s data, then try again.");
    const auto unreachable = RestoreTexts::problem(TolmError(6, "cannot connect to the server: io", "unreachable"));
    EXPECT_EQ(unreachable.title, "Can’t reach the server");
    EXPECT_EQ(unreachable.detail, "Check your internet connection and the server name, then try again.");
    // A code with no kind and no text of its own ends in the general title and advice, again
    // without the engine's message.
    const auto internal = RestoreTexts::problem(TolmError(12, "the job ended without a report", std::nullopt));
    EXPECT_EQ(internal.title, "Something went wrong");
    EXPECT_EQ(internal.detail, "Try again. If it keeps happening, contact Tolm support.");
}

// A RestoreModel whose engine answers every call with `error`.
struct Fixture {
    // Must stay above `settings`: members are built in order of declaration, and the settings
    // file's path comes from this directory. They are destroyed in reverse, so the settings are
    // gone before the directory is removed.
    QTemporaryDir dir;
    // The ledger's settings live in a file of the temporary directory, so a test doesn't touch the
    // person's own settings. The fixture keeps its own reference, and a test can make a model
    // without handing the settings over.
    std::shared_ptr<QSettings> settings = std::make_shared<QSettings>(dir.filePath("Tolm.conf"),
                                                                      JsonSettingsFormat::format());
    // The defaults give an online plan with no other accounts and a busy engine. Since `error`
    // comes last, a test that wants another one has to pass `offline` and `destinations` as well.
    std::unique_ptr<RestoreModel> make(RestorePlan plan, bool offline = false,
                                       std::vector<RestoreDestinationAccount> destinations = {},
                                       TolmError error = TolmError(3, "busy", std::nullopt))
    {
        // No engine is started: opening one fails at once with `error`, and progress has nothing
        // to tell. The short intervals and the single read try keep a test that waits for the
        // model down to milliseconds.
        RestoreModel::Dependencies deps{
            .engine = [error]() -> Result<EngineClient> { return std::unexpected(BridgeError(error)); },
            .progress = [](std::int64_t) { return std::optional<ProgressSummary>(); },
            .timing = {.pollInterval = 10ms, .readTries = 1, .retryPause = 10ms},
            .ledger = RestoreLedger(settings),
        };
        return std::make_unique<RestoreModel>(std::move(plan), false, offline, std::move(destinations),
                                              std::move(deps));
    }
};

// The usual plan of these tests. The empty folder list means all folders, which the sheet shows as
// folder -1; account 7 is the id that the folder read expects to be asked for.
RestorePlan folderPlan()
{
    return RestorePlan{.accountID = 7, .scope = RestorePlan::Scope::folders({}), .toFolder = "Restored", .keepFolders = true};
}

// Reads whose answers the test gives in any order: each read is queued.
struct QueuedReads {
    // An entry does a whole read when it is run: work() does the reading and returns a function,
    // and calling that hands the answer to the sheet. Nothing happens while an entry waits, so the
    // order of the runAt calls is the order of the answers.
    std::vector<std::function<void()>> pending;
    // The runner keeps a pointer to this object, so the queue has to outlive the sheet that uses
    // it. The tests declare the queue first for that reason to hold.
    std::function<void(RestoreSheetModel::Work)> runner()
    {
        return [this](RestoreSheetModel::Work work) { pending.push_back([work] { work()(); }); };
    }
    // Runs one waiting read. Those behind it move down by one, so after runAt(1) the older read is
    // still at 0. An index past the end throws and fails the test instead of running nothing.
    void runAt(std::size_t i)
    {
        // Copied out and erased before it runs, because an answer may queue the next read. The
        // folders' answer does so, and that push_back could move the vector's storage under a job
        // still running inside it.
        auto job = pending.at(i);
        pending.erase(pending.begin() + static_cast<long>(i));
        job();
    }
};

// The "value" of each menu entry in menu order. The months menu begins with an empty value, the
// entry for no particular month.
QStringList values(const QVariantList &options)
{
    QStringList out;
    for (const QVariant &option : options)
        out << option.toMap().value("value").toString();
    return out;
}

TEST(RestoreSheetModel, AMonthListOfAnOlderFolderNeverReplacesTheNewerOne)
{
    Fixture fixture;
    auto restore = fixture.make(folderPlan());
    QueuedReads queue;
    RestoreSheetModel sheet;
    // Set before the restore and the reads, since setReads starts loading right away and its first
    // read has to land in this queue.
    sheet.runner = queue.runner();
    // The sheet gets a plain pointer and the test keeps ownership. Declared after `restore`, the
    // sheet is destroyed before it.
    sheet.setRestore(restore.get());
    sheet.setReads(RestoreSheetModel::Reads{
        .folders = [](std::int64_t account) -> IndexResult<std::vector<RestoreFolderChoice>> {
            EXPECT_EQ(account, 7);
            return std::vector<RestoreFolderChoice>{{.id = 1, .name = "INBOX"}, {.id = 2, .name = "Work"}};
        },
        .months = [](std::int64_t, std::optional<std::int64_t> folder) -> IndexResult<std::vector<std::string>> {
            // No folder means the months of all folders. The two folders have one month each, and
            // different ones, so the menu shows whose answer it holds.
            if (!folder)
                return std::vector<std::string>{"2024-05", "2023-01"};
            return std::vector<std::string>{*folder == 1 ? "2024-05" : "2023-01"};
        },
        .failed = {},
    });
    // Just the folders are being read at this point; the months follow when that answer is
    // applied.
    ASSERT_EQ(queue.pending.size(), 1u);
    queue.runAt(0); // folders, which loads the months of all folders
    // Two folders and the entry for all of them.
    EXPECT_EQ(sheet.folderOptions().size(), 3);
    ASSERT_EQ(queue.pending.size(), 1u);
    queue.runAt(0);
    EXPECT_EQ(values(sheet.monthOptions()), QStringList({"", "2024-05", "2023-01"}));

    // Folder 1, then folder 2 before the first answer: folder 2's answer
    // comes first, folder 1's late.
    sheet.chooseFolder(1);
    // Now two month reads wait: folder 1's at index 0 and folder 2's at index 1. The older one
    // isn't taken out of the queue, so its answer has to be recognised as stale when it arrives.
    sheet.chooseFolder(2);
    EXPECT_EQ(values(sheet.monthOptions()), QStringList({""})) << "no month of another folder is offered meanwhile";
    ASSERT_EQ(queue.pending.size(), 2u);
    queue.runAt(1);
    EXPECT_EQ(values(sheet.monthOptions()), QStringList({"", "2023-01"}));
    // The read for folder 1 succeeds and brings "2024-05". It must be dropped because a newer load
    // has begun, not because it failed.
    queue.runAt(0);
    EXPECT_EQ(values(sheet.monthOptions()), QStringList({"", "2023-01"})) << "the late answer for folder 1 is dropped";

    // A month keeps the folder; another folder clears the month.
    sheet.chooseMonth("2023-01");
    EXPECT_EQ(sheet.folderId(), 2);
    EXPECT_EQ(sheet.month(), "2023-01");
    EXPECT_TRUE(queue.pending.empty()) << "the same folder reads no months again";
    // -1 is the entry for all folders. The chosen month goes with the old folder, as it may not
    // exist in the new choice, and the months are read again.
    sheet.chooseFolder(-1);
    EXPECT_EQ(sheet.folderId(), -1);
    EXPECT_EQ(sheet.month(), "");
    ASSERT_EQ(queue.pending.size(), 1u);
    queue.runAt(0);
    EXPECT_EQ(values(sheet.monthOptions()), QStringList({"", "2024-05", "2023-01"}));
}

TEST(RestoreSheetModel, FailedIndexReadsShowAProblemLine)
{
    Fixture fixture;
    auto restore = fixture.make(folderPlan());
    QueuedReads queue;
    RestoreSheetModel sheet;
    sheet.runner = queue.runner();
    sheet.setRestore(restore.get());
    // Captured by reference, so the test can let the same read fail first and succeed later
    // without setting the reads again.
    bool monthsFail = true;
    sheet.setReads(RestoreSheetModel::Reads{
        .folders = [](std::int64_t) -> IndexResult<std::vector<RestoreFolderChoice>> {
            return std::unexpected(IndexReadError{5, "database is locked"});
        },
        .months = [&monthsFail](std::int64_t, std::optional<std::int64_t>) -> IndexResult<std::vector<std::string>> {
            if (monthsFail)
                return std::unexpected(IndexReadError{11, "malformed"});
            return std::vector<std::string>{"2024-01"};
        },
        .failed = {},
    });
    queue.runAt(0);
    EXPECT_TRUE(sheet.choicesProblem().contains("folders")) << sheet.choicesProblem().toStdString();
    // With no folders read, the entry for all of them is still there, so the menu isn't empty.
    EXPECT_EQ(sheet.folderOptions().size(), 1);
    // A months read is waiting although the folders failed: the failure doesn't end the loading.
    // This one fails too, and two failures at once show the folders' line.
    queue.runAt(0);
    EXPECT_TRUE(sheet.choicesProblem().contains("folders")) << "the folders' failure stays first";

    // Folders read, months fail: the months' problem.
    sheet.setReads(RestoreSheetModel::Reads{
        .folders = [](std::int64_t) -> IndexResult<std::vector<RestoreFolderChoice>> {
            return std::vector<RestoreFolderChoice>{{.id = 1, .name = "INBOX"}};
        },
        .months = [&monthsFail](std::int64_t, std::optional<std::int64_t>) -> IndexResult<std::vector<std::string>> {
            if (monthsFail)
                return std::unexpected(IndexReadError{11, "malformed"});
            return std::vector<std::string>{"2024-01"};
        },
        .failed = {},
    });
    // Runs until nothing is left, because the folders' answer queues the months read while the
    // loop is going.
    while (!queue.pending.empty())
        queue.runAt(0);
    EXPECT_TRUE(sheet.choicesProblem().contains("months")) << sheet.choicesProblem().toStdString();
    // Choosing a folder starts a new months read. Its success must clear the problem line of the
    // earlier failure as well as fill the menu.
    monthsFail = false;
    sheet.chooseFolder(1);
    queue.runAt(0);
    EXPECT_EQ(sheet.choicesProblem(), "");
    EXPECT_EQ(values(sheet.monthOptions()), QStringList({"", "2024-01"}));
}

TEST(RestoreSheetModel, FailureLinesBelongToTheNewestReport)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    Fixture fixture;
    auto restore = fixture.make(folderPlan());
    QueuedReads queue;
    RestoreSheetModel sheet;
    sheet.runner = queue.runner();
    sheet.setRestore(restore.get());
    bool fail = false;
    // Without folder and month reads nothing is queued for the menus, so what waits in the queue
    // below comes from the reports alone.
    sheet.setReads(RestoreSheetModel::Reads{
        .folders = {},
        .months = {},
        .failed = [&fail](const std::vector<std::int64_t> &ids,
                          std::size_t limit) -> IndexResult<std::vector<FailedMessage>> {
            if (fail)
                return std::unexpected(IndexReadError{5, "locked"});
            std::vector<FailedMessage> found;
            // Like an index lookup, this returns at most `limit` messages and leaves out ids it
            // doesn't know, so the answer may be shorter than the list of ids asked for.
            for (std::size_t i = 0; i < ids.size() && i < limit; ++i) {
                if (ids[i] % 10 != 0) // ids ending in 0 are not in the index
                    // The second message's subject overrides its direction:
                    // "<RLO>gnp.exe" would read "exe.png".
                    found.push_back({ids[i], i == 0   ? std::nullopt
                                             : i == 1 ? std::optional<std::string>("Photo \u202Egnp.exe")
                                                      : std::optional<std::string>("Subject " + std::to_string(ids[i])),
                                     "2020-01-0" + std::to_string(i + 1) + "T00:00:00Z", 10});
            }
            return found;
        },
    });
    RestoreReport first;
    first.runId = 1;
    // Three groups for three cases: more messages than lines fit (five ids, all found), most ids
    // unknown (just 11 is found), and none found (10, 20 and 30).
    first.failures = {{.reason = "quota", .answer = "OVERQUOTA", .count = 5, .messageIds = {1, 2, 3, 4, 5}},
                      {.reason = "quota", .count = 4, .messageIds = {11, 20, 30, 40}},
                      {.reason = "too_large", .count = 3, .messageIds = {10, 20, 30}}};
    sheet.setReportForTest(first, false);
    RestoreReport second = first;
    second.runId = 2;
    second.failures = {{.reason = "throttled", .count = 1, .messageIds = {7}}};
    sheet.setReportForTest(second, false);
    // One lookup per report, not one per failure group.
    ASSERT_EQ(queue.pending.size(), 2u);
    queue.runAt(1); // run 2 answers first
    queue.runAt(0); // run 1's late answer is dropped
    QVariantList groups = sheet.failureGroups();
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(groups[0].toMap()["title"].toString(), "The server asked Tolm to slow down");
    ASSERT_EQ(groups[0].toMap()["lines"].toList().size(), 1);
    // A message without a subject gets a text in its place, and that text isn't wrapped in the
    // isolate characters that real subjects get below.
    EXPECT_EQ(groups[0].toMap()["lines"].toList()[0].toMap()["subject"].toString(), "(no subject)");

    // Run 1 is shown again after run 2 and its lines are accepted. Newest means the report set
    // last, not the highest run id.
    sheet.setReportForTest(first, true);
    queue.runAt(0);
    groups = sheet.failureGroups();
    ASSERT_EQ(groups.size(), 3);
    const QVariantMap a = groups[0].toMap(), b = groups[1].toMap(), c = groups[2].toMap();
    EXPECT_EQ(a["title"].toString(), "The server’s limit was reached (5)");
    EXPECT_EQ(a["answer"].toString(), "OVERQUOTA");
    // Five messages were found or could be, but a group lists three lines; the other two are
    // counted in "and 2 more".
    EXPECT_EQ(a["lines"].toList().size(), 3);
    // Subjects as every list shows them: without format characters, isolated.
    EXPECT_EQ(a["lines"].toList()[1].toMap()["subject"].toString(), QStringLiteral("\u2068Photo gnp.exe\u2069"));
    EXPECT_EQ(a["lines"].toList()[2].toMap()["subject"].toString(), QStringLiteral("\u2068Subject 3\u2069"));
    EXPECT_EQ(a["more"].toString(), "and 2 more");
    // Id 11 is the one line. The rest is counted from the group's own count, 4 - 1 = 3, so
    // messages missing from the index are still accounted for.
    EXPECT_EQ(b["lines"].toList().size(), 1);
    EXPECT_EQ(b["more"].toString(), "and 3 more");
    EXPECT_EQ(c["lines"].toList().size(), 0);
    EXPECT_EQ(c["more"].toString(), "") << "no lines, no overflow line";
    EXPECT_EQ(sheet.failuresProblem(), "");

    fail = true;
    RestoreReport third = first;
    third.runId = 3;
    sheet.setReportForTest(third, false);
    // The lookup fails, but titles and counts come from the report itself. That is why the three
    // groups stay and just their lines depend on the index.
    queue.runAt(0);
    EXPECT_FALSE(sheet.failuresProblem().isEmpty()) << "a failed lookup is said, not hidden";
    EXPECT_EQ(sheet.failureGroups().size(), 3) << "the groups still show";
}

TEST(RestoreSheetModel, PlanEditsAndTheInto)
{
    Fixture fixture;
    // By position: id, name, address, and whether it is Gmail. The second account's name equals
    // its address, so the menu shows "Same" once instead of "Same (Same)".
    auto restore = fixture.make(folderPlan(), true, {{5, "Home", "home@example.org", false}, {6, "Same", "Same", true}});
    RestoreSheetModel sheet;
    // Drops the sheet's own reads; this test is about the plan and needs none of them.
    sheet.runner = [](RestoreSheetModel::Work) {};
    sheet.setRestore(restore.get());
    QStringList texts;
    for (const QVariant &option : sheet.intoOptions())
        texts << option.toMap()["text"].toString();
    EXPECT_EQ(texts, QStringList({"Choose…", "Home (home@example.org)", "Same"}));
    // Until an account is chosen there is no destination to name, and the menu begins with
    // "Choose…".
    EXPECT_EQ(sheet.destinationLabel(), "");
    sheet.chooseInto(6);
    EXPECT_EQ(sheet.intoAccountId(), 6);
    EXPECT_EQ(sheet.destinationLabel(), "Same");
    EXPECT_EQ(sheet.intoOptions().size(), 2) << "Choose… goes once an account is chosen";
    // The choice reaches the RestoreModel too: it now knows the destination is Gmail, from the
    // flag given with account 6.
    EXPECT_TRUE(restore->destinationIsGmail());

    sheet.setToFolder("  Old mail ");
    sheet.setKeepFolders(false);
    sheet.setIncludeStillOnServer(true);
    // The plan keeps the folder as typed, spaces included. The line below shows them as well, with
    // folder and account isolated so that right-to-left names can't reorder the sentence around
    // them.
    EXPECT_EQ(restore->plan().toFolder, "  Old mail ");
    EXPECT_FALSE(restore->plan().keepFolders);
    EXPECT_TRUE(restore->plan().includeStillOnServer);
    EXPECT_EQ(sheet.intoLine(), "From this computer’s copy · into “\u2068  Old mail \u2069” · \u2068Same\u2069");

    // A check the engine refuses as busy: the callout's own texts.
    restore->check();
    // The refusal doesn't arrive within check(), so the event loop has to run until the model has
    // its problem. Five seconds is the limit, not the usual wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return restore->hasProblem(); }, 5000));
    // A refused check goes back to editing, where the plan can still be changed and checked again.
    EXPECT_EQ(sheet.phase(), "editing");
    EXPECT_EQ(sheet.problemTitle(), "Tolm is busy with a backup or another restore");
}

TEST(RestoreSheetModel, ReportValuesAndDestinationRows)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    Fixture fixture;
    auto restore = fixture.make(folderPlan());
    RestoreSheetModel sheet;
    sheet.runner = [](RestoreSheetModel::Work) {};
    sheet.setRestore(restore.get());
    EXPECT_TRUE(sheet.report().isEmpty()) << "editing has no report";
    EXPECT_EQ(sheet.interruptionText(),
              "The restore stopped before the end. What was restored stays, and nothing is added twice.");

    RestoreReport report;
    report.toFolder = "Restored 2025-03-01";
    report.layout = "single_folder";
    report.refusedButStored = 1;
    report.acceptedOnRetry = 2;
    // Two folders, so that the totals have to be sums: planned 5 + 2 = 7 and appended 3 + 2 = 5.
    report.folders = {{.folderId = 1, .planned = 5, .stillOnServer = 1, .appended = 3, .alreadyPresent = 1, .failed = 1},
                      {.folderId = 2, .planned = 2, .stillOnServer = 0, .appended = 2}};
    report.destinations = {{"Restored 2025-03-01/Inbox", 3, 0, 1, 1}};
    sheet.setReportForTest(report, false);
    QVariantMap values = sheet.report();
    EXPECT_EQ(values["planned"].toLongLong(), 7);
    EXPECT_EQ(values["appended"].toLongLong(), 5);
    EXPECT_EQ(values["alreadyPresent"].toLongLong(), 1);
    EXPECT_EQ(values["stillOnServer"].toLongLong(), 1);
    EXPECT_EQ(values["failed"].toLongLong(), 1);
    // Adds both kinds of messages that were refused and yet arrived: 1 refused but stored and 2
    // accepted on retry.
    EXPECT_EQ(values["refusedThenFound"].toLongLong(), 3);
    // The plan from folderPlan() keeps folders, but the report says "single_folder". The report's
    // layout decides, here and for the destination rows, even though it lists a destination.
    EXPECT_FALSE(values["keptFolders"].toBool());
    EXPECT_TRUE(sheet.destinationRows().isEmpty()) << "a single folder lists no destinations";

    // The same numbers with another layout and as a dry run: the rows now appear, the name loses
    // the restore folder, and the counts read "to add".
    report.layout = "keep_folders";
    report.dryRun = true;
    report.interruption = "quota";
    sheet.setReportForTest(report, false);
    const QVariantList rows = sheet.destinationRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].toMap()["name"].toString(), "Inbox");
    EXPECT_EQ(rows[0].toMap()["counts"].toString(), "3 to add · 1 already there · 1 failed");
    EXPECT_TRUE(rows[0].toMap()["failed"].toBool());
    EXPECT_TRUE(sheet.interruptionText().startsWith("The server’s daily limit was reached."));
}

TEST(RestoreSheetModel, AMessagesPlanLoadsNothing)
{
    Fixture fixture;
    auto restore = fixture.make(RestorePlan{.accountID = 7, .scope = RestorePlan::Scope::messages({1, 2, 3}),
                                            .toFolder = "R"});
    // Counts the reads the sheet asks for, without running them.
    int runs = 0;
    RestoreSheetModel sheet;
    sheet.runner = [&runs](RestoreSheetModel::Work) { ++runs; };
    sheet.setRestore(restore.get());
    // The reads are all in place for the menus, so the zero below is due to the plan's scope and
    // not to a lack of anything to call.
    sheet.setReads(RestoreSheetModel::Reads{
        .folders = [](std::int64_t) -> IndexResult<std::vector<RestoreFolderChoice>> { return {}; },
        .months = [](std::int64_t, std::optional<std::int64_t>) -> IndexResult<std::vector<std::string>> { return {}; },
        .failed = {},
    });
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(sheet.messagesScope());
    EXPECT_EQ(sheet.messageCount(), 3);
    // A call from the folder menu must not turn three picked messages into a whole folder, which
    // would restore something other than what the person selected.
    sheet.chooseFolder(4);
    EXPECT_TRUE(sheet.messagesScope()) << "the kind of scope never changes";
}

} // namespace
} // namespace tolm
