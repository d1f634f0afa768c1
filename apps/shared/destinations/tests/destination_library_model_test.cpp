// The destination library model over a scripted engine: one action at a
// time, the requests each action sends, failures kept per destination, the
// recorded test verdicts, and an accounts save confirmed while another
// action runs.
#include "destinations/destination_library_model.h"

#include "bridge/tests/fake_transport.h"
#include "services/folder_grants.h"

#include <QFuture>
#include <QSemaphore>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace tolm {
namespace {

using State = DestinationLibraryModel::State;
using Command = EngineRequest::Command;
using Ids = std::vector<std::int64_t>;

// Answers from a script; while closed, each request waits for the test.
class GatedTransport final : public EngineTransport {
public:
    // Announces the request first, then takes one permit if the gate is closed, and asks the
    // script last. A test can therefore wait on entered to know that a request has arrived, and
    // can still add answers while it is held. The call must run off the test's thread, or
    // acquire() would block the thread that is meant to release it.
    EngineResponse perform(const EngineRequest &request) override
    {
        entered.release();
        if (gated)
            open.acquire();
        return script.perform(request);
    }
    test::FakeTransport script;
    // Atomic because the test's thread sets it while the thread making the request reads it.
    std::atomic<bool> gated = false;
    QSemaphore entered;
    QSemaphore open;
};

// The transport and the forgotten list come before the model, so they exist when its closures are
// built and outlive it on destruction. The second closure holds this, so a Fixture must not be
// copied or moved.
struct Fixture {
    std::shared_ptr<GatedTransport> transport = std::make_shared<GatedTransport>();
    std::vector<DestinationEntry> forgotten;
    DestinationLibraryModel model{[t = transport]() -> Result<EngineClient> { return EngineClient(t); },
                                  [this](const DestinationEntry &e) { forgotten.push_back(e); }};

    std::vector<EngineRequest> sent() const { return transport->script.requests(); }
    // Empty when nothing was sent or the last request had no JSON body, as with a removal, which
    // carries its id in a field of the request.
    std::string lastJson() const
    {
        const auto requests = sent();
        return requests.empty() || !requests.back().json ? std::string() : requests.back().json->reveal();
    }
};

EngineResponse ok() { return EngineResponse::ok(std::nullopt); }

// The words are pasted in without escaping, so they must not contain quotes or backslashes. For
// example, (2, "s3", "enabled") gives sink_id 2, kind "s3" and versioning "enabled", with a null
// object_lock.
EngineResponse testedReply(std::int64_t id, const std::string &kind, const std::string &versioning)
{
    return EngineResponse::ok(SecretText(R"({"sink_id":)" + std::to_string(id) + R"(,"kind":")" + kind +
                                         R"(","prefix":"tolm/","versioning":")" + versioning +
                                         R"(","object_lock":null,"warnings":[]})"));
}

// Runs the event loop while it waits, so the model's continuations can be delivered to this
// thread. A timeout records a failure and returns T{}, which is false for the actions here.
template <typename T>
T await(QFuture<T> future)
{
    EXPECT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 5000));
    return future.isFinished() && !future.isCanceled() ? future.result() : T{};
}

// The entry has no caps, so its own protection() is nullopt and a verdict found in these tests can
// only come from a reply. The label "Bucket" is what the rename test compares with.
DestinationEntry bucket(std::int64_t id = 2, bool inUse = true)
{
    return DestinationEntry{.id = id, .kind = DestinationKind::s3(), .label = "Bucket", .inUse = inUse};
}

DestinationEntry folder(std::int64_t id, std::string path)
{
    return DestinationEntry{.id = id, .kind = DestinationKind::local(), .label = "Disk", .inUse = true,
                            .location = std::move(path)};
}

AccountRecord account(std::int64_t id)
{
    AccountRecord a;
    a.id = id;
    a.enabled = true;
    return a;
}

