// The deletion models against the real engine of this process: a Dovecot
// user's mail backed up to a local folder and to a bucket of the S3 peer,
// then the whole backup deleted from both, or the account's files deleted
// from one destination at a time, with the models following the jobs and
// the index read afterwards.
#include "accounts/delete_backup_model.h"
#include "accounts/delete_from_destination_model.h"

#include "bridge/engine_client.h"
#include "bridge/tests/records_test_support.h"
#include "index/tolm_index.h"

#include <QTest>

#include <gtest/gtest.h>

#include <thread>

namespace tolm {
namespace {

using namespace std::chrono_literals;

// Runs the deletion models end to end: the fixture sets up two destinations and one account, backs
// it up and notes what each destination holds, and the tests then hand that usage to a model and
// wait for its job. The fixture's clients and the models' engine factory share one LocalEngine, so
// they see the same jobs and accounts. Results are checked twice, in the model's own outcome and
// in the index, which is read directly and not through the engine. SetUp must succeed first, since
// the tests rely on the ids and the index it stores.
constexpr JobFollower::Timing kPolls{.pollInterval = 50ms, .readTries = 5, .retryPause = 100ms};

// SetUp fills the members in order: destination ids, then the account routed to them, then the
// index and the usage after the first backup. GoogleTest builds a new fixture for each test, so a
// deletion in one test does not touch the account of the other.
class DeletionEngine : public testing::RecordsEngineWithPeers {
protected:
    EngineClient client() const { return EngineClient(m_local); }

    // Polls the engine's status every 50 ms for up to 120 seconds. ASSERT and FAIL only leave this
    // function, so a caller has to wrap the call in ASSERT_NO_FATAL_FAILURE to stop as well.
    void waitUntilIdle()
    {
        // The steady clock keeps the limit independent of changes to the system time.
        const auto deadline = std::chrono::steady_clock::now() + 120s;
        while (std::chrono::steady_clock::now() < deadline) {
            auto status = client().status();
            ASSERT_TRUE(status.has_value()) << status.error().description();
            if (!status->busy)
                return;
            std::this_thread::sleep_for(50ms);
        }
        FAIL() << "the engine is still busy";
    }

    // A folder and a bucket destination, and an account of a Dovecot user
    // of its own with three letters, routed to both and backed up.
    void SetUp() override
    {
        RecordsEngineWithPeers::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it is
        // checked here before its peers and paths are used.
        if (IsSkipped() || HasFatalFailure())
            return;
        const auto disk = m_dir / "disk";
        std::filesystem::create_directories(disk);
        auto folder = client().addSink(SinkRequest(SinkRequest::Local{.label = "Disk", .path = disk.string()}), std::nullopt);
        ASSERT_TRUE(folder) << folder.error().description();
        m_folder = folder->sinkId;
        // The prefix is unique to this run, so objects of other runs in the same bucket stay out
        // of the counts.
        auto bucket = client().addSink(SinkRequest(SinkRequest::S3{.label = "Bucket",
                                                                   .endpoint = m_s3Endpoint,
                                                                   .region = m_s3Region,
                                                                   .bucket = m_s3Bucket,
                                                                   .accessKeyId = m_s3Access,
                                                                   .secretAccessKey = SecretText(m_s3Secret),
                                                                   .prefix = testing::uniqueName("deletions") + "/"}),
                                       std::nullopt);
        ASSERT_TRUE(bucket) << bucket.error().description();
        m_bucket = bucket->sinkId;

        // A user of its own starts with an empty mailbox, so the backup holds exactly the three
        // letters saved below; the tests count on that number.
        const std::string user = testing::uniqueName("deletions");
        const std::string password = testing::uniqueName("pw");
        ASSERT_TRUE(test::add_dovecot_user(m_imapConf, user, password, m_mailRoot));
        ASSERT_TRUE(testing::saveToInbox(m_imapConf, user,
                                         {testing::plainLetter("One", "one@example.org"),
                                          testing::plainLetter("Two", "two@example.org"),
                                          testing::plainLetter("Three", "three@example.org")},
                                         m_dir.path));
        // Both sink ids must be known by now, which is why the destinations are added first. The
        // label "Work" and the username are the names the tests type to confirm.
        const AccountRequest request{.provider = AccountRequest::Provider::imap,
                                     .username = user,
                                     .password = SecretText(password),
                                     .label = "Work",
                                     .host = m_imapHost,
                                     .port = m_imapPort,
                                     .security = "tls",
                                     .scheduleMinutes = 60,
                                     .sinkIds = {m_folder, m_bucket}};
        auto added = client().addAccount(request);
        ASSERT_TRUE(added) << added.error().description();
        m_account = added->accountId;
        auto ran = client().runNow(m_account);
        ASSERT_TRUE(ran) << ran.error().description();
        // The backup has to be over before the index is read, or the usage could lack files or a
        // whole destination.
        ASSERT_NO_FATAL_FAILURE(waitUntilIdle());

        auto index = TolmIndex::open((m_dir / "data" / "store" / "index.sqlite").string());
        ASSERT_TRUE(index.has_value()) << index.error().message;
        m_index = *index;
        // Taken once, before anything is deleted. The tests build their models from this copy,
        // while a call of usage() reads the present state.
        ASSERT_NO_FATAL_FAILURE(m_usage = usage());
        ASSERT_EQ(m_usage.size(), 2u) << "the backup reached both destinations";
    }

