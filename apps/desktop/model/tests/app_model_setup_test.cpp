// The end and the abandonment of an account setup, and adding destinations,
// with the real engine in this process against Dovecot (and the S3 peer for
// a bucket): the schedule and first backup a finished setup leaves, a setup
// whose backup cannot start, folder destinations and their grants, and what
// a cancelled setup removes.
#include "app_model_mail_fixture.h"

#include "services/folder_grants.h"

#include "peer_env.h"

#include <QSettings>

namespace tolm::test {
namespace {

// The lookups search the snapshot the model holds at that moment, which follows the engine with a
// delay. Tests therefore call them inside waitFor after a change, and a null result can mean "not
// read yet" as well as "not there".
class AppModelSetup : public AppModelMailTest {
protected:
    // The result points into the model's own list. Look the account up again after a wait instead
    // of keeping the pointer, as a new snapshot may replace the list.
    static const AccountRecord *recordOf(const AppModel &model, std::int64_t id)
    {
        for (const AccountRecord &record : model.dashboard().accounts)
            if (record.id == id)
                return &record;
        return nullptr;
    }

    static const DestinationEntry *entryOf(const AppModel &model, std::int64_t id)
    {
        for (const DestinationEntry &entry : model.library())
            if (entry.id == id)
                return &entry;
        return nullptr;
    }

    fs::path folder(const std::string &name)
    {
        const fs::path path = m_root / "destinations" / name;
        fs::create_directories(path);
        return path;
    }

    // The settings object is a temporary that lives until the whole return expression is done, so
    // the reference stays valid during the call.
    static bool granted(const fs::path &path)
    {
        return FolderGrants::remembers(path, *TolmSettings::openStandard());
    }

    // No wizard runs in these tests, so they leave the mark of an unfinished setup themselves. It
    // must be set before finishSetup or discardSetupAccount, or the later checks on it would prove
    // nothing.
    static void setPendingSetup(std::int64_t account)
    {
        const std::unique_ptr<QSettings> defaults = TolmSettings::openStandard();
        // QVariant has no constructor for long, which std::int64_t is on 64-bit Linux; the cast
        // picks the long long one.
        defaults->setValue("setupAccountPending", static_cast<qint64>(account));
        defaults->sync();
    }
    // Looks only at whether the key exists, not at which account it names.
    static bool setupPending() { return TolmSettings::openStandard()->contains("setupAccountPending"); }
};

TEST_F(AppModelSetup, FinishingASetupStoresItsScheduleStartsTheBackupAndEndsTheFirstRun)
{
    struct Case {
        SchedulePlan::Frequency frequency;
        BackupSchedule sent;
        bool onlyOnPower;
    };
    // The engine takes minutes: every 6 hours must arrive as interval(360), 6 × 60. A manual plan
    // sets no interval, yet its first backup is expected all the same.
    const std::vector<Case> cases = {
        {SchedulePlan::Frequency::everyHours(6), BackupSchedule::interval(360), true},
        {SchedulePlan::Frequency::manual(), BackupSchedule::manual(), false},
    };
    AppModel &model = startedModelHere();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.onlyOnPower ? "every six hours" : "manual");
        const std::int64_t account = addAccount(model, 2);
        setPendingSetup(account);
        SchedulePlan plan;
        plan.frequency = c.frequency;
        plan.onlyOnPower = c.onlyOnPower;
        // The opposite of onlyOnPower, so the rounds store true/false and then false/true. Swapped
        // settings, or a value left over from the first round, would fail the checks.
        plan.avoidExpensiveNetworks = !c.onlyOnPower;
        bool shownBackingUp = false;
        // Connected before finishSetup, because a small backup can begin and end before the wait
        // returns. The flag only ever turns on, so a brief running state still counts.
        const auto connection = QObject::connect(&model, &AppModel::engineBackingUpChanged,
                                                 [&] { shownBackingUp |= model.engineBackingUp(); });
        const Done finished = await(model.finishSetup(account, plan, {}));
        // The lambda holds a reference to a variable of this round, while the model lives on into
        // the next one.
        QObject::disconnect(connection);
        ASSERT_TRUE(finished) << finished.error().description();
        EXPECT_TRUE(shownBackingUp) << "the backup shows as running before the next status read";
        EXPECT_FALSE(setupPending());
        EXPECT_TRUE(model.onboardingDone());
        EXPECT_EQ(model.onlyOnPower(), c.onlyOnPower);
        EXPECT_EQ(TolmSettings::shared().onlyOnPower(), c.onlyOnPower);
        EXPECT_EQ(TolmSettings::shared().avoidExpensiveNetworks(), !c.onlyOnPower);
        ASSERT_TRUE(waitFor([&] { return backedUp(model, account); }, 60s));
        ASSERT_TRUE(waitFor([&] { return recordOf(model, account)->schedule == c.sent; }));
        // The next round needs an idle engine: with a backup still running, finishSetup would
        // answer busy.
        ASSERT_TRUE(waitFor([&] { return !model.engineBusy(); }));
    }
}

