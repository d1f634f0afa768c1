// Editing an account: the update carries only what changed, the checks that
// stop a save, the destination questions, saving over a scripted engine,
// and saving name, folders, schedule and destinations with the real engine
// (read back from the index).
#include "accounts/account_edit_model.h"

#include "account_engine.h"
#include "scripted_engine.h"
#include "services/tolm_settings.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace tolm {
namespace {

using State = AccountEditModel::State;
using Destination = AccountEditModel::Destination;
using Command = EngineRequest::Command;
using test::okReply;
using test::refusal;

// Each test builds its own Fixture, so no settings or scripted replies pass from one test to the
// next. The order of the members counts: settings takes its path from dir, so dir has to be
// declared first, and it is also destroyed last.
struct Fixture {
    test::TempDir dir{"tolm-edit"};
    TolmSettings settings{dir / "shared.conf"};
    test::ScriptedEngine engine;

    // The baseline that edits are measured against: account 7, backed up to destinations 2 and 5
    // every 360 minutes, which the model opens as every 6 hours (360 / 60).
    static AccountRecord work(BackupSchedule schedule = BackupSchedule::interval(360))
    {
        AccountRecord record;
        record.id = 7;
        record.label = "Work";
        record.schedule = schedule;
        record.destinationIDs = {2, 5};
        return record;
    }

    // The list is deliberately out of display order, and Archive (30) is the one folder stored as
    // left out. That lets the tests see sorting, and ticking in both directions, from the same
    // data.
    static std::vector<AccountAdded::Folder> threeFolders()
    {
        return {{30, "Archive", "\\Archive", false}, {10, "INBOX", std::nullopt, true}, {20, "Sent", "\\Sent", true}};
    }

