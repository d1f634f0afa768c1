// The places beside the program's own file dialogs: the computer, the home
// folder, then the removable drives the desktop mounted. udisks2 mounts a
// drive at /run/media/<user>/<label> (or /media/<user>/<label> as Debian
// configures it); a drive mounted at /media/<name> by other means counts
// only while something is mounted there (an empty mount point is no drive).
//
// Any thread: it only reads folders.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace tolm::FileDialogPlaces {

struct Roots {
    QString home;
    QString userName;
    QStringList mediaFolders;  // "/run/media", "/media"
};

// The roots of this session: its home folder, its user and the two folders
// drives are mounted under.
Roots ofThisSession();

// The places in the order shown: "file:" (the computer), the home folder,
// the drives by name within each media folder in turn.
QList<QUrl> places(const Roots &roots);

} // namespace tolm::FileDialogPlaces