    // Reads the index anew at each call, so it shows the account as it is now. A missing account
    // is recorded as a failure and gives an empty record; the function returns a value, so the
    // ASSERT macros cannot be used in it.
    AccountRecord record()
    {
        auto snapshot = m_index->dashboard();
        EXPECT_TRUE(snapshot.has_value());
        if (snapshot)
            for (const auto &account : snapshot->accounts)
                if (account.id == m_account)
                    return account;
        ADD_FAILURE() << "account " << m_account << " not in the index";
        return {};
    }

    // The index finds the usage by the account's slug, not by its id. One entry is expected for
    // each destination that still holds files of the account, so the list shrinks from two to none
    // as the deletions go on.
    std::vector<DestinationUsage> usage()
    {
        const AccountRecord account = record();
        EXPECT_TRUE(account.slug.has_value());
        auto held = m_index->destinationUsage(account.slug.value_or(""));
        EXPECT_TRUE(held.has_value());
        return held ? *held : std::vector<DestinationUsage>{};
    }

    // The lambda captures the shared pointer and not the fixture, so the factory keeps the engine
    // alive by itself. Each call gives a new client over the same engine.
    EngineFactory engine() const
    {
        return [local = m_local]() -> Result<EngineClient> { return EngineClient(local); };
    }

    std::shared_ptr<LocalEngine> m_local = std::make_shared<LocalEngine>();
    std::shared_ptr<TolmIndex> m_index;
    std::int64_t m_folder = 0;
    std::int64_t m_bucket = 0;
    std::int64_t m_account = 0;
    std::vector<DestinationUsage> m_usage;
};

TEST_F(DeletionEngine, TheWholeBackupIsDeletedHereAndFromBothDestinations)
{
    const AccountRecord account = record();
    // Kept from before the deletion, so the check of the usage afterwards does not need the
    // account to be listed still.
    const std::string slug = account.slug.value_or("");
    // Atomic, so the count holds whichever thread the model reads progress from. It is declared
    // before the model, whose callback refers to it, and so outlives the model.
    std::atomic<int> progressReads = 0;
    DeleteBackupModel model(account, m_usage,
                            DeleteBackupModel::Dependencies{
                                engine(),
                                [index = m_index, &progressReads](std::int64_t id) -> std::optional<ProgressSummary> {
                                    ++progressReads;
                                    auto row = index->deletionProgress(id);
                                    // A failed read and a missing row both come out as no
                                    // progress, so neither can end the deletion.
                                    return row ? *row : std::nullopt;
                                },
                                kPolls});
    EXPECT_FALSE(model.resuming());
    EXPECT_FALSE(model.offline());
    // The choice and the typed name come before continueToFinalCheck; deleteBackup is called only
    // once the final check is reached.
    model.setFromDestinations(true);
    // Upper case on purpose: the name is compared without regard to case.
    model.setTypedName(QString::fromStdString(account.username).toUpper());
    model.continueToFinalCheck();
    ASSERT_EQ(model.phase(), DeleteBackupModel::Phase::finalCheck);
    model.deleteBackup();
    // qWaitFor runs the event loop while it waits, which the model needs to follow its job; a
    // plain sleep would block it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.phase() != DeleteBackupModel::Phase::running; }, 120000));

    ASSERT_EQ(model.phase(), DeleteBackupModel::Phase::finished) << SetupProblem(model.problem()).name() << " "
                                                                 << model.problemDetail().toStdString();
    ASSERT_TRUE(model.report());
    EXPECT_TRUE(model.report()->complete);
    EXPECT_TRUE(model.report()->fromDestinations);
    EXPECT_EQ(model.report()->accountId, m_account);
    EXPECT_EQ(model.report()->messages, 3);
    ASSERT_EQ(model.report()->sinks.size(), 2u);
    // Left 0 alone would also fit a destination that never held anything, so deleted must be above
    // zero too.
    for (const auto &sink : model.report()->sinks) {
        EXPECT_EQ(sink.status, DeletionReport::Sink::Status::ok) << sink.sinkId;
        EXPECT_EQ(sink.left, 0) << sink.sinkId;
        EXPECT_GT(sink.deleted, 0) << sink.sinkId;
    }
    // The progress was read at least once while the job ran.
    EXPECT_GT(progressReads.load(), 0);

    auto left = m_index->destinationUsage(slug);
    ASSERT_TRUE(left.has_value());
    EXPECT_TRUE(left->empty()) << "no file of the account is recorded on a destination";
    auto library = m_index->destinationLibrary();
    ASSERT_TRUE(library.has_value());
    // Both destinations are still in the library, only without an account: the deletion removes
    // the files, not the destinations.
    ASSERT_EQ(library->size(), 2u);
    for (const auto &entry : *library)
        EXPECT_EQ(entry.accountIDs, std::vector<std::int64_t>{}) << entry.label;
}

TEST_F(DeletionEngine, TheAccountsFilesAreDeletedFromOneDestinationAtATime)
{
    const AccountRecord account = record();
    // Returns a copy, so a model can take the usage over while m_usage stays as it was. The
    // fallback has the same type, as the lambda's return type is deduced.
    auto find = [&](std::int64_t sink) {
        for (const auto &u : m_usage)
            if (u.sinkID == sink)
                return u;
        ADD_FAILURE() << "no usage on " << sink;
        return DestinationUsage{};
    };

    // Still routed to the bucket: the engine refuses.
    {
        DeleteFromDestinationModel model(account, find(m_bucket), engine(), kPolls);
        // Caps decide when the index has them; a bucket without caps is taken to keep versions.
        EXPECT_EQ(model.keepsVersions(), model.destination().caps ? model.destination().caps->keepsVersions() : true);
        model.setTypedName("Work");
        model.deleteFiles();
        ASSERT_TRUE(QTest::qWaitFor([&] { return model.phase() != DeleteFromDestinationModel::Phase::running; }, 60000));
        EXPECT_EQ(model.phase(), DeleteFromDestinationModel::Phase::failed);
        EXPECT_EQ(model.problem(), SetupProblem::accountOnDestination);
    }

    // The account now goes to the folder alone, which lifts the reason for the refusal above.
    auto rerouted = client().updateAccount(AccountUpdate{.accountId = m_account, .sinkIds = std::vector<std::int64_t>{m_folder}});
    ASSERT_TRUE(rerouted) << rerouted.error().description();
    {
        DeleteFromDestinationModel model(account, find(m_bucket), engine(), kPolls);
        // The spaces around the label are ignored.
        model.setTypedName(" Work ");
        model.deleteFiles();
        ASSERT_TRUE(QTest::qWaitFor([&] { return model.phase() != DeleteFromDestinationModel::Phase::running; }, 60000));
        ASSERT_EQ(model.phase(), DeleteFromDestinationModel::Phase::finished)
            << SetupProblem(model.problem()).name() << " " << model.problemDetail().toStdString();
        ASSERT_TRUE(model.outcome());
        EXPECT_EQ(model.outcome()->sinkId, m_bucket);
        EXPECT_GT(model.outcome()->deleted, 0);
        EXPECT_TRUE(model.complete());
    }
    // Read anew, since m_usage still lists both destinations from before.
    const auto afterBucket = usage();
    ASSERT_EQ(afterBucket.size(), 1u) << "the folder keeps its copy";
    EXPECT_EQ(afterBucket[0].sinkID, m_folder);

    // An explicitly empty list takes the account off its last destination, so that the folder's
    // files may be deleted as well.
    rerouted = client().updateAccount(AccountUpdate{.accountId = m_account, .sinkIds = std::vector<std::int64_t>{}});
    ASSERT_TRUE(rerouted) << rerouted.error().description();
    {
        DeleteFromDestinationModel model(account, find(m_folder), engine(), kPolls);
        EXPECT_FALSE(model.keepsVersions());
        model.setTypedName("Work");
        model.deleteFiles();
        ASSERT_TRUE(QTest::qWaitFor([&] { return model.phase() != DeleteFromDestinationModel::Phase::running; }, 60000));
        ASSERT_EQ(model.phase(), DeleteFromDestinationModel::Phase::finished);
        EXPECT_TRUE(model.complete());
    }
    EXPECT_TRUE(usage().empty());
    // Deleting from both destinations leaves the account and its three messages in the index.
    EXPECT_EQ(record().messages, 3) << "the archive on this computer stays";
}

} // namespace
} // namespace tolm