    // The defaults offer destinations 2, 5 and 9, all switched on. As work() uses only 2 and 5,
    // choosing 9 is the ready-made change for a test that needs one.
    std::unique_ptr<AccountEditModel> model(AccountRecord record = work(),
                                            std::vector<AccountAdded::Folder> folders = threeFolders(),
                                            std::vector<Destination> destinations = {{2, true}, {5, true}, {9, true}},
                                            std::vector<DestinationUsage> usage = {})
    {
        return std::make_unique<AccountEditModel>(record, folders, settings, destinations, usage, engine.factory());
    }
};

TEST(AccountEditModel, OpensWithTheStoredValuesAndNothingToSave)
{
    Fixture f;
    const auto m = f.model();
    EXPECT_EQ(m->state(), State::editing);
    EXPECT_EQ(m->label(), "Work");
    ASSERT_EQ(m->folders().size(), 3u);
    EXPECT_EQ(m->folders()[0].name, "INBOX") << "display order";
    EXPECT_TRUE(m->isIncluded(10));
    EXPECT_FALSE(m->isIncluded(30));
    EXPECT_EQ(m->plan().frequency, SchedulePlan::Frequency::everyHours(6));
    EXPECT_FALSE(m->hasChanges());
    EXPECT_FALSE(m->canSave());
    // Comparing the whole update, not single fields, means that a field filled in merely by
    // opening the account fails here.
    EXPECT_EQ(m->update(), AccountUpdate{.accountId = 7});
}

TEST(AccountEditModel, TheLabelCountsOnlyWhenItReallyChanges)
{
    Fixture f;
    const auto m = f.model();
    // The text is trimmed before it is compared: "  Work \n" becomes "Work", which is the stored
    // name, so there is nothing to send.
    m->setLabel("  Work \n");
    EXPECT_FALSE(m->update().label);
    EXPECT_FALSE(m->canSave());
    m->setLabel(" Office ");
    EXPECT_EQ(m->update().label, "Office");
    EXPECT_TRUE(m->canSave());

    // A name of blanks trims to nothing. It counts as a problem and stays out of the update, so an
    // empty label is not sent in place of the old one.
    m->setLabel(" \t ");
    EXPECT_TRUE(m->labelProblem());
    m->setDestination(9, true);
    EXPECT_TRUE(m->hasChanges());
    EXPECT_FALSE(m->canSave()) << "a blank name stops the save whatever else changed";
    EXPECT_FALSE(m->update().label);
}

TEST(AccountEditModel, FoldersSendOnlyTheirChanges)
{
    Fixture f;
    const auto m = f.model();
    // What counts is the difference from the stored state, not the number of clicks: folder 10
    // ends up ticked, as it was stored.
    m->setFolderIncluded(10, false);
    m->setFolderIncluded(10, true);
    EXPECT_TRUE(m->update().folders.empty()) << "unticked and ticked again";
    m->setFolderIncluded(30, true);
    EXPECT_EQ(m->update().folders, (std::vector<AccountUpdate::Folder>{{30, true}}));

    m->setLabel("Office");
    // Unticking everything also takes back the tick just given to 30. That folder was stored
    // unticked, so it drops out of the update, while 10 and 20 now differ from the record and are
    // listed.
    m->setAllIncluded(false);
    EXPECT_TRUE(m->leavesNothing());
    EXPECT_FALSE(m->canSave()) << "no folder left, even with a new name";
    EXPECT_EQ(m->update().folders, (std::vector<AccountUpdate::Folder>{{10, false}, {20, false}}));

    // With no folders known there is nothing to untick, so an empty list must not be taken for
    // "all folders left out". Otherwise such an account could not even be renamed.
    const auto none = f.model(Fixture::work(), {});
    EXPECT_FALSE(none->leavesNothing());
    none->setLabel("Office");
    EXPECT_TRUE(none->canSave());
    EXPECT_TRUE(none->update().folders.empty());
}

TEST(AccountEditModel, TheScheduleIsSentOnlyWhenItDiffersFromTheStoredOne)
{
    Fixture f;
    const auto m = f.model();
    SchedulePlan plan = m->plan();
    plan.frequency = SchedulePlan::Frequency::daily();
    m->setPlan(plan);
    // The 180 is minutes after midnight, 03:00. The test sets only the frequency, so the time
    // comes from the plan the model opened with.
    EXPECT_EQ(m->update().schedule, BackupSchedule::daily(180));
    // Six hours turn back into 360 minutes, equal to the stored interval, and the schedule leaves
    // the update again.
    plan.frequency = SchedulePlan::Frequency::everyHours(6);
    m->setPlan(plan);
    EXPECT_FALSE(m->update().schedule) << "back to what is stored";
    plan.onlyOnPower = true;
    m->setPlan(plan);
    EXPECT_FALSE(m->hasChanges()) << "the power switch is not this model's to store";

    // 90 minutes opens as two hours: saving sends the 120 minutes at once.
    const auto odd = f.model(Fixture::work(BackupSchedule::interval(90)));
    EXPECT_EQ(odd->update().schedule, BackupSchedule::interval(120));
    // A model can therefore have changes before the user has edited anything; code that takes
    // hasChanges() as proof of an edit would be misled by such a schedule.
    EXPECT_TRUE(odd->hasChanges());
}

TEST(AccountEditModel, DestinationsAndTheFilesLeftOnThem)
{
    Fixture f;
    // The rows cover the cases for canDeleteFiles() and files(): 2 holds files and is in use, 9 is
    // listed twice with the empty record first, and 11 has only an empty record.
    const std::vector<DestinationUsage> usage{
        {.sinkID = 2, .label = "Disk", .kind = "local", .files = 4, .bytes = 400},
        {.sinkID = 9, .label = "Cloud", .kind = "s3", .files = 0, .bytes = 0},
        {.sinkID = 9, .label = "Cloud", .kind = "s3", .files = 3, .bytes = 30},
        {.sinkID = 11, .label = "Old", .kind = "s3", .files = 0, .bytes = 0},
    };
    // Destination 5 is used by the account but switched off. It still counts for backsUp(5), while
    // onlyOnThisMac() is false only because 2 is chosen and switched on.
    const auto m = f.model(Fixture::work(), Fixture::threeFolders(), {{2, true}, {5, false}, {9, true}}, usage);
    EXPECT_TRUE(m->backsUp(5));
    EXPECT_FALSE(m->onlyOnThisMac());

    m->setDestination(9, true);
    m->setDestination(9, false);
    EXPECT_FALSE(m->update().sinkIds) << "chosen and unchosen";

    m->setDestination(2, false);
    EXPECT_TRUE(m->onlyOnThisMac()) << "the one left is switched off";
    EXPECT_TRUE(m->backsUp(5));
    EXPECT_EQ(m->update().sinkIds, std::vector<std::int64_t>{5});
    m->setDestination(5, false);
    // An empty list and no list mean different things: the empty one takes the account off its
    // destinations, the missing one says that they did not change.
    EXPECT_EQ(m->update().sinkIds, std::vector<std::int64_t>{}) << "none: an empty list";
    m->setDestination(9, true);
    m->setDestination(2, true);
    // 9 was chosen before 2, so the result is sorted and does not follow the order of the clicks.
    EXPECT_EQ(m->update().sinkIds, (std::vector<std::int64_t>{2, 9})) << "ascending";

    EXPECT_FALSE(m->canDeleteFiles(2)) << "used when the sheet opened";
    m->setDestination(2, false);
    EXPECT_FALSE(m->canDeleteFiles(2)) << "still: it was used when the sheet opened";
    m->setDestination(9, false);
    // 9 passes the conditions that stop the others: it was not in the record's {2, 5}, it is not
    // chosen now, and it holds 3 files.
    EXPECT_TRUE(m->canDeleteFiles(9));
    ASSERT_TRUE(m->files(9));
    EXPECT_EQ(m->files(9)->files, 3) << "records without files are skipped";
    EXPECT_FALSE(m->canDeleteFiles(11)) << "no files there";

    // The record still names 2 and 5, but neither is among the known destinations, so they do not
    // count as a copy elsewhere.
    const auto alone = f.model(Fixture::work(), Fixture::threeFolders(), {});
    EXPECT_TRUE(alone->onlyOnThisMac());
}

TEST(AccountEditModel, SavingSendsTheUpdateOnce)
{
    Fixture f;
    const auto m = f.model();
    m->setLabel("Office");
    m->setFolderIncluded(20, false);
    // The reply has to be queued before save(), since the request takes the next answer in the
    // script.
    f.engine.answer({okReply()});
    QSignalSpy states(m.get(), &AccountEditModel::stateChanged);
    m->save();
    EXPECT_EQ(m->state(), State::saving);
    EXPECT_FALSE(m->canSave());
    // A second save while the first is under way is ignored; the single command checked below
    // proves it.
    m->save();
    // save() returns while the state is still saving. qWaitFor runs the event loop so that the
    // outcome can arrive, and gives up after 5 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m->state() != State::saving; }, 5000));
    EXPECT_EQ(m->state(), State::saved);
    EXPECT_EQ(f.engine.commands(), std::vector{Command::accountUpdate});
    // Schedule and destinations did not change, so their keys are absent from the JSON altogether.
    EXPECT_EQ(f.engine.body(0), R"({"account_id":7,"label":"Office","folders":[{"id":20,"included":false}]})");
    // One signal for editing to saving and one for saving to saved; the ignored second save adds
    // none.
    EXPECT_EQ(states.count(), 2);
    // After a save the model still measures against the record it was opened with, so its update
    // is not empty.
    EXPECT_TRUE(m->canSave()) << "the same changes may be saved again";

    f.engine.answer({refusal(4, "account is being deleted", "account_deleting")});
    m->save();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m->state() != State::saving; }, 5000));
    EXPECT_EQ(m->state(), State::failed);
    EXPECT_EQ(m->problem(), SetupProblem::accountDeleting);
    EXPECT_EQ(m->label(), "Office") << "no edit is lost";

    // When no engine can be had, the save must end as failed instead of staying in saving, and the
    // factory is asked just once.
    int asked = 0;
    AccountEditModel noEngine(Fixture::work(), {}, f.settings, {}, {}, test::noEngine(&asked));
    noEngine.setLabel("Office");
    noEngine.save();
    ASSERT_TRUE(QTest::qWaitFor([&] { return noEngine.state() != State::saving; }, 5000));
    EXPECT_EQ(noEngine.state(), State::failed);
    EXPECT_EQ(asked, 1);
}

