// OwnDataSync: flushes what this program wrote to the disks that hold it,
// before a forced end (_exit) skips every destructor. Only the file systems
// of the given folders are flushed (syncfs, once per file system), never
// every file system of the machine: a sync() of all of them can wait
// minutes for a slow network share or USB disk that Tolm never wrote to.
//
// Threads: any; it blocks while the disks write.
#pragma once

#include <filesystem>
#include <vector>

namespace tolm::OwnDataSync {

// syncfs of the file system of each folder that exists; a file system is
// flushed once however many of the folders lie on it. The number of file
// systems flushed.
int syncFileSystems(const std::vector<std::filesystem::path> &folders);

} // namespace tolm::OwnDataSync
