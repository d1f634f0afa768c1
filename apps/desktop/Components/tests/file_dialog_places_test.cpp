// The file dialogs' places: the computer, the home folder, then the drives
// the desktop mounted under the media folders (the user's own folder there,
// and mount points directly under a media folder, not empty folders).
#include "file_dialog_places.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tolm {
namespace {

TEST(FileDialogPlaces, AreTheComputerTheHomeAndTheUsersDrives)
{
    test::TempDir root("tolm-places");
    const std::filesystem::path run = root.path / "run-media";
    const std::filesystem::path media = root.path / "media";
    for (const auto &folder : {run / "ana" / "KEY", run / "bob" / "HIS", media / "ana" / "Backup Disk",
                               media / "ana" / "Archive", media / "cdrom"})
        std::filesystem::create_directories(folder);
    const auto local = [](const std::filesystem::path &path) {
        return QUrl::fromLocalFile(QString::fromStdString(path.string()));
    };
    FileDialogPlaces::Roots roots{QString::fromStdString((root.path / "home").string()), QStringLiteral("ana"),
                                  {QString::fromStdString(run.string()), QString::fromStdString(media.string())}};
    const QList<QUrl> expected{QUrl(QStringLiteral("file:")), local(root.path / "home"), local(run / "ana" / "KEY"),
                               local(media / "ana" / "Archive"), local(media / "ana" / "Backup Disk")};
    EXPECT_EQ(FileDialogPlaces::places(roots), expected);

    // No media folders, or no user: the computer and the home folder.
    roots.mediaFolders = {QString::fromStdString((root.path / "missing").string())};
    EXPECT_EQ(FileDialogPlaces::places(roots), expected.mid(0, 2));
}

} // namespace
} // namespace tolm
