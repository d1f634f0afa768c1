// The views' models as the application model makes them, with the real
// engine in this process against Dovecot: one actions model per account for
// as long as the account is listed, the sheets' models over the dashboard
// and the index, and view models that outlive the application model.
#include "app_model_mail_fixture.h"

#include "accounts/account_actions_model.h"
#include "accounts/account_edit_model.h"
#include "accounts/delete_backup_model.h"
#include "accounts/reauth_model.h"
#include "destinations/destination_library_model.h"
#include "encryption/recovery_key_flow.h"
#include "index/account_statistics_loader.h"

#include <QPointer>

namespace tolm::test {
namespace {

class AppModelFactories : public AppModelMailTest {};

const AccountRecord *recordOf(const AppModel &model, std::int64_t id)
{
    for (const AccountRecord &record : model.dashboard().accounts)
        if (record.id == id)
            return &record;
    return nullptr;
}

TEST_F(AppModelFactories, EachAccountHasOneActionsModelFromItsArrivalToItsRemoval)
{
    AppModel &model = startedModelHere();
    int changes = 0;
    QObject::connect(&model, &AppModel::actionsChanged, [&] { ++changes; });
    const std::int64_t first = addAccount(model, 1);
    const std::int64_t second = addAccount(model, 1);
    ASSERT_TRUE(waitFor([&] { return model.actions(first) && model.actions(second); }));
    EXPECT_GE(changes, 1);

    // Every view asking for the account gets the same model; another
    // account has its own, and an unknown one none.
    QPointer<AccountActionsModel> actions = model.actions(first);
    EXPECT_EQ(model.actions(first), actions.data());
    EXPECT_EQ(actions->accountId(), first);
    EXPECT_NE(model.actions(second), actions.data());
    EXPECT_EQ(model.actions(first + second + 100), nullptr);

    // It reaches the engine through the model: pausing shows in the dashboard.
    actions->pause();
    ASSERT_TRUE(waitFor([&] {
        const AccountRecord *record = recordOf(model, first);
        return record && record->lifecycle() == AccountLifecycle::paused;
    }));
    EXPECT_EQ(actions->state(), AccountActionsModel::State::idle);
    EXPECT_EQ(model.actions(first), actions.data());

    // The account goes: so does its model; the other stays.
    ASSERT_TRUE(TolmCore::removeAccount(first).result());
    ASSERT_TRUE(waitFor([&] { return actions.isNull(); }));
    EXPECT_EQ(model.actions(first), nullptr);
    EXPECT_NE(model.actions(second), nullptr);
}

TEST_F(AppModelFactories, SheetModelsAreBuiltFromTheDashboardAndTheIndex)
{
    AppModel &model = startedModelHere();
    const std::int64_t account = addAccount(model, 4);
    await(model.backUpNow(account));
    ASSERT_TRUE(waitFor([&] { return backedUp(model, account); }, 60s));
    const std::int64_t unknown = account + 100;

    std::unique_ptr<AccountEditModel> edit(model.makeEditModel(account));
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->account().id, account);
    ASSERT_TRUE(waitFor([&] { return !edit->reading(); }));
    EXPECT_FALSE(edit->folders().empty()) << "the account's folders come from the index";

    std::unique_ptr<DeleteBackupModel> deletion(model.makeDeleteModel(account));
    ASSERT_TRUE(deletion);
    EXPECT_EQ(deletion->accountID(), account);
    EXPECT_EQ(deletion->messages(), 4);
    ASSERT_TRUE(waitFor([&] { return !deletion->reading(); }));

    std::unique_ptr<ReauthModel> reauth(model.makeReauthModel(account));
    ASSERT_TRUE(reauth);
    EXPECT_EQ(reauth->reauthKind(), ReauthKind::password);
    EXPECT_EQ(reauth->username().toStdString(), recordOf(model, account)->username);

    // Nothing for an account the dashboard does not list.
    EXPECT_EQ(model.makeEditModel(unknown), nullptr);
    EXPECT_EQ(model.makeDeleteModel(unknown), nullptr);
    EXPECT_EQ(model.makeReauthModel(unknown), nullptr);
    EXPECT_EQ(model.makeDeleteFromDestinationModel(account, DestinationUsage{}), nullptr);

    // A restore of a listed account, and of one no longer listed.
    RestorePlan plan;
    plan.accountID = account;
    std::unique_ptr<RestoreModel> restore(model.makeRestoreModel(plan));
    EXPECT_FALSE(restore->isGmail());
    EXPECT_FALSE(restore->offlineSource());
    ASSERT_EQ(restore->destinations().size(), 1u);
    EXPECT_EQ(restore->destinations().front().id, account);
    plan.accountID = unknown;
    std::unique_ptr<RestoreModel> gone(model.makeRestoreModel(plan));
    EXPECT_FALSE(gone->isGmail());
    EXPECT_FALSE(gone->offlineSource());

    // The statistics of the page, read from the index the model has open.
    std::unique_ptr<AccountStatisticsLoader> loader(model.makeStatisticsLoader());
    loader->refresh(account, false);
    ASSERT_TRUE(waitFor([&] { return loader->statistics(account).has_value(); }));
}

TEST_F(AppModelFactories, ProgressReadersKeepTheIndexOpenWhenTheyWereMade)
{
    AppModel::Options opts = options();
    opts.agentSocket = "";
    AppModel &model = makeModel(opts);
    // Made before the start: no index, so never any progress.
    const RestoreModel::Dependencies early = model.restoreDependencies();
    const ImportModel::Dependencies earlyImport = model.importDependencies();
    ASSERT_TRUE(startModel(model));
    ASSERT_TRUE(model.index());
    EXPECT_EQ(early.progress(1), std::nullopt);
    EXPECT_EQ(earlyImport.progress(1), std::nullopt);
    EXPECT_EQ(early.timing.pollInterval, 700ms);
    EXPECT_EQ(earlyImport.timing.pollInterval, 600ms);
}

TEST_F(AppModelFactories, ViewModelsThatOutliveTheApplicationModelFailTheirCalls)
{
    AppModel &model = startedModelHere();
    const std::int64_t account = addAccount(model, 1);
    ASSERT_TRUE(waitFor([&] { return recordOf(model, account) != nullptr; }));
    const EngineFactory provider = model.engineProvider();
    ASSERT_TRUE(provider());
    std::unique_ptr<AccountEditModel> edit(model.makeEditModel(account));
    ASSERT_TRUE(edit);
    std::unique_ptr<RecoveryKeyFlow> keys(model.makeRecoveryKeyFlow());
    std::unique_ptr<DestinationLibraryModel> library(model.makeLibraryModel());

    m_model.reset();
    EXPECT_FALSE(provider());
    edit->setLabel(QStringLiteral("Renamed"));
    ASSERT_TRUE(edit->canSave());
    edit->save();
    EXPECT_TRUE(waitFor([&] { return edit->state() == AccountEditModel::State::failed; }));
    keys->start();
    EXPECT_TRUE(waitFor([&] { return keys->step() == RecoveryKeyFlow::Step::failed; }));
}

} // namespace
} // namespace tolm::test