TEST(DestinationLibraryModel, EachActionSendsItsUpdateOrNothing)
{
    Fixture f;
    QSignalSpy state(&f.model, &DestinationLibraryModel::stateChanged);
    // The bucket is already in use, so the action succeeds without a request and without even a
    // passing change of state.
    EXPECT_TRUE(await(f.model.setInUse(bucket(2, true), true)));
    EXPECT_TRUE(f.sent().empty());
    EXPECT_EQ(state.count(), 0);

    f.transport->script.answer(ok());
    EXPECT_TRUE(await(f.model.setInUse(bucket(2, true), false)));
    EXPECT_EQ(f.lastJson(), R"({"sink_id":2,"enabled":false})");
    EXPECT_EQ(f.model.state(), State::idle);

    DestinationAccountsDraft same(2, {account(1), account(3)}, {1});
    EXPECT_TRUE(await(f.model.setAccounts(same)));
    EXPECT_EQ(f.sent().size(), 1u) << "an unchanged draft sends nothing";
    DestinationAccountsDraft none = same;
    // Unticking the only routed account must send an explicit empty list, since leaving
    // account_ids out wouldn't say that the routes are to be cleared.
    none.set(1, false);
    f.transport->script.answer(ok());
    EXPECT_TRUE(await(f.model.setAccounts(none)));
    EXPECT_EQ(f.lastJson(), R"({"sink_id":2,"account_ids":[]})");

    // A name that is blank after trimming is refused, while one that trims to the current label
    // succeeds. Neither sends anything, so the count stays at 2: the setInUse and the accounts
    // save above.
    EXPECT_FALSE(await(f.model.rename(bucket(), " \n\t")));
    EXPECT_TRUE(await(f.model.rename(bucket(), "  Bucket\n")));
    EXPECT_EQ(f.sent().size(), 2u);
    f.transport->script.answer(ok());
    EXPECT_TRUE(await(f.model.rename(bucket(), "  Offsite \n")));
    EXPECT_EQ(f.lastJson(), R"({"sink_id":2,"label":"Offsite"})");
}

TEST(DestinationLibraryModel, TestsRecordTheirVerdictAndFailuresKeepTheEarlierOne)
{
    Fixture f;
    // The reply names sink 99 on purpose, to show that the verdict is filed under the entry that
    // was tested.
    f.transport->script.answer(testedReply(99, "s3", "disabled"));
    EXPECT_TRUE(await(f.model.test(bucket(2))));
    EXPECT_EQ(f.lastJson(), R"({"sink_id":2,"test":true})");
    ASSERT_TRUE(f.model.tested().contains(2)) << "kept under the entry's id, not the reply's";
    EXPECT_EQ(f.model.tested().at(2), BucketProtection::of(BucketProtection::Case::unversioned));
    EXPECT_TRUE(f.model.tested().at(2).warns());

    f.transport->script.answer(testedReply(2, "s3", "enabled"));
    EXPECT_TRUE(await(f.model.test(bucket(2))));
    EXPECT_EQ(f.model.tested().at(2), BucketProtection::of(BucketProtection::Case::versioned));

    // A failed test says nothing new about protection, so the versioned verdict from the run
    // before must survive it, while the engine's text is kept word for word as the detail.
    f.transport->script.answer(EngineResponse::failure(TolmError(9, "write test failed: 403", std::nullopt)));
    QSignalSpy failed(&f.model, &DestinationLibraryModel::actionFailed);
    EXPECT_FALSE(await(f.model.test(bucket(2))));
    EXPECT_EQ(f.model.state(), State::failed);
    EXPECT_EQ(f.model.stateSinkId(), 2);
    EXPECT_EQ(f.model.problem(), SetupProblem::destinationWriteTest);
    EXPECT_EQ(f.model.problemDetail(), "write test failed: 403");
    EXPECT_EQ(failed.count(), 1);
    EXPECT_EQ(f.model.tested().at(2), BucketProtection::of(BucketProtection::Case::versioned));

    // The kind decides before the versioning word: "unsupported" would be unknown for a bucket,
    // but a local destination is local.
    f.model.noteAdded(SinkAdded{.sinkId = 5, .kind = "local", .versioning = "unsupported"});
    EXPECT_EQ(f.model.tested().at(5), BucketProtection::of(BucketProtection::Case::local));
    EXPECT_EQ(f.model.state(), State::failed) << "noting an added destination leaves the state";
    f.model.dismissProblem();
    EXPECT_EQ(f.model.state(), State::idle);
}

