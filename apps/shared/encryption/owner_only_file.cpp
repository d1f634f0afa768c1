// OwnerOnlyFile: exclusive no-follow open, the mode step, truncate, write,
// fsync and close, with the clean-up rules of each step.
#include "encryption/owner_only_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tolm {

namespace {

struct Opened {
    int fd = -1;
    bool created = false;
};

std::expected<Opened, OwnerOnlyFile::Failure> openForWriting(const std::string &path)
{
    // Bounded, so that a path that keeps appearing and vanishing ends in EAGAIN and not in an
    // endless loop.
    constexpr int kAttempts = 3;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        // With O_EXCL, success proves that this call created the file. Any existing name gives
        // EEXIST, a dangling symbolic link included.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0)
            return Opened{fd, true};
        if (errno != EEXIST)
            return std::unexpected(OwnerOnlyFile::Failure::system("open", errno));
        // Something is there: an existing file is reopened, a symbolic link
        // makes this open fail too (ELOOP).
        fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0)
            return Opened{fd, false};
        if (errno != ENOENT)
            return std::unexpected(OwnerOnlyFile::Failure::system("open", errno));
        // It vanished between the two opens: try again.
    }
    return std::unexpected(OwnerOnlyFile::Failure::system("open", EAGAIN));
}

} // namespace

std::string OwnerOnlyFile::Failure::description() const
{
    if (kind == Kind::notRestricted) {
        char octal[8];
        std::snprintf(octal, sizeof octal, "%04o", mode);
        return std::string("the file's permissions stayed ") + octal;
    }
    return call + ": " + std::strerror(error);
}

OwnerOnlyFile::Calls OwnerOnlyFile::Calls::system()
{
    return Calls{
        .fileSystemType = [](int fd, std::int64_t *type) {
            struct statfs info {};
            const int result = ::fstatfs(fd, &info);
            if (result == 0)
                *type = static_cast<std::int64_t>(info.f_type);
            return result;
        },
        .changeMode = [](int fd, unsigned mode) { return ::fchmod(fd, static_cast<mode_t>(mode)); },
        .writeSome = [](int fd, const char *data, std::size_t size) { return static_cast<long>(::write(fd, data, size)); },
    };
}

bool OwnerOnlyFile::hasNoUnixModes(std::int64_t fileSystemType)
{
    // Narrowed to 32 bits because f_type can be signed: 0xFF534D42 may arrive sign-extended and
    // would then match no case.
    switch (static_cast<std::uint32_t>(fileSystemType)) {
    case 0x4d44u:      // vfat, msdos
    case 0x2011BAB0u:  // exFAT
    case 0x5346544eu:  // NTFS (the old driver)
    case 0x7366746eu:  // NTFS (ntfs3)
    case 0x65735546u:  // FUSE (ntfs-3g, exfat-fuse and others)
    case 0xFF534D42u:  // CIFS
    case 0xFE534D42u:  // SMB2
    case 0x517Bu:      // SMB
        return true;
    default:
        return false;
    }
}

std::expected<OwnerOnlyFile::Protection, OwnerOnlyFile::Failure> OwnerOnlyFile::write(std::string_view data,
                                                                                        const std::string &path)
{
    return write(data, path, Calls::system());
}

std::expected<OwnerOnlyFile::Protection, OwnerOnlyFile::Failure>
OwnerOnlyFile::write(std::string_view data, const std::string &path, const Calls &calls)
{
    const auto opened = openForWriting(path);
    if (!opened)
        return std::unexpected(opened.error());
    const int fd = opened->fd;

    // Before any byte is written: close, and remove only a file this call made.
    const auto failBeforeWriting = [&](Failure failure) -> std::expected<Protection, Failure> {
        ::close(fd);
        // The Failure argument is built before this lambda runs, so the close and unlink here
        // cannot overwrite the errno it holds. A file that was there before stays with its
        // content, since nothing has been truncated yet.
        if (opened->created)
            ::unlink(path.c_str());
        return std::unexpected(std::move(failure));
    };
    // Once the old content may be gone: remove the file in every case.
    const auto failWhileWriting = [&](Failure failure, bool closeFirst) -> std::expected<Protection, Failure> {
        // closeFirst is false after a failed close: on Linux the descriptor is released even then,
        // and a second close could hit one that another thread has just opened.
        if (closeFirst)
            ::close(fd);
        ::unlink(path.c_str());
        return std::unexpected(std::move(failure));
    };

    std::int64_t type = 0;
    if (calls.fileSystemType(fd, &type) != 0)
        return failBeforeWriting(Failure::system("fstatfs", errno));

    Protection protection = Protection::noUnixModes;
    if (!hasNoUnixModes(type)) {
        // The mode given to open applies only to a new file, so a reopened one may still be
        // readable by others. It has to be narrowed before any byte of data goes in.
        if (calls.changeMode(fd, 0600) != 0)
            return failBeforeWriting(Failure::system("fchmod", errno));
        struct stat info {};
        if (::fstat(fd, &info) != 0)
            return failBeforeWriting(Failure::system("fstat", errno));
        // A file system may accept the mode change without applying it, so the result is read
        // back. The mask keeps the set-ID and sticky bits too: 0644 and 04600 both count as not
        // restricted.
        const unsigned bits = info.st_mode & 07777;
        if (bits != 0600)
            return failBeforeWriting(Failure::notRestricted(bits));
        protection = Protection::ownerOnly;
    }

    // Emptied only now, and not with O_TRUNC at the open, so that a failed mode step leaves the
    // old content in place.
    if (!opened->created && ::ftruncate(fd, 0) != 0)
        return failBeforeWriting(Failure::system("ftruncate", errno));

    std::size_t written = 0;
    // A write may take less than it is given: if 40 of 100 bytes go in, the next round passes the
    // remaining 60. Empty data skips the loop and leaves an empty file.
    while (written < data.size()) {
        const long count = calls.writeSome(fd, data.data() + written, data.size() - written);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return failWhileWriting(Failure::system("write", errno), true);
        }
        written += static_cast<std::size_t>(count);
    }
    // A write error may surface only when the data goes to the disk, so success is answered only
    // after fsync and close have both passed.
    if (::fsync(fd) != 0)
        return failWhileWriting(Failure::system("fsync", errno), true);
    if (::close(fd) != 0)
        return failWhileWriting(Failure::system("close", errno), false);
    return protection;
}

} // namespace tolm
