// Whether a folder destination is there now: its folder exists and holds
// the marker file the engine writes into every destination folder (a disk
// that is not connected leaves an empty mount point, without the marker).
// The application looks at its folder destinations every few seconds, so
// a folder that goes away or comes back is shown as such before the next
// backup finds out.
//
// Blocking file-system calls (a hung network share may hold them): call off
// the GUI thread. No state; any thread.
#pragma once

#include <filesystem>

namespace tolm::DestinationPresence {

// The name of the marker, as the engine writes it (".tolm-destination").
inline constexpr const char *markerName = ".tolm-destination";

bool folderIsThere(const std::filesystem::path &folder);

} // namespace tolm::DestinationPresence