TEST(DestinationLibraryModel, RemovingForgetsTheFolderAndItsVerdictOnlyAfterTheEngineRemovedIt)
{
    Fixture f;
    const DestinationEntry disk = folder(3, "/media/disk/tolm");
    f.model.noteAdded(SinkAdded{.sinkId = 3, .kind = "local"});
    f.transport->script.answer(EngineResponse::failure(TolmError(4, "no such destination", std::nullopt)));
    // Nothing may be forgotten until the engine confirms. Dropping the folder or its verdict first
    // would lose them for a destination that is still in the library.
    EXPECT_FALSE(await(f.model.remove(disk)));
    EXPECT_TRUE(f.forgotten.empty());
    EXPECT_TRUE(f.model.tested().contains(3));
    EXPECT_EQ(f.model.problem(), SetupProblem::invalidInput);

    f.transport->script.answer(ok());
    EXPECT_TRUE(await(f.model.remove(disk)));
    ASSERT_EQ(f.sent().back().cmd, Command::sinkRemove);
    EXPECT_EQ(f.sent().back().id, 3);
    ASSERT_EQ(f.forgotten.size(), 1u);
    EXPECT_EQ(f.forgotten[0], disk);
    EXPECT_FALSE(f.model.tested().contains(3));
    EXPECT_EQ(f.model.state(), State::idle);
}

TEST(DestinationLibraryModel, OneActionAtATimeAndTheOthersAreDropped)
{
    Fixture f;
    // Closed before the action starts, so its request is held and the model stays busy for as long
    // as the test needs.
    f.transport->gated = true;
    f.transport->script.answer(testedReply(2, "s3", "enabled"));
    auto running = f.model.test(bucket(2));
    EXPECT_TRUE(f.model.busy());
    EXPECT_TRUE(f.model.isWorking(2));
    // These futures finish at once with false; the actions aren't queued. They name another
    // destination, 4, which shows that the limit covers the whole model and not each destination.
    EXPECT_FALSE(await(f.model.rename(bucket(4), "Other")));
    EXPECT_FALSE(await(f.model.setInUse(bucket(4), false)));
    EXPECT_FALSE(await(f.model.remove(bucket(4))));
    // Dismissing clears a failure only. If it also reset a running action to idle, a second one
    // could start beside it.
    f.model.dismissProblem();
    EXPECT_EQ(f.model.state(), State::working);

    // One permit is enough because only one request was sent. Without it the held request would
    // never return and the wait would time out.
    f.transport->open.release();
    EXPECT_TRUE(await(running));
    EXPECT_EQ(f.sent().size(), 1u) << "the dropped actions sent nothing";
}

