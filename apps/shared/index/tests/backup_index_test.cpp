// The index reader on an index after a real backup: a Dovecot user's mail
// backed up by the engine in this process and uploaded to a local folder.
#include "index/dashboard.h"
#include "index/tolm_index.h"

#include "bridge/account_records.h"

#include "dovecot_user.h"
#include "engine_index.h"
#include "mail_peers.h"
#include "peer_env.h"

#include <gtest/gtest.h>

#include <random>

namespace tolm {
namespace {

// Drives the engine through its C functions until one backup has finished, then opens the index
// file that run left behind. The overview and the dashboard are read from the same file, so the
// second half can check one against the other.
TEST(BackupIndex, AFinishedBackupReadsAsTheLastGoodOne)
{
    TOLM_REQUIRE_MAIL_PEERS(mail);

    test::TempDir root("tolm-index-backup");
    const auto dataDir = root / "data";
    const auto folder = root / "disk";
    std::filesystem::create_directories(dataDir);
    std::filesystem::create_directories(folder);
    ASSERT_EQ(tolm_init(dataDir.c_str(), R"({"log_level":"off"})"), 0);

    // Process id and random number keep the name apart from other runs. A mailbox that already
    // held mail would break the exact count of three messages below.
    const std::string user = "index-" + std::to_string(::getpid()) + "-" + std::to_string(std::random_device{}());
    const std::string password = "pw-" + std::to_string(std::random_device{}());
    ASSERT_TRUE(test::add_dovecot_user(mail.conf, user, password, mail.mailRoot));
    const auto letter = root / "letter.eml";
    for (const char *subject : {"First", "Second", "Third"}) {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before doveadm reads the file. Binary mode keeps the CRLF line ends, and trunc replaces
        // the previous letter.
        std::ofstream(letter, std::ios::binary | std::ios::trunc)
            << "From: Ann <ann@example.org>\r\nTo: " << user << "@example.net\r\nSubject: " << subject
            << "\r\nDate: Fri, 08 Mar 2024 12:10:00 +0000\r\n\r\nHello.\r\n";
        ASSERT_TRUE(test::doveadm(mail.conf, {"save", "-u", user, "-m", "INBOX"}, letter.string()));
    }

    // The sink has to exist first, because the account request carries its id. A reply without
    // "sink_id" yields 0, which the check below reports together with the whole reply.
    const auto sink = test::EngineIndex::call(
        &tolm_sink_add, test::EngineIndex::encoded(SinkRequest(SinkRequest::Local{.label = "Disk", .path = folder.string()})));
    const std::int64_t sinkId = sink.value("sink_id", std::int64_t{0});
    ASSERT_GT(sinkId, 0) << sink.dump();
    const AccountRequest request{
        .provider = AccountRequest::Provider::imap,
        .username = user,
        .password = SecretText(password),
        .label = "Work",
        .host = mail.host,
        .port = static_cast<std::uint16_t>(mail.port),
        .security = "tls",
        .schedule = BackupSchedule::weekly(3, 600),
        .sinkIds = {sinkId},
    };
    const auto added = test::EngineIndex::call(&tolm_account_add, test::EngineIndex::encoded(request));
    const std::int64_t accountId = added.value("account_id", std::int64_t{0});
    ASSERT_GT(accountId, 0) << added.dump();
    ASSERT_EQ(tolm_run_now(accountId), 0) << test::EngineIndex::status().dump();
    // Until the engine is idle the run may still be writing, and the status and the counts read
    // below would not be final.
    test::EngineIndex::waitUntilIdle();

    auto index = TolmIndex::open((dataDir / "store" / "index.sqlite").string());
    ASSERT_TRUE(index.has_value()) << index.error().message;
    const auto overview = (*index)->overview();
    ASSERT_TRUE(overview.has_value()) << overview.error().message;
    ASSERT_EQ(overview->size(), 1u);
    const AccountOverview &light = overview->front();
    EXPECT_EQ(light.provider, "imap");
    EXPECT_EQ(light.messages, 3);
    ASSERT_TRUE(light.lastBackup.has_value());
    EXPECT_EQ(light.lastBackup->kind, "backup");
    EXPECT_EQ(light.lastBackup->status, "ok") << test::EngineIndex::status().dump();
    EXPECT_EQ(light.lastBackup->newMessages, 3);
    // No exact size is expected: the To line holds the random user name, whose length varies.
    EXPECT_GT(light.lastBackup->bytesDown, 0);
    EXPECT_TRUE(light.lastBackup->date().has_value());

    const auto snapshot = (*index)->dashboard();
    ASSERT_TRUE(snapshot.has_value()) << snapshot.error().message;
    const AccountRecord &a = snapshot->accounts.front();
    EXPECT_EQ(a.lastRun, light.lastBackup);
    // Both sides are optional dates. The check above that the date has a value keeps two empty
    // ones from passing as equal.
    EXPECT_EQ(a.lastGoodBackup, light.lastBackup->date());
    EXPECT_TRUE(a.hasCompleteCopy);
    EXPECT_EQ(a.schedule, BackupSchedule::weekly(3, 600));
    EXPECT_FALSE(a.isOffline());
    EXPECT_TRUE(a.slug.has_value());
    EXPECT_EQ(a.errors, std::vector<ErrorRecord>{});
    EXPECT_EQ(a.quarantined + a.retrying, 0);
    // A missing entry and a stored zero both mean that nothing is left to download.
    EXPECT_EQ(a.pendingDownload.value_or(0), 0);
    EXPECT_EQ(a.destinationIDs, std::vector<std::int64_t>{sinkId});
    EXPECT_EQ(a.uploadFailures, 0);
    EXPECT_FALSE(a.onlyOnThisMac(snapshot->sinks));
    ASSERT_EQ(snapshot->sinks.size(), 1u);
    EXPECT_GT(snapshot->sinks.front().objects, 0);
    EXPECT_EQ(snapshot->sinks.front().accountIDs, std::vector<std::int64_t>{accountId});
}

} // namespace
} // namespace tolm
