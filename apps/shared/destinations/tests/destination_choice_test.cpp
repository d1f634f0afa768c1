// The value records of destination choice: the choice of the where-to-save
// step, the destinations a setup added, and the accounts draft of one
// destination.
#include "destinations/destination_accounts_draft.h"
#include "destinations/destination_choice.h"
#include "destinations/setup_destinations.h"

#include <gtest/gtest.h>

namespace tolm {
namespace {

DestinationEntry entry(std::int64_t id, bool inUse, std::vector<std::int64_t> accounts = {})
{
    return DestinationEntry{.id = id, .label = "D" + std::to_string(id), .inUse = inUse, .accountIDs = std::move(accounts)};
}

AccountRecord account(std::int64_t id, AccountLifecycle lifecycle)
{
    AccountRecord a;
    a.id = id;
    a.enabled = lifecycle != AccountLifecycle::paused;
    if (lifecycle == AccountLifecycle::stopped)
        a.stoppedAt = IndexDate{};
    if (lifecycle == AccountLifecycle::deleting)
        a.deleteStartedAt = IndexDate{};
    return a;
}

using Ids = std::vector<std::int64_t>;

TEST(DestinationChoice, KeepingMailOnlyHereAndChoosingDestinationsExcludeEachOther)
{
    DestinationChoice choice({3, 5}, true);
    EXPECT_TRUE(choice.chosen().empty());
    choice.set(3, true);
    EXPECT_EQ(choice.chosen(), (std::set<std::int64_t>{3}));
    EXPECT_FALSE(choice.onlyOnThisMac());

    DestinationChoice only({}, true);
    only.set(9, false);  // not chosen: nothing changes
    EXPECT_TRUE(only.onlyOnThisMac());

    DestinationChoice toggled;
    toggled.set(1, true);
    toggled.keepOnlyOnThisMac(true);
    EXPECT_TRUE(toggled.chosen().empty());
    toggled.keepOnlyOnThisMac(false);
    EXPECT_FALSE(toggled.canContinue({entry(1, true)})) << "empty until a destination is chosen";
}

TEST(DestinationChoice, EffectiveIdsAreInUseWhileSinkIdsFollowTheListOrder)
{
    const std::vector<DestinationEntry> entries{entry(2, true), entry(1, false)};
    const DestinationChoice all({1, 2, 9}, false);
    EXPECT_EQ(all.effective(entries), (Ids{2}));
    EXPECT_EQ(all.sinkIDs(entries), (Ids{2, 1}));
    EXPECT_TRUE(all.canContinue(entries));

    const DestinationChoice idle({1}, false);
    EXPECT_EQ(idle.effective(entries), Ids{});
    EXPECT_FALSE(idle.canContinue(entries));
    EXPECT_EQ(idle.sinkIDs(entries), (Ids{1}));

    const DestinationChoice only({}, true);
    EXPECT_EQ(only.sinkIDs(entries), Ids{});
    EXPECT_TRUE(only.canContinue({}));
}

TEST(SetupDestinations, OnlyUnusedDestinationsAddedDuringTheSetupAreDiscardable)
{
    SetupDestinations setup;
    setup.noteAdded(1);
    setup.noteAdded(2);
    setup.noteAdded(7);  // no entry
    const std::vector<DestinationEntry> entries{entry(3, true), entry(2, true), entry(1, true, {5})};
    const auto discardable = setup.discardable(entries);
    ASSERT_EQ(discardable.size(), 1u);
    EXPECT_EQ(discardable[0], entries[1]);
}

TEST(DestinationAccountsDraft, AccountsBeingDeletedAreNeitherListedNorChosen)
{
    const std::vector<AccountRecord> accounts{account(4, AccountLifecycle::active), account(2, AccountLifecycle::deleting),
                                              account(3, AccountLifecycle::stopped), account(1, AccountLifecycle::paused)};
    DestinationAccountsDraft draft(9, accounts, {2, 3, 8});
    ASSERT_EQ(draft.accounts().size(), 3u);
    EXPECT_EQ(draft.accounts()[0].id, 4);
    EXPECT_EQ(draft.accounts()[1].id, 3) << "stopped accounts stay listed";
    EXPECT_EQ(draft.original(), (std::set<std::int64_t>{3}));
    draft.set(2, true);
    EXPECT_FALSE(draft.isChosen(2));
    EXPECT_FALSE(draft.hasChanges());
    EXPECT_EQ(DestinationAccountsDraft::defaultAccountIDs(accounts), (Ids{1, 4}));
    EXPECT_EQ(DestinationAccountsDraft::defaultAccountIDs({}), Ids{});
    EXPECT_EQ(DestinationAccountsDraft::defaultAccountIDs({account(3, AccountLifecycle::stopped)}), Ids{});
}

TEST(DestinationAccountsDraft, TheUpdateCarriesTheWholeChosenSetAscendingOnlyWhenChanged)
{
    const std::vector<AccountRecord> accounts{account(4, AccountLifecycle::active), account(1, AccountLifecycle::active),
                                              account(3, AccountLifecycle::paused)};
    DestinationAccountsDraft draft(9, accounts, {3});
    draft.set(4, true);
    draft.set(4, false);
    EXPECT_FALSE(draft.hasChanges());
    EXPECT_EQ(draft.update(), std::nullopt);

    draft.set(4, true);
    draft.set(1, true);
    ASSERT_TRUE(draft.update());
    EXPECT_EQ(*draft.update(), (SinkUpdate{.sinkId = 9, .accountIds = Ids{1, 3, 4}}));

    DestinationAccountsDraft none(9, accounts, {3});
    none.set(3, false);
    ASSERT_TRUE(none.update());
    EXPECT_EQ(none.update()->accountIds, Ids{}) << "the destination then serves no account";
    EXPECT_EQ(none.update()->label, std::nullopt);
}

} // namespace
} // namespace tolm
