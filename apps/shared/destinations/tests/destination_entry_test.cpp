// The destination records' derived values: kinds, caps, protection
// verdicts and finding the entry of a folder.
#include "accounts/setup_problem.h"
#include "destinations/destination_entry.h"
#include "destinations/existing_destination.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unordered_set>

namespace tolm {
namespace {

using Case = BucketProtection::Case;

// Matching is case-sensitive and has no error path: a word other than "local" or "s3" becomes
// Case::other and still keeps its text in raw(), so an unfamiliar kind from the engine survives
// unchanged.
TEST(DestinationKind, ReadsTheTwoWordsExactlyAndKeepsAnyOther)
{
    EXPECT_EQ(DestinationKind("local").value(), DestinationKind::Case::local);
    EXPECT_EQ(DestinationKind("s3").value(), DestinationKind::Case::s3);
    const DestinationKind other("S3");
    EXPECT_EQ(other.value(), DestinationKind::Case::other);
    EXPECT_EQ(other.raw(), "S3");
    EXPECT_EQ(DestinationKind("local").symbol(), "externaldrive");
    EXPECT_EQ(DestinationKind("s3").symbol(), "cloud");
    EXPECT_EQ(other.symbol(), "cloud");
    EXPECT_EQ(DestinationKind::addable(), (std::vector<DestinationKind>{DestinationKind::local(), DestinationKind::s3()}));
    // Equality and hashing have to use the raw word. If they used only the case, "sftp" and
    // "webdav" would both count as other and the set would hold 2 kinds; with the raw word the
    // repeated "sftp" collapses and 3 remain.
    const std::unordered_set<DestinationKind> kinds{DestinationKind("sftp"), DestinationKind("webdav"),
                                                     DestinationKind("sftp"), DestinationKind::local()};
    EXPECT_EQ(kinds.size(), 3u);
}

TEST(DestinationCaps, DecodesOnlyAWholeRecordAndDerivesItsVerdicts)
{
    EXPECT_EQ(DestinationCaps::decode(std::nullopt), std::nullopt);
    // Valid JSON isn't enough: an object without the expected fields decodes to nothing, just like
    // absent or malformed text, so no verdict is ever drawn from a half-empty record.
    EXPECT_EQ(DestinationCaps::decode("{}"), std::nullopt);
    EXPECT_EQ(DestinationCaps::decode("not json"), std::nullopt);
    // The unknown key "new" is ignored, so a record with additional fields still decodes, and a
    // null object_lock means no lock.
    const auto extra = DestinationCaps::decode(
        R"({"versioning":"suspended","object_lock":null,"warnings":["w"],"tested_at":"2026-12-01T10:00:00Z","new":1})");
    ASSERT_TRUE(extra);
    // "suspended" splits the two verdicts: the bucket still counts as keeping versions, yet its
    // protection is unversioned and warns. Neither answer can stand in for the other.
    EXPECT_TRUE(extra->keepsVersions());
    EXPECT_EQ(extra->protection(DestinationKind::s3()), BucketProtection::of(Case::unversioned));
    EXPECT_TRUE(extra->protection(DestinationKind::s3()).warns());
    EXPECT_TRUE(extra->tested().has_value());
    // A time that doesn't parse gives nullopt from tested(), while the raw text stays in testedAt.
    EXPECT_EQ(DestinationCaps{.testedAt = "yesterday"}.tested(), std::nullopt);

    const auto locked = DestinationCaps::decode(
        R"({"versioning":"enabled","object_lock":{"mode":"COMPLIANCE","days":30,"years":null},"warnings":[]})");
    ASSERT_TRUE(locked);
    const BucketProtection verdict = locked->protection(DestinationKind::s3());
    // The lock's mode and period travel into the verdict and take part in its equality: 30 days
    // stay 30, and the null years become nullopt.
    EXPECT_EQ(verdict, BucketProtection::objectLock("COMPLIANCE", 30, std::nullopt));
    EXPECT_FALSE(verdict.warns());
    EXPECT_TRUE(locked->keepsVersions());
    EXPECT_FALSE(DestinationCaps{.versioning = "disabled"}.keepsVersions());
}

// The rules run in order: the local kind first, then an object lock, then the versioning word. A
// local row with both versioning and a lock therefore stays local, and an s3 row with a lock is
// objectLock although its versioning is disabled.
TEST(BucketProtection, TheFirstRuleThatAppliesDecides)
{
    const struct {
        std::string kind;
        std::string versioning;
        bool lock;
        Case verdict;
    } cases[] = {
        {"local", "enabled", true, Case::local},   {"s3", "disabled", true, Case::objectLock},
        {"s3", "enabled", false, Case::versioned}, {"s3", "disabled", false, Case::unversioned},
        {"s3", "suspended", false, Case::unversioned}, {"s3", "unsupported", false, Case::unknown},
        {"sftp", "Enabled", false, Case::unknown},
    };
    for (const auto &c : cases) {
        // A default ObjectLock, with no mode or period given, is enough to count as a lock; its
        // presence is what decides. The versioning word is matched exactly, so "Enabled" with a
        // capital ends as unknown.
        const SinkAdded added{.kind = c.kind, .versioning = c.versioning,
                              .objectLock = c.lock ? std::optional(SinkAdded::ObjectLock{}) : std::nullopt};
        EXPECT_EQ(BucketProtection::from(added).value, c.verdict) << c.kind << " " << c.versioning;
    }
}

TEST(DestinationEntry, AFolderIsAlwaysLocalAndOtherKindsNeedCaps)
{
    const DestinationCaps locked{.versioning = "enabled", .objectLock = SinkAdded::ObjectLock{}};
    const DestinationEntry lockedFolder{.kind = DestinationKind::local(), .caps = locked};
    EXPECT_EQ(lockedFolder.protection(), BucketProtection::of(Case::local));
    // Without caps a bucket has no verdict at all, which differs from Case::unknown: nullopt means
    // nothing was recorded to judge by.
    const DestinationEntry bucket{.kind = DestinationKind::s3()};
    EXPECT_EQ(bucket.protection(), std::nullopt);
    const DestinationEntry other{.kind = DestinationKind("sftp"), .caps = DestinationCaps{.versioning = "enabled"}};
    EXPECT_EQ(other.protection(), BucketProtection::of(Case::versioned));
}

TEST(DestinationEntry, TheFolderOfAPathIsFoundThroughSlashesAndLinks)
{
    test::TempDir root("tolm-folder-at");
    const auto disk = root / "disk";
    std::filesystem::create_directories(disk);
    std::filesystem::create_directory_symlink(disk, root / "link");
    // Entries 1 and 2 are decoys: one has the right path but the wrong kind, the other is local
    // without a location. Entries 3 and 4 name the same folder, so the expected id 3 also shows
    // that the first match in list order wins.
    const std::vector<DestinationEntry> entries{
        {.id = 1, .kind = DestinationKind::s3(), .location = disk.string()},
        {.id = 2, .kind = DestinationKind::local(), .location = std::nullopt},
        {.id = 3, .kind = DestinationKind::local(), .location = disk.string()},
        {.id = 4, .kind = DestinationKind::local(), .location = disk.string() + "/"},
    };
    for (const auto &path : {disk.string(), disk.string() + "/", (root / "link").string(), (root / "link/").string()}) {
        const auto found = folderAt(entries, path);
        ASSERT_TRUE(found) << path;
        EXPECT_EQ(found->id, 3) << path;
    }
    // This folder was never created, so the lookup has to cope with a path that doesn't exist and
    // answer nullopt.
    EXPECT_EQ(folderAt(entries, (root / "elsewhere").string()), std::nullopt);

    const ExistingDestination existing{entries[2]};
    EXPECT_EQ(SetupProblem::from(existing), SetupProblem::destinationExists);
}

} // namespace
} // namespace tolm
