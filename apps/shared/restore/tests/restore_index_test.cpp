// The restore sheet's index reads (folders, months, progress, failed
// messages) on an index the real engine made, with edge rows added to a
// private copy.
#include "index/tests/engine_index.h"
#include "index/tolm_index.h"
#include "restore/restore_failures.h"
#include "restore/restore_folders.h"

#include <gtest/gtest.h>

namespace tolm {
namespace {

using test::EngineIndex;
using test::Sql;

// Gives every test its own index file in m_path, extended by SetUp with rows whose ids the members
// keep. Tests that change the file do so through a Sql in its own block and then open the index
// again.
class RestoreIndex : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure inside build() only leaves that call. This wrapper makes SetUp return
        // too, so that no SQL runs on an index that was not built.
        ASSERT_NO_FATAL_FAILURE(m_engine.build());
        m_path = m_engine.copy();
        Sql sql(m_path);
        const std::string account = std::to_string(m_engine.accountId);
        m_inbox = sql.value("SELECT min(id) FROM folders WHERE account_id = " + account);
        m_lunch = sql.value("SELECT id FROM messages WHERE subject = 'Lunch plans'");
        m_report = sql.value("SELECT id FROM messages WHERE subject = 'Quarterly report'");

        // A trash folder holding the lunch letter (deleted on the server)
        // and an older letter without a subject; an empty folder.
        sql.exec("INSERT INTO folders (account_id, remote_name, special_use) VALUES (" + account +
                 ", '[Gmail]/Trash', 'trash')");
        // The id is taken before the next INSERT, which would replace it with the id of the empty
        // folder.
        m_trash = sql.lastId();
        sql.exec("INSERT INTO folders (account_id, remote_name) VALUES (" + account + ", 'Empty')");
        // The subject is left out of the column list and so stays NULL. The date gives this letter
        // the month 2023-11, and the size of 77 comes back in the failed messages test.
        sql.exec("INSERT INTO messages (account_id, sha256, internal_date, size, mbox_path, mbox_offset, mbox_length)"
                 " VALUES (" + account + ", randomblob(32), '2023-11-02T08:00:00Z', 77, 'x', 0, 77)");
        m_old = sql.lastId();
        // The lunch letter is the one letter marked here, so a folder that holds it reports one
        // deleted letter.
        sql.exec("UPDATE messages SET deleted_on_server_at = '2024-04-01T00:00:00Z' WHERE id = " +
                 std::to_string(m_lunch));
        // The trash gets two letters, and the lunch letter gets a second place in the first folder
        // under uid 900. The first element names std::tuple because the bare braces after it take
        // their type from it.
        for (const auto &[message, folder, uid] :
             {std::tuple{m_lunch, m_trash, 1}, {m_old, m_trash, 2}, {m_lunch, m_inbox, 900}})
            sql.exec("INSERT INTO message_locations (message_id, folder_id, uidvalidity, uid) VALUES (" +
                     std::to_string(message) + ", " + std::to_string(folder) + ", 1, " + std::to_string(uid) + ")");
        // This account has a folder but no letters, so asking for its folders must give an empty
        // list.
        sql.exec("INSERT INTO folders (account_id, remote_name) VALUES (4242, 'Other account')");
    }

    // Uses EXPECT because a fatal assertion cannot stand in a function that returns a value. A
    // failed open is recorded and gives null.
    std::shared_ptr<TolmIndex> open(const std::filesystem::path &path)
    {
        auto index = TolmIndex::open(path.string());
        EXPECT_TRUE(index.has_value());
        return index ? *index : nullptr;
    }

    EngineIndex m_engine;
    std::filesystem::path m_path;
    std::int64_t m_inbox = 0, m_trash = 0, m_lunch = 0, m_report = 0, m_old = 0;
};

TEST_F(RestoreIndex, FoldersWithMessagesCountDistinctAndDeleted)
{
    const auto index = open(m_path);
    const auto folders = restoreFolders(*index, m_engine.accountId);
    ASSERT_TRUE(folders.has_value());
    // The lunch letter lies twice in the first folder: counted once.
    ASSERT_EQ(folders->size(), 2u) << "the empty folder is not listed";
    EXPECT_EQ((*folders)[0].id, m_inbox);
    EXPECT_EQ((*folders)[0].specialUse, std::nullopt);
    // The two are distinct letters: counting rows of message_locations would give at least 3, as
    // the lunch letter has two here.
    EXPECT_EQ((*folders)[0].messages, 2);
    EXPECT_EQ((*folders)[0].deletedOnServer, 1);
    // The trash holds the lunch letter and the old one, which makes 2 messages, and the lunch
    // letter makes 1 deleted.
    EXPECT_EQ((*folders)[1], (RestoreFolderChoice{m_trash, "[Gmail]/Trash", "trash", 2, 1}));
    EXPECT_EQ(restoreFolders(*index, 4242), IndexResult<std::vector<RestoreFolderChoice>>{});
}

