// A folder of the test's own made read-only, as a disk that the system
// remounted read-only after an error: the folder bind-mounted read-only over
// itself in the process's own mount namespace (tmpfs_mount.h), which the
// programs the test starts share. Root writes through permission bits, not
// through a read-only mount. Dropping it makes the folder writable again,
// with everything written before still there.
//
// Needs root (CAP_SYS_ADMIN). `mount` fails with a reason otherwise.
#pragma once

#include "tmpfs_mount.h"

namespace tolm::test {

class ReadOnlyMount {
 public:
  static std::expected<ReadOnlyMount, std::string> mount(const std::filesystem::path& folder) {
    if (auto isolated = own_mount_namespace(); !isolated) return std::unexpected(isolated.error());
    const char* at = folder.c_str();
    if (::mount(at, at, nullptr, MS_BIND, nullptr) != 0)
      return std::unexpected("bind " + folder.string() + ": " + ::strerror(errno));
    ReadOnlyMount mounted(folder);
    if (::mount(nullptr, at, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
      return std::unexpected("remount " + folder.string() + " read-only: " + ::strerror(errno));
    return mounted;
  }

  ReadOnlyMount(ReadOnlyMount&& other) noexcept : where_(std::exchange(other.where_, {})) {}
  ReadOnlyMount& operator=(ReadOnlyMount&&) = delete;
  ~ReadOnlyMount() {
    if (!where_.empty()) ::umount2(where_.c_str(), MNT_DETACH);
  }

 private:
  explicit ReadOnlyMount(std::filesystem::path where) : where_(std::move(where)) {}
  std::filesystem::path where_;
};

}  // namespace tolm::test
