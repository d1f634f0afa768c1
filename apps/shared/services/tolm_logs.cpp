// The log folder, the log level and the log export.
#include "services/tolm_logs.h"

#include "services/tolm_paths.h"

#include <QProcessEnvironment>
#include <QSettings>
#include <QVariant>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

namespace tolm::TolmLogs {

namespace {

// Finds the log folder and level, lists the log files in order and joins them into one text file.
// files() and exportLogs() both go through openFolder() and logNames(), so they select and sort
// alike. The export keeps the folder descriptor open and has copyLog() open each name relative to
// it. Output goes to a TemporaryFile, which is synced, closed and renamed in that order; an
// earlier return lets its destructor delete the partial file.
constexpr std::array<std::string_view, 6> levels{"error", "warn", "info", "debug", "trace", "off"};
constexpr std::size_t chunkSize = 1024 * 1024;

// Sole owner of a file descriptor, with -1 for none. Copying is deleted because two owners would
// close the same number twice, the second time perhaps hitting a file opened since.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

bool isLogName(std::string_view name)
{
    return name.starts_with("tolm-") && name.ends_with(".log");
}

// Opens the log folder itself, never through a symbolic link.
Descriptor openFolder(const std::filesystem::path &folder)
{
    if (folder.empty())
        return Descriptor();
    // The open descriptor keeps meaning this folder even if its path is renamed later. O_NOFOLLOW
    // applies to the last path component only.
    return Descriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// The names of the regular log files in an open folder, sorted.
std::vector<std::string> logNames(int folderFd)
{
    std::vector<std::string> names;
    if (folderFd < 0)
        return names;
    // fdopendir takes over the descriptor it is given; give it its own.
    const int listingFd = ::dup(folderFd);
    if (listingFd < 0)
        return names;
    // The duplicate shares its read position with folderFd, so a second listing through the same
    // descriptor would go on where this one ended. Callers open the folder afresh and list once.
    DIR *listing = ::fdopendir(listingFd);
    if (!listing) {
        ::close(listingFd);
        return names;
    }
    while (const dirent *entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (!isLogName(name))
            continue;
        struct stat status {};
        // Looks at the entry itself, so a link named like a log is left out, as is an entry that
        // vanished since readdir().
        if (::fstatat(folderFd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode))
            continue;
        // Copied, because the entry's memory may be reused by the next readdir().
        names.emplace_back(name);
    }
    ::closedir(listing);
    std::sort(names.begin(), names.end(),
              [](const std::string &a, const std::string &b) { return sortKey(a) < sortKey(b); });
    return names;
}

std::string utcText(std::chrono::system_clock::time_point now, const char *format)
{
    // Floored first because to_time_t() may round or truncate a fraction of a second.
    const std::time_t seconds = std::chrono::system_clock::to_time_t(
        std::chrono::floor<std::chrono::seconds>(now));
    std::tm parts {};
    ::gmtime_r(&seconds, &parts);
    char text[128];
    const std::size_t length = std::strftime(text, sizeof text, format, &parts);
    return std::string(text, length);
}

std::unexpected<ExportError> failure(const std::filesystem::path &path, std::string what, int error)
{
    return std::unexpected(ExportError{path, std::move(what), error});
}

bool writeAll(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        // write() may take only part: if 400 of 1000 bytes go out, the loop goes on with the
        // remaining 600. On failure, errno is left for the caller.
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool writeText(int fd, std::string_view text)
{
    return writeAll(fd, text.data(), text.size());
}

// A skipped file lets the export go on; either failure ends it, and the two are kept apart so that
// the error names the log or the output.
enum class CopyOutcome { copied, skipped, readFailed, writeFailed };

// Copies one log file, opened without following a symbolic link and only
// when it is (still) a regular file, in chunks of one MiB.
CopyOutcome copyLog(int folderFd, const std::string &name, int out, std::vector<char> &buffer, int &error)
{
    // O_NONBLOCK keeps the open from hanging if a FIFO has taken the name since the listing; the
    // fstat() below then skips it.
    Descriptor in(::openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (in.get() < 0) {
        error = errno;
        // Gone since the listing (rotated away) or replaced by a link.
        return (error == ENOENT || error == ELOOP) ? CopyOutcome::skipped : CopyOutcome::readFailed;
    }
    struct stat status {};
    if (::fstat(in.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return CopyOutcome::skipped;
    // Written only after the file is open and checked, so a skipped log leaves no heading behind.
    const std::string separator = "\n===== " + name + " =====\n";
    if (!writeText(out, separator)) {
        error = errno;
        return CopyOutcome::writeFailed;
    }
    for (;;) {
        // Reads until end of file instead of to a size taken beforehand, so lines appended
        // meanwhile are included.
        const ssize_t got = ::read(in.get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            error = errno;
            return CopyOutcome::readFailed;
        }
        if (got == 0)
            return CopyOutcome::copied;
        if (!writeAll(out, buffer.data(), static_cast<std::size_t>(got))) {
            error = errno;
            return CopyOutcome::writeFailed;
        }
    }
}

// The temporary file beside the destination, removed unless it was moved
// into place.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::filesystem::path &destination)
    {
        // The same folder means the same file system, which rename() needs. A bare file name has
        // an empty parent and uses the current folder.
        const auto folder = destination.parent_path().empty() ? std::filesystem::path(".") : destination.parent_path();
        // For "logs.txt" the pattern is ".logs.txt.XXXXXX"; mkostemp() replaces the X's in place,
        // so the string then holds the real name.
        std::string pattern = (folder / ("." + destination.filename().string() + ".XXXXXX")).string();
        m_fd.reset(::mkostemp(pattern.data(), O_CLOEXEC));  // mode 0600
        // The path stays empty when creation failed, so the destructor has nothing to unlink.
        if (m_fd.get() >= 0)
            m_path = pattern;
    }
    ~TemporaryFile()
    {
        m_fd.reset();
        if (!m_path.empty() && !m_kept)
            ::unlink(m_path.c_str());
    }
    int fd() const { return m_fd.get(); }
    const std::filesystem::path &path() const { return m_path; }
    // Releases first so the destructor cannot close the number again. The result is returned
    // because close() can report a delayed write error.
    int close() { return ::close(m_fd.release()); }
    void keep() { m_kept = true; }

private:
    Descriptor m_fd;
    std::filesystem::path m_path;
    bool m_kept = false;
};

void syncFolder(const std::filesystem::path &file)
{
    const auto folder = file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
    Descriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Makes the rename itself durable. A failure is ignored, since the finished file is already in
    // place.
    if (directory.get() >= 0)
        ::fsync(directory.get());
}

} // namespace

std::string ExportError::message() const
{
    std::string text = path.string() + ": " + what;
    if (error != 0)
        text += std::string(": ") + std::strerror(error);
    return text;
}

std::filesystem::path directory(const std::filesystem::path &dataDirectory, bool shared)
{
    if (shared)
        return TolmPaths::groupContainer() / "Logs";
    return dataDirectory / "Logs";
}

std::optional<std::string> level(const std::optional<std::string> &stored,
                                 const std::optional<std::string> &environmentValue)
{
    // A variable that is set but empty still wins over the stored text, then fails the list check
    // and gives nothing.
    const auto &candidate = environmentValue ? environmentValue : stored;
    if (!candidate)
        return std::nullopt;
    std::string_view text = *candidate;
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    std::string word(text);
    // The unsigned char parameter matters: tolower() is undefined for negative values other than
    // EOF. " Debug\t" ends up as "debug".
    std::transform(word.begin(), word.end(), word.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (std::find(levels.begin(), levels.end(), word) == levels.end())
        return std::nullopt;
    return word;
}

std::optional<std::string> level(const QSettings &defaults, const QProcessEnvironment &environment)
{
    const QString variable = QStringLiteral("TOLM_LOG_LEVEL");
    std::optional<std::string> environmentValue;
    // contains() tells an unset variable from an empty one; value() alone gives an empty string
    // for both.
    if (environment.contains(variable))
        environmentValue = environment.value(variable).toStdString();
    std::optional<std::string> stored;
    const QVariant storedValue = defaults.value(QStringLiteral("TolmLogLevel"));
    // A setting stored as another type, such as a number, counts as not set.
    if (storedValue.typeId() == QMetaType::QString)
        stored = storedValue.toString().toStdString();
    return level(stored, environmentValue);
}

std::string sortKey(std::string_view name)
{
    std::string_view stem = name;
    if (stem.ends_with(".log"))
        stem.remove_suffix(4);
    const auto dot = stem.rfind('.');
    if (dot != std::string_view::npos) {
        const std::string_view number = stem.substr(dot + 1);
        // "tolm-agent-2026-12-14.1.log" has the number "1" and gets "tolm-agent-2026-12-14 01". If
        // anything but digits follows the last dot, it stays part of the name.
        if (std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::string(stem.substr(0, dot)) + " 0" + std::string(number);
    }
    // The 9 sorts after the 0 that starts each rotated suffix, which puts the current file last in
    // its group.
    return std::string(stem) + " 9";
}

std::vector<std::filesystem::path> files(const std::filesystem::path &folder)
{
    const Descriptor folderFd = openFolder(folder);
    std::vector<std::filesystem::path> paths;
    for (const auto &name : logNames(folderFd.get()))
        paths.push_back(folder / name);
    return paths;
}

std::expected<int, ExportError> exportLogs(const std::filesystem::path &folder,
                                           const std::filesystem::path &destination,
                                           std::chrono::system_clock::time_point now)
{
    const Descriptor folderFd = openFolder(folder);
    // A folder that cannot be opened gives no names, so the export still succeeds with the
    // placeholder line and returns 0.
    const auto names = logNames(folderFd.get());

    TemporaryFile temporary(destination);
    if (temporary.fd() < 0)
        return failure(destination, "cannot create the temporary file beside it", errno);

    const std::string header = "Tolm Doze Zidivi logs, exported " + utcText(now, "%Y-%m-%dT%H:%M:%SZ") +
                               ". Ids, counts and codes only: no message content.\n";
    if (!writeText(temporary.fd(), header))
        return failure(temporary.path(), "cannot be written", errno);

    int written = 0;
    // One buffer serves all files, so memory use does not grow with the size of the logs.
    std::vector<char> buffer(chunkSize);
    for (const auto &name : names) {
        int error = 0;
        switch (copyLog(folderFd.get(), name, temporary.fd(), buffer, error)) {
        case CopyOutcome::copied:
            ++written;
            break;
        case CopyOutcome::skipped:
            break;
        case CopyOutcome::readFailed:
            // A single unreadable log fails the whole export, so a file that reaches the
            // destination has no log cut short by a read error.
            return failure(folder / name, "cannot be read", error);
        case CopyOutcome::writeFailed:
            return failure(temporary.path(), "cannot be written", error);
        }
    }
    // Tests the count, not the list: if every listed file was skipped, the placeholder is still
    // written.
    if (written == 0 && !writeText(temporary.fd(), "(no log files yet)\n"))
        return failure(temporary.path(), "cannot be written", errno);

    // The contents must reach the disk before the rename; otherwise a crash could leave the
    // destination name on an incomplete file.
    if (::fsync(temporary.fd()) != 0)
        return failure(temporary.path(), "cannot be written", errno);
    if (temporary.close() != 0)
        return failure(temporary.path(), "cannot be closed", errno);
    // Replaces the destination in one step, so a reader sees either the old file or the finished
    // one.
    if (::rename(temporary.path().c_str(), destination.c_str()) != 0)
        return failure(destination, "cannot be replaced", errno);
    // Only after the rename: from here the temporary name is no longer ours to unlink.
    temporary.keep();
    syncFolder(destination);
    return written;
}

std::string exportName(std::chrono::system_clock::time_point now)
{
    // 09:05 UTC on 14 December 2026 ends the name in "2026-12-14 0905.txt". Two exports within the
    // same minute get the same name.
    return "Tolm Doze Zidivi logs " + utcText(now, "%Y-%m-%d %H%M") + ".txt";
}

} // namespace tolm::TolmLogs