// --- The real engine -------------------------------------------------------------

class AccountEditEngine : public test::AccountEngine {};

// Takes the model's update through the in-process engine and checks it in the index, so a field
// lost anywhere between the two shows up here.
TEST_F(AccountEditEngine, SavesNameFoldersScheduleAndDestinations)
{
    const std::int64_t id = addAccount(letters(2));
    ASSERT_GT(id, 0);
    const auto disk = m_dir / "disk";
    std::filesystem::create_directories(disk);
    const auto sink = m_client.addSink(SinkRequest::Local{.label = "Disk", .path = disk.string()}, std::nullopt);
    ASSERT_TRUE(sink) << sink.error().description();

    const auto folders = index()->folders(id);
    ASSERT_TRUE(folders && !folders->empty());
    test::TempDir dir("tolm-edit-settings");
    TolmSettings settings(dir / "shared.conf");
    // addAccount() sets up the account with an empty sink list. The disk is on offer but not yet
    // used, hence onlyOnThisMac() on the next line.
    AccountEditModel model(record(id), *folders, settings, {{sink->sinkId, true}}, {}, engine());
    EXPECT_TRUE(model.onlyOnThisMac());
    model.setLabel(" Office ");
    // Kept by value: first.included must still be the state before the toggle when the index is
    // read back at the end.
    const AccountAdded::Folder first = model.folders().front();
    model.setFolderIncluded(first.id, !first.included);
    SchedulePlan plan = model.plan();
    plan.frequency = SchedulePlan::Frequency::weekly();
    plan.weekday = 5;
    // 8 * 60 + 30 is 510 minutes after midnight, the value expected in the stored weekly schedule.
    plan.time = 8 * 60 + 30;
    model.setPlan(plan);
    model.setDestination(sink->sinkId, true);
    ASSERT_TRUE(model.canSave());
    model.save();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.state() != State::saving; }, 30000));
    ASSERT_EQ(model.state(), State::saved) << SetupProblem(model.problem()).name();

    // record() opens the index anew, so this is what the engine wrote and not what the model
    // remembers.
    const AccountRecord stored = record(id);
    EXPECT_EQ(stored.label, "Office");
    EXPECT_EQ(stored.schedule, BackupSchedule::weekly(5, 510));
    EXPECT_EQ(stored.destinationIDs, std::vector<std::int64_t>{sink->sinkId});
    const auto after = index()->folders(id);
    ASSERT_TRUE(after);
    for (const auto &folder : *after) {
        if (folder.id == first.id) {
            EXPECT_EQ(folder.included, !first.included) << folder.name;
        }
    }

    // The engine's own check of a name: a model that passes its checks can
    // still be refused, and keeps the edit.
    AccountEditModel stranger([&] {
        // The id lies 1000 above that of the account just added, so it names none the test
        // created. With no folders or destinations given, the new label is the only edit, and the
        // model's own checks let it through.
        AccountRecord gone = stored;
        gone.id = id + 1000;
        return gone;
    }(), {}, settings, {}, {}, engine());
    stranger.setLabel("Nobody");
    stranger.save();
    ASSERT_TRUE(QTest::qWaitFor([&] { return stranger.state() != State::saving; }, 30000));
    EXPECT_EQ(stranger.state(), State::failed);
    EXPECT_EQ(stranger.label(), "Nobody");
}

} // namespace
} // namespace tolm
