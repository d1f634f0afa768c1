// Owner-only permissions for the engine's files and directories: the store,
// the index files, the data directory and the log folder. Directories are
// created 0700 and files 0600 with the exact bits, whatever the umask.
//
// Any thread may call these; they keep no state.
#pragma once

#include <filesystem>
#include <system_error>

namespace tolm::fsperm {

// Creates `path` and its missing parents (mode 0700), then restricts it.
std::error_code private_dir(const std::filesystem::path& path);

// The same creation, without restricting an existing directory.
std::error_code create_dir_all(const std::filesystem::path& path);

// Clears the group and other permission bits of an entry owned by the
// effective user (owner, set-id and sticky bits stay). Symbolic links and
// entries of other owners are left alone. Returns whether it changed the
// mode; failures read as no change.
bool restrict(const std::filesystem::path& path);

}  // namespace tolm::fsperm
