// The destination library model against the real engine of this process:
// destinations added to a folder and to a bucket of the S3 peer, then
// renamed, turned off, given accounts, tested and removed through the
// model, with the library read back from the engine's index after each
// change.
#include "destinations/destination_library_model.h"

#include "bridge/engine_client.h"
#include "bridge/tests/records_test_support.h"
#include "index/tolm_index.h"

#include <QTest>

#include <gtest/gtest.h>

#include <thread>

namespace tolm {
namespace {

using namespace std::chrono_literals;
using Ids = std::vector<std::int64_t>;

// Waits by running the event loop, so work the model posts back to this thread can finish;
// blocking on result() would stall it. After 60 seconds, or if the future is canceled, T{} is
// returned. For the bool actions that is false, but a timeout also records a failure here, so it
// can't pass as an expected false.
template <typename T>
T await(QFuture<T> future)
{
    EXPECT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 60000));
    return future.isFinished() && !future.isCanceled() ? future.result() : T{};
}

// The engine's index, the model and its forgotten folders.
struct Library {
    // The path must match where the engine keeps its index under the same data folder, because the
    // readers below open that file directly.
    explicit Library(const std::filesystem::path &dataDir) : indexPath(dataDir / "store" / "index.sqlite") {}

    // Declared before the model because members are initialised in order and the model's first
    // closure copies this pointer. The second closure captures this, so a Library must stay where
    // it was built: a copy or move would leave the closure pointing at the old object.
    std::shared_ptr<LocalEngine> local = std::make_shared<LocalEngine>();
    std::filesystem::path indexPath;
    std::vector<DestinationEntry> forgotten;
    DestinationLibraryModel model{[l = local]() -> Result<EngineClient> { return EngineClient(l); },
                                  [this](const DestinationEntry &e) { forgotten.push_back(e); }};

    EngineClient client() const { return EngineClient(local); }

    // Opens the index anew on each call, so a check sees what the engine stored and not what the
    // model believes. The text after << is evaluated only when the expectation fails, so error()
    // isn't touched on a good read.
    std::vector<DestinationEntry> entries() const
    {
        auto index = TolmIndex::open(indexPath.string());
        EXPECT_TRUE(index.has_value());
        if (!index)
            return {};
        auto read = (*index)->destinationLibrary();
        EXPECT_TRUE(read.has_value()) << read.error().message;
        return read ? *read : std::vector<DestinationEntry>{};
    }

    // Returns a fresh copy. A missing id is recorded as a failure and yields a default entry, so
    // the test goes on and its later checks may fail as a consequence.
    DestinationEntry entry(std::int64_t id) const
    {
        for (const auto &e : entries())
            if (e.id == id)
                return e;
        ADD_FAILURE() << "no destination " << id;
        return {};
    }

    // When the index can't be opened, an empty snapshot takes its place, so the function returns
    // no accounts and the failure already recorded is the one to read.
    std::vector<AccountRecord> accounts() const
    {
        auto index = TolmIndex::open(indexPath.string());
        EXPECT_TRUE(index.has_value());
        auto snapshot = index ? (*index)->dashboard() : IndexResult<DashboardSnapshot>(DashboardSnapshot{});
        EXPECT_TRUE(snapshot.has_value());
        return snapshot ? snapshot->accounts : std::vector<AccountRecord>{};
    }

    // A status call that fails is treated like a busy engine and retried every 50 ms until the 60
    // second deadline, so one failed reply doesn't end the wait early.
    void waitUntilIdle() const
    {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < deadline) {
            auto status = client().status();
            if (status && !status->busy)
                return;
            std::this_thread::sleep_for(50ms);
        }
        ADD_FAILURE() << "the engine is still busy";
    }
};

using DestinationLibraryEngine = testing::RecordsEngine;

