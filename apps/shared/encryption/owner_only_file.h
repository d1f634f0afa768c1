// OwnerOnlyFile: writes a secret (the recovery key) to a file the user
// chose, so that on success the file holds exactly the data, is readable and
// writable by its owner only (mode 0600), was reached without following a
// symbolic link planted at the path, and is flushed to stable storage. A
// call that fails after writing began removes the file rather than leave
// part of a secret behind.
//
// File systems without Unix modes (FAT and exFAT sticks, NTFS, SMB shares,
// FUSE mounts) cannot restrict the file: on those the mode step is skipped,
// the data is written all the same, and the answer says the file is not
// protected by permissions so that the user can be told.
//
// Threads: a blocking call; run it off the GUI thread.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace tolm {

class OwnerOnlyFile {
public:
    OwnerOnlyFile() = delete;

    struct Failure {
        enum class Kind { system, notRestricted };

        Kind kind = Kind::system;
        // system: the call that failed ("open", "fstatfs", "fchmod", "fstat",
        // "ftruncate", "write", "fsync", "close") and the errno it left.
        std::string call{};
        int error = 0;
        // notRestricted: the permission bits found after setting 0600.
        unsigned mode = 0;

        static Failure system(std::string call, int error) { return {Kind::system, std::move(call), error, 0}; }
        static Failure notRestricted(unsigned mode) { return {Kind::notRestricted, {}, 0, mode}; }
        std::string description() const;
        bool operator==(const Failure &) const = default;
    };

    // How the written file is protected.
    enum class Protection {
        ownerOnly,       // mode 0600, checked
        noUnixModes,     // the file system has no Unix modes: readable by whoever can read the volume
    };

    // The system calls a test may replace; each returns -1 with errno set on
    // failure, like the call it stands for.
    struct Calls {
        std::function<int(int fd, std::int64_t *fileSystemType)> fileSystemType;  // fstatfs().f_type
        std::function<int(int fd, unsigned mode)> changeMode;                    // fchmod
        std::function<long(int fd, const char *data, std::size_t size)> writeSome;  // write
        static Calls system();
    };

    static std::expected<Protection, Failure> write(std::string_view data, const std::string &path);
    static std::expected<Protection, Failure> write(std::string_view data, const std::string &path, const Calls &calls);

    // Whether files on a file system of this statfs type have no Unix modes.
    static bool hasNoUnixModes(std::int64_t fileSystemType);
};

} // namespace tolm
