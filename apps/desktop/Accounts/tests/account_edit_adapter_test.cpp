// The edit sheet's destination rows after a deletion of the account's files
// on a destination it no longer uses: only a complete deletion clears the
// row; one that left files keeps the row with what is left and why, and the
// offer to delete again. Over the account models' scripted engine.
#include "account_edit_adapter.h"

#include "accounts/account_edit_model.h"
#include "accounts/delete_from_destination_model.h"
#include "accounts/tests/deletion_script.h"
#include "services/tolm_settings.h"

#include "temp_dir.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace tolm {
namespace {

using namespace test;

const std::string kKind = "delete_from_destination";

DestinationUsage filesOnTwo()
{
    return DestinationUsage{.sinkID = 2, .label = "Bucket", .kind = "s3", .files = 4, .bytes = 4000};
}

QVariantMap rowOf(const AccountEditAdapter &adapter, qint64 id)
{
    for (const QVariant &row : adapter.destinations())
        if (row.toMap().value("id").toLongLong() == id)
            return row.toMap();
    return {};
}

// A deletion on destination 2 that ends with `outcome`.
std::unique_ptr<DeleteFromDestinationModel> deletion(ScriptedEngine &engine, const std::string &outcome)
{
    engine.answer({reply(R"({"kind":"delete_from_destination","job_id":41,"account_id":7,"sink_id":2})"),
                   statusWith({jobJson(41, kKind, "done", outcome)})});
    auto model = std::make_unique<DeleteFromDestinationModel>(account(), filesOnTwo(), engine.engine, kQuick);
    model->setTypedName("Work");
    model->deleteFiles();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !model->busy(); }, 5000));
    return model;
}

TEST(AccountEditAdapter, OnlyACompleteDeletionClearsTheDestinationRow)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    TempDir dir("tolm-edit-adapter");
    TolmSettings settings{dir / "shared.conf"};
    ScriptedEngine editEngine;
    AccountRecord record = account();
    record.destinationIDs = {5};
    AccountEditModel edit(record, {}, settings, {{2, true}, {5, true}}, {filesOnTwo()}, editEngine.factory());
    AccountEditAdapter adapter;
    adapter.setModel(&edit);

    QVariantMap row = rowOf(adapter, 2);
    EXPECT_TRUE(row.value("offersDeletion").toBool());
    EXPECT_EQ(row.value("usage").toString(), QStringLiteral("4 mail files · 4 KB"));

    // Files were left: the row stays, says so, and offers to delete again.
    ScriptedEngine partialEngine;
    auto partial = deletion(partialEngine, sinkOutcome(2, "partial", 2, 2, R"("timeout")"));
    ASSERT_EQ(partial->phase(), DeleteFromDestinationModel::Phase::finished);
    adapter.deletionClosed(partial.get());
    row = rowOf(adapter, 2);
    EXPECT_TRUE(row.value("offersDeletion").toBool());
    EXPECT_FALSE(row.value("usage").toString().isEmpty());
    EXPECT_EQ(row.value("leftNote").toString(), QStringLiteral("2 files are still there. timeout"));

    // A deletion that failed or was cancelled before it began changes nothing.
    ScriptedEngine refusedEngine;
    refusedEngine.answer({refused(1, "the account uses this destination", "account_on_destination")});
    DeleteFromDestinationModel failed(account(), filesOnTwo(), refusedEngine.engine, kQuick);
    failed.setTypedName("Work");
    failed.deleteFiles();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !failed.busy(); }, 5000));
    adapter.deletionClosed(&failed);
    EXPECT_EQ(rowOf(adapter, 2).value("leftNote").toString(), QStringLiteral("2 files are still there. timeout"));

    // Everything gone: no usage, no offer, no note.
    ScriptedEngine completeEngine;
    auto complete = deletion(completeEngine, sinkOutcome(2, "ok", 4, 0));
    adapter.deletionClosed(complete.get());
    row = rowOf(adapter, 2);
    EXPECT_FALSE(row.value("offersDeletion").toBool());
    EXPECT_TRUE(row.value("usage").toString().isEmpty());
    EXPECT_TRUE(row.value("leftNote").toString().isEmpty());
    // The other destination is the account's own: checked, no offer.
    EXPECT_TRUE(rowOf(adapter, 5).value("on").toBool());
    EXPECT_FALSE(rowOf(adapter, 5).value("offersDeletion").toBool());
}

// The schedule form edits the adapter's plan: it opens with the account's
// schedule and provider without changing the model, and each change on
// either side reaches the other.
TEST(AccountEditAdapter, TheScheduleFormsPlanFollowsTheModel)
{
    TempDir dir("tolm-edit-adapter");
    TolmSettings settings{dir / "shared.conf"};
    ScriptedEngine engine;
    AccountRecord record = account();
    record.provider = "gmail";
    record.schedule = BackupSchedule::daily(9 * 60 + 30);
    AccountEditModel edit(record, {}, settings, {}, {}, engine.factory());
    AccountEditAdapter adapter;
    adapter.setModel(&edit);

    EXPECT_FALSE(edit.hasChanges());
    EXPECT_EQ(adapter.plan()->frequency(), QStringLiteral("daily"));
    EXPECT_EQ(adapter.plan()->time(), 9 * 60 + 30);
    EXPECT_EQ(adapter.plan()->provider(), QStringLiteral("gmail"));

    adapter.plan()->setFrequency(QStringLiteral("weekly"));
    EXPECT_EQ(edit.plan().frequency.kind, SchedulePlan::Frequency::Kind::Weekly);
    EXPECT_TRUE(edit.hasChanges());

    SchedulePlan back = edit.plan();
    back.frequency = SchedulePlan::Frequency::daily();
    edit.setPlan(back);
    EXPECT_EQ(adapter.plan()->frequency(), QStringLiteral("daily"));
    EXPECT_FALSE(edit.hasChanges());
}

} // namespace
} // namespace tolm
