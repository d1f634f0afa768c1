// The shared locations and the private-directory checks.
#include "services/tolm_paths.h"

#include "services/app_info.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace tolm {

std::string PathError::message() const
{
    std::string text = path.string() + ": " + what;
    if (error != 0)
        text += std::string(": ") + std::strerror(error);
    return text;
}

namespace TolmPaths {

namespace {

constexpr std::string_view productIdentifier = "com.dunmarrow.tolm";
constexpr std::string_view folderName = "tolm";

bool isTeamIdentifier(std::string_view text)
{
    if (text.size() != 10)
        return false;
    for (const char c : text) {
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

// An environment variable holding an absolute path; relative values are
// ignored, as the XDG base directory rules ask.
std::optional<std::filesystem::path> absoluteFromEnvironment(const char *name)
{
    const char *value = std::getenv(name);
    if (!value || value[0] != '/')
        return std::nullopt;
    return std::filesystem::path(value);
}

std::unexpected<PathError> failure(const std::filesystem::path &path, std::string what, int error = 0)
{
    return std::unexpected(PathError{path, std::move(what), error});
}

std::string octalMode(mode_t mode)
{
    char text[8];
    std::snprintf(text, sizeof text, "%o", static_cast<unsigned>(mode & 07777));
    return text;
}

class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Opens `path` as a directory without following a final symbolic link and
// checks its owner; explains a refusal. The descriptor is a path descriptor,
// so a directory whose mode lets even its owner in no more (made under a
// umask that took the owner's bits) can still be examined and repaired.
PathResult<void> checkOwnDirectory(const std::filesystem::path &path, bool tighten)
{
    Descriptor directory(::open(path.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (directory.get() < 0) {
        const int error = errno;
        struct stat status {};
        if (::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode))
            return failure(path, "is a symbolic link");
        if (error == ENOTDIR)
            return failure(path, "is not a directory");
        return failure(path, "cannot be opened", error);
    }
    struct stat status {};
    if (::fstat(directory.get(), &status) != 0)
        return failure(path, "cannot be examined", errno);
    if (status.st_uid != ::geteuid())
        return failure(path, "belongs to another user (uid " + std::to_string(status.st_uid) + ")");
    if ((status.st_mode & 07777) == 0700)
        return {};
    if (!tighten)
        return failure(path, "has mode " + octalMode(status.st_mode) + ", not 700");
    // fchmod() refuses a path descriptor; its /proc name reaches the same
    // directory, whatever has been renamed or linked since.
    const std::string byDescriptor = "/proc/self/fd/" + std::to_string(directory.get());
    if (::chmod(byDescriptor.c_str(), 0700) != 0)
        return failure(path, "cannot be made private", errno);
    return {};
}

// Creates the missing ancestors of `path` with mode 0700; existing ones are
// left as they are (the user's home, ~/.local, ...).
PathResult<void> createParents(const std::filesystem::path &path)
{
    std::vector<std::filesystem::path> missing;
    for (auto parent = path.parent_path(); !parent.empty() && parent != parent.root_path();
         parent = parent.parent_path()) {
        struct stat status {};
        if (::lstat(parent.c_str(), &status) == 0)
            break;
        missing.push_back(parent);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST)
            return failure(*it, "cannot be created", errno);
        // The umask may have taken the owner's own bits.
        if (auto made = checkOwnDirectory(*it, true); !made)
            return made;
    }
    return {};
}

} // namespace

std::optional<std::string> groupIdentifier(const std::optional<std::string> &value)
{
    if (!value)
        return std::nullopt;
    const std::string_view text = *value;
    const auto dot = text.find('.');
    if (dot == std::string_view::npos || !isTeamIdentifier(text.substr(0, dot)))
        return std::nullopt;
    const std::string_view remainder = text.substr(dot + 1);
    if (remainder == productIdentifier)
        return value;
    if (remainder.size() == productIdentifier.size() + 1 + editionSuffix.size() &&
        remainder.starts_with(productIdentifier) && remainder[productIdentifier.size()] == '.' &&
        remainder.ends_with(editionSuffix))
        return value;
    return std::nullopt;
}

std::optional<std::string> appGroup(const AppInfo &info)
{
    return groupIdentifier(info.string(AppInfo::appGroupKey));
}

const std::optional<std::string> &appGroup()
{
    static const std::optional<std::string> group = appGroup(AppInfo::compiled());
    return group;
}

std::optional<std::string> keychainGroup(bool shared)
{
    return shared ? appGroup() : std::nullopt;
}

std::filesystem::path homeDirectory()
{
    if (auto home = absoluteFromEnvironment("HOME"))
        return *home;
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd *found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return std::filesystem::path(found->pw_dir);
    return std::filesystem::path("/");
}

std::filesystem::path groupContainer()
{
    const auto dataHome = absoluteFromEnvironment("XDG_DATA_HOME").value_or(homeDirectory() / ".local" / "share");
    return dataHome / folderName;
}

PathResult<DataDirectory> dataDirectory()
{
    const auto container = ensurePrivateDirectory(groupContainer());
    if (!container)
        return std::unexpected(container.error());
    const auto data = ensurePrivateDirectory(*container / "data");
    if (!data)
        return std::unexpected(data.error());
    return DataDirectory{*data, true};
}

std::filesystem::path indexURL(const std::filesystem::path &dataDirectory)
{
    return dataDirectory / "store" / "index.sqlite";
}

std::filesystem::path agentLockPath()
{
    return groupContainer() / "agent.lock";
}

std::filesystem::path socketDirectory()
{
    if (auto runtime = absoluteFromEnvironment("XDG_RUNTIME_DIR"))
        return *runtime / folderName;
    return groupContainer();
}

std::filesystem::path socketPath()
{
    return socketDirectory() / "agent.sock";
}

PathResult<std::filesystem::path> prepareSocketDirectory()
{
    return ensurePrivateDirectory(socketDirectory());
}

std::filesystem::path configHome()
{
    return absoluteFromEnvironment("XDG_CONFIG_HOME").value_or(homeDirectory() / ".config");
}

std::filesystem::path settingsDirectory()
{
    const auto folder = configHome() / folderName;
    // Settings hold no secrets; a folder that a dotfile manager links
    // elsewhere is fine here. A folder that cannot be made shows up as
    // settings that cannot be written.
    if (createParents(folder))
        ::mkdir(folder.c_str(), 0700);
    return folder;
}

PathResult<std::filesystem::path> ensurePrivateDirectory(const std::filesystem::path &path)
{
    if (auto parents = createParents(path); !parents)
        return std::unexpected(parents.error());
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return failure(path, "cannot be created", errno);
    // A fresh directory got 0700 less the umask; an old one may be wider.
    // Either way it is checked and set to exactly 0700 through a descriptor,
    // so a symbolic link swapped in meanwhile is never followed.
    if (auto checked = checkOwnDirectory(path, true); !checked)
        return std::unexpected(checked.error());
    return path;
}

PathResult<std::filesystem::path> checkPrivateDirectory(const std::filesystem::path &path)
{
    if (auto checked = checkOwnDirectory(path, false); !checked)
        return std::unexpected(checked.error());
    return path;
}

} // namespace TolmPaths
} // namespace tolm
