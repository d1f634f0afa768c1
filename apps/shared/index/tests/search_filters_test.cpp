// The search page's filter lists on an engine-made index (folders backed up
// or holding locations, account labels, attachment kinds still to be
// classified), and its two pure rules.
#include "index/search_filters.h"
#include "index/tolm_index.h"

#include "engine_index.h"

#include <gtest/gtest.h>

namespace tolm {
namespace {

// The upper bound keeps 360 for the preview, so 700 in 1,000 becomes 640. The lower bound of 300
// wins when both cannot hold: 600 available would allow only 240, yet the result is 300, and it
// stays 300 even when just 200 are available.
TEST(SplitLayout, KeepsRoomForThePreview)
{
    const struct {
        double wanted, available, expected;
    } cases[] = {{250, 1000, 300}, {700, 1000, 640}, {500, 600, 300}, {350, 2000, 350}, {400, 200, 300}};
    for (const auto &c : cases)
        EXPECT_EQ(SplitLayout::clamp(c.wanted, c.available), c.expected) << c.wanted << " in " << c.available;
}

// An empty list may always be refreshed. Otherwise one page, no selection and a list not known to
// be scrolled are all needed; each of the false rows breaks exactly one of these.
TEST(SearchRefreshRule, OnlyWhenTheUserWouldNotLoseTheirPlace)
{
    const struct {
        int shown;
        // Empty means the scroll position is unknown, which counts as being at the top, provided
        // the page and selection conditions hold.
        std::optional<bool> atTop;
        int pages;
        int selected;
        bool expected;
    } cases[] = {
        {0, false, 5, 3, true},   {40, std::nullopt, 1, 0, true}, {40, true, 1, 0, true}, {40, false, 1, 0, false},
        {40, std::nullopt, 2, 0, false}, {40, std::nullopt, 1, 1, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SearchRefreshRule::refreshOnNewMail(c.shown, c.atTop, c.pages, c.selected), c.expected)
            << c.shown << " " << c.pages << " " << c.selected;
}

TEST(SearchFilterLists, FromAnEngineMadeIndex)
{
    test::EngineIndex engine;
    engine.build();
    // The rows below are written to a copy, which leaves the index the engine built as it was.
    const auto copy = engine.copy();
    const std::string first = std::to_string(engine.accountId);
    {
        // The block ends this connection's life before TolmIndex opens the same file, so the index
        // starts from finished changes.
        test::Sql sql(copy);
        sql.exec("DELETE FROM message_locations WHERE folder_id NOT IN (SELECT id FROM folders WHERE account_id = " +
                 first + ")");
        // The account has a stopped_at date. It must still appear among the folders and labels,
        // because its messages remain in the index.
        sql.exec("INSERT INTO accounts (id, label, provider, auth_kind, username, keyring_ref, created_at, "
                 "stopped_at) VALUES (50, 'Stopped', 'imap', 'password', 'me', 'r', '2024-01-01T00:00:00Z', "
                 "'2024-02-01T00:00:00Z')");
        // Four folders are included and three are not. The excluded ones belong in the list only
        // if a message location refers to them, so 507, which gets none, has to be missing from
        // the result.
        sql.exec("INSERT INTO folders (id, account_id, remote_name, special_use, included) VALUES "
                 "(501, 50, 'receipts', NULL, 1), (502, 50, 'Sent', 'sent', 1), (503, 50, 'INBOX', NULL, 1), "
                 "(504, 50, 'Archive', 'archive', 1), (505, 50, 'Excluded, kept', NULL, 0), "
                 "(506, 50, 'Excluded, gone', NULL, 0), (507, 50, 'Excluded, empty', NULL, 0)");
        // Only 9001 and 9002 are pending: they have attachments and no kinds. 9003 already has its
        // kinds, and 9004 has no attachments, so its NULL does not count. randomblob gives each
        // row its own hash.
        sql.exec("INSERT INTO messages (id, account_id, sha256, internal_date, size, mbox_path, mbox_offset, "
                 "mbox_length, has_attachments, attachment_kinds) VALUES "
                 "(9001, 50, randomblob(32), '2024-01-01T00:00:00Z', 1, 'x', 0, 1, 1, NULL), "
                 "(9002, 50, randomblob(32), '2024-01-01T00:00:00Z', 1, 'x', 0, 1, 1, NULL), "
                 "(9003, 50, randomblob(32), '2024-01-01T00:00:00Z', 1, 'x', 0, 1, 1, 4), "
                 "(9004, 50, randomblob(32), '2024-01-01T00:00:00Z', 1, 'x', 0, 1, 0, NULL)");
        // Marks every message of the first account as pending, so its count below is the number of
        // its messages, whatever the engine had classified.
        sql.exec("UPDATE messages SET has_attachments = 1, attachment_kinds = NULL WHERE account_id = " + first);
        // One location is current and one is gone. Both keep their excluded folder in the list,
        // since a gone message can still be searched for.
        sql.exec("INSERT INTO message_locations (message_id, folder_id, uidvalidity, uid, gone_at) VALUES "
                 "(9001, 505, 1, 1, NULL), (9002, 506, 1, 1, '2024-03-01T00:00:00Z')");
    }
    auto opened = TolmIndex::open(copy.string());
    ASSERT_TRUE(opened.has_value());
    const auto &index = *opened;

    auto folders = index->folders();
    ASSERT_TRUE(folders.has_value()) << folders.error().message;
    std::vector<FolderChoice> second;
    // Collects the second account's folders in the order returned. Once one of them has been seen,
    // a folder of another account would mean that the accounts are mixed.
    for (const FolderChoice &choice : *folders) {
        if (choice.accountID == 50)
            second.push_back(choice);
        else
            EXPECT_TRUE(second.empty()) << "the first account's folders come first";
    }
    // Folders with a special use come first, then the rest by name and not by id: 506 stands
    // before 505, and 501 is last. INBOX has no special use in this data, so it sorts among the
    // ordinary names.
    EXPECT_EQ(second, (std::vector<FolderChoice>{{504, 50, "Archive", "archive"},
                                                 {502, 50, "Sent", "sent"},
                                                 {506, 50, "Excluded, gone", std::nullopt},
                                                 {505, 50, "Excluded, kept", std::nullopt},
                                                 {503, 50, "INBOX", std::nullopt},
                                                 {501, 50, "receipts", std::nullopt}}));

    auto labels = index->accountLabels();
    ASSERT_TRUE(labels.has_value());
    EXPECT_EQ(*labels, (std::vector<AccountLabel>{{engine.accountId, "Old mail"}, {50, "Stopped"}}));

    // Without an account the count covers the whole index: two from each account make 4.
    EXPECT_EQ(index->attachmentKindsPending(std::nullopt), IndexResult<std::int64_t>(4));
    EXPECT_EQ(index->attachmentKindsPending(50), IndexResult<std::int64_t>(2));
    EXPECT_EQ(index->attachmentKindsPending(engine.accountId), IndexResult<std::int64_t>(2));
    // An account that does not exist has nothing pending; the answer is 0 and not an error.
    EXPECT_EQ(index->attachmentKindsPending(77), IndexResult<std::int64_t>(0));
}

} // namespace
} // namespace tolm
