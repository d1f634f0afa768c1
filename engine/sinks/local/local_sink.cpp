// The local-folder destination: key ↔ path mapping, atomic writes, listing,
// deletion with empty-folder clean-up and the sweep of stale temporary files.
#include "sinks/local/local_sink.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "sinks/sink/object_key.h"
#include "sinks/sink/sink_log.h"

namespace tolm::sinks::local {
namespace stdfs = std::filesystem;
namespace {

// Slices of 256 KiB stay in the processor's cache from the copy to the
// digest; with 1 MiB ones the copies into the page cache dominated.
constexpr std::size_t kWriteBuffer = 262144;
// The most one copy_file_range call is asked to move. It also bounds how much is copied between
// two looks at the stop token, and it equals the read-back buffer, so a step can be hashed with
// one pread when that read comes back whole.
constexpr std::size_t kCopyStep = 262144;
// 8 MiB, which is 32 slices of 256 KiB between two write-back hints.
constexpr std::uint64_t kWritebackStep = 8 * 1048576;
constexpr std::size_t kStreamChunk = 262144;
constexpr std::size_t kParallelPuts = 4;
constexpr std::string_view kTarget = "tolm_sinks::local";

// Reads errno at the moment of the call, so it has to come straight after the failed call, before
// anything else can overwrite the value.
std::error_code last_error() { return {errno, std::generic_category()}; }

// Splits at every slash and keeps empty parts: "a//b" gives "a", "", "b", and an empty key gives
// one empty part, so the result is never empty. The views point into `key` and must not outlive
// its characters.
std::vector<std::string_view> segments_of(std::string_view key) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    auto slash = key.find('/', start);
    if (slash == std::string_view::npos) {
      out.push_back(key.substr(start));
      return out;
    }
    out.push_back(key.substr(start, slash - start));
    start = slash + 1;
  }
}

// Uses stat, so a root that is itself a link to a folder is accepted. A failed stat counts as
// "no". Folders below the root go through is_real_dir instead, which refuses links.
bool is_dir_following_links(const stdfs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
bool is_regular_following_links(const stdfs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Demands the whole shape, 10 characters of prefix and 32 hex digits, 42 in all, because a match
// lets the sweep delete the file. A name with only the prefix is hidden and refused as a key, but
// it is not swept. The cast to unsigned char is needed since isxdigit is undefined for negative
// values.
bool is_temp_name(std::string_view name) {
  if (name.size() != kTempPrefix.size() + 32 || !name.starts_with(kTempPrefix)) return false;
  return std::all_of(name.begin() + kTempPrefix.size(), name.end(),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}



// Creates one folder 0700 (whatever the umask) and syncs its parent so the
// new entry survives a crash.
std::expected<bool, SinkError> make_private_dir(const stdfs::path& dir) {
  if (::mkdir(dir.c_str(), fs::kPrivateDirMode) != 0) {
    // False only says that something already has this name, perhaps a file or a link. The caller
    // has to check that it is a real folder before going below it.
    if (errno == EEXIST) return false;
    return std::unexpected(SinkError::io(last_error()));
  }
  if (::chmod(dir.c_str(), fs::kPrivateDirMode) != 0) return std::unexpected(SinkError::io(last_error()));
  if (auto ok = sync_dir(dir.parent_path()); !ok) return std::unexpected(ok.error());
  return true;
}

// Collects regular files below `folder` depth first, with `relative` as the key so far. The first
// error lands in `status` and ends the whole walk; `out` then holds a partial list that the caller
// must drop. `status` has to be a success on entry, since it is not reset here.
void walk(const stdfs::path& folder, const std::string& relative, std::vector<RemoteObject>& out,
          std::expected<void, SinkError>& status) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) {
    status = std::unexpected(SinkError::io(last_error()));
    return;
  }
  struct Closer {
    DIR* d;
    ~Closer() { ::closedir(d); }
  } closer{dir};
  while (true) {
    // readdir returns null both at the end and on failure and leaves errno alone at the end.
    // Without this reset, an old errno would turn a normal end into an error.
    errno = 0;
    dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) status = std::unexpected(SinkError::io(last_error()));
      return;
    }
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    // Temporary files are writes still under way or abandoned, not objects. The prefix test covers
    // folders too, so nothing below such a folder is listed, in line with path_for, which refuses
    // the prefix in every segment.
    if (!is_utf8(name) || name.starts_with(kTempPrefix)) continue;
    // Only the marker at the root is hidden. A file of that name deeper down is an ordinary
    // object, as in path_for, which compares the whole key.
    if (relative.empty() && name == kMarkerName) continue;
    std::string key = relative.empty() ? std::string(name) : relative + "/" + std::string(name);
    struct stat st {};
    auto path = folder / std::string(name);
    // lstat does not follow links, so a link matches neither branch below and is left out. This
    // also keeps the recursion from leaving the root or running in a circle through a linked
    // folder.
    if (::lstat(path.c_str(), &st) != 0) {
      status = std::unexpected(SinkError::io(last_error()));
      return;
    }
    if (S_ISREG(st.st_mode)) {
      out.push_back(RemoteObject{key, static_cast<std::uint64_t>(st.st_size), {}, {}, {}});
    } else if (S_ISDIR(st.st_mode)) {
      walk(path, key, out, status);
      if (!status) return;
    }
  }
}

