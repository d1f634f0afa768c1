// FolderName: the name a person knows a destination folder by, for the
// one-line places that show it (the destination rows, the overview's
// destination lines). The whole path stays for the details and tool tips.
//
// Threads: pure; `shown(path)` reads the home folder and user name of the
// process (any thread).
#pragma once

#include <QString>

namespace tolm::FolderName {

// The folder at `path` named for `user` with home folder `home`:
// - the home folder itself: "Home";
// - a folder right inside it: "Home › Backups"; deeper: the folder's name;
// - a removable drive mounted at /media/<user>/<label> or
//   /run/media/<user>/<label>: its label, and a folder on it
//   "<label> › <the folder's name>";
// - any other folder: its name ("/" for the root).
// A trailing "/", "//" and "." are ignored; an empty path gives "".
QString shown(const QString &path, const QString &home, const QString &user);

// The same for the user running the program.
QString shown(const QString &path);

// A destination's place (a folder as shown(), a bucket's location) on the
// line under its label: "" when it reads as the label, which the title
// above says already (a drive "USB" labelled "USB", the folder "Tolm
// Backup" labelled "Tolm Backup"): a name is said once.
QString besideLabel(const QString &place, const QString &label);

} // namespace tolm::FolderName