TEST_F(AppModelSetup, ASetupWhoseBackupCannotStartLeavesEverythingAsItWas)
{
    AppModel &model = startedModelHere();
    // The first account reaches the mail server through this gate, which keeps its backup from
    // finishing until open() is called. The second account connects without it.
    GateProxy gate(static_cast<std::uint16_t>(m_mail.port));
    const std::int64_t busy = addAccount(model, 24, gate.port(), 256 * 1024);
    const std::int64_t account = addAccount(model, 1);
    runStuckBackupHere(busy, gate);
    setPendingSetup(account);

    SchedulePlan plan;
    // Both values differ from the false expected below, so a setting stored before the backup was
    // refused would show.
    plan.onlyOnPower = true;
    plan.avoidExpensiveNetworks = true;
    const Done finished = await(model.finishSetup(account, plan, {}));
    // Opened before the first assertion: a failing ASSERT leaves the test at once, and the backup
    // would then still be stuck behind the gate.
    gate.open();
    ASSERT_FALSE(finished);
    EXPECT_EQ(finished.error().code(), TolmError::Code::busy);
    EXPECT_TRUE(setupPending());
    EXPECT_FALSE(model.onlyOnPower());
    EXPECT_FALSE(TolmSettings::shared().onlyOnPower());
    EXPECT_FALSE(TolmSettings::shared().avoidExpensiveNetworks());
    // The failure is the form's to show, not the window's.
    EXPECT_EQ(model.errorMessage(), QString());
}

TEST_F(AppModelSetup, AFolderDestinationKeepsItsGrantInStepWithTheEngine)
{
    AppModel &model = startedModelHere();
    const std::int64_t account = addAccount(model, 1);
    // With no accounts given, the model picks them itself, so it must have read the new account
    // before the folder is added.
    ASSERT_TRUE(waitFor([&] { return recordOf(model, account) != nullptr; }));

    // No accounts given: the active and paused ones.
    const fs::path archive = folder("Archive");
    const FolderDestinationResult added = await(model.addFolderDestination(archive, false, std::nullopt));
    ASSERT_TRUE(added);
    EXPECT_EQ(added->label, "Archive");
    EXPECT_TRUE(granted(archive));
    const std::int64_t sink = added->sink.sinkId;
    ASSERT_TRUE(waitFor([&] { return entryOf(model, sink) != nullptr; }));
    EXPECT_EQ(entryOf(model, sink)->accountIDs, std::vector<std::int64_t>{account});
    EXPECT_EQ(model.destinationsInUse(), std::vector<std::int64_t>{sink});

    // The same folder again: the destination already there, grant kept.
    const FolderDestinationResult again = await(model.addFolderDestination(archive, false, std::nullopt));
    ASSERT_FALSE(again);
    // The error is a variant: a folder already in use comes with its existing entry, while an
    // engine refusal comes as a BridgeError, as in the last case here.
    const auto *existing = std::get_if<ExistingDestination>(&again.error());
    ASSERT_NE(existing, nullptr);
    EXPECT_EQ(existing->entry.id, sink);
    EXPECT_TRUE(granted(archive));

    // A new folder the engine refuses: its fresh grant goes again.
    const fs::path refused = folder("Refused");
    // account + 500 is an id that no account has. The folder itself is fine, so the refusal comes
    // from the accounts and only after the folder was accepted.
    const FolderDestinationResult failed =
        await(model.addFolderDestination(refused, false, std::vector<std::int64_t>{account + 500}));
    ASSERT_FALSE(failed);
    EXPECT_TRUE(std::holds_alternative<BridgeError>(failed.error()));
    EXPECT_FALSE(granted(refused));
}

