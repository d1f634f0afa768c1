// A restore plan's usable folder name and the engine request it makes.
#include "bridge/restore_plan.h"

#include <gtest/gtest.h>

namespace tolm {
namespace {

// These differ from the built-in names, such as "In" for "Inbox", so finding them in a request
// shows that the plan's own names were passed on.
const RestoreRequest::LabelNames kNames{.inbox = "In", .sent = "Out", .drafts = "Draft", .junk = "Spam"};

// The label names are always set, so the cases without keepFolders prove that request() leaves
// them out.
RestorePlan plan(RestorePlan::Scope scope)
{
    return RestorePlan{.accountID = 4, .scope = std::move(scope), .toFolder = "Restored", .labelNames = kNames};
}

struct RequestCase {
    const char *name;
    RestorePlan plan;
    bool dryRun;
    RestoreRequest request;
};

// Requests are compared whole, so a field missing from the expected one must have its default.
// Including messages still on the server, or naming another account, changes the selection from
// missing to all.
TEST(RestorePlan, RequestFollowsTheScopeSelectionAndLayout)
{
    // Each helper changes a copy and returns it, so it can be wrapped around plan() inside the
    // table.
    auto keepingFolders = [](RestorePlan p) {
        p.keepFolders = true;
        return p;
    };
    auto withStillOnServer = [](RestorePlan p) {
        p.includeStillOnServer = true;
        return p;
    };
    auto intoAccount = [](RestorePlan p) {
        p.intoAccountID = 9;
        return p;
    };
    // The first case turns folders 3 and 5 with a month into folderIds and month, leaving
    // messageIds empty. An empty folder list stands for the whole account.
    const RequestCase cases[] = {
        {"folders with a month", plan(RestorePlan::Scope::folders({3, 5}, "2024-02")), false,
         {.accountId = 4, .folderIds = {3, 5}, .month = "2024-02", .toFolder = "Restored",
          .selection = RestoreRequest::Selection::missing}},
        {"all folders, no month, dry run", plan(RestorePlan::Scope::folders({})), true,
         {.accountId = 4, .toFolder = "Restored", .dryRun = true}},
        {"single messages", plan(RestorePlan::Scope::messages({21, 22})), false,
         {.accountId = 4, .messageIds = {21, 22}, .toFolder = "Restored"}},
        {"still on server restores all", withStillOnServer(plan(RestorePlan::Scope::folders({3}))), false,
         {.accountId = 4, .folderIds = {3}, .toFolder = "Restored", .selection = RestoreRequest::Selection::all}},
        {"another account restores all", intoAccount(plan(RestorePlan::Scope::folders({3}))), false,
         {.accountId = 4, .folderIds = {3}, .toFolder = "Restored", .selection = RestoreRequest::Selection::all,
          .intoAccountId = 9}},
        {"label names only when keeping folders", keepingFolders(plan(RestorePlan::Scope::messages({21}))), true,
         {.accountId = 4, .messageIds = {21}, .toFolder = "Restored", .dryRun = true, .keepFolders = true,
          .labelNames = kNames}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.plan.request(c.dryRun), c.request) << c.name;
}

TEST(RestorePlan, RequestNeverIncludesTrashOrJunk)
{
    const auto request = plan(RestorePlan::Scope::folders({})).request(false);
    EXPECT_FALSE(request.includeTrash);
    EXPECT_FALSE(request.includeJunk);
}

TEST(RestorePlan, CleanFolderTrimsAndRefusesEmptyOrControlCharacters)
{
    struct Case {
        const char *typed;
        std::optional<std::string> clean;
    };
    const Case cases[] = {
        {"Restored", "Restored"},
        {"  Old mail\n", "Old mail"},
        {"\t Two  words \u2003", "Two  words"}, // an em space is white space too
        {"", std::nullopt},
        {" \n\u00a0", std::nullopt},
        {"Bell\x07", std::nullopt},
        {"Zero\u200bwidth", std::nullopt}, // a format character (Cf)
        {"Año 2024", "Año 2024"},
    };
    for (const auto &c : cases) {
        RestorePlan p = plan(RestorePlan::Scope::folders({}));
        p.toFolder = c.typed;
        EXPECT_EQ(p.cleanFolder(), c.clean) << c.typed;
    }
}

// cleanFolder() has no result for "   ", and request() then falls back to the text as typed rather
// than dropping the folder.
TEST(RestorePlan, RequestSendsTheCleanFolderElseTheTypedText)
{
    RestorePlan p = plan(RestorePlan::Scope::folders({}));
    p.toFolder = "  Old mail ";
    EXPECT_EQ(p.request(false).toFolder, "Old mail");
    p.toFolder = "   ";
    EXPECT_EQ(p.request(false).toFolder, "   ");
}

} // namespace
} // namespace tolm