// Best effort, unlike `walk`: a folder that cannot be opened or an entry that cannot be examined
// is skipped, and the rest is still swept. `removed` is added to, not reset, so one counter serves
// the whole recursion.
void sweep_folder(const stdfs::path& folder, std::chrono::system_clock::time_point now, std::chrono::seconds age,
                  std::uint64_t& removed) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  struct Closer {
    DIR* d;
    ~Closer() { ::closedir(d); }
  } closer{dir};
  while (dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    auto path = folder / std::string(name);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      sweep_folder(path, now, age, removed);
      continue;
    }
    // The type comes from lstat, so a link with a temporary file's name stays where it is.
    if (!S_ISREG(st.st_mode) || !is_temp_name(name)) continue;
    auto modified = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    // A time ahead of the clock, as after the clock was set back, gives no usable age, so the file
    // is kept until the clock has passed it.
    if (modified > now) continue;
    // The comparison is strict: with an age of 86400 seconds a file exactly that old stays. The
    // age is what protects the temporary file of a write still running, since nothing else here
    // tells it from an abandoned one.
    if (now - modified > age && ::unlink(path.c_str()) == 0) ++removed;
  }
}

// Pulls a file from its current position, one chunk per call. No value means the end; an error
// comes as a value holding the error. With a limit of 600000 the chunks are 262144, 262144 and
// 75712 bytes when the reads come back full, and the next call ends the stream without reading.
class FileChunks final : public ChunkSource {
 public:
  FileChunks(fs::UniqueFd file, std::optional<std::uint64_t> limit) : file_(std::move(file)), left_(limit) {}
  std::optional<std::expected<Bytes, SinkError>> next() override {
    if (left_ && *left_ == 0) return std::nullopt;
    std::size_t want = left_ ? static_cast<std::size_t>(std::min<std::uint64_t>(*left_, kStreamChunk)) : kStreamChunk;
    Bytes chunk(want, 0);
    ssize_t n;
    do {
      n = ::read(file_.get(), chunk.data(), want);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return std::expected<Bytes, SinkError>(std::unexpected(SinkError::io(last_error())));
    // The file can end before the limit is used up; the stream then ends without an error.
    if (n == 0) return std::nullopt;
    chunk.resize(static_cast<std::size_t>(n));
    // Subtracts what was read, not what was wanted, so a short read does not eat into the limit.
    if (left_) *left_ -= static_cast<std::uint64_t>(n);
    return std::expected<Bytes, SinkError>(std::move(chunk));
  }

 private:
  fs::UniqueFd file_;
  std::optional<std::uint64_t> left_;
};

// The temporary file of one write: bytes go in (hashed as they are written),
// then `commit` checks the digest, syncs, renames over the target and syncs
// the folder. Dropped without a commit, it removes itself.
class TempFile {
 public:
  static std::expected<TempFile, SinkError> create(const stdfs::path& folder) {
    // The temporary file lies in the target's own folder, so the later rename stays within one
    // file system and can replace the target in one step. O_EXCL makes creation fail rather than
    // reuse a file that already has the name.
    auto path = folder / (std::string(kTempPrefix) + random_hex());
    // Read and write: a copied body is read back to check what landed.
    auto file = fs::open_private(path, O_RDWR | O_CREAT | O_EXCL, fs::kPrivateFileMode);
    if (!file) return std::unexpected(SinkError::io(file.error()));
    return TempFile(folder, std::move(path), std::move(*file));
  }
  TempFile(TempFile&& other) noexcept
      : folder_(std::move(other.folder_)),
        path_(std::exchange(other.path_, {})),
        file_(std::move(other.file_)),
        hasher_(std::move(other.hasher_)),
        result_(other.result_),
        flushed_(other.flushed_) {}
  TempFile& operator=(TempFile&&) = delete;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    // An empty path means the file was renamed into place or handed to another object, so there is
    // nothing to delete. On every other way out, an error or a cancel included, the unfinished
    // file goes here.
    if (path_.empty()) return;
    file_.close();
    ::unlink(path_.c_str());
  }

