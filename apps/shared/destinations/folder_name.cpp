// How a destination folder is named in one-line places.
#include "destinations/folder_name.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>

#include <optional>

namespace tolm::FolderName {

namespace {

QString clean(const QString &path)
{
    return path.isEmpty() ? QString() : QDir::cleanPath(path);
}

// The parts of `path` below `root`, or nothing when it does not lie there
// (`root` itself gives an empty list).
std::optional<QStringList> below(const QString &path, const QString &root)
{
    if (root.isEmpty() || root == QStringLiteral("/"))
        return std::nullopt;
    if (path == root)
        return QStringList{};
    if (!path.startsWith(root + QLatin1Char('/')))
        return std::nullopt;
    return path.mid(root.size() + 1).split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

QString joined(const QString &place, const QString &folder)
{
    return QCoreApplication::translate("FolderName", "%1 › %2").arg(place, folder);
}

} // namespace

QString shown(const QString &path, const QString &home, const QString &user)
{
    const QString folder = clean(path);
    if (folder.isEmpty())
        return {};
    if (!user.isEmpty() && !user.contains(QLatin1Char('/'))) {
        for (const QString &media : {QStringLiteral("/media/"), QStringLiteral("/run/media/")}) {
            const std::optional<QStringList> parts = below(folder, media + user);
            if (parts && !parts->isEmpty())
                return parts->size() == 1 ? parts->front() : joined(parts->front(), parts->back());
        }
    }
    if (const std::optional<QStringList> parts = below(folder, clean(home))) {
        const QString named = QCoreApplication::translate("FolderName", "Home");
        if (parts->isEmpty())
            return named;
        if (parts->size() == 1)
            return joined(named, parts->front());
        return parts->back();
    }
    const qsizetype slash = folder.lastIndexOf(QLatin1Char('/'));
    const QString last = folder.mid(slash + 1);
    return last.isEmpty() ? folder : last;
}

QString shown(const QString &path)
{
    const QString home = QDir::homePath();
    QString user = qEnvironmentVariable("USER");
    if (user.isEmpty())
        user = QDir(home).dirName();
    return shown(path, home, user);
}

QString besideLabel(const QString &place, const QString &label)
{
    return place == label ? QString() : place;
}

} // namespace tolm::FolderName