TEST_F(DestinationLibraryEngine, AFolderDestinationIsRenamedRoutedTestedAndRemoved)
{
    Library library(m_dir / "data");
    const auto disk = m_dir / "disk";
    std::filesystem::create_directories(disk);
    // The destination is added through the client, past the model, so the model learns its verdict
    // only from the noteAdded call that follows.
    auto added = library.client().addSink(SinkRequest(SinkRequest::Local{.label = "Disk", .path = disk.string()}),
                                          std::nullopt);
    ASSERT_TRUE(added) << added.error().description();
    library.model.noteAdded(*added);
    EXPECT_EQ(library.model.tested().at(added->sinkId), BucketProtection::of(BucketProtection::Case::local));

    // An offline account to route (an mbox imported without upload).
    const auto mbox = m_dir / "old.mbox";
    testing::writeFile(mbox, testing::smallMbox());
    // An empty list of sink ids together with upload off leaves the account without a destination,
    // so the routing further down starts from nothing.
    auto imported = library.client().importMbox(
        ImportRequest{.accountName = "Old mail", .paths = {mbox.string()}, .upload = false, .sinkIds = Ids{}}, {});
    ASSERT_TRUE(imported) << imported.error().description();
    library.waitUntilIdle();

    DestinationEntry entry = library.entry(added->sinkId);
    EXPECT_TRUE(await(library.model.rename(entry, "  Shelf disk \n")));
    // Read again after each change because the model compares a request with the entry it is
    // given: setInUse or rename with a value the entry already holds sends nothing, so a stale
    // copy could turn a real change into a no-op.
    entry = library.entry(added->sinkId);
    EXPECT_EQ(entry.label, "Shelf disk");

    EXPECT_TRUE(await(library.model.setInUse(entry, false)));
    entry = library.entry(added->sinkId);
    EXPECT_FALSE(entry.inUse);

    // The draft starts from the routes the entry has now, here none. Setting the account makes it
    // differ from that start, and only a draft that differs is sent.
    DestinationAccountsDraft draft(entry.id, library.accounts(), entry.accountIDs);
    ASSERT_EQ(draft.accounts().size(), 1u);
    draft.set(imported->accountId, true);
    EXPECT_TRUE(await(library.model.setAccounts(draft)));
    entry = library.entry(added->sinkId);
    EXPECT_EQ(entry.accountIDs, Ids{imported->accountId});

    EXPECT_TRUE(await(library.model.test(entry)));
    EXPECT_EQ(library.model.tested().at(entry.id), BucketProtection::of(BucketProtection::Case::local));
    EXPECT_EQ(library.model.state(), DestinationLibraryModel::State::idle);

    // The account still backs up there: unroute it first, then remove.
    DestinationAccountsDraft off(entry.id, library.accounts(), entry.accountIDs);
    off.set(imported->accountId, false);
    EXPECT_TRUE(await(library.model.setAccounts(off)));
    entry = library.entry(added->sinkId);
    EXPECT_TRUE(await(library.model.remove(entry)));
    EXPECT_TRUE(library.entries().empty());
    // The closure ran once, with the entry as it was before the removal, so the folder's location
    // is still available to whoever has to forget it.
    ASSERT_EQ(library.forgotten.size(), 1u);
    EXPECT_EQ(library.forgotten[0].location, disk.string());
    EXPECT_FALSE(library.model.tested().contains(entry.id));

    // A destination the engine no longer has.
    EXPECT_FALSE(await(library.model.rename(entry, "Gone")));
    // The entry is now a leftover copy whose id the engine doesn't know. The engine's refusal
    // appears as invalidInput, and the model keeps the id so the problem can be shown beside the
    // right destination.
    EXPECT_EQ(library.model.state(), DestinationLibraryModel::State::failed);
    EXPECT_EQ(library.model.stateSinkId(), entry.id);
    EXPECT_EQ(library.model.problem(), SetupProblem::invalidInput);
}

using DestinationLibraryBucket = testing::RecordsEngineWithPeers;

// Follows one verdict through three places that must agree: the reply to adding the bucket, the
// caps stored in the index, and the model's record after an explicit test.
TEST_F(DestinationLibraryBucket, ABucketsTestRecordsTheVerdictOfItsProbe)
{
    Library library(m_dir / "data");
    // The unique prefix keeps this run's objects apart from those of other runs that use the same
    // bucket.
    auto added = library.client().addSink(SinkRequest(SinkRequest::S3{.label = "Bucket",
                                                                      .endpoint = m_s3Endpoint,
                                                                      .region = m_s3Region,
                                                                      .bucket = m_s3Bucket,
                                                                      .accessKeyId = m_s3Access,
                                                                      .secretAccessKey = SecretText(m_s3Secret),
                                                                      .prefix = testing::uniqueName("library") + "/"}),
                                          std::nullopt);
    ASSERT_TRUE(added) << added.error().description();
    library.model.noteAdded(*added);
    DestinationEntry entry = library.entry(added->sinkId);
    EXPECT_EQ(entry.kind, DestinationKind::s3());
    ASSERT_TRUE(entry.location.has_value());
    // For a bucket the location is display text, the bucket name and a middle dot followed by
    // more, and not a path as it is for a folder.
    EXPECT_TRUE(entry.location->starts_with(m_s3Bucket + " \u00b7 ")) << *entry.location;
    ASSERT_TRUE(entry.caps.has_value());
    EXPECT_EQ(entry.caps->versioning, added->versioning);
    EXPECT_EQ(entry.protection(), BucketProtection::from(*added));

    // An unchanged accounts sheet has nothing to save, even while the test runs.
    auto tested = library.model.test(entry);
    // The model is busy as soon as test() returns, before the event loop has run, so an action
    // called right after it already counts as concurrent.
    EXPECT_TRUE(library.model.busy());
    DestinationAccountsDraft draft(entry.id, {}, entry.accountIDs);
    auto saved = library.model.setAccounts(draft);
    // The future is finished at once because nothing differs from the start of the draft. A
    // changed draft would wait behind the test and be counted in waitingSaves().
    EXPECT_TRUE(saved.isFinished());
    EXPECT_EQ(library.model.waitingSaves(), 0);
    // The test has to end before the rename below: a rename asked for while the model is busy is
    // dropped and answers false.
    EXPECT_TRUE(await(tested));
    EXPECT_EQ(library.model.tested().at(entry.id), entry.protection().value());

    EXPECT_TRUE(await(library.model.rename(entry, "Offsite")));
    EXPECT_EQ(library.entry(entry.id).label, "Offsite");
    EXPECT_TRUE(await(library.model.remove(library.entry(entry.id))));
    EXPECT_TRUE(library.entries().empty());
    // The model calls the closure for a bucket too and doesn't filter by kind; this closure
    // records whatever it gets, hence 1.
    EXPECT_EQ(library.forgotten.size(), 1u) << "the application's closure decides what a bucket forgets";
}

} // namespace
} // namespace tolm
