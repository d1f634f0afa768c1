// FolderGrants: the destination folders the user chose, kept so that both
// programs can open them again later. On this system a grant is the folder's
// canonical path itself (its folder key, as UTF-8 bytes): nothing is sealed
// into it and nothing needs starting or stopping. Opening a grant checks
// that the folder still exists and can be read, and written too when the
// grant is for writing (a destination; an import source is only read);
// start and stop keep their place so callers hold and give back access the
// same way everywhere.
//
// Two dictionaries from folder key to grant: "folderBookmarks" in the
// application's own settings (the `defaults` argument) and "folderGrants"
// in the shared settings, which the agent reads. A dictionary with a value
// that is not binary data reads as empty as a whole. Every change reads the
// dictionary afresh and writes it back whole (the shared one under its
// settings lock).
//
// Threads: no state of its own; any thread, with a QSettings object used by
// one thread at a time.
#pragma once

#include "bridge/engine_client.h"
#include "services/tolm_paths.h"
#include "services/tolm_settings.h"

#include <QByteArray>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QSettings;

namespace tolm::FolderGrants {

using Dictionary = std::map<std::string, QByteArray>;

// What the opened folder or file is for.
enum class Use { reading, writing };

// The folder key: the absolute path with "." and ".." removed, symbolic
// links followed when the folder exists, and no trailing "/" (except "/").
std::string key(const std::filesystem::path &folder);
// The same without following links: the path as the user gave it.
std::string lexicalKey(const std::filesystem::path &folder);

// Stores the folder's grant in both dictionaries (replacing earlier ones)
// and gives the key and the grant to send with the destination. Fails,
// storing nothing, when the folder cannot be opened now.
PathResult<FolderAccess> remember(const std::filesystem::path &folder, QSettings &defaults,
                                  const TolmSettings &shared = TolmSettings::shared());
// Whether "folderBookmarks" holds the folder's key.
bool remembers(const std::filesystem::path &folder, QSettings &defaults);
// Removes the entries stored under exactly `path` from both dictionaries
// (both are written back, also when nothing was there).
void forget(const std::string &path, QSettings &defaults, const TolmSettings &shared = TolmSettings::shared());
// Rewrites the shared grants from the application's own: an entry whose
// folder now has another canonical path is renewed, one that does not open
// is logged and kept.
void renewShared(QSettings &defaults, const TolmSettings &shared = TolmSettings::shared());

// Opens one grant: the folder (or file) it names, canonical, when it exists
// and can be read (a folder also searched), and written when `use` is
// writing; nothing otherwise (logged). `scoped` and `mounting` say which
// kind of grant and whether a volume may be mounted; neither changes
// anything here.
std::optional<std::filesystem::path> resolve(const QByteArray &grant, bool scoped, bool mounting,
                                             Use use = Use::writing);

// Opens every grant of one kind for writing (destination folders):
// "folderBookmarks" of `defaults` when scoped, the shared "folderGrants"
// otherwise.
std::vector<std::filesystem::path> start(bool scoped, QSettings &defaults,
                                         const TolmSettings &shared = TolmSettings::shared());
// Opens the grants of the given keys only, without mounting.
std::vector<std::filesystem::path> start(bool scoped, const std::set<std::string> &paths, QSettings &defaults,
                                         const TolmSettings &shared = TolmSettings::shared());
// Gives back the access of what start or resolve opened.
void stop(const std::vector<std::filesystem::path> &opened);

// The dictionaries as stored (the reading rule above), for the import
// grants and for tests.
Dictionary read(QSettings &defaults, const QString &settingsKey);
Dictionary readShared(const TolmSettings &shared);
void write(QSettings &defaults, const QString &settingsKey, const Dictionary &dictionary);

} // namespace tolm::FolderGrants