TEST(DestinationLibraryModel, AnAccountsSaveConfirmedDuringAnotherActionWaitsAndIsMade)
{
    Fixture f;
    f.transport->gated = true;
    f.transport->script.answer(testedReply(2, "s3", "enabled"));
    auto running = f.model.test(bucket(2));
    // Waits until the test's request is inside the transport, so the save below is certain to meet
    // an action already under way.
    ASSERT_TRUE(f.transport->entered.tryAcquire(1, 5000));

    DestinationAccountsDraft draft(4, {account(1), account(3)}, {});
    draft.set(3, true);
    auto saved = f.model.setAccounts(draft);
    // Unlike the actions that are dropped, a changed accounts draft is kept: its future stays open
    // and it counts as 1 waiting save until it is made.
    EXPECT_EQ(f.model.waitingSaves(), 1);
    EXPECT_FALSE(saved.isFinished());

    f.transport->script.answer(ok());
    // The gate stays closed, so two permits are needed: one for the held test and one for the save
    // that follows it. With a single permit the save would be stuck at the gate.
    f.transport->open.release(2);
    EXPECT_TRUE(await(running));
    EXPECT_TRUE(await(saved)) << "the save is made once the test is over";
    EXPECT_EQ(f.model.waitingSaves(), 0);
    EXPECT_EQ(f.lastJson(), R"({"sink_id":4,"account_ids":[3]})");
    EXPECT_EQ(f.model.state(), State::idle);
}

TEST(DestinationLibraryModel, AWaitingSaveThatFailsIsReported)
{
    Fixture f;
    f.transport->gated = true;
    // The two failures are queued in the order the requests reach the script: "offline" for
    // turning off destination 2, then the deleting account for the save on destination 4.
    f.transport->script.answer(EngineResponse::failure(TolmError(6, "offline", std::nullopt)));
    auto running = f.model.setInUse(bucket(2), false);
    ASSERT_TRUE(f.transport->entered.tryAcquire(1, 5000));

    DestinationAccountsDraft draft(4, {account(1)}, {1});
    draft.set(1, false);
    // The spy is attached before the gate opens, so neither of the two signals can be missed.
    QSignalSpy failed(&f.model, &DestinationLibraryModel::actionFailed);
    auto saved = f.model.setAccounts(draft);
    f.transport->script.answer(EngineResponse::failure(TolmError(1, "account is being deleted", "account_deleting")));
    f.transport->open.release(2);
    EXPECT_FALSE(await(running));
    EXPECT_FALSE(await(saved));
    EXPECT_EQ(f.model.state(), State::failed);
    // The state holds a single problem, so the save's failure replaces the first. The signal is
    // what carries both, with the destination's id as its first argument: 2, then 4.
    EXPECT_EQ(f.model.stateSinkId(), 4);
    EXPECT_EQ(f.model.problem(), SetupProblem::accountDeleting);
    ASSERT_EQ(failed.count(), 2) << "the first failure is reported although the save replaced it";
    EXPECT_EQ(failed[0][0].toLongLong(), 2);
    EXPECT_EQ(failed[1][0].toLongLong(), 4);
}

// Both settings files live in a temporary folder, so the grants of the user running the test are
// neither read nor changed.
TEST(DestinationLibraryModel, TheApplicationsForgetFolderDropsOnlyALocalDestinationsGrant)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QSettings defaults(home.filePath("Tolm.conf"), QSettings::IniFormat);
    TolmSettings shared(home.filePath("shared.conf").toStdString());
    const std::filesystem::path disk = std::filesystem::path(home.path().toStdString()) / "disk";
    std::filesystem::create_directories(disk);
    ASSERT_TRUE(FolderGrants::remember(disk, defaults, shared));
    const std::string key = FolderGrants::key(disk);

    // The bucket is given the folder's own key as its location, so only the check on the kind can
    // keep the grant from being dropped.
    DestinationLibraryModel::forgetFolderGrant(DestinationEntry{.id = 1, .kind = DestinationKind::s3(), .location = key},
                                               defaults, shared);
    EXPECT_TRUE(FolderGrants::remembers(disk, defaults));
    DestinationLibraryModel::forgetFolderGrant(folder(2, key), defaults, shared);
    EXPECT_FALSE(FolderGrants::remembers(disk, defaults));
    // A grant is kept in two places, the application's settings and the shared file, and
    // forgetting must clear both.
    EXPECT_FALSE(FolderGrants::readShared(shared).contains(key));
}

} // namespace
} // namespace tolm
