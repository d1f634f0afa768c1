// Where a chosen destination folder leads, and which places are refused.
#include "destinations/folder_place.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace tolm {
namespace {

namespace fs = std::filesystem;

// The verdict is the name of the system area, or nullopt when the place is allowed. Names are
// compared as whole path components, so "/etc/tolm" belongs to "/etc" while "/etcetera",
// "/variety" and "/home/ana/etc" belong to no area.
TEST(FolderPlace, SystemLocationsAreRefusedAndEverythingElseMayHoldABackup)
{
    struct Case {
        const char *path;
        std::optional<std::string> area;
    };
    // "/run" is the one area with an exception, and it depends on depth: "/run/media/ana" is still
    // refused, and only a folder below it, such as "/run/media/ana/USB DISK", is a mounted disk. A
    // relative path matches no area.
    const Case cases[] = {
        {"/", "/"},
        {"//", "/"},
        {"/etc", "/etc"},
        {"/etc/tolm", "/etc"},
        {"/usr/local/share/backups", "/usr"},
        {"/bin", "/bin"},
        {"/sbin", "/sbin"},
        {"/lib", "/lib"},
        {"/lib64/x", "/lib64"},
        {"/libx32", "/libx32"},
        {"/boot/efi", "/boot"},
        {"/dev/shm", "/dev"},
        {"/proc/self", "/proc"},
        {"/sys/fs", "/sys"},
        {"/run", "/run"},
        {"/run/user/1000", "/run"},
        {"/run/media", "/run"},
        {"/run/media/ana", "/run"},
        {"/var", "/var"},
        {"/var/backups", "/var"},
        // Removable disks the desktop mounts, and the ordinary places.
        {"/run/media/ana/USB DISK", std::nullopt},
        {"/run/media/ana/USB DISK/Tolm", std::nullopt},
        {"/media/ana/disk", std::nullopt},
        {"/mnt/nas/backups", std::nullopt},
        {"/home/ana/Backups", std::nullopt},
        {"/tmp/tolm", std::nullopt},
        {"/srv/backups", std::nullopt},
        {"/opt/backups", std::nullopt},
        {"/etcetera", std::nullopt},
        {"/variety", std::nullopt},
        {"/usrdata", std::nullopt},
        {"/home/ana/etc", std::nullopt},
        {"relative/etc", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FolderPlace::systemArea(c.path), c.area) << c.path;
}

// systemArea() looks only at the text of a path, so links have to be followed first. Otherwise a
// link in the home folder could lead a backup into "/etc" unnoticed.
TEST(FolderPlace, ALinkIsJudgedByTheFolderItLeadsTo)
{
    test::TempDir home("tolm-place");
    fs::create_directories(home / "Backups");
    fs::create_directory_symlink("/etc", home / "etc-link");
    fs::create_directory_symlink(home / "Backups", home / "short");
    fs::create_directory_symlink("/usr", home / "programs");

    const FolderPlace::Resolved plain = FolderPlace::resolve(home / "Backups/");
    EXPECT_EQ(plain.path, (home / "Backups").string());
    EXPECT_FALSE(plain.leadsElsewhere()) << "a trailing slash leads nowhere else";
    EXPECT_EQ(plain.systemArea, std::nullopt);

    const FolderPlace::Resolved etc = FolderPlace::resolve(home / "etc-link");
    // Both paths are kept: chosen is the folder as it was picked, path is where it really leads,
    // and the area is judged on the latter.
    EXPECT_EQ(etc.chosen, (home / "etc-link").string());
    EXPECT_EQ(etc.path, "/etc");
    EXPECT_TRUE(etc.leadsElsewhere());
    EXPECT_EQ(etc.systemArea, "/etc");

    // A link on a folder above the chosen one.
    const FolderPlace::Resolved below = FolderPlace::resolve(home / "programs/share");
    // The picked folder isn't a link itself but its parent is, so each component has to be
    // resolved: "programs" becomes "/usr" and "share" is appended.
    EXPECT_EQ(below.path, "/usr/share");
    EXPECT_EQ(below.systemArea, "/usr");

    const FolderPlace::Resolved shortcut = FolderPlace::resolve(home / "short");
    EXPECT_EQ(shortcut.path, (home / "Backups").string());
    // Leading elsewhere is no reason for refusal by itself: this link ends in an ordinary folder,
    // so it is reported but has no system area.
    EXPECT_TRUE(shortcut.leadsElsewhere());
    EXPECT_EQ(shortcut.systemArea, std::nullopt);

    // Dots and links mixed in one path must still end at the real folder: "Backups/.." returns to
    // the home folder, the link leads to "/etc", and the final "." adds nothing.
    const FolderPlace::Resolved dots = FolderPlace::resolve(home / "Backups/../etc-link/.");
    EXPECT_EQ(dots.path, "/etc");
    EXPECT_EQ(dots.systemArea, "/etc");
}

} // namespace
} // namespace tolm
