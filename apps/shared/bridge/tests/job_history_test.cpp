// A real job history read back as one EngineStatus: a backup to a local
// folder, a restore dry run, an mbox import, a verification, a deletion from
// the destination and the deletion of the backup, all run by the engine of
// this process (started through TolmCore, driven through EngineClient over
// LocalEngine), then one status read in which every job's result is typed by
// its kind and none is left unreadable.
#include "bridge/engine_client.h"
#include "bridge/tolm_core.h"

#include "records_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

namespace tolm {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The status once no job runs (the last one read when the limit passes).
EngineStatus idleStatus(const EngineClient &client, std::chrono::seconds limit = 120s)
{
    // The steady clock keeps the limit right even if the wall clock is changed while the test
    // waits.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        auto status = client.status();
        // An unreadable status is not retried. The failure is recorded and an empty status
        // returned, so the calling test goes on and its later checks run against whatever the
        // engine holds.
        if (!status) {
            ADD_FAILURE() << "status: " << status.error().description();
            return {};
        }
        // The limit is checked after the read, so even a limit of zero reads the status once.
        // Leaving through the limit with busy still set is what makes the expectation below fail;
        // leaving because the engine is idle passes it.
        if (!status->busy || std::chrono::steady_clock::now() >= deadline) {
            EXPECT_FALSE(status->busy) << "the engine is still busy";
            return *status;
        }
        // With the default limit of 120 s this pause of 50 ms allows at most about 2400 reads.
        std::this_thread::sleep_for(50ms);
    }
}

// Unwraps the reply to a call. On an error it records the failure under the name in what and
// returns a default T, so that a caller can read a field directly. T must be default
// constructible, and a caller that cannot go on without an id has to check it.
template <typename T>
T started(const Result<T> &result, const char *what)
{
    EXPECT_TRUE(result.has_value()) << what << ": " << (result ? "" : result.error().description());
    return result ? *result : T{};
}

// The base class collects the peers in SetUp and calls startEngine last, or skips the test when a
// peer is absent.
class JobHistory : public testing::RecordsEngineWithPeers {
protected:
    // Replaces the direct tolm_init of the base class, so the engine is started once, through
    // TolmCore. A fatal failure here counts as one of SetUp, and the test body is then not run.
    void startEngine() override
    {
        const Done done =
            TolmCore::initialize(m_dataDir.string(), std::nullopt, std::nullopt, std::nullopt, "off").result();
        ASSERT_TRUE(done) << done.error().description();
    }

    // Base members are constructed first, so m_dir already exists when this path is built from it.
    fs::path m_dataDir = m_dir / "data";
    // Built with the fixture, before SetUp starts the engine, so it must not be called before the
    // test body.
    EngineClient m_client{std::make_shared<LocalEngine>()};
};

