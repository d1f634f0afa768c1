// The private folder of the temporary message copies, exclusive creation of
// a copy, and the purge by descriptor.
#include "index/temp_copies.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace tolm::TempCopies {

namespace {

namespace fs = std::filesystem;
// Picks the folder for message copies, writes one copy into it and clears old ones out. Writing
// makes the folder and its parent private, then creates the file by name inside the opened folder;
// purging checks the owner of the folder it has opened, lists it once, applies the age limit and
// removes each due entry through the same descriptor. Directories are emptied by recursion.
// Descriptors belong to a small owner class, so the many early returns need no clean-up of their
// own. Nothing is remembered between calls.
constexpr const char *kFolder = "open-in-mail";

// Sole owner of one descriptor number. A negative number means none, so the result of a failed
// open can be passed straight in and tested with get().
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // With two owners the same number would be closed twice, and the second close could hit a
    // descriptor opened in the meantime.
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

// An unset, empty or relative value counts as absent, so callers fall through to their next
// choice.
std::optional<fs::path> absoluteFromEnvironment(const char *name)
{
    const char *value = std::getenv(name);
    if (!value || value[0] != '/')
        return std::nullopt;
    return fs::path(value);
}

// A directory under `parent`, opened without following a link.
int openDirectoryAt(int parent, const char *name)
{
    return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The names in an open directory, "." and ".." left out. The walk reads a
// duplicate so that `directory` stays usable for the removals.
std::optional<std::vector<std::string>> entries(int directory)
{
    // A duplicate shares its read position with the original, so listing moves `directory` too; a
    // descriptor is therefore listed once, and the removals, which go by name, don't mind.
    Descriptor copy(::dup(directory));
    if (copy.get() < 0)
        return std::nullopt;
    DIR *stream = ::fdopendir(copy.get());
    if (!stream)
        return std::nullopt;
    // From here closedir closes the descriptor; keeping it in `copy` would close it twice.
    copy.release();
    std::vector<std::string> names;
    while (const dirent *entry = ::readdir(stream)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    ::closedir(stream);
    return names;
}

// Removes `name` inside `parent`: a directory with everything in it, any
// other entry (a link included) by unlinking the entry itself.
bool removeAt(int parent, const std::string &name)
{
    // A link to a directory is reported as a link here, so it takes the unlink branch and its
    // target stays untouched.
    struct stat status {};
    if (::fstatat(parent, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (!S_ISDIR(status.st_mode))
        return ::unlinkat(parent, name.c_str(), 0) == 0;
    bool emptied = true;
    {
        Descriptor directory(openDirectoryAt(parent, name.c_str()));
        if (directory.get() < 0)
            return false;
        const auto names = entries(directory.get());
        if (!names)
            return false;
        // The recursive call stands left of `&&`, so one entry that can't be removed doesn't stop
        // its siblings from being tried.
        for (const std::string &inner : *names)
            emptied = removeAt(directory.get(), inner) && emptied;
    }
    return emptied && ::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0;
}

} // namespace

fs::path openInMailDirectory()
{
    if (auto runtime = absoluteFromEnvironment("XDG_RUNTIME_DIR"))
        return *runtime / "tolm" / kFolder;
    const fs::path cache = absoluteFromEnvironment("XDG_CACHE_HOME").value_or(TolmPaths::homeDirectory() / ".cache");
    return cache / "tolm" / kFolder;
}

PathResult<fs::path> writeCopy(const fs::path &directory, std::string_view fileName, std::string_view bytes)
{
    // Checked before any folder is made, so a refused name leaves nothing behind.
    if (fileName.empty() || fileName == "." || fileName == ".." || fileName.find('/') != std::string_view::npos)
        return std::unexpected(PathError{directory / fs::path(std::string(fileName)), "is not a plain file name"});
    // The folder's parent is ours as well, so nobody else can swap the
    // folder between the check and the write.
    if (auto parent = TolmPaths::ensurePrivateDirectory(directory.parent_path()); !parent)
        return std::unexpected(parent.error());
    auto folder = TolmPaths::ensurePrivateDirectory(directory);
    if (!folder)
        return std::unexpected(folder.error());
    const fs::path target = *folder / std::string(fileName);

    Descriptor parent(::open(folder->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (parent.get() < 0)
        return std::unexpected(PathError{*folder, "cannot be opened", errno});
    // O_EXCL guarantees that the file is this call's own, so the unlinks on failure below can't
    // delete an earlier copy.
    Descriptor file(::openat(parent.get(), std::string(fileName).c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.get() < 0)
        return std::unexpected(PathError{target, "cannot be created", errno});
    std::size_t written = 0;
    // A write may take only part: of 10000 bytes, a first step of 4096 leaves 5904 to go from
    // offset 4096.
    while (written < bytes.size()) {
        const ssize_t step = ::write(file.get(), bytes.data() + written, bytes.size() - written);
        if (step < 0 && errno == EINTR)
            continue;
        if (step <= 0) {
            // Saved first, because unlinkat may overwrite errno.
            const int error = errno;
            ::unlinkat(parent.get(), std::string(fileName).c_str(), 0);
            return std::unexpected(PathError{target, "cannot be written", error});
        }
        written += static_cast<std::size_t>(step);
    }
    // Closed by hand because some file systems report a failed write only at close; release()
    // keeps the destructor from closing again.
    if (::close(file.release()) != 0) {
        const int error = errno;
        ::unlinkat(parent.get(), std::string(fileName).c_str(), 0);
        return std::unexpected(PathError{target, "cannot be written", error});
    }
    return target;
}

int purge(const fs::path &directory, std::optional<std::chrono::seconds> olderThan,
          std::chrono::system_clock::time_point now)
{
    Descriptor folder(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() < 0)
        return 0;
    struct stat status {};
    if (::fstat(folder.get(), &status) != 0 || status.st_uid != ::geteuid())
        return 0;
    const auto names = entries(folder.get());
    if (!names)
        return 0;

    int removed = 0;
    for (const std::string &name : *names) {
        if (olderThan) {
            struct stat entry {};
            if (::fstatat(folder.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            const auto modified = std::chrono::system_clock::time_point(
                std::chrono::duration_cast<std::chrono::system_clock::duration>(
                    std::chrono::seconds(entry.st_mtim.tv_sec) + std::chrono::nanoseconds(entry.st_mtim.tv_nsec)));
            // With a limit of 120 s, an entry aged 119 s stays and one aged exactly 120 s goes. A
            // modification time in the future gives a negative age, which stays too.
            if (now - modified < *olderThan)
                continue;
        }
        if (removeAt(folder.get(), name))
            ++removed;
    }
    return removed;
}

} // namespace tolm::TempCopies