  int fd() const noexcept { return file_.get(); }

  std::expected<void, SinkError> write(std::span<const std::uint8_t> bytes) {
    // Hashes the caller's bytes, not what the disk holds. If the write below fails, the digest
    // covers bytes that never landed, so the object must be dropped and not committed.
    hasher_.update(bytes);
    if (auto ec = fs::write_all(file_.get(), std::as_bytes(bytes))) return std::unexpected(SinkError::io(ec));
    written(bytes.size());
    return {};
  }

  // Bytes the caller put into the file itself (copy_file_range); they are
  // read back from the file and hashed, so the digest is of what landed.
  std::expected<void, SinkError> hash_back(std::uint64_t offset, std::uint64_t length, std::span<std::uint8_t> buffer) {
    while (length > 0) {
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(length, buffer.size()));
      // pread leaves the file position alone. That matters because copy_in_kernel lets the kernel
      // write at that position: a plain read would move it and the next stretch would land in the
      // wrong place.
      const ssize_t got = ::pread(file_.get(), buffer.data(), want, static_cast<off_t>(offset));
      if (got < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(SinkError::io(last_error()));
      }
      // The file ended before the stretch reported as copied was read back, so the digest cannot
      // be completed and the write fails.
      if (got == 0) return std::unexpected(SinkError::io(std::make_error_code(std::errc::io_error)));
      hasher_.update(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(got)));
      offset += static_cast<std::uint64_t>(got);
      length -= static_cast<std::uint64_t>(got);
    }
    return {};
  }
  // Call it once the bytes are in the file: the count becomes the reported size and also the end
  // of the range handed to write-back.
  void written(std::uint64_t bytes) {
    result_.bytes += bytes;
    start_writeback();
  }

  // Ends the write and may be called once, as it finishes the hash and closes the file. The order
  // carries the guarantee: check the digest, sync the content, rename, sync the folder. A failure
  // up to and including the rename leaves the old target as it was.
  std::expected<WriteResult, SinkError> commit(const stdfs::path& target, std::optional<Digest32> expected_sha256) {
    result_.sha256 = hasher_.finish();
    if (expected_sha256 && *expected_sha256 != result_.sha256) return std::unexpected(SinkError::changed_during_upload());
    // The content must be on disk before the name points to it. With the rename first, a crash
    // could leave the target's name on an incomplete file.
    if (auto ec = fs::full_sync(file_.get())) return std::unexpected(SinkError::io(ec));
    if (auto ec = file_.close()) return std::unexpected(SinkError::io(ec));
    if (::rename(path_.c_str(), target.c_str()) != 0) return std::unexpected(SinkError::io(last_error()));
    // Must follow the rename at once, so that the destructor no longer tries to unlink the old
    // name, even if the folder sync below fails.
    path_.clear();
    // The rename is a change to the folder, so it lasts through a crash only once the folder is
    // synced. An error from here reaches the caller although the target already has its new
    // content.
    if (auto ok = sync_dir(folder_); !ok) return std::unexpected(ok.error());
    return result_;
  }

 private:
  TempFile(stdfs::path folder, stdfs::path path, fs::UniqueFd file)
      : folder_(std::move(folder)), path_(std::move(path)), file_(std::move(file)) {}

  // Hands what is written so far to the disk in the background, so the sync
  // at the end waits for the last stretch only and a large file never piles
  // up in dirty pages. Only a hint: the sync in `commit` is what counts.
  void start_writeback() {
    // `flushed_` never passes `result_.bytes`, so the unsigned difference cannot wrap. With 256
    // KiB slices the 32nd one reaches 8388608 and starts write-back of the range from 0; the next
    // hint comes at 16777216.
    if (result_.bytes - flushed_ < kWritebackStep) return;
    ::sync_file_range(file_.get(), static_cast<off_t>(flushed_), static_cast<off_t>(result_.bytes - flushed_),
                      SYNC_FILE_RANGE_WRITE);
    flushed_ = result_.bytes;
  }

  stdfs::path folder_;
  stdfs::path path_;  // empty once renamed
  fs::UniqueFd file_;
  Sha256Hasher hasher_;
  WriteResult result_;
  // The end of the range already handed to write-back. It does not say that those bytes are on the
  // disk.
  std::uint64_t flushed_ = 0;
};