TEST_F(AppModelSetup, AFolderThatLeadsToASystemLocationIsRefusedAndNothingIsKept)
{
    AppModel &model = startedModelHere();
    const fs::path links = folder("links");
    fs::create_directory_symlink("/etc", links / "etc-link");
    fs::create_directory_symlink("/usr", links / "programs");
    // Three ways in: the chosen folder is itself a link, a link stands in the middle of the path
    // (programs/share leads to /usr/share), and a system folder is named directly.
    for (const fs::path &chosen : {links / "etc-link", links / "programs" / "share", fs::path("/var")}) {
        SCOPED_TRACE(chosen.string());
        const FolderDestinationResult refused = await(model.addFolderDestination(chosen, false, std::nullopt));
        ASSERT_FALSE(refused);
        const auto *system = std::get_if<SystemFolder>(&refused.error());
        ASSERT_NE(system, nullptr);
        // The error names the resolved path, not the link that was chosen. The grant is then
        // looked for under both spellings, since either could have been stored.
        EXPECT_EQ(system->path, fs::canonical(chosen).string());
        EXPECT_FALSE(granted(chosen));
        EXPECT_FALSE(granted(system->path));
        EXPECT_TRUE(FolderGrants::readShared(TolmSettings::shared()).empty()) << "a grant reached the agent";
    }
    // The first link leads to /etc, so a marker file written before the check would have landed
    // there.
    EXPECT_FALSE(fs::exists("/etc/.tolm-destination"));
}

TEST_F(AppModelSetup, ACancelledSetupRemovesItsAccountAndTheDestinationsNoAccountUses)
{
    AppModel &model = startedModelHere();
    const std::int64_t kept = addAccount(model, 1);
    const std::int64_t cancelled = addAccount(model, 1);
    ASSERT_TRUE(waitFor([&] { return recordOf(model, cancelled) != nullptr; }));

    SetupDestinations setup;
    const fs::path usedPath = folder("Used");
    const fs::path unusedPath = folder("Unused");
    const FolderDestinationResult used =
        await(model.addFolderDestination(usedPath, false, std::vector<std::int64_t>{kept}));
    // An empty list means no accounts at all. std::nullopt would have routed the folder to the
    // active accounts and made it a used one.
    const FolderDestinationResult unused =
        await(model.addFolderDestination(unusedPath, false, std::vector<std::int64_t>{}));
    ASSERT_TRUE(used && unused);
    // Both are noted as added by this setup, so what decides between them is whether an account
    // uses them, not who added them.
    setup.noteAdded(used->sink.sinkId);
    setup.noteAdded(unused->sink.sinkId);

    setPendingSetup(cancelled);
    await(model.discardSetupAccount(cancelled));
    EXPECT_EQ(model.errorMessage(), QString());
    EXPECT_FALSE(setupPending());
    // The account goes first, so that it no longer counts as a user when the destinations are
    // judged.
    await(model.discardSetupDestinations(setup));
    ASSERT_TRUE(waitFor([&] { return recordOf(model, cancelled) == nullptr && model.library().size() == 1; }));
    EXPECT_EQ(model.library().front().id, used->sink.sinkId);
    EXPECT_TRUE(granted(usedPath));
    EXPECT_FALSE(granted(unusedPath));

    // Nothing added: nothing to do, at once.
    EXPECT_TRUE(model.discardSetupDestinations(SetupDestinations{}).isFinished());

    // An account the engine does not know: the alert, and the pending
    // setup stays for the next start.
    setPendingSetup(cancelled + 100);
    await(model.discardSetupAccount(cancelled + 100));
    EXPECT_NE(model.errorMessage(), QString());
    EXPECT_TRUE(setupPending());
}

