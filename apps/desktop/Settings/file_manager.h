// Reveals a file or folder in the desktop's file manager: the file
// manager's org.freedesktop.FileManager1.ShowItems on the session bus, or,
// when no file manager answers it, the parent folder opened with the
// desktop's handler for folders. No program is started through a shell.
//
// Threads: the GUI thread (the D-Bus call is sent without waiting for it).
#pragma once

#include <filesystem>

namespace tolm {

void revealInFileManager(const std::filesystem::path &item);

} // namespace tolm