// Copies a whole file into the temporary file inside the kernel, reading each
// stretch back to hash it while it is still in the cache. Nothing: the file
// systems cannot copy between them (the caller then reads and writes).
std::optional<std::expected<void, SinkError>> copy_in_kernel(int source, TempFile& temp, std::vector<std::uint8_t>& buffer,
                                                             std::stop_token stop) {
  // Bytes copied so far, which is also where the next stretch starts, since the temporary file
  // begins empty.
  std::uint64_t offset = 0;
  while (true) {
    if (stop.stop_requested()) return std::expected<void, SinkError>(std::unexpected(SinkError::cancelled()));
    // With null offsets the kernel uses and advances both files' own positions. It may copy less
    // than asked, so everything below works with `copied` and not with the step.
    const ssize_t copied = ::copy_file_range(source, nullptr, temp.fd(), nullptr, kCopyStep, 0);
    if (copied < 0) {
      if (errno == EINTR) continue;
      // Falling back is possible only while nothing has been copied: both positions are still
      // where they began, so the caller's read loop starts from the same point with an empty hash.
      // The same error later on is a real failure.
      if (offset == 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
        return std::nullopt;
      }
      return std::expected<void, SinkError>(std::unexpected(SinkError::io(last_error())));
    }
    // The end of the source. An empty source gets here on the first call and counts as a
    // successful copy of 0 bytes.
    if (copied == 0) return std::expected<void, SinkError>();
    if (auto hashed = temp.hash_back(offset, static_cast<std::uint64_t>(copied), buffer); !hashed) {
      return std::expected<void, SinkError>(std::unexpected(hashed.error()));
    }
    offset += static_cast<std::uint64_t>(copied);
    temp.written(static_cast<std::uint64_t>(copied));
  }
}