TEST_F(RestoreIndex, MonthsAreNewestFirstAndListedOnce)
{
    const auto index = open(m_path);
    // Without a folder the whole account is read. The lunch letter lies in two folders, yet its
    // month 2024-03 appears once.
    EXPECT_EQ(restoreMonths(*index, m_engine.accountId, std::nullopt),
              IndexResult<std::vector<std::string>>(std::vector<std::string>{"2024-03", "2023-11"}));
    EXPECT_EQ(restoreMonths(*index, m_engine.accountId, m_inbox),
              IndexResult<std::vector<std::string>>(std::vector<std::string>{"2024-03"}));
    EXPECT_EQ(restoreMonths(*index, m_engine.accountId, m_trash),
              IndexResult<std::vector<std::string>>(std::vector<std::string>{"2024-03", "2023-11"}));
}

TEST_F(RestoreIndex, ProgressIsTheRestoreRowOnly)
{
    {
        // The block ends the life of this Sql before the index is opened for reading.
        Sql sql(m_path);
        sql.exec("DELETE FROM progress");
    }
    EXPECT_EQ(restoreProgress(*open(m_path), m_engine.accountId), IndexResult<std::optional<ProgressSummary>>());
    {
        Sql sql(m_path);
        // An import row with 3 of 9 done must not be taken for the progress of a restore.
        sql.exec("INSERT INTO progress (account_id, run_id, phase, done, total, updated_at) VALUES (" +
                 std::to_string(m_engine.accountId) + ", 1, 'import', 3, 9, 'now')");
    }
    EXPECT_EQ(restoreProgress(*open(m_path), m_engine.accountId), IndexResult<std::optional<ProgressSummary>>());
    {
        Sql sql(m_path);
        // The same row now counts. Its NULL total has to arrive as no value rather than as 0,
        // while done stays 3.
        sql.exec("UPDATE progress SET phase = 'restore', total = NULL");
    }
    const auto row = restoreProgress(*open(m_path), m_engine.accountId);
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(*row, (ProgressSummary{"restore", 3, std::nullopt, "now"}));
}

TEST_F(RestoreIndex, FailedMessagesKeepTheFirstIdsOrderedByDateThenId)
{
    const auto index = open(m_path);
    // Only the first two ids are looked up; the result is in date order.
    const auto two = failedMessages(*index, {m_lunch, m_old, m_report}, 2);
    ASSERT_TRUE(two.has_value());
    ASSERT_EQ(two->size(), 2u);
    EXPECT_EQ((*two)[0], (FailedMessage{m_old, std::nullopt, "2023-11-02T08:00:00Z", 77}));
    EXPECT_EQ((*two)[1].id, m_lunch);
    EXPECT_EQ((*two)[1].subject, "Lunch plans");

    {
        Sql sql(m_path);
        // With one date for all letters, the order can come from the ids alone.
        sql.exec("UPDATE messages SET internal_date = '2024-01-01T00:00:00Z'");
    }
    const auto sameDate = failedMessages(*open(m_path), {m_report, 999'999, m_lunch, m_report}, 10);
    ASSERT_TRUE(sameDate.has_value());
    ASSERT_EQ(sameDate->size(), 2u) << "a repeated id gives one row, an unknown one none";
    EXPECT_LT((*sameDate)[0].id, (*sameDate)[1].id);
}

TEST_F(RestoreIndex, NoIdsReadNothing)
{
    // Without a messages table any statement would fail.
    {
        Sql sql(m_path);
        sql.exec("DROP TABLE messages");
    }
    const auto index = open(m_path);
    EXPECT_EQ(failedMessages(*index, {}, 10), IndexResult<std::vector<FailedMessage>>{});
    EXPECT_EQ(failedMessages(*index, {m_lunch}, 0), IndexResult<std::vector<FailedMessage>>{});
    // One id with a limit of 1 does run a statement, and it fails on the dropped table. This shows
    // that the two empty results above came without reading it.
    EXPECT_FALSE(failedMessages(*index, {m_lunch}, 1).has_value());
}

} // namespace
} // namespace tolm
