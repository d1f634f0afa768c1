// The folder checklist's rules: the map overrides the engine's inclusion,
// the summary over a list, switching rows, and the selection that leaves
// nothing to back up.
#include "accounts/folder_selection.h"

#include <gtest/gtest.h>

namespace tolm {
namespace {

using State = FolderSelection::State;

// The name is built from the id, so folder(2, true) is "F2" and included by the engine's own flag.
AccountAdded::Folder folder(std::int64_t id, bool included) { return {id, "F" + std::to_string(id), {}, included}; }

TEST(FolderSelection, TheMapOverridesTheEnginesInclusion)
{
    // An entry in the map wins over the folder's flag in both directions; with no entry for that
    // id the flag counts.
    EXPECT_FALSE(FolderSelection::isIncluded(folder(1, false), {}));
    EXPECT_TRUE(FolderSelection::isIncluded(folder(1, false), {{1, true}}));
    EXPECT_FALSE(FolderSelection::isIncluded(folder(1, true), {{1, false}}));
    EXPECT_TRUE(FolderSelection::isIncluded(folder(1, true), {{2, false}})) << "another folder's entry";
}

TEST(FolderSelection, StateOfAList)
{
    // Only folder 1 is included by its own flag. Excluding it in the map therefore gives none, and
    // including 2 and 3 gives all.
    const std::vector<AccountAdded::Folder> three{folder(1, true), folder(2, false), folder(3, false)};
    const struct {
        const char *name;
        std::vector<AccountAdded::Folder> folders;
        FolderInclusion map;
        State state;
        bool leavesNothing;
    } cases[] = {
        {"one of three", three, {}, State::some, false},
        {"none of three", three, {{1, false}}, State::none, true},
        {"all through the map", three, {{2, true}, {3, true}}, State::all, false},
        {"all from the folders' own flags", {folder(1, true), folder(2, true)}, {}, State::all, false},
        {"an empty list", {}, {{1, true}}, State::none, false},
        {"entries of folders not listed are ignored", {folder(5, false)}, {{1, true}}, State::none, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FolderSelection::state(c.folders, c.map), c.state);
        // leavesNothing is not the same as State::none: an empty list has the state none, yet does
        // not count as a selection that leaves nothing to back up.
        EXPECT_EQ(FolderSelection::leavesNothing(c.folders, c.map), c.leavesNothing);
    }
}

TEST(FolderSelection, SettingTouchesOnlyTheListedFolders)
{
    const std::vector<AccountAdded::Folder> all{folder(1, true), folder(2, true), folder(3, false)};
    // Folder 1 has no entry and 99 is not in the list, so a change that reaches too far shows up
    // in either place.
    const FolderInclusion before{{2, true}, {3, false}, {99, false}};

    const FolderInclusion once = FolderSelection::setting(true, {all[2]}, before);
    EXPECT_EQ(once, (FolderInclusion{{2, true}, {3, true}, {99, false}}));
    EXPECT_EQ(FolderSelection::setting(true, {all[2]}, once), once) << "applying it twice changes nothing more";
    EXPECT_EQ(FolderSelection::setting(false, {}, before), before);

    const FolderInclusion off = FolderSelection::setting(false, all, before);
    EXPECT_TRUE(FolderSelection::leavesNothing(all, off));
    // value() also gives false for an id that is missing, so the contains() check below is what
    // proves the entry was kept.
    EXPECT_EQ(off.value(99), false);
    EXPECT_TRUE(off.contains(99)) << "entries of other ids are kept";
    // Switching a single folder back on is enough to have something to back up.
    EXPECT_FALSE(FolderSelection::leavesNothing(all, FolderSelection::setting(true, {all[1]}, off)));
}

} // namespace
} // namespace tolm