// The order of the jobs matters: the dry run, the verification and both deletions work on what the
// backup saved, so the backup comes first and its deletion last.
TEST_F(JobHistory, EveryKindOfJobReadsBackWithItsTypedResult)
{
    // The same number is expected as new messages in the backup, planned messages in the dry run
    // and deleted messages at the end.
    constexpr int kLetters = 3;
    const std::string user = testing::uniqueName("history");
    const std::string password = testing::uniqueName("pw");
    ASSERT_TRUE(test::add_dovecot_user(m_imapConf, user, password, m_mailRoot));
    std::vector<std::string> letters;
    for (int n = 1; n <= kLetters; ++n)
        letters.push_back(testing::plainLetter("Letter " + std::to_string(n), user + "-" + std::to_string(n) + "@example.org"));
    ASSERT_TRUE(testing::saveToInbox(m_imapConf, user, letters, m_dir.path));

    const AccountRequest request{.provider = AccountRequest::Provider::imap,
                                 .username = user,
                                 .password = SecretText(password),
                                 .label = "History",
                                 .host = m_imapHost,
                                 .port = m_imapPort,
                                 .security = "tls",
                                 .sinkIds = {}};
    const auto account = started(m_client.addAccount(request.forSetup()), "account_add").accountId;
    // started returns a default reply after an error, so this stops the test before a useless id
    // goes into the later requests.
    ASSERT_GT(account, 0);
    const auto disk = m_dir / "disk";
    fs::create_directories(disk);
    // Naming the account in accountIds ties the destination to it, which is why the backup below
    // also reports an upload to this folder.
    const auto sink =
        started(m_client.addSink(SinkRequest::Local{.label = "Disk", .path = disk.string(), .accountIds = {account}},
                                 std::nullopt),
                "sink_add")
            .sinkId;
    ASSERT_GT(sink, 0);

    // One job after the other: the engine runs one at a time.
    ASSERT_TRUE(m_client.runNow(account));
    // Only the waiting counts here; the returned status is dropped and the whole history is read
    // once at the end.
    idleStatus(m_client);
    // The reply is kept because its job id and folder are compared with the finished job later.
    const auto dryRun = started(m_client.restore(RestoreRequest{.accountId = account,
                                                                .toFolder = "Restored",
                                                                .selection = RestoreRequest::Selection::all,
                                                                .dryRun = true}),
                                "restore");
    idleStatus(m_client);
    const auto mbox = m_dir / "old-mail.mbox";
    testing::writeFile(mbox, testing::smallMbox());
    // An account name without an account id asks for a new account. No upload and an empty list of
    // destinations keep the import on this computer, so its result must list no sinks.
    const auto import = started(m_client.importMbox(ImportRequest{.accountName = "Old mail",
                                                                  .paths = {mbox.string()},
                                                                  .upload = false,
                                                                  .sinkIds = std::vector<std::int64_t>{}},
                                                    {}),
                                "import");
    idleStatus(m_client);
    // Runs while the backup is still complete, before anything is deleted, so a consistent store
    // with no discrepancies is expected.
    const auto verify = started(m_client.verify(VerifyRequest{.accountId = account}), "verify");
    idleStatus(m_client);
    // A destination the account still backs up to keeps its files.
    ASSERT_TRUE(m_client.updateAccount(AccountUpdate{.accountId = account, .sinkIds = std::vector<std::int64_t>{}}));
    const auto fromDisk =
        started(m_client.deleteFromDestination(AccountSinkDeleteRequest{account, sink}), "account_sink_delete");
    idleStatus(m_client);
    // The false asks to leave destinations alone and comes back as fromDestinations in the result.
    // As the last job, it still finds all three letters to count.
    const auto deleted = started(m_client.deleteBackup(DeleteBackupRequest{account, false}), "account_delete_backup");
    idleStatus(m_client);

    const auto read = m_client.status();
    ASSERT_TRUE(read) << read.error().description();
    const EngineStatus &status = *read;
    // One job each for the backup, dry run, import, verification and two deletions. Adding the
    // account and the destination and updating the account must not show up as jobs.
    ASSERT_EQ(status.jobs.size(), 6u);
    // The pointers lead into status.jobs, which belongs to read and stays unchanged until the test
    // ends.
    std::map<std::string, const EngineStatus::Job *> byKind;
    for (const auto &job : status.jobs) {
        SCOPED_TRACE(job.kind);
        EXPECT_FALSE(job.resultUnreadable);
        EXPECT_EQ(job.state, "done") << (job.error ? job.error->error().description() : "");
        EXPECT_TRUE(job.finishedAt.has_value());
        // Adds up six yes-or-no values. A sum of 0 would be a job without a typed result, and 2 or
        // more a job read as several kinds at once.
        const int results = job.result.has_value() + job.restore.has_value() + job.deletion.has_value() +
                            job.imported.has_value() + job.verified.has_value() + job.sinkDeletion.has_value();
        EXPECT_EQ(results, 1);
        byKind[job.kind] = &job;
    }
    // Together with the count of six this proves that no kind occurs twice. It also has to come
    // before the lookups below, since operator[] would insert a null pointer for a missing kind,
    // which they would then dereference.
    for (const char *kind : {"backup", "restore", "import", "verify", "delete_from_destination", "delete_backup"})
        ASSERT_TRUE(byKind.contains(kind)) << kind;

    // The backup: every letter saved, and the archive written to the folder.
    const auto &backup = *byKind["backup"];
    EXPECT_EQ(backup.accountId, account);
    ASSERT_TRUE(backup.result.has_value());
    ASSERT_TRUE(backup.result->accounts.has_value());
    ASSERT_EQ(backup.result->accounts->size(), 1u);
    const auto &saved = backup.result->accounts->front();
    EXPECT_EQ(saved.accountId, account);
    EXPECT_EQ(saved.status, "ok");
    EXPECT_EQ(saved.newMessages, kLetters);
    EXPECT_TRUE(saved.runId.has_value());
    ASSERT_TRUE(backup.result->sinks.has_value());
    ASSERT_EQ(backup.result->sinks->size(), 1u);
    const auto &mirrored = backup.result->sinks->front();
    EXPECT_EQ(mirrored.sinkId, sink);
    EXPECT_EQ(mirrored.status, "ok");
    ASSERT_TRUE(mirrored.accounts.has_value());
    ASSERT_EQ(mirrored.accounts->size(), 1u);
    const auto &upload = mirrored.accounts->front();
    EXPECT_EQ(upload.accountId, account);
    // Without this check the next one would also pass for a backup that wrote nothing, as 0 equals
    // 0.
    EXPECT_GT(upload.filesTotal, 0);
    EXPECT_EQ(upload.uploaded, upload.filesTotal);
    // The folder was created empty for this test, so no file could already be there.
    EXPECT_EQ(upload.unchanged, 0);
    EXPECT_EQ(upload.failed, 0);
    EXPECT_GT(upload.bytesUp, 0);

    // The dry run: every letter counted into the restore folder.
    const auto &restore = *byKind["restore"];
    EXPECT_EQ(restore.jobId, dryRun.jobId);
    ASSERT_TRUE(restore.restore.has_value());
    EXPECT_TRUE(restore.restore->dryRun);
    // Compared with the folder named in the reply that started the job, not with the text of the
    // request.
    EXPECT_EQ(restore.restore->toFolder, dryRun.toFolder);
    EXPECT_EQ(restore.restore->selection, RestoreRequest::Selection::all);
    EXPECT_EQ(restore.restore->planned(), kLetters);

    const auto &imported = *byKind["import"];
    EXPECT_EQ(imported.jobId, import.jobId);
    ASSERT_TRUE(imported.imported.has_value());
    EXPECT_EQ(imported.imported->accountId, import.accountId);
    // The import must have made its own account and not added to the one backed up.
    EXPECT_NE(imported.imported->accountId, account);
    // smallMbox holds two letters.
    EXPECT_EQ(imported.imported->report.imported, 2);
    EXPECT_TRUE(imported.imported->sinks.empty());

    const auto &verified = *byKind["verify"];
    EXPECT_EQ(verified.jobId, verify.jobId);
    ASSERT_TRUE(verified.verified.has_value());
    EXPECT_EQ(verified.verified->accountId, account);
    EXPECT_TRUE(verified.verified->consistent);
    EXPECT_EQ(verified.verified->discrepancies, 0);
    EXPECT_FALSE(verified.verified->aborted);

    // What the backup wrote to the folder was taken away again.
    const auto &fromDestination = *byKind[std::string(EngineStatus::Job::deleteFromDestination)];
    EXPECT_EQ(fromDestination.jobId, fromDisk.jobId);
    ASSERT_TRUE(fromDestination.sinkDeletion.has_value());
    EXPECT_EQ(fromDestination.sinkDeletion->sinkId, sink);
    EXPECT_EQ(fromDestination.sinkDeletion->status, DeletionReport::Sink::Status::ok);
    // Ties two jobs together: the number of files deleted must be the number the backup uploaded,
    // with none left behind.
    EXPECT_EQ(fromDestination.sinkDeletion->deleted, upload.uploaded);
    EXPECT_EQ(fromDestination.sinkDeletion->left, 0);

    const auto &deletion = *byKind["delete_backup"];
    EXPECT_EQ(deletion.jobId, deleted.jobId);
    ASSERT_TRUE(deletion.deletion.has_value());
    EXPECT_EQ(deletion.deletion->accountId, account);
    EXPECT_TRUE(deletion.deletion->complete);
    EXPECT_FALSE(deletion.deletion->fromDestinations);
    EXPECT_EQ(deletion.deletion->messages, kLetters);

    // The in-process typed status reads the same history into the same record.
    const auto local = TolmCore::status().result();
    ASSERT_TRUE(local) << local.error().description();
    // Compares the whole record, jobs included. This can hold only because no job is running or
    // started between the two reads.
    EXPECT_EQ(*local, status);
}

} // namespace
} // namespace tolm
