// Stamping and hashing archive files, their names on a destination, and the
// default key prefix of a new destination.
#include "jobs/upload/local_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <vector>

#include "core/fs/durable_file.h"
#include "core/store/slug.h"
#include "sinks/sink/hex.h"
#include "sinks/sink/object_key.h"

namespace tolm::upload {

namespace {

// Reads what an upload needs to know about a local file, its size, modification time and SHA-256,
// and builds the names used on a destination. Both mtime_ns overloads and file_stamp end in one
// range-checked conversion, so a time outside the supported range is absent rather than wrong.
// System call failures come back as error codes, except in default_prefix, which falls back to a
// prefix without a host name. The functions share no state and can be called in any order.
constexpr std::size_t kHashBlock = 1'048'576;

// The limit is tested before multiplying, since signed overflow is undefined. 9'223'372'036 s with
// 854'775'807 ns gives exactly the largest value and passes; one nanosecond more lowers the
// quotient to 9'223'372'035 and is refused.
std::optional<std::int64_t> nanoseconds_since_epoch(std::int64_t seconds, std::int64_t nanoseconds) {
  if (seconds < 0) return std::nullopt;
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  if (seconds > (kMax - nanoseconds) / 1'000'000'000) return std::nullopt;
  return seconds * 1'000'000'000 + nanoseconds;
}

}  // namespace

std::optional<std::int64_t> mtime_ns(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto since = time.time_since_epoch();
  // Tested before the cast, which rounds toward zero: half a second before 1970 would become 0
  // seconds and slip past the seconds check.
  if (since.count() < 0) return std::nullopt;
  const auto seconds = duration_cast<std::chrono::seconds>(since);
  const auto rest = duration_cast<nanoseconds>(since - seconds);
  return nanoseconds_since_epoch(seconds.count(), rest.count());
}

// The epoch of file_clock is left to the library, so the time is moved to the system clock before
// counting from 1970.
std::optional<std::int64_t> mtime_ns(std::filesystem::file_time_type time) {
  return mtime_ns(std::chrono::file_clock::to_sys(time));
}

std::expected<FileStamp, std::error_code> file_stamp(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  FileStamp stamp;
  stamp.size = static_cast<std::uint64_t>(info.st_size);
  // May stay empty while the stamp as a whole succeeds; callers have to handle a size without a
  // time.
  stamp.mtime_ns = nanoseconds_since_epoch(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
  return stamp;
}

std::expected<FileDigest, std::error_code> hash_file(const std::filesystem::path& path) {
  fs::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) return std::unexpected(std::error_code(errno, std::generic_category()));
#ifdef POSIX_FADV_SEQUENTIAL
  ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
  std::vector<std::uint8_t> buffer(kHashBlock);
  sinks::Sha256Hasher hasher;
  FileDigest digest;
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer.data(), buffer.size());
    if (got < 0) {
      // A signal interrupted the read before it delivered data; trying again loses nothing.
      if (errno == EINTR) continue;
      return std::unexpected(std::error_code(errno, std::generic_category()));
    }
    if (got == 0) break;
    hasher.update(std::span(buffer.data(), static_cast<std::size_t>(got)));
    // Counts what was really hashed, so size and digest agree even if the file changes length
    // during the read.
    digest.bytes += static_cast<std::uint64_t>(got);
  }
  digest.sha256 = hasher.finish();
  return digest;
}

std::string remote_key(std::string_view prefix, std::string_view store_path, bool encrypted) {
  std::string key;
  key.reserve(prefix.size() + store_path.size() + 4);
  key.append(prefix).append(store_path);
  if (encrypted) key.append(".age");
  return key;
}

// "accounts/work/a.txt" gives "work"; "accounts/work" has no slash after the slug and gives
// nothing.
std::optional<std::string> account_slug_of(std::string_view store_path) {
  constexpr std::string_view kAccounts = "accounts/";
  if (!store_path.starts_with(kAccounts)) return std::nullopt;
  const auto rest = store_path.substr(kAccounts.size());
  const auto slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  return std::string(rest.substr(0, slash));
}

std::string default_prefix_for(std::optional<std::string_view> host_name) {
  std::string_view name = host_name.value_or("");
  // Without a dot, find gives npos and substr keeps the whole name; "nas.home.lan" is cut to
  // "nas".
  name = name.substr(0, name.find('.'));
  return "tolm/" + slug::slugify(name) + "/";
}

std::string default_prefix() {
  char buffer[256] = {};
  // One byte less than the buffer is offered, so the last zero stays and ends the text even if a
  // long name is cut off without a terminator.
  if (::gethostname(buffer, sizeof buffer - 1) != 0) return default_prefix_for(std::nullopt);
  std::string_view name(buffer);
  // A name that is not UTF-8 is treated like an unreadable one, which keeps such bytes out of
  // object keys.
  if (!sinks::is_utf8(name)) return default_prefix_for(std::nullopt);
  return default_prefix_for(name);
}

}  // namespace tolm::upload
