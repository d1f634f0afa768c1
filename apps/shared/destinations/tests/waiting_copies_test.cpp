// When the copies waiting for a folder destination go up by themselves.
#include "destinations/waiting_copies.h"

#include "destinations/destination_presence.h"
#include "index/dashboard.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tolm {
namespace {

const Instant earlier{std::chrono::seconds(1'700'000'000)};

TEST(WaitingCopies, AFailedFolderThatIsBackSendsOncePerAbsenceAndOnlyWhenABackupMayStart)
{
    WaitingCopies copies;
    const std::map<std::int64_t, Instant> down{{1, earlier}};
    EXPECT_FALSE(copies.returned({{1, false}}, down, true)) << "still gone";
    EXPECT_FALSE(copies.returned({{1, true}}, {}, true)) << "there, but nothing failed";
    EXPECT_FALSE(copies.returned({{1, true}}, down, false)) << "a job runs";
    EXPECT_TRUE(copies.returned({{1, true}}, down, true)) << "back once the job is over";
    EXPECT_FALSE(copies.returned({{1, true}}, down, true)) << "the same absence sends once";
    // Its uploads went through; a later failure is a new absence.
    EXPECT_FALSE(copies.returned({{1, true}}, {}, true));
    EXPECT_TRUE(copies.returned({{1, true}}, down, true));
    // Another destination of its own.
    EXPECT_TRUE(copies.returned({{1, true}, {2, true}}, {{1, earlier}, {2, earlier}}, true));
}

TEST(WaitingCopies, OnlyEnabledFolderDestinationsAreLookedAtAndAFolderCountsWithItsMarker)
{
    const test::TempDir root{"tolm-waiting-copies"};
    const std::filesystem::path marked = root / "marked";
    const std::filesystem::path empty = root / "empty";
    std::filesystem::create_directories(marked);
    std::filesystem::create_directories(empty);
    std::ofstream(marked / DestinationPresence::markerName) << "";
    const std::vector<SinkRecord> sinks{
        {.id = 1, .kind = "local", .enabled = true, .path = marked.string()},
        {.id = 2, .kind = "local", .enabled = true, .path = empty.string()},
        {.id = 3, .kind = "local", .enabled = false, .path = marked.string()},
        {.id = 4, .kind = "s3", .enabled = true},
    };
    const WaitingCopies::Folders folders = WaitingCopies::folderDestinations(sinks);
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(WaitingCopies::lookAt(folders), (std::map<std::int64_t, bool>{{1, true}, {2, false}}));
}

} // namespace
} // namespace tolm
