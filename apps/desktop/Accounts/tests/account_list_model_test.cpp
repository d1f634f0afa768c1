// The accounts list applies dashboard changes as row changes, never resets,
// and answers row(id) for the account views.
#include "account_list_model.h"
#include "account_variants.h"

#include "index/account_status.h"
#include "index/dashboard.h"
#include "index/status_pill.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tolm {
namespace {

// The pill is the same in each row, so between two calls for one id only the label can differ, and
// a dataChanged signal has to come from it.
AccountListModel::Row rowOf(qint64 id, const QString &label)
{
    AccountListModel::Row row;
    row.accountId = id;
    row.record = {{QStringLiteral("id"), id}, {QStringLiteral("label"), label}};
    row.pill = {{QStringLiteral("kind"), QStringLiteral("upToDate")}};
    return row;
}

TEST(AccountListModel, AppliesInsertsRemovalsAndChangesWithoutReset)
{
    AccountListModel model;
    // Fatal mode aborts the process at the first broken model rule. The tester and the spies must
    // exist before the first apply, or its signals would go unseen.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removals(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy revisions(&model, &AccountListModel::revisionChanged);

    model.apply({rowOf(1, "Work"), rowOf(3, "Home")});
    EXPECT_EQ(model.count(), 2);
    // Each new row sends its own rowsInserted signal, while the call as a whole raises the
    // revision once.
    EXPECT_EQ(inserts.count(), 2);

    // The same rows again change nothing, not even the revision.
    model.apply({rowOf(1, "Work"), rowOf(3, "Home")});
    EXPECT_EQ(revisions.count(), 1);

    // One account added between, one renamed, one removed.
    model.apply({rowOf(2, "Club"), rowOf(3, "Home again")});
    // The spies count from the start of the test: going from ids 1, 3 to 2, 3 adds one insert to
    // the earlier two, which makes 3.
    EXPECT_EQ(model.count(), 2);
    EXPECT_EQ(removals.count(), 1);
    EXPECT_EQ(inserts.count(), 3);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(model.data(model.index(0), AccountListModel::AccountIdRole).toLongLong(), 2);
    EXPECT_EQ(model.row(3).value("record").toMap().value("label").toString(), "Home again");
    // An id that is no longer in the list gives an empty map.
    EXPECT_TRUE(model.row(1).isEmpty());
    EXPECT_EQ(model.indexOf(3), 1);
    EXPECT_EQ(revisions.count(), 2);

    // A new order of the accounts that stay is the one reset; an account
    // added at the same time comes with it.
    model.apply({rowOf(3, "Home again"), rowOf(4, "Shop"), rowOf(2, "Club")});
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(model.count(), 3);
    EXPECT_EQ(model.indexOf(3), 0);
    EXPECT_EQ(model.indexOf(2), 2);
    EXPECT_EQ(revisions.count(), 3);

    model.apply({});
    EXPECT_EQ(model.count(), 0);
    // Emptying the list is no reset: the count stays at the 1 from the reordering above.
    EXPECT_EQ(resets.count(), 1);
}

TEST(AccountVariants, RecordAndStatusReachQmlAsNamedValues)
{
    AccountRecord record;
    record.id = 7;
    record.label = "<b>Work</b>";
    record.provider = "gmail";
    record.enabled = true;
    record.messages = 1200;
    record.schedule = BackupSchedule(BackupSchedule::Daily{540});
    // The record is active because it is enabled and has neither a stop date nor a deletion date.
    const auto map = toVariant(record);
    // Markup in a label passes through unchanged, neither escaped nor stripped.
    EXPECT_EQ(map.value("label").toString(), "<b>Work</b>");
    EXPECT_EQ(map.value("lifecycle").toString(), "active");
    EXPECT_EQ(map.value("schedule").toMap().value("kind").toString(), "daily");
    EXPECT_EQ(map.value("schedule").toMap().value("time").toInt(), 540);
    // A value the record doesn't have is left out of the map, so the key itself is missing.
    EXPECT_FALSE(map.contains("lastRun"));

    EXPECT_EQ(toVariant(AccountPill::needsAttention(true)).value("kind").toString(), "needsAttention");
    EXPECT_TRUE(toVariant(AccountPill::needsAttention(true)).value("blocking").toBool());

    const auto issue = toVariant(AccountIssue::messagesQuarantined(3));
    EXPECT_EQ(issue.value("type").toString(), "messagesQuarantined");
    EXPECT_EQ(issue.value("count").toInt(), 3);
}

} // namespace
} // namespace tolm