// Passes a produced body's bytes into the temporary file in slices of the
// write buffer's size.
class ProducedWriter final : public BodyWriter {
 public:
  // Keeps a reference, so the TempFile must outlive the writer and stay in place.
  explicit ProducedWriter(TempFile& temp) : temp_(temp) { buffer_.reserve(kWriteBuffer); }
  std::expected<void, SinkError> write(std::span<const std::uint8_t> bytes) override {
    while (!bytes.empty()) {
      // Fills the buffer up to its limit and no further. With 100 bytes waiting and 300000 coming
      // in, it takes 262044, flushes a full slice and keeps the other 37956. A full buffer is
      // flushed at once, so `take` is at least 1 and the loop moves on.
      const std::size_t take = std::min(bytes.size(), kWriteBuffer - buffer_.size());
      buffer_.insert(buffer_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
      bytes = bytes.subspan(take);
      if (buffer_.size() == kWriteBuffer) {
        if (auto flushed = flush(); !flushed) return flushed;
      }
    }
    return {};
  }
  // The producer's caller must call this after the last write, as `write` passes on full slices
  // only. The buffer is emptied even when the write fails, so a failed slice is not tried again.
  std::expected<void, SinkError> flush() {
    if (buffer_.empty()) return {};
    auto written = temp_.write(buffer_);
    buffer_.clear();
    return written;
  }

 private:
  TempFile& temp_;
  std::vector<std::uint8_t> buffer_;
};

}  // namespace

// Makes new, renamed or removed entries of the folder durable; syncing a file does not promise
// that for its name. O_DIRECTORY makes the open fail on anything but a folder.
std::expected<void, SinkError> sync_dir(const stdfs::path& folder) {
  fs::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return std::unexpected(SinkError::io(last_error()));
  if (auto ec = fs::full_sync(fd.get())) return std::unexpected(SinkError::io(ec));
  return {};
}

std::expected<bool, SinkError> is_real_dir(const stdfs::path& path) {
  struct stat st {};
  // lstat looks at the last component itself, so a link to a folder is refused and not followed.
  // Components above it are still followed, which is why callers check a path from the root
  // downwards, one level at a time.
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return false;
    return std::unexpected(SinkError::io(last_error()));
  }
  if (S_ISDIR(st.st_mode)) return true;
  log_event(LogLevel::Warn, kTarget, "a folder below the destination root is a link or a file; refused");
  return std::unexpected(SinkError::invalid_key());
}

std::expected<WriteResult, SinkError> write_atomic(const stdfs::path& folder, const stdfs::path& target,
                                                   const Reader& reader, std::optional<Digest32> expected_sha256,
                                                   std::stop_token stop) {
  auto temp = TempFile::create(folder);
  if (!temp) return std::unexpected(temp.error());
  std::vector<std::uint8_t> buffer(kWriteBuffer, 0);
  while (true) {
    // Checked before every read. Returning here destroys `temp`, which deletes the partial file
    // and leaves the target alone.
    if (stop.stop_requested()) return std::unexpected(SinkError::cancelled());
    auto n = reader(buffer);
    if (!n) return std::unexpected(SinkError::io(n.error()));
    if (*n == 0) break;
    if (auto written = temp->write(std::span<const std::uint8_t>(buffer.data(), *n)); !written) {
      return std::unexpected(written.error());
    }
  }
  return temp->commit(target, expected_sha256);
}

namespace {

// For bodies that push their bytes. There is no stop token here: the producer ends a write early
// by returning an error, which drops the temporary file.
std::expected<WriteResult, SinkError> write_produced(const stdfs::path& folder, const stdfs::path& target,
                                                     const BodyProducer& producer,
                                                     std::optional<Digest32> expected_sha256) {
  auto temp = TempFile::create(folder);
  if (!temp) return std::unexpected(temp.error());
  ProducedWriter writer(*temp);
  if (auto made = producer(writer); !made) return std::unexpected(made.error());
  // The last stretch, shorter than a full slice, is still in the writer's buffer. Without this
  // flush, `commit` would hash and store a file that lacks its end.
  if (auto flushed = writer.flush(); !flushed) return std::unexpected(flushed.error());
  return temp->commit(target, expected_sha256);
}

std::expected<WriteResult, SinkError> write_file_copy(const stdfs::path& folder, const stdfs::path& target, int source,
                                                      std::optional<Digest32> expected_sha256, std::stop_token stop) {
  auto temp = TempFile::create(folder);
  if (!temp) return std::unexpected(temp.error());
  std::vector<std::uint8_t> buffer(kWriteBuffer, 0);
  // Three outcomes: no value means the kernel cannot copy between these files and the loop below
  // takes over; an inner error ends the write; otherwise everything is copied and hashed, and only
  // the commit is left.
  if (auto copied = copy_in_kernel(source, *temp, buffer, stop)) {
    if (!*copied) return std::unexpected(copied->error());
    return temp->commit(target, expected_sha256);
  }
  while (true) {
    if (stop.stop_requested()) return std::unexpected(SinkError::cancelled());
    const ssize_t got = ::read(source, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(SinkError::io(last_error()));
    }
    if (got == 0) break;
    if (auto written = temp->write(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(got)));
        !written) {
      return std::unexpected(written.error());
    }
  }
  return temp->commit(target, expected_sha256);
}

}  // namespace

