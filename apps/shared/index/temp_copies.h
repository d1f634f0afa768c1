// TempCopies: the temporary copies of saved messages that the desktop hands
// to the user's mail program ("open in the mail program"), and their
// clean-up at launch, at quit and before each new copy.
//
// The copies live in a folder private to the user, never the shared /tmp:
// $XDG_RUNTIME_DIR/tolm/open-in-mail, else <cache>/tolm/open-in-mail
// (${XDG_CACHE_HOME:-~/.cache}). The folder and its parent are 0700 and the
// user's own; a copy is created exclusively, without following a link,
// 0600. A purge opens the folder without following a link, refuses one that
// is not the user's, and walks it by descriptor, removing entries with
// unlinkat: a link planted in place of the folder or inside it is at most
// removed itself, never followed.
//
// Synchronous, no state; any thread. Nothing here throws or logs.
#pragma once

#include "services/tolm_paths.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tolm::TempCopies {

// At quit, copies at least this old are removed.
inline constexpr std::chrono::seconds quitGrace{120};
// While the application runs, copies at least this old are removed.
inline constexpr std::chrono::seconds runningMaxAge{3600};

// The folder of the copies; computed on each use, not created.
std::filesystem::path openInMailDirectory();

// Writes one copy named `fileName` (a plain file name, no "/") into
// `directory`, making the folder private first (created 0700 when missing;
// a link, a non-directory or another user's folder is refused). The file is
// new: an existing entry of that name, a link included, is an error.
// Returns the copy's path.
PathResult<std::filesystem::path> writeCopy(const std::filesystem::path &directory, std::string_view fileName,
                                            std::string_view bytes);

// Removes entries of `directory` (one level; a directory with its
// contents) whose age, now minus their modification time, is at least
// `olderThan`, or every entry without a minimum age. Returns how many were
// removed; a folder that cannot be opened safely gives 0.
int purge(const std::filesystem::path &directory, std::optional<std::chrono::seconds> olderThan,
          std::chrono::system_clock::time_point now);

inline int purgeAtLaunch(const std::filesystem::path &directory)
{
    return purge(directory, std::nullopt, std::chrono::system_clock::now());
}
inline int purgeAtQuit(const std::filesystem::path &directory, std::chrono::system_clock::time_point now)
{
    return purge(directory, quitGrace, now);
}
inline int purgeWhileRunning(const std::filesystem::path &directory, std::chrono::system_clock::time_point now)
{
    return purge(directory, runningMaxAge, now);
}

} // namespace tolm::TempCopies
