// The file dialogs' places, read from the folders drives are mounted under.
#include "file_dialog_places.h"

#include <QDir>
#include <QFileInfo>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolm::FileDialogPlaces {

namespace {

// Hidden folders are left out, since QDir::Hidden is not asked for; the order ignores case and
// follows the locale.
QFileInfoList foldersIn(const QString &path)
{
    return QDir(path).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Readable,
                                    QDir::Name | QDir::IgnoreCase | QDir::LocaleAware);
}

// A folder on another file system than the folder holding it.
bool isMountPoint(const QString &path, const QString &parent)
{
    struct stat inside {};
    struct stat outside {};
    // If either folder can't be read the answer is no, so a drive that vanishes meanwhile is
    // skipped.
    if (::stat(path.toLocal8Bit().constData(), &inside) != 0 || ::stat(parent.toLocal8Bit().constData(), &outside) != 0)
        return false;
    return inside.st_dev != outside.st_dev;
}

} // namespace

Roots ofThisSession()
{
    Roots roots;
    roots.home = QDir::homePath();
    // The user database comes first; USER is only the fallback when it has no entry for this uid.
    if (const passwd *entry = ::getpwuid(::getuid()); entry && entry->pw_name)
        roots.userName = QString::fromLocal8Bit(entry->pw_name);
    else
        roots.userName = qEnvironmentVariable("USER");
    roots.mediaFolders = {QStringLiteral("/run/media"), QStringLiteral("/media")};
    return roots;
}

QList<QUrl> places(const Roots &roots)
{
    QList<QUrl> found{QUrl(QStringLiteral("file:")), QUrl::fromLocalFile(roots.home)};
    for (const QString &media : roots.mediaFolders) {
        // Without a user name this stays empty, so the media folder itself is not mistaken for the
        // user's own and listed twice.
        const QString own = roots.userName.isEmpty() ? QString() : media + QLatin1Char('/') + roots.userName;
        if (!own.isEmpty())
            for (const QFileInfo &drive : foldersIn(own))
                found << QUrl::fromLocalFile(drive.absoluteFilePath());
        // With user "ann", /run/media/ann is skipped here because its drives were just added.
        // Another folder such as /media/usb counts only if its device number differs from that of
        // /media.
        for (const QFileInfo &drive : foldersIn(media))
            if (drive.absoluteFilePath() != own && isMountPoint(drive.absoluteFilePath(), media))
                found << QUrl::fromLocalFile(drive.absoluteFilePath());
    }
    return found;
}

} // namespace tolm::FileDialogPlaces
