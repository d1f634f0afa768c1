// Owner-only permissions (see fsperm.h).
#include "core/store/fsperm.h"

#include <sys/stat.h>
#include <unistd.h>

#include "core/fs/durable_file.h"
#include "core/error/log.h"

namespace tolm::fsperm {

// Creates owner-only directories and strips group and other access from existing entries, so that
// a store directory made earlier with wider permission bits is narrowed when it is opened again.
std::error_code private_dir(const std::filesystem::path& path) {
  if (auto ec = create_dir_all(path)) return ec;
  restrict(path);
  return {};
}

std::error_code create_dir_all(const std::filesystem::path& path) {
  auto created = fs::create_private_directories(path);
  return created ? std::error_code{} : created.error();
}

bool restrict(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  if (S_ISLNK(st.st_mode) || st.st_uid != ::geteuid()) return false;
  if ((st.st_mode & 077) == 0) return false;
  // The mask drops the low six permission bits and keeps the rest: 0755 becomes 0700, and 04755
  // becomes 04700, so a set-id bit survives.
  mode_t tightened = st.st_mode & 07700;
  if (::chmod(path.c_str(), tightened) != 0) return false;
  log::event(log::Level::Info, "tolm_core::fsperm", "closed a file or directory of the local store to other users",
             {{"directory", S_ISDIR(st.st_mode) != 0}});
  return true;
}

}  // namespace tolm::fsperm
