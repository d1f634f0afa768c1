// How destination folders are named in the one-line places.
#include "destinations/folder_name.h"

#include <gtest/gtest.h>

#include <QDir>

namespace tolm {
namespace {

TEST(FolderName, APlaceIsNamedAsItsOwnerKnowsIt)
{
    struct Case {
        const char *path;
        const char *shown;
    };
    const Case cases[] = {
        // The home folder and what lies in it.
        {"/home/ann", "Home"},
        {"/home/ann/", "Home"},
        {"/home/ann/Backups", "Home › Backups"},
        {"/home/ann/Backups/", "Home › Backups"},
        {"/home/ann//Backups", "Home › Backups"},
        {"/home/ann/Documents/Mail/Tolm", "Tolm"},
        {"/home/anna/Backups", "Backups"},
        // Removable drives, by the label they are mounted under.
        {"/media/ann/USB-DISK", "USB-DISK"},
        {"/media/ann/USB-DISK/", "USB-DISK"},
        {"/media/ann/USB-DISK/Tolm", "USB-DISK › Tolm"},
        {"/media/ann/USB-DISK/Backups/Tolm/", "USB-DISK › Tolm"},
        {"/run/media/ann/My Passport", "My Passport"},
        {"/run/media/ann/My Passport/Tolm", "My Passport › Tolm"},
        {"/media/ann", "ann"},
        {"/media/bob/USB-DISK/Tolm", "Tolm"},
        // Anything else, by the folder's name.
        {"/srv/backups/tolm", "tolm"},
        {"/srv/backups/tolm/", "tolm"},
        {"/mnt/nas/./Tolm", "Tolm"},
        {"/", "/"},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FolderName::shown(QString::fromUtf8(c.path), QStringLiteral("/home/ann"), QStringLiteral("ann")),
                  QString::fromUtf8(c.shown))
            << c.path;
    // A home with a trailing slash is the same home.
    EXPECT_EQ(FolderName::shown(QStringLiteral("/home/ann/Backups"), QStringLiteral("/home/ann/"), QStringLiteral("ann")),
              QStringLiteral("Home › Backups"));
}

TEST(FolderName, TheRunningUsersHomeIsHome)
{
    EXPECT_EQ(FolderName::shown(QDir::homePath()), QStringLiteral("Home"));
    EXPECT_EQ(FolderName::shown(QDir::homePath() + QStringLiteral("/Backups/")), QStringLiteral("Home › Backups"));
}

} // namespace
} // namespace tolm
