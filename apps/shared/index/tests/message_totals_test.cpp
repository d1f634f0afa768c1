// The per-account message totals the engine keeps, read by the dashboard and
// the overview, and the per-folder and per-year totals the account page's
// statistics read: after a real backup from Dovecot, after messages leave
// the server and come back, after an mbox import and after an account's
// backup is deleted they equal a count over the messages; an index from
// before the engine kept them is still read, by counting.
#include "index/account_statistics.h"
#include "index/dashboard.h"
#include "index/tolm_index.h"

#include "bridge/account_records.h"
#include "bridge/deletion_records.h"

#include "dovecot_user.h"
#include "engine_index.h"
#include "mail_peers.h"
#include "peer_env.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <thread>

namespace tolm {
namespace {

namespace fs = std::filesystem;

// Compared as a whole by the tests; the stream operator makes GoogleTest print readable numbers
// when two totals differ.
struct Totals {
    std::int64_t messages = 0;
    std::int64_t bytes = 0;
    std::int64_t deleted = 0;

    bool operator==(const Totals &) const = default;
    friend std::ostream &operator<<(std::ostream &out, const Totals &t)
    {
        return out << t.messages << " messages, " << t.bytes << " bytes, " << t.deleted << " deleted on the server";
    }
};

// One query's three numbers on a read-only connection of our own.
Totals query(const fs::path &index, const std::string &sql, std::int64_t account)
{
    sqlite3 *db = nullptr;
    Totals out;
    EXPECT_EQ(sqlite3_open_v2(index.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt *statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_bind_int64(statement, 1, account);
    // Without a row the totals stay zero. An aggregate without GROUP BY gives one row even over no
    // messages, so this matters for a plain lookup such as the one in kept().
    if (sqlite3_step(statement) == SQLITE_ROW)
        out = Totals{sqlite3_column_int64(statement, 0), sqlite3_column_int64(statement, 1),
                     sqlite3_column_int64(statement, 2)};
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return out;
}

// Counted over the account's message rows.
Totals counted(const fs::path &index, std::int64_t account)
{
    // This count is the reference for the other ways of reading. count() over a column skips NULL,
    // so it finds the messages with a deletion time, and coalesce is needed because sum() over no
    // rows is NULL.
    return query(index,
                 "SELECT count(*), coalesce(sum(size), 0), count(deleted_on_server_at) FROM messages "
                 "WHERE account_id = ?",
                 account);
}

// As the engine keeps them (zeros when the account has no row).
Totals kept(const fs::path &index, std::int64_t account)
{
    return query(index, "SELECT messages, bytes, deleted_on_server FROM message_totals WHERE account_id = ?", account);
}

// Tells a missing row from a row of zeros, which kept() reports alike. The two constant columns
// fill the places query() expects, and the count comes back in the messages field.
std::int64_t keptRows(const fs::path &index, std::int64_t account)
{
    return query(index, "SELECT count(*), 0, 0 FROM message_totals WHERE account_id = ?", account).messages;
}

// One text of a query's rows, each row's columns joined by ":" and the rows
// by " ".
std::string rowsText(const fs::path &index, const std::string &sql, std::int64_t account)
{
    sqlite3 *db = nullptr;
    std::string out;
    EXPECT_EQ(sqlite3_open_v2(index.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt *statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_bind_int64(statement, 1, account);
    // Rows of 3, 5, 900 and 4, 0, 0 become "3:5:900 4:0:0". The order of the rows is part of the
    // text, so a query must sort as the list it is compared with.
    while (sqlite3_step(statement) == SQLITE_ROW) {
        if (!out.empty())
            out += ' ';
        for (int column = 0; column < sqlite3_column_count(statement); ++column) {
            if (column > 0)
                out += ':';
            out += std::to_string(sqlite3_column_int64(statement, column));
        }
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return out;
}

// The account's folders (messages counted once per folder, gone locations
// included) and years, counted over the rows.
std::string countedFolders(const fs::path &index, std::int64_t account)
{
    // DISTINCT makes a message with several locations in one folder count once there, while it
    // still counts in each other folder that has it. The left joins keep empty folders with zeros.
    // The order, most messages first and then by remote name, must be that of the statistics,
    // because the texts are compared whole.
    return rowsText(index,
                    "SELECT f.id, count(m.id) AS n, coalesce(sum(m.size), 0) FROM folders f "
                    "LEFT JOIN (SELECT DISTINCT folder_id, message_id FROM message_locations) l ON l.folder_id = f.id "
                    "LEFT JOIN messages m ON m.id = l.message_id WHERE f.account_id = ?1 GROUP BY f.id "
                    "ORDER BY n DESC, f.remote_name",
                    account);
}

std::string countedYears(const fs::path &index, std::int64_t account)
{
    // The year is the first four characters of the date, so 2024-03-08 counts for 2024. A year
    // without messages gives no row, and since a group has at least one row this needs no coalesce
    // for an empty sum.
    return rowsText(index,
                    "SELECT CAST(substr(internal_date, 1, 4) AS INTEGER) AS y, count(*), sum(size) FROM messages "
                    "WHERE account_id = ?1 GROUP BY y ORDER BY y",
                    account);
}

// Uses the format of rowsText() with the columns of countedFolders(), and keeps the order the
// statistics gave, so a wrong order fails the comparison too.
std::string foldersText(const AccountStatistics &statistics)
{
    std::string out;
    for (const AccountStatistics::Folder &folder : statistics.folders)
        out += (out.empty() ? "" : " ") + std::to_string(folder.id) + ":" + std::to_string(folder.messages) + ":" +
               std::to_string(folder.bytes);
    return out;
}

// The counterpart of countedYears(): year, messages and bytes, in the order the statistics gave.
std::string yearsText(const AccountStatistics &statistics)
{
    std::string out;
    for (const AccountStatistics::Year &year : statistics.years)
        out += (out.empty() ? "" : " ") + std::to_string(year.year) + ":" + std::to_string(year.messages) + ":" +
               std::to_string(year.bytes);
    return out;
}

// As the dashboard shows them, with the overview's count and the account
// page's statistics checked against it.
Totals shown(const fs::path &index, std::int64_t account)
{
    // The index is opened anew for each call, so the numbers are those of the file as it is now
    // and do not depend on an earlier reader.
    auto opened = TolmIndex::open(index.string());
    EXPECT_TRUE(opened.has_value()) << opened.error().message;
    if (!opened)
        return {};
    const auto snapshot = (*opened)->dashboard();
    EXPECT_TRUE(snapshot.has_value()) << snapshot.error().message;
    const auto overview = (*opened)->overview();
    EXPECT_TRUE(overview.has_value()) << overview.error().message;
    // The expectations above do not stop the function, so this return keeps the loops from using a
    // missing result.
    if (!snapshot || !overview)
        return {};
    for (const AccountRecord &a : snapshot->accounts) {
        if (a.id != account)
            continue;
        for (const AccountOverview &light : *overview) {
            if (light.id == account) {
                EXPECT_EQ(light.messages, a.messages) << "the overview's count";
            }
        }
        const auto statistics = (*opened)->statistics(account);
        EXPECT_TRUE(statistics.has_value()) << statistics.error().message;
        if (statistics) {
            // Both sides are put into Totals, so one comparison covers all three numbers and a
            // failure prints them together.
            EXPECT_EQ((Totals{statistics->messages, statistics->bytes, statistics->deletedOnServer}),
                      (Totals{a.messages, a.bytes, a.deletedOnServer}))
                << "the account page's totals";
            EXPECT_EQ(foldersText(*statistics), countedFolders(index, account)) << "the account page's folders";
            EXPECT_EQ(yearsText(*statistics), countedYears(index, account)) << "the account page's years";
        }
        return Totals{a.messages, a.bytes, a.deletedOnServer};
    }
    // An account that is absent is reported as a failure, because the zeros returned next would
    // otherwise look like an account without messages.
    ADD_FAILURE() << "no account " << account << " on the dashboard";
    return {};
}

// The totals agree three ways and have the expected counts.
void expectTotals(const fs::path &index, std::int64_t account, std::int64_t messages, std::int64_t deleted,
                  const std::string &when)
{
    // The helper is called several times in a test; the trace adds the stage to each failure
    // inside it, also to those in shown().
    SCOPED_TRACE(when);
    const Totals rows = counted(index, account);
    EXPECT_EQ(rows.messages, messages);
    EXPECT_EQ(rows.deleted, deleted);
    // The stored sizes are not known beforehand, so the bytes are only required to be positive
    // here; their exact value is checked by the comparisons with the counted rows.
    if (messages > 0) {
        EXPECT_GT(rows.bytes, 0);
    }
    EXPECT_EQ(kept(index, account), rows);
    EXPECT_EQ(shown(index, account), rows);
}

// The helpers depend on members the test fills in: saveLetter() needs m_conf and m_user, and
// backup() needs m_accountId.
class BackedUpAccount : public testing::Test {
protected:
    // The same subject gives the same letter for a user, byte for byte, which the test uses to
    // bring a deleted message back. The subject also becomes part of a file name and of the
    // Message-ID, so it must suit both.
    void saveLetter(const std::string &subject)
    {
        const auto letter = m_root / ("letter-" + subject + ".eml");
        // The stream is a temporary and is closed at the end of this statement, so the file is
        // complete before doveadm reads it. The body grows with the subject: "One" gives 120
        // filler characters and "Three" 200, so the sizes are not all alike.
        std::ofstream(letter, std::ios::binary | std::ios::trunc)
            << "From: Ann <ann@example.org>\r\nTo: " << m_user << "@example.net\r\nSubject: " << subject
            << "\r\nDate: Fri, 08 Mar 2024 12:10:00 +0000\r\nMessage-ID: <" << subject
            << "@example.org>\r\n\r\nHello, " << std::string(subject.size() * 40, 'x') << ".\r\n";
        ASSERT_TRUE(test::doveadm(m_conf, {"save", "-u", m_user, "-m", "INBOX"}, letter.string()));
    }

    // Starts a run and waits until the engine is no longer busy, so the totals can be read right
    // after it returns.
    void backup()
    {
        ASSERT_EQ(tolm_run_now(m_accountId), 0) << test::EngineIndex::status().dump();
        test::EngineIndex::waitUntilIdle();
    }

    test::TempDir m_root{"tolm-index-totals"};
    fs::path m_conf;
    std::string m_user;
    std::int64_t m_accountId = 0;
};

TEST_F(BackedUpAccount, TotalsFollowABackupDeletionsOnTheServerAndTheirReturn)
{
    TOLM_REQUIRE_MAIL_PEERS(mail);
    m_conf = mail.conf;
    const auto dataDir = m_root / "data";
    fs::create_directories(dataDir);
    ASSERT_EQ(tolm_init(dataDir.c_str(), R"({"log_level":"off"})"), 0);
    const fs::path index = dataDir / "store" / "index.sqlite";

    // The process id and a random number keep the user apart from those of other runs on the same
    // mail server, so the mailbox starts empty and the counts below hold.
    m_user = "totals-" + std::to_string(::getpid()) + "-" + std::to_string(std::random_device{}());
    const std::string password = "pw-" + std::to_string(std::random_device{}());
    ASSERT_TRUE(test::add_dovecot_user(mail.conf, m_user, password, mail.mailRoot));
    const std::vector<std::string> subjects = {"One", "Two", "Three", "Four", "Five"};
    for (const std::string &subject : subjects)
        saveLetter(subject);

    // The schedule is manual, so the test decides when a backup runs, by calling backup().
    const AccountRequest request{
        .provider = AccountRequest::Provider::imap,
        .username = m_user,
        .password = SecretText(password),
        .label = "Work",
        .host = mail.host,
        .port = static_cast<std::uint16_t>(mail.port),
        .security = "tls",
        .schedule = BackupSchedule::manual(),
    };
    const auto added = test::EngineIndex::call(&tolm_account_add, test::EngineIndex::encoded(request));
    // A reply without an id gives 0, which the next assertion turns into a failure that prints the
    // reply.
    m_accountId = added.value("account_id", std::int64_t{0});
    ASSERT_GT(m_accountId, 0) << added.dump();
    backup();
    expectTotals(index, m_accountId, 5, 0, "after the first backup");

    // Two messages expunged on the server: a later backup marks them.
    ASSERT_TRUE(test::doveadm(mail.conf, {"expunge", "-u", m_user, "mailbox", "INBOX", "uid", "1:2"}));
    // One run need not mark both messages, so up to three are made, and the loop ends once two are
    // marked. If they are still not marked after the third, the check below fails.
    for (int run = 0; run < 3 && counted(index, m_accountId).deleted < 2; ++run)
        backup();
    // The backup keeps what the server lost: there are still five messages, two of them now marked
    // as deleted.
    expectTotals(index, m_accountId, 5, 2, "after the deletions on the server");

    // The same messages saved again: the next backup finds their bytes.
    saveLetter("One");
    // The server gives the saved letters new UIDs, but their content is the same as before. The
    // total must therefore stay at five and not grow to seven, and both deletion marks must go.
    saveLetter("Two");
    backup();
    expectTotals(index, m_accountId, 5, 0, "after they came back");
}

TEST(ImportedAccount, TotalsFollowAnImportAndTheDeletionOfAnotherBackup)
{
    test::EngineIndex engine;
    engine.build();
    const fs::path index = engine.indexPath();
    // The two messages are those of smallMbox(), which build() imports when it is given no other
    // text.
    expectTotals(index, engine.accountId, 2, 0, "after the first import");

    // A second account, imported and then deleted; the first keeps its totals.
    const fs::path mbox = engine.root / "more.mbox";
    // Three messages, one for each line that starts with "From " and a sender. The temporary
    // stream closes the file at the end of the statement, before the import opens it.
    std::ofstream(mbox, std::ios::binary)
        << "From bob@example.org Mon Apr  1 08:00:00 2024\n"
           "From: Bob <bob@example.org>\nSubject: Trip\nMessage-ID: <trip@example.org>\n\nSee you.\n\n"
           "From bob@example.org Mon Apr  1 09:00:00 2024\n"
           "From: Bob <bob@example.org>\nSubject: Tickets\nMessage-ID: <tickets@example.org>\n\nBooked.\n\n"
           "From bob@example.org Mon Apr  1 10:00:00 2024\n"
           "From: Bob <bob@example.org>\nSubject: Hotel\nMessage-ID: <hotel@example.org>\n\nNear the station.\n\n";
    // The list of destinations is given but empty, so this import names none, unlike the one made
    // by build().
    const ImportRequest request{.accountName = "More", .paths = {mbox.string()}, .sinkIds = std::vector<std::int64_t>{}};
    const auto started = test::EngineIndex::call(&tolm_import, test::EngineIndex::encoded(request));
    const std::int64_t other = started.value("account_id", std::int64_t{0});
    ASSERT_GT(other, 0) << started.dump();
    test::EngineIndex::waitUntilIdle();
    expectTotals(index, other, 3, 0, "after the second import");

    const auto deletion = test::EngineIndex::call(&tolm_account_delete_backup,
                                                  test::EngineIndex::encoded(DeleteBackupRequest{other, false}));
    ASSERT_TRUE(deletion.contains("job_id")) << deletion.dump();
    // The call answers with a job id, so the deletion may still be running when it returns; the
    // rows are counted after the engine is idle.
    test::EngineIndex::waitUntilIdle();
    EXPECT_EQ(counted(index, other), Totals{});
    // Comparing kept() with zeros would not be enough, since a row of zeros left behind gives the
    // same result as no row.
    EXPECT_EQ(keptRows(index, other), 0) << "no totals left for the deleted account";
    // Removing the other account's messages must not be subtracted from this account's totals.
    expectTotals(index, engine.accountId, 2, 0, "after the other backup was deleted");
}

TEST(ImportedAccount, AnIndexFromBeforeTheTotalsIsCounted)
{
    test::EngineIndex engine;
    engine.build();
    const fs::path copy = engine.copy();
    // Read while the copy still has its totals table, to give the bytes that the counted result is
    // compared with below.
    const Totals before = shown(copy, engine.accountId);
    ASSERT_EQ(before.messages, 2);
    {
        test::Sql sql(copy);
        // The triggers have to go with the table: one that still wrote to message_totals would
        // make the INSERT below fail. The version is set back too, so that the copy looks like an
        // older index throughout.
        sql.exec("DROP TRIGGER message_totals_insert; DROP TRIGGER message_totals_delete; "
                 "DROP TRIGGER message_totals_update; DROP TRIGGER message_totals_account_removed; "
                 "DROP TABLE message_totals; PRAGMA user_version = 12");
        // A message the totals never saw: only a count finds it.
        sql.exec("INSERT INTO messages (account_id, sha256, internal_date, size, mbox_path, mbox_offset, mbox_length, "
                 "deleted_on_server_at) SELECT account_id, randomblob(32), internal_date, 1000, mbox_path, 0, 1, "
                 "'2024-05-01T00:00:00Z' FROM messages LIMIT 1");
    }
    // Two imported messages and the added one make 3. Its size adds 1000 bytes, and its deletion
    // time makes it the one deleted message. shown() also compares the folders and years again, so
    // they too are checked on the older schema.
    EXPECT_EQ(shown(copy, engine.accountId), (Totals{3, before.bytes + 1000, 1}));
}

} // namespace
} // namespace tolm