TEST_F(AppModelSetup, TheAccountOfASetupInProgressIsListedOnlyOnceTheSetupFinishes)
{
    AppModel &model = startedModelHere();
    // The comparison runs on every poll of waitFor too, so the overview and the dashboard must
    // change together; a moment in which only one lists the account fails the test.
    const auto listed = [&](std::int64_t id) {
        const bool inOverview = std::ranges::find(model.accounts(), id, &AccountOverview::id) != model.accounts().end();
        EXPECT_EQ(inOverview, recordOf(model, id) != nullptr) << "the overview and the dashboard agree on " << id;
        return recordOf(model, id) != nullptr;
    };

    // Finished: held back while the wizard runs, listed once it ends.
    const std::int64_t finished = addAccount(model, 1);
    model.holdBackSetupAccount(finished);
    EXPECT_FALSE(listed(finished));
    // A fresh reading of the index (another account appears) keeps it out.
    const std::int64_t other = addAccount(model, 1);
    // Once the other account is listed, a newer reading has arrived, so the absence of the
    // held-back one is no mere delay.
    ASSERT_TRUE(waitFor([&] { return listed(other); }));
    EXPECT_FALSE(listed(finished));
    EXPECT_EQ(model.dashboard().accounts.size(), 1u) << "the counts leave it out";
    setPendingSetup(finished);
    ASSERT_TRUE(await(model.finishSetup(finished, SchedulePlan{}, {})));
    EXPECT_TRUE(listed(finished)) << "listed as soon as the setup ends";

    // Cancelled: never listed, before its removal, after it, and once the
    // index has read the removal. (An account added after it keeps its id
    // from being used again.)
    const std::int64_t cancelled = addAccount(model, 1);
    model.holdBackSetupAccount(cancelled);
    bool everListed = false;
    // Watches every dashboard change, as a brief appearance between two polls would otherwise go
    // unseen.
    const auto watch = QObject::connect(&model, &AppModel::dashboardChanged,
                                        [&] { everListed |= recordOf(model, cancelled) != nullptr; });
    const std::int64_t later = addAccount(model, 1);
    ASSERT_TRUE(waitFor([&] { return listed(later); }));
    setPendingSetup(cancelled);
    await(model.discardSetupAccount(cancelled));
    EXPECT_EQ(model.errorMessage(), QString());
    // Added after the removal: when this one is listed, the model has read an index in which the
    // cancelled account is already gone.
    const std::int64_t last = addAccount(model, 1);
    ASSERT_TRUE(waitFor([&] { return listed(last); }));
    QObject::disconnect(watch);
    EXPECT_FALSE(everListed || listed(cancelled)) << "the cancelled setup's account never shows";
    // Five accounts were added and one was cancelled, which leaves finished, other, later and
    // last.
    EXPECT_EQ(model.dashboard().accounts.size(), 4u);
}

TEST_F(AppModelSetup, ABucketIsAddedForTheGivenAccountsOrTheActiveOnes)
{
    TOLM_REQUIRE_PEER_ENV(endpoint, "TOLM_TEST_S3_ENDPOINT");
    TOLM_REQUIRE_PEER_ENV(accessKey, "TOLM_TEST_S3_ACCESS_KEY");
    TOLM_REQUIRE_PEER_ENV(secretKey, "TOLM_TEST_S3_SECRET_KEY");
    TOLM_REQUIRE_PEER_ENV(bucket, "TOLM_TEST_S3_BUCKET");
    AppModel &model = startedModelHere();
    auto request = [&](const std::string &prefix) {
        SinkRequest::S3 s3;
        s3.label = "Bucket " + prefix;
        s3.endpoint = endpoint;
        if (const char *region = std::getenv("TOLM_TEST_S3_REGION"))
            s3.region = region;
        s3.bucket = bucket;
        s3.accessKeyId = accessKey;
        s3.secretAccessKey = SecretText(secretKey);
        // The process id and a random number keep runs that share one bucket out of each other's
        // objects.
        s3.prefix = prefix + "-" + std::to_string(::getpid()) + "-" + std::to_string(std::random_device{}());
        s3.accountIds = {12345};  // replaced by the model
        return SinkRequest(std::move(s3));
    };
    // No account yet: routed to none.
    const Result<SinkAdded> first = await(model.addS3Destination(request("first"), std::nullopt));
    ASSERT_TRUE(first) << first.error().description();
    ASSERT_TRUE(waitFor([&] { return entryOf(model, first->sinkId) != nullptr; }));
    // Having no account is no reason to refuse: the bucket is added with an empty list, which also
    // shows that the 12345 of the request was dropped.
    EXPECT_TRUE(entryOf(model, first->sinkId)->accountIDs.empty());

    const std::int64_t account = addAccount(model, 1);
    ASSERT_TRUE(waitFor([&] { return recordOf(model, account) != nullptr; }));
    const Result<SinkAdded> second = await(model.addS3Destination(request("second"), std::nullopt));
    ASSERT_TRUE(second) << second.error().description();
    ASSERT_TRUE(waitFor([&] { return entryOf(model, second->sinkId) != nullptr; }));
    EXPECT_EQ(entryOf(model, second->sinkId)->accountIDs, std::vector<std::int64_t>{account});
}

} // namespace
} // namespace tolm::test
