// Disk-space figures and the full and low thresholds, through fake readings
// at the edges, and real readings of a volume.
#include "services/disk_space.h"

#include "scoped_environment.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

namespace tolm {
namespace {

using DiskSpace::Reading;
// Checks the free-space figures and the limits for a full and a low disk. Most tests pass a
// callback that returns a made-up Reading, so the edges can be hit exactly; the last two read real
// volumes. A Reading has two optional figures, and a missing one has to stay distinct from zero,
// which counts as full.
constexpr std::int64_t MiB = 1024 * 1024;

TEST(DiskSpace, ThresholdsAreStrict)
{
    // The limits are 512 MiB (536,870,912) for full and 5 GiB (5,368,709,120) for low. A figure
    // equal to a limit is not below it, and an absent figure is neither full nor low.
    const struct {
        std::optional<std::int64_t> bytes;
        bool full;
        bool low;
    } cases[] = {
        {536'870'911, true, true},
        {536'870'912, false, true},
        {5'368'709'119, false, true},
        {5'368'709'120, false, false},
        {0, true, true},
        {std::nullopt, false, false},
    };
    for (const auto &c : cases) {
        const auto name = c.bytes ? std::to_string(*c.bytes) : "absent";
        EXPECT_EQ(DiskSpace::isFull(c.bytes), c.full) << name;
        EXPECT_EQ(DiskSpace::isLow(c.bytes), c.low) << name;
        // The same figure read through the data volume.
        const Reading reading{c.bytes, c.bytes};
        EXPECT_EQ(DiskSpace::tolmDataIsFull([&] { return reading; }), c.full) << name;
    }
}

TEST(DiskSpace, AFailedBackupIsJudgedByTheSmallerFigure)
{
    // Fullness uses the smaller figure present, while freeForTolmData() gives the important one
    // alone. With 6000 and 511 MiB the disk is full, yet 6000 MiB is reported as free; with only
    // the available figure it is full and nothing is reported.
    const struct {
        const char *name;
        Reading reading;
        std::optional<std::int64_t> forFailedBackup;
        bool full;
        std::optional<std::int64_t> free;
    } cases[] = {
        {"important smaller", {300 * MiB, 2048 * MiB}, 300 * MiB, true, 300 * MiB},
        {"only available", {std::nullopt, 400 * MiB}, 400 * MiB, true, std::nullopt},
        {"only important", {600 * MiB, std::nullopt}, 600 * MiB, false, 600 * MiB},
        {"available smaller", {6000 * MiB, 511 * MiB}, 511 * MiB, true, 6000 * MiB},
        {"both absent", {}, std::nullopt, false, std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.reading.forFailedBackup(), c.forFailedBackup) << c.name;
        EXPECT_EQ(DiskSpace::tolmDataIsFull([&] { return c.reading; }), c.full) << c.name;
        EXPECT_EQ(DiskSpace::freeForTolmData([&] { return c.reading; }), c.free) << c.name;
    }
}

TEST(DiskSpace, ReadsTheVolumeOfAPathAfresh)
{
    test::TempDir folder("tolm-disk");
    const Reading reading = DiskSpace::read(folder.path);
    ASSERT_TRUE(reading.important && reading.available);
    EXPECT_GT(*reading.available, 0);
    EXPECT_LE(*reading.important, *reading.available) << "reserved blocks count only as free";

    // A path that does not exist gives an empty Reading; the existing parent folder is not read in
    // its place.
    EXPECT_EQ(DiskSpace::read(folder / "missing" / "deeper"), Reading{});
}

TEST(DiskSpace, ReadsTheDataVolumeOffTheCallingThread)
{
    test::TempDir home("tolm-disk-home");
    test::ScopedEnvironment environment;
    // The test does not create "data" itself, yet both figures are expected below.
    environment.set("XDG_DATA_HOME", (home / "data").string());
    auto future = DiskSpace::readTolmDataOffThread();
    future.waitForFinished();
    const Reading reading = future.result();
    EXPECT_TRUE(reading.important && reading.available);
    // Compares only whether a figure is there: free space can change between the two readings.
    EXPECT_EQ(reading.important.has_value(), DiskSpace::freeForTolmData().has_value());
}

} // namespace
} // namespace tolm
