// Flushing the file systems of the program's own folders.
#include "services/own_data_sync.h"

#include "services/log_categories.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tolm::OwnDataSync {

// Opens each folder, because syncfs() needs a descriptor on the file system, and tells file
// systems apart by device number. Folders that cannot be opened are skipped.
int syncFileSystems(const std::vector<std::filesystem::path> &folders)
{
    std::vector<dev_t> flushed;
    for (const std::filesystem::path &folder : folders) {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat status {};
        if (::fstat(fd, &status) == 0 && std::find(flushed.begin(), flushed.end(), status.st_dev) == flushed.end()) {
            // The device is recorded only after success, so after a failure another folder on it
            // tries again, and the result counts successful flushes alone.
            if (::syncfs(fd) == 0)
                flushed.push_back(status.st_dev);
            else
                qCWarning(appLog, "syncfs: %s", std::strerror(errno));
        }
        ::close(fd);
    }
    return static_cast<int>(flushed.size());
}

} // namespace tolm::OwnDataSync