std::expected<LocalSink, SinkError> LocalSink::create(stdfs::path root) {
  if (!is_dir_following_links(root)) return std::unexpected(SinkError::unavailable("destination folder does not exist"));
  LocalSink sink(std::move(root));
  auto marker = sink.root_ / std::string(kMarkerName);
  // An existing marker is enough; its content is not read, and opening the same destination again
  // writes nothing.
  if (is_regular_following_links(marker)) return sink;
  std::string_view content = kMarkerContent;
  // Hands out the marker text piece by piece: the view shrinks with each call, and once it is
  // empty the reader returns 0, which write_atomic takes as the end.
  Reader reader = [&content](std::span<std::uint8_t> out) -> std::expected<std::size_t, std::error_code> {
    auto n = std::min(out.size(), content.size());
    std::memcpy(out.data(), content.data(), n);
    content.remove_prefix(n);
    return n;
  };
  if (auto written = write_atomic(sink.root_, marker, reader, std::nullopt); !written) {
    return std::unexpected(written.error());
  }
  return sink;
}

// The storage operations call this first. With the disk unmounted, the mount point can still be an
// ordinary folder; without the marker test a write would fill the disk underneath, and a listing
// would look like an empty backup.
std::expected<void, SinkError> LocalSink::check_available() const {
  if (!is_dir_following_links(root_)) return std::unexpected(SinkError::unavailable("destination folder is missing"));
  if (!is_regular_following_links(root_ / std::string(kMarkerName))) {
    return std::unexpected(SinkError::unavailable("destination marker is missing (disk not connected?)"));
  }
  return {};
}

std::expected<stdfs::path, SinkError> LocalSink::path_for(std::string_view key) const {
  if (auto ok = validate_key(key); !ok) return std::unexpected(ok.error());
  auto segments = segments_of(key);
  if (key == kMarkerName) return std::unexpected(SinkError::invalid_key());
  for (auto segment : segments) {
    // Such a name would be left out of listings and, in its full form, deleted by the sweep once
    // old enough, so it cannot serve as a key.
    if (segment.starts_with(kTempPrefix)) return std::unexpected(SinkError::invalid_key());
  }
  stdfs::path path = root_;
  bool checking = true;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    path /= std::string(segments[i]);
    // Only the folders are checked: for "a/b/c" that is "a" and "a/b". The last segment is the
    // object itself, and what a link or folder there means is left to each caller.
    if (i + 1 == segments.size() || !checking) continue;
    auto real = is_real_dir(path);
    if (!real) return std::unexpected(real.error());
    // Nothing below a missing folder can exist (or be a link).
    if (!*real) checking = false;
  }
  return path;
}

std::expected<RemoteObject, SinkError> LocalSink::put_blocking(std::string_view key, const Body& body,
                                                               const PutMeta& meta) const {
  // Passes no stop token, so this write cannot be cancelled from outside.
  return put(key, body, meta);
}

