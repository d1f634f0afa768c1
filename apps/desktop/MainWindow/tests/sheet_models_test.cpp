// The models behind the sheets: the restore of a whole account, one restore
// model per account, and what the delete sheet offers.
#include "sheet_models.h"
#include "window_model_fixture.h"

#include "accounts/account_actions_model.h"
#include "restore/restore_model.h"

namespace tolm::test {
namespace {

TEST(SheetModelsPlan, AWholeAccountIsRestoredIntoAFolderOfTheDay)
{
    const auto day = std::chrono::sys_days(std::chrono::year(2026) / 3 / 9) + std::chrono::hours(23);
    const RestorePlan plan = SheetModels::wholeAccountPlan(12, day);
    EXPECT_EQ(plan.accountID, 12);
    EXPECT_EQ(plan.scope, RestorePlan::Scope::folders({}, std::nullopt));
    EXPECT_EQ(plan.toFolder, RestorePlan::defaultFolderName() + " 2026-03-09");
    EXPECT_FALSE(plan.includeStillOnServer);
    EXPECT_TRUE(plan.keepFolders);
    EXPECT_EQ(plan.labelNames, RestoreRequest::LabelNames::localized());
    EXPECT_FALSE(plan.intoAccountID);
}

class SheetModelsTest : public WindowModelTest {};

TEST_F(SheetModelsTest, OneRestoreModelPerAccountAndNoneForAnUnlistedOne)
{
    AppModel &model = startedModel();
    const std::int64_t account = importAccount(model, "Letters");
    ASSERT_NE(account, 0);
    SheetModels sheets;
    sheets.setAppModel(&model);

    EXPECT_EQ(sheets.restoreForAccount(account + 1), nullptr);
    EXPECT_EQ(sheets.restoreForPlan(QVariantMap{{"accountId", qlonglong(account + 1)}, {"messageIds", QVariantList{1}}}),
              nullptr);

    // An idle model is replaced by a new one for every opening.
    QObject *first = sheets.restoreForAccount(account);
    ASSERT_NE(first, nullptr);
    QObject *second = sheets.restoreForAccount(account);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(qobject_cast<RestoreModel *>(second)->plan().accountID, account);

    // A plan of picked messages from the Search page.
    QObject *picked = sheets.restoreForPlan(QVariantMap{{"accountId", qlonglong(account)}, {"messageIds", QVariantList{4, 5}}});
    ASSERT_NE(picked, nullptr);
    EXPECT_EQ(qobject_cast<RestoreModel *>(picked)->plan().scope, RestorePlan::Scope::messages({4, 5}));
    EXPECT_EQ(sheets.planAccount(QVariantMap{{"accountId", qlonglong(account)}}), account);
}

TEST_F(SheetModelsTest, AnOfflineAccountOffersNoStopInsteadAndNamesItsProvider)
{
    AppModel &model = startedModel();
    const std::int64_t account = importAccount(model, "<b>Old mail</b>");
    ASSERT_NE(account, 0);
    SheetModels sheets;
    sheets.setAppModel(&model);
    EXPECT_FALSE(sheets.canStopInstead(account));
    EXPECT_EQ(sheets.requestStopInstead(account + 1), nullptr);
    // The stop asked instead goes through the account's one actions model,
    // the one whose failures the pages and the error alert show.
    QObject *actions = sheets.requestStopInstead(account);
    ASSERT_NE(actions, nullptr);
    EXPECT_EQ(actions, model.actions(account));
    EXPECT_TRUE(actions->property("confirmingStop").toBool());
    model.actions(account)->cancelStop();
    EXPECT_EQ(sheets.providerName(account), "Imported .mbox");
    EXPECT_EQ(sheets.accountLabel(account), "<b>Old mail</b>");
    EXPECT_TRUE(sheets.isListed(account));
    EXPECT_FALSE(sheets.isListed(account + 1));
}

} // namespace
} // namespace tolm::test
