// Temporary-file owners, the free-space probe and the classification of
// destination failures used by every step that stores objects.
#include "jobs/upload/transfer.h"

#include <sys/statvfs.h>

#include <limits>
#include <system_error>

namespace tolm::upload {

// Two move-only owners tie a temporary file and a temporary folder to a scope, and an empty path
// is their shared mark for owning nothing. Around them sit the disk-space sums, where a result too
// big for 64 bits becomes the maximum instead of wrapping. The rest turns a destination's error
// into changes of its report and of an account's count of failed files.
TempCopy& TempCopy::operator=(TempCopy&& other) noexcept {
  if (this != &other) {
    reset();
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

void TempCopy::reset() noexcept {
  // An empty path means nothing is owned. Clearing it after the removal makes a second reset, or
  // the destructor after one, do nothing.
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
  path_.clear();
}

TmpDir& TmpDir::operator=(TmpDir&& other) noexcept {
  if (this != &other) {
    reset();
    // The exchange leaves the source empty; otherwise its destructor would delete the folder just
    // handed over.
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

void TmpDir::reset() noexcept {
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
  path_.clear();
}

std::filesystem::path temp_folder_for(const std::filesystem::path& index_path) {
  return index_path.parent_path() / "upload-tmp";
}

std::optional<std::uint64_t> free_space(const std::filesystem::path& path) {
  struct statvfs stats {};
  if (::statvfs(path.c_str(), &stats) != 0) return std::nullopt;
  const std::uint64_t blocks = stats.f_bavail;
  const std::uint64_t fragment = stats.f_frsize;
  // Dividing first detects an overflow without causing one, and the zero test guards that
  // division. 1,000 blocks of 4,096 bytes give 4,096,000.
  if (fragment != 0 && blocks > std::numeric_limits<std::uint64_t>::max() / fragment) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return blocks * fragment;
}

std::uint64_t encrypted_copy_need(std::uint64_t size) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // 16 bytes of tag per 64 KiB chunk, the header, and 64 MiB to spare.
  const std::uint64_t tags = 16 * (size / 65'536);
  // For 100,000 bytes there is one full chunk, so tags is 16 and the result is 100,016 +
  // 67,109,904 = 67,209,920.
  const std::uint64_t fixed = 1'040 + 67'108'864;
  // Compared by subtraction because the sum itself could wrap to a small need, which a nearly full
  // disk would then meet.
  if (size > kMax - tags) return kMax;
  const std::uint64_t partial = size + tags;
  if (partial > kMax - fixed) return kMax;
  return partial + fixed;
}

namespace {

// Errors that say the whole destination cannot be written now.
bool abandons_destination(sinks::SinkErrorKind kind) {
  using sinks::SinkErrorKind;
  switch (kind) {
    case SinkErrorKind::Unavailable:
    case SinkErrorKind::Network:
    case SinkErrorKind::NoSuchBucket:
    case SinkErrorKind::Auth:
    case SinkErrorKind::AccessDenied:
    case SinkErrorKind::WrongRegion:
    case SinkErrorKind::Cancelled: return true;
    case SinkErrorKind::NotFound:
    case SinkErrorKind::Rejected:
    case SinkErrorKind::InvalidConfig:
    case SinkErrorKind::InvalidKey:
    case SinkErrorKind::TooLarge:
    case SinkErrorKind::ChangedDuringUpload:
    case SinkErrorKind::WriteTestMismatch:
    case SinkErrorKind::Protocol:
    case SinkErrorKind::Io: return false;
  }
  // Reached only by a value outside the listed kinds, which is treated as stopping the
  // destination.
  return true;
}

}  // namespace

bool note_failure(SinkReport& report, const sinks::SinkError& error) {
  // The first error's text stays, while later errors can still worsen the status below.
  if (!report.error) report.error = error.message();
  const bool stop = abandons_destination(error.kind());
  if (stop) {
    report.status = SinkStatus::Failed;
  } else if (report.status == SinkStatus::Ok) {
    // A per-file failure never lifts a destination already failed.
    report.status = SinkStatus::Partial;
  }
  return stop;
}

void tally(SinkPlan& plan, std::optional<std::int64_t> account_id) {
  if (!account_id) return;
  // Looked up with find, since operator[] would add a tally for an account outside the plan.
  auto found = plan.tallies.find(*account_id);
  if (found != plan.tallies.end()) ++found->second.files_failed;
}

}  // namespace tolm::upload