std::expected<RemoteObject, SinkError> LocalSink::put(std::string_view key, const Body& body, const PutMeta& meta,
                                                      std::stop_token stop) const {
  if (auto ok = check_available(); !ok) return std::unexpected(ok.error());
  auto path = path_for(key);
  if (!path) return std::unexpected(path.error());
  auto folder = path->parent_path();
  auto relative = folder.lexically_relative(root_);
  // The folders to create must lie below the root; a path that would climb out of it is refused
  // before anything is made.
  if (relative.empty() || *relative.begin() == "..") return std::unexpected(SinkError::invalid_key());

  stdfs::path current = root_;
  for (const auto& component : relative) {
    // For a key without a slash the folder is the root itself and the relative path is ".", so
    // nothing is created.
    if (component == ".") continue;
    current /= component;
    // Creates first and looks afterwards, so two writers making the same folder at once do not
    // fail: one creates it, the other gets false and finds a real folder.
    auto created = make_private_dir(current);
    if (!created) return std::unexpected(created.error());
    if (*created) continue;
    auto real = is_real_dir(current);
    if (!real) return std::unexpected(real.error());
    // mkdir found the name taken, yet it was gone a moment later, as when a concurrent `remove`
    // clears an empty folder. The write fails here and does not try again.
    if (!*real) return std::unexpected(SinkError::io(std::make_error_code(std::errc::file_exists)));
  }

  // Starts as an error because a default value would read as a successful write of 0 bytes. Each
  // branch below replaces it.
  std::expected<WriteResult, SinkError> written = std::unexpected(SinkError::invalid_key());
  if (const auto* bytes = body.as_bytes()) {
    std::span<const std::uint8_t> rest = **bytes;
    // Walks through the body in memory by shrinking `rest`. The reader holds a reference to it,
    // which works because write_atomic finishes before this block ends.
    Reader reader = [&rest](std::span<std::uint8_t> out) -> std::expected<std::size_t, std::error_code> {
      auto n = std::min(out.size(), rest.size());
      std::memcpy(out.data(), rest.data(), n);
      rest = rest.subspan(n);
      return n;
    };
    written = write_atomic(folder, *path, reader, meta.sha256, stop);
  } else if (const auto* producer = body.as_producer()) {
    written = write_produced(folder, *path, *producer, meta.sha256);
  } else {
    fs::UniqueFd source(::open(body.as_file()->c_str(), O_RDONLY | O_CLOEXEC));
    if (!source) return std::unexpected(SinkError::io(last_error()));
    written = write_file_copy(folder, *path, source.get(), meta.sha256, stop);
  }
  if (!written) return std::unexpected(written.error());
  return RemoteObject{std::string(key), written->bytes, std::nullopt, std::nullopt, written->sha256};
}

std::expected<std::optional<RemoteObject>, SinkError> LocalSink::head(std::string_view key, std::stop_token) const {
  if (auto ok = check_available(); !ok) return std::unexpected(ok.error());
  auto path = path_for(key);
  if (!path) return std::unexpected(path.error());
  struct stat st {};
  if (::lstat(path->c_str(), &st) != 0) {
    // A missing object is an answer and not an error: success with an empty optional. The same
    // goes for a folder or a link under the key.
    if (errno == ENOENT || errno == ENOTDIR) return std::optional<RemoteObject>();
    return std::unexpected(SinkError::io(last_error()));
  }
  if (!S_ISREG(st.st_mode)) return std::optional<RemoteObject>();
  return std::optional<RemoteObject>(RemoteObject{std::string(key), static_cast<std::uint64_t>(st.st_size), {}, {}, {}});
}

