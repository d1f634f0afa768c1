// The restore plan made from search results, the suggested folder name, the
// folder list's names, the restore ledger and the failure reasons.
#include "bridge/restore_plan.h"
#include "index/search_query.h"
#include "restore/restore_failures.h"
#include "restore/restore_folders.h"
#include "restore/restore_ledger.h"
#include "restore_settings.h"

#include <QSettings>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>

namespace tolm {
namespace {

using namespace std::chrono;

// Fixed inputs go through the plan, folder, ledger and failure functions, and the results are
// compared with literal values, so stored member names and codes are pinned along with behaviour.
// The limit test builds its hits here, with ids counting up from 1 under one account, and then
// looks inside the variant held by the plan's scope. Ledger tests that store something each create
// their own temporary settings file, so they share no state and can run in any order. ASSERT
// guards the plans and decoded entries whose contents are read afterwards.
std::vector<SearchHit> hits(std::int64_t count, std::int64_t account = 3)
{
    std::vector<SearchHit> list;
    for (std::int64_t id = 1; id <= count; ++id)
        list.push_back(SearchHit{.id = id, .accountID = account});
    return list;
}

// The limit is inclusive: 10,000 distinct ids make a plan, while 10,001 are refused as a whole
// with tooMany instead of being cut down to fit.
TEST(RestorePlanSelection, TheLimitCountsDistinctMessages)
{
    const auto atLimit = RestorePlan::fromSelection(hits(10'000), "Back");
    ASSERT_TRUE(atLimit.has_value());
    // std::get throws if the variant holds another kind of scope, so this also checks that a
    // selection becomes a message scope and not a folder scope.
    EXPECT_EQ(std::get<RestorePlan::Scope::Messages>(atLimit->scope.value).ids.size(), 10'000u);

    EXPECT_EQ(RestorePlan::fromSelection(hits(10'001), "Back").error(), RestorePlan::SelectionProblem::tooMany);

    // 10,001 hits with one id twice: 10,000 messages, in first-seen order.
    auto repeated = hits(10'000);
    // The copy goes in at index 1, far ahead of the ordinary place of id 9,000. The expected start
    // 1, 9000, 2 shows that the later copy is the one dropped; a plan sorted by id would have 2 at
    // index 1.
    repeated.insert(repeated.begin() + 1, SearchHit{.id = 9'000, .accountID = 3});
    const auto plan = RestorePlan::fromSelection(repeated, "Back");
    ASSERT_TRUE(plan.has_value());
    const auto &ids = std::get<RestorePlan::Scope::Messages>(plan->scope.value).ids;
    ASSERT_EQ(ids.size(), 10'000u);
    EXPECT_EQ(ids[0], 1);
    EXPECT_EQ(ids[1], 9'000);
    EXPECT_EQ(ids[2], 2);
}

TEST(RestorePlanSelection, EmptyAndMixedSelectionsAreProblems)
{
    EXPECT_EQ(RestorePlan::fromSelection({}, "Back").error(), RestorePlan::SelectionProblem::empty);
    // Checked on all hits before repeats are dropped: the same id from two accounts.
    const std::vector<SearchHit> mixed{{.id = 5, .accountID = 1}, {.id = 5, .accountID = 2}};
    // If repeats were dropped by id first, only the hit of account 1 would remain and the mixture
    // would go unnoticed.
    EXPECT_EQ(RestorePlan::fromSelection(mixed, "Back").error(), RestorePlan::SelectionProblem::severalAccounts);
}

TEST(RestorePlanSelection, APlanOfSelectedMessagesKeepsTheirFolders)
{
    // The ids run downwards and the folder has blanks around it, so sorting the ids or trimming
    // the text while the plan is made would fail the comparison.
    const auto plan = RestorePlan::fromSelection({{.id = 8, .accountID = 4}, {.id = 6, .accountID = 4}}, "  Back ");
    ASSERT_TRUE(plan.has_value());
    const RestorePlan expected{.accountID = 4,
                               .scope = RestorePlan::Scope::messages({8, 6}),
                               .toFolder = "  Back ",
                               .includeStillOnServer = false,
                               .keepFolders = true,
                               .labelNames = RestoreRequest::LabelNames::localized()};
    // The whole plan is compared, so a member the initializer leaves out, such as intoAccountID,
    // must still have its default value.
    EXPECT_EQ(*plan, expected);
}

TEST(RestorePlanSelection, DefaultFolderCarriesTheDateInUtc)
{
    // 01:30 on 6 March 2026 two hours ahead of UTC is still 5 March in UTC.
    const auto sixthEarly = sys_days{year{2026} / March / 6} + hours{1} + minutes{30} - hours{2};
    EXPECT_EQ(RestorePlan::defaultFolder(sixthEarly, "Restored Tolm"), "Restored Tolm 2026-03-05");
    // The time of day is dropped, not rounded: 23:00 on 2 January stays on 2 January. Month and
    // day are padded to two digits.
    EXPECT_EQ(RestorePlan::defaultFolder(sys_days{year{2001} / January / 2} + hours{23}, "X"), "X 2001-01-02");
    // The default name is only the prefix; the date is added by defaultFolder().
    EXPECT_EQ(RestorePlan::defaultFolderName(), "Restored Tolm");
}

TEST(RestorePlanSelection, CleanFolderTrimsAndRefusesControls)
{
    struct Case {
        const char *typed;
        std::optional<std::string> clean;
    };
    // Blanks at the ends are trimmed and the one inside stays; a name with nothing left counts as
    // no folder. A tab or line break inside refuses the whole name instead of being stripped.
    // U+200B, the zero width space, is a format character and not a control character, yet it is
    // refused too because it cannot be seen.
    const Case cases[] = {
        {"  Restored mail  ", "Restored mail"}, {"   ", std::nullopt},           {"", std::nullopt},
        {"Re\tstored", std::nullopt},            {"Re\nstored", std::nullopt},   {"Re\u200Bstored", std::nullopt},
    };
    for (const auto &c : cases) {
        RestorePlan plan{.toFolder = c.typed};
        EXPECT_EQ(plan.cleanFolder(), c.clean) << c.typed;
    }
    // A blank folder still makes a request, carrying the text as typed.
    EXPECT_EQ(RestorePlan{.toFolder = "  "}.request(true).toFolder, "  ");
}

TEST(RestoreFolderChoice, DisplayNameDropsOneGmailPrefix)
{
    // The prefix counts only together with its slash, so a bare "[Gmail]" keeps its name. It is
    // removed once, from the front: in the nested case the second prefix stays.
    const std::pair<const char *, const char *> cases[] = {
        {"[Gmail]/Sent Mail", "Sent Mail"},
        {"[Google Mail]/Drafts", "Drafts"},
        {"[Gmail]", "[Gmail]"},
        {"INBOX", "INBOX"},
        {"[Gmail]/[Google Mail]/x", "[Google Mail]/x"},
    };
    for (const auto &[name, shown] : cases)
        EXPECT_EQ(RestoreFolderChoice{.name = name}.displayName(), shown) << name;
}

TEST(RestoreFolderChoice, TrashAndJunkAreLeftOutOfAllFolders)
{
    EXPECT_TRUE(RestoreFolderChoice{.specialUse = "trash"}.leftOutOfAllFolders());
    EXPECT_TRUE(RestoreFolderChoice{.specialUse = "junk"}.leftOutOfAllFolders());
    EXPECT_FALSE(RestoreFolderChoice{.specialUse = "sent"}.leftOutOfAllFolders());
    // The match is exact and case-sensitive, so "Trash" is not taken for "trash".
    EXPECT_FALSE(RestoreFolderChoice{.specialUse = "Trash"}.leftOutOfAllFolders());
    // A folder without a special use belongs to all folders.
    EXPECT_FALSE(RestoreFolderChoice{}.leftOutOfAllFolders());
}

TEST(RestoreLedger, APlanRoundTripsAndIsReplacedPerAccount)
{
    test::TempSettings temp;
    RestoreLedger ledger(temp.settings);
    // This plan sets the members that the next one leaves at their defaults, and the two use
    // different scope kinds. A member that was not stored, or one that survived from the earlier
    // entry, would break one of the comparisons.
    const RestorePlan folders{.accountID = 12,
                              .scope = RestorePlan::Scope::folders({3, 4}, "2024-02"),
                              .toFolder = "Back",
                              .includeStillOnServer = true,
                              .keepFolders = true,
                              .labelNames = {.inbox = "In", .sent = "Out", .drafts = "D", .junk = "Spam"},
                              .intoAccountID = 7};
    const RestorePlan messages{.accountID = 12, .scope = RestorePlan::Scope::messages({9, 1}), .toFolder = "Other"};
    ledger.save(folders);
    EXPECT_EQ(ledger.pending(12), folders);
    // The same account number is used again, so this save must replace the first plan; the ledger
    // holds one plan per account.
    ledger.save(messages);
    EXPECT_EQ(ledger.pending(12), messages);

    // Another settings object on the same file sees it: it was written out.
    QSettings again(temp.settings->fileName(), temp.settings->format());
    // The deleter does nothing because `again` lives on the stack; an ordinary shared_ptr would
    // delete it and it would then be destroyed a second time.
    EXPECT_EQ(RestoreLedger(std::shared_ptr<QSettings>(&again, [](QSettings *) {})).pending(12), messages);

    ledger.clear(12);
    EXPECT_EQ(ledger.pending(12), std::nullopt);
    // An account that was never saved reads the same as one that was cleared.
    EXPECT_EQ(ledger.pending(13), std::nullopt);
}

TEST(RestoreLedger, EntriesAreWrittenWithTheFieldNames)
{
    const RestorePlan plan{.accountID = 12, .scope = RestorePlan::Scope::folders({3}), .toFolder = "Back"};
    const auto json = nlohmann::json::parse(*RestoreLedger::encode(plan));
    // Whole objects are compared, so an unexpected member fails as much as a missing one. Unset
    // optional values (intoAccountID, the junk label, the second argument of folders) are left out
    // and not written as null, while false flags and blank labels are written.
    const nlohmann::json expected = {
        {"accountID", 12},
        {"scope", {{"folders", {{"ids", {3}}}}}},
        {"toFolder", "Back"},
        {"includeStillOnServer", false},
        {"keepFolders", false},
        {"labelNames", {{"inbox", ""}, {"sent", ""}, {"drafts", ""}}},
    };
    EXPECT_EQ(json, expected);
    const auto selected = nlohmann::json::parse(
        *RestoreLedger::encode(RestorePlan{.scope = RestorePlan::Scope::messages({5})}));
    // A message scope keeps its ids under "_0", where a folder scope uses "ids"; decode() relies
    // on the same names.
    EXPECT_EQ(selected.at("scope"), nlohmann::json({{"messages", {{"_0", {5}}}}}));
}

TEST(RestoreLedger, ReadingFillsDefaultsAndRefusesBrokenEntries)
{
    // This entry has no keepFolders, labelNames or intoAccountID, and one member that is unknown.
    // The unknown one is ignored, and missing label names become the localized ones, not blank
    // ones.
    const auto older = RestoreLedger::decode(
        R"({"accountID":5,"scope":{"messages":{"_0":[2,1]}},"toFolder":"F","includeStillOnServer":true,"extra":1})");
    ASSERT_TRUE(older.has_value());
    EXPECT_FALSE(older->keepFolders);
    EXPECT_EQ(older->labelNames, RestoreRequest::LabelNames::localized());
    EXPECT_EQ(older->intoAccountID, std::nullopt);

    // Each text breaks one rule: two scope kinds at once, no scope kind, no toFolder, an account
    // number written as a string, and text that is not JSON at all.
    const char *broken[] = {
        R"({"accountID":5,"scope":{"folders":{"ids":[]},"messages":{"_0":[]}},"toFolder":"F","includeStillOnServer":true})",
        R"({"accountID":5,"scope":{},"toFolder":"F","includeStillOnServer":true})",
        R"({"accountID":5,"scope":{"folders":{"ids":[]}},"includeStillOnServer":true})",
        R"({"accountID":"5","scope":{"folders":{"ids":[]}},"toFolder":"F","includeStillOnServer":true})",
        "not json",
    };
    for (const char *text : broken)
        EXPECT_EQ(RestoreLedger::decode(text), std::nullopt) << text;

    // An unreadable entry reads as absent and stays where it is.
    test::TempSettings temp;
    temp.settings->setValue("pendingRestore.5", QByteArray(broken[0]));
    EXPECT_EQ(RestoreLedger(temp.settings).pending(5), std::nullopt);
    EXPECT_TRUE(temp.settings->contains("pendingRestore.5"));
}

TEST(RestoreLedger, AccountsAreTheKeysWithANumber)
{
    test::TempSettings temp;
    // What follows the prefix must be a whole number and nothing else: "-4" counts, while an empty
    // rest, "x", "+-4" and "9 " with its trailing space do not. The value is not looked at, since
    // "{}" is no readable plan and yet 12 and -4 are listed.
    for (const char *key : {"pendingRestore.12", "pendingRestore.", "pendingRestore.x", "pendingImport.3",
                            "pendingRestore.-4", "pendingRestore.+-4", "pendingRestore.9 "})
        temp.settings->setValue(key, QByteArray("{}"));
    EXPECT_EQ(RestoreLedger(temp.settings).accounts(), (std::set<std::int64_t>{-4, 12}));
}

TEST(RestoreFailureReasons, CodesAndRetrying)
{
    struct Case {
        RestoreFailureReason reason;
        const char *code;
        bool retrying;
    };
    using R = RestoreFailureReason;
    // The rows follow the order of allRestoreFailureReasons(), because the loop compares the two
    // by index. A new reason needs a row at the same position.
    const Case table[] = {
        {R::serverRejected, "server_rejected", true}, {R::folderMissing, "folder_missing", true},
        {R::tooLarge, "too_large", false},            {R::invalidMessage, "invalid_message", false},
        {R::notAllowed, "not_allowed", false},        {R::quota, "quota", true},
        {R::throttled, "throttled", true},            {R::connectionLost, "connection_lost", true},
        {R::unreadableCopy, "unreadable_copy", false}, {R::notInDestination, "not_in_destination", false},
        {R::folderUnusable, "folder_unusable", true},
    };
    // The sizes must agree before the loop, which uses one index for both lists; a mismatch stops
    // the test here.
    ASSERT_EQ(allRestoreFailureReasons().size(), std::size(table));
    for (std::size_t i = 0; i < std::size(table); ++i) {
        EXPECT_EQ(allRestoreFailureReasons()[i], table[i].reason) << table[i].code;
        EXPECT_EQ(word(table[i].reason), table[i].code);
        EXPECT_EQ(restoreFailureReasonOfCode(table[i].code), table[i].reason);
        EXPECT_EQ(retrying(table[i].reason), table[i].retrying) << table[i].code;
    }
    // Codes are case-sensitive. For an unknown one, restoreFailureReasonOfCode() falls back to
    // serverRejected, which is a retrying reason, while restoreFailureReason() returns nothing and
    // so lets a caller tell the difference.
    for (const char *unknown : {"QUOTA", "", "something_new"}) {
        EXPECT_EQ(restoreFailureReasonOfCode(unknown), R::serverRejected) << unknown;
        EXPECT_EQ(restoreFailureReason(unknown), std::nullopt) << unknown;
    }
}

} // namespace
} // namespace tolm
