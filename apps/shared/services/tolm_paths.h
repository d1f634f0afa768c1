// TolmPaths: the locations the application and the agent must agree on.
//
//   container        ${XDG_DATA_HOME:-~/.local/share}/tolm   (0700, ours)
//   data directory   <container>/data, the engine's store/ and index inside
//   agent lock       <container>/agent.lock
//   agent socket     $XDG_RUNTIME_DIR/tolm/agent.sock (folder 0700, ours),
//                    <container>/agent.sock when XDG_RUNTIME_DIR is unset
//   settings         ${XDG_CONFIG_HOME:-~/.config}/tolm
//
// The container, the data directory and the socket folder are private to
// the user: created 0700 whatever the umask, and an existing one must be a
// real directory (not a symbolic link) owned by this user; it is then
// tightened to 0700. Anything else is refused before a file is written.
//
// Both programs work on the same container, so the data directory is always
// the shared one. The app group of the app info ("TolmAppGroup") only names
// the keychain group.
//
// Every function reads the environment afresh and may be called from any
// thread; only appGroup() keeps its first answer for the life of the process.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tolm {

class AppInfo;

// Why a private directory could not be made or used.
struct PathError {
    std::filesystem::path path;
    std::string what;  // "is a symbolic link", "belongs to another user (uid 0)", ...
    int error = 0;     // errno, when a system call failed

    // "<path>: <what>" and, with an errno, ": <strerror>".
    std::string message() const;
    bool operator==(const PathError &) const = default;
};

template <typename T>
using PathResult = std::expected<T, PathError>;

namespace TolmPaths {

// The one edition suffix accepted after "com.dunmarrow.tolm." in an app group.
inline constexpr std::string_view editionSuffix = "community";

// An app group is a developer team identifier (exactly 10 ASCII capitals or
// digits), a dot, then "com.dunmarrow.tolm", optionally followed by "." and
// the edition suffix. Returned unchanged when valid, otherwise nothing.
std::optional<std::string> groupIdentifier(const std::optional<std::string> &value);

// The validated "TolmAppGroup" of an app info (a value that is not a string
// gives nothing).
std::optional<std::string> appGroup(const AppInfo &info);
// The same for this build's app info, computed once per process.
const std::optional<std::string> &appGroup();

// The keychain group: the app group when the data directory is shared.
std::optional<std::string> keychainGroup(bool shared);

// The user's home: $HOME when it is an absolute path, else the password
// database's entry for this user.
std::filesystem::path homeDirectory();

// The container; not created here.
std::filesystem::path groupContainer();

struct DataDirectory {
    std::filesystem::path path;
    bool shared = true;
    bool operator==(const DataDirectory &) const = default;
};

// Creates (or checks and tightens) the container and <container>/data.
PathResult<DataDirectory> dataDirectory();

// <data directory>/store/index.sqlite; nothing is checked or created.
std::filesystem::path indexURL(const std::filesystem::path &dataDirectory);

// <container>/agent.lock; the container is made by dataDirectory().
std::filesystem::path agentLockPath();

// The agent socket's folder and the socket in it (see the top of the file).
std::filesystem::path socketDirectory();
std::filesystem::path socketPath();

// Creates (or checks and tightens) the socket's folder; for the agent.
PathResult<std::filesystem::path> prepareSocketDirectory();

// ${XDG_CONFIG_HOME:-~/.config}; nothing is created.
std::filesystem::path configHome();
// The folder of Tolm.conf and shared.conf; created 0700 when missing.
std::filesystem::path settingsDirectory();

// Makes `path` a private directory of this user: creates it (and missing
// parents) with mode 0700, or checks an existing one and sets it to 0700.
// A symbolic link, something that is not a directory or a directory of
// another user is refused and left as it is.
PathResult<std::filesystem::path> ensurePrivateDirectory(const std::filesystem::path &path);

// Checks without changing anything that `path` is a directory of this user,
// not a symbolic link, with mode 0700 (for a client about to trust a socket
// in it).
PathResult<std::filesystem::path> checkPrivateDirectory(const std::filesystem::path &path);

} // namespace TolmPaths
} // namespace tolm