std::expected<ByteStream, SinkError> LocalSink::get(std::string_view key, std::stop_token) const {
  if (auto ok = check_available(); !ok) return std::unexpected(ok.error());
  auto path = path_for(key);
  if (!path) return std::unexpected(path.error());
  struct stat st {};
  // Opening a folder for reading would succeed, so the type is checked first. A failed lstat is
  // passed over here, because the open below reports the cause.
  if (::lstat(path->c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return std::unexpected(SinkError::not_found());
  // O_NOFOLLOW: a link swapped in after the check is still refused.
  fs::UniqueFd file(::open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!file) {
    // ELOOP is what O_NOFOLLOW gives for a link, so a link looks to the caller like a missing
    // object.
    if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) return std::unexpected(SinkError::not_found());
    return std::unexpected(SinkError::io(last_error()));
  }
  return file_stream(std::move(file), std::nullopt);
}

std::expected<std::vector<RemoteObject>, SinkError> LocalSink::list(std::string_view prefix, std::stop_token) const {
  if (auto ok = check_available(); !ok) return std::unexpected(ok.error());
  std::vector<RemoteObject> all;
  std::expected<void, SinkError> status;
  // Walks the whole tree whatever the prefix, so a short prefix costs as much as a full listing.
  walk(root_, "", all, status);
  if (!status) return std::unexpected(status.error());
  std::vector<RemoteObject> out;
  for (auto& object : all) {
    // A plain text prefix, not a folder: "ab" matches both "ab/x" and "abc".
    if (std::string_view(object.key).starts_with(prefix)) out.push_back(std::move(object));
  }
  // readdir gives no particular order. Keys compare character by character, slash included, so
  // "a-b" comes before "a/b".
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
  return out;
}

std::expected<void, SinkError> LocalSink::remove(std::string_view key, std::optional<std::string_view>,
                                                 std::stop_token) const {
  if (auto ok = check_available(); !ok) return std::unexpected(ok.error());
  auto path = path_for(key);
  if (!path) return std::unexpected(path.error());
  if (::unlink(path->c_str()) != 0) {
    // Removing what is already gone succeeds, so a deletion can be repeated.
    if (errno == ENOENT || errno == ENOTDIR) return {};
    return std::unexpected(SinkError::io(last_error()));
  }
  auto folder = path->parent_path();
  while (folder != root_) {
    auto relative = folder.lexically_relative(root_);
    if (relative.empty() || *relative.begin() == "..") break;
    // rmdir refuses a folder that still holds anything, which ends the climb. After removing
    // "a/b/c", an empty "a/b" goes first and then "a" if that left it empty.
    if (::rmdir(folder.c_str()) != 0) break;
    folder = folder.parent_path();
  }
  // `folder` is now the one where the climb stopped, the one that lost the file or the last
  // removed subfolder, so its sync makes the deletion durable.
  return sync_dir(folder);
}

std::expected<std::uint64_t, SinkError> LocalSink::sweep_older_than(std::string_view prefix,
                                                                    std::chrono::seconds age) const {
  if (auto ok = check_available(); !ok) return std::unexpected(ok.error());
  stdfs::path folder = root_;
  for (auto segment : segments_of(prefix)) {
    // Here the prefix names a folder, unlike in `list`. Empty parts are skipped, so "" sweeps the
    // whole root and "a/" means the same as "a".
    if (segment.empty()) continue;
    if (auto ok = validate_key(segment); !ok) return std::unexpected(ok.error());
    folder /= std::string(segment);
    // Checked at every level, so the sweep cannot be led through a link to delete files elsewhere.
    auto real = is_real_dir(folder);
    if (!real) return std::unexpected(real.error());
    if (!*real) return 0;
  }
  std::uint64_t removed = 0;
  sweep_folder(folder, std::chrono::system_clock::now(), age, removed);
  if (removed > 0) {
    log_event(LogLevel::Info, kTarget, "stale temporary files removed from the destination",
              {{"removed", removed}});
  }
  return removed;
}

std::expected<std::uint64_t, SinkError> LocalSink::sweep(std::string_view prefix) const {
  return sweep_older_than(prefix, kStaleTempAge);
}

PutProfile LocalSink::put_profile() const {
  // Several files at once keep the disk busy while others are hashed, and
  // overlap their syncs; encrypted copies stream straight into place.
  return PutProfile{kParallelPuts, true};
}

Capabilities LocalSink::capabilities() const {
  // In line with the methods: `put` returns no version and `remove` ignores the one it is given.
  return Capabilities{Versioning::Unsupported, ObjectLock::unsupported(), UINT64_MAX, false};
}

// Takes over the descriptor, which is closed along with the stream. Reading starts at the file's
// current position, and the limit counts from there.
ByteStream file_stream(fs::UniqueFd file, std::optional<std::uint64_t> limit) {
  return ByteStream(std::make_unique<FileChunks>(std::move(file), limit));
}

}  // namespace tolm::sinks::local
