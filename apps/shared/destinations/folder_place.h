// FolderPlace: where a folder the user chose as a destination really is, and
// whether a backup may go there. A chosen path can lead elsewhere through a
// symbolic link (on itself or on a folder above it); the backup goes to the
// resolved folder, so the sheet shows that folder and the checks judge it.
// System locations are refused once resolved: Tolm writes its marker file,
// manifest and archive copies into a destination, which must never land in
// /etc, /usr or the like, even for a user who may write there.
//
// Threads: systemArea is pure; resolve reads the file system (any thread,
// off the GUI thread).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tolm::FolderPlace {

// The system location an absolute, resolved path lies in ("/" itself,
// "/etc", "/usr", "/bin", "/sbin", "/lib", "/lib64" and every other "/lib…",
// "/boot", "/dev", "/proc", "/sys", "/run", "/var"), or nothing when a
// backup may go there. Removable media mounted below /run/media/<user>/
// are not system locations.
std::optional<std::string> systemArea(std::string_view resolved);

struct Resolved {
    std::string chosen;  // the chosen path, absolute, without "." and ".." and a trailing "/"
    std::string path;    // the folder it leads to (the folder grant's key)
    std::optional<std::string> systemArea;

    // The chosen path leads to another folder than it names.
    bool leadsElsewhere() const { return chosen != path; }
};

Resolved resolve(const std::filesystem::path &chosen);

} // namespace tolm::FolderPlace
