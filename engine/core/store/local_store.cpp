// The archive on disk (see local_store.h).
#include "core/store/local_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "core/error/log.h"
#include "core/meta/metadata.h"
#include "core/store/fsperm.h"
#include "core/store/headers.h"
#include "core/store/mboxrd.h"
#include "core/store/slug.h"
#include "core/store/utf8.h"

namespace tolm::store {

namespace stdfs = std::filesystem;

namespace {

// Keeps messages in monthly mbox files below one root directory and checks them on the way back.
// An append takes its file from a cache of open descriptors, writes behind the known length and
// marks the file dirty; sync then flushes the marked files and directories to disk. Reads open the
// file afresh and verify digests, while probe settles for a look at the edges of a record.
// scan_tail examines what lies past the end the caller knows, and truncate_tail saves a copy of it
// before cutting. Mbox paths given by callers are relative to the root and are checked by resolve.
constexpr std::size_t kWriteBuffer = 64 * 1024;
// probe reads at most this much of a record, so the separator line and the 79-byte start of the
// digest line behind it have to fit.
constexpr std::size_t kProbeBytes = 512;
constexpr std::string_view kFromLine = "From ";
constexpr std::string_view kSeparator = "From MAILER-DAEMON ";

// Reads errno, so it has to be called straight after the failing call, before another one can
// overwrite the value.
std::error_code last_error() { return {errno, std::generic_category()}; }

constexpr std::string_view kLogTarget = "tolm_core::store";

// A 64 KiB write buffer in front of an append-mode descriptor.
class BufferedFdWriter final : public mboxrd::ByteSink {
 public:
  explicit BufferedFdWriter(int fd) : fd_(fd) { buffer_.reserve(kWriteBuffer); }

  std::error_code write(std::string_view bytes) override {
    // Buffered bytes go out before a large piece that bypasses the buffer, which keeps the order.
    // A piece of exactly 64 KiB skips this flush if the buffer is empty, but then there is nothing
    // it could overtake.
    if (buffer_.size() + bytes.size() > kWriteBuffer) {
      if (auto ec = flush()) return ec;
    }
    if (bytes.size() >= kWriteBuffer) return fs::write_all(fd_, bytes);
    buffer_ += bytes;
    return {};
  }

  // Must be called after the last write, since destroying the writer does not flush it. The buffer
  // is emptied even when writing fails, so a second call does not repeat the bytes; append_hashed
  // undoes a partial write by truncating the file.
  std::error_code flush() {
    if (buffer_.empty()) return {};
    auto ec = fs::write_all(fd_, buffer_);
    buffer_.clear();
    return ec;
  }

 private:
  int fd_;
  std::string buffer_;
};

// Reads exactly `length` bytes at `offset`; end of file first is an error.
std::error_code read_exact(int fd, std::uint64_t offset, char* out, std::size_t length) {
  std::size_t done = 0;
  while (done < length) {
    // pread may deliver less than asked, hence the loop. It takes its own offset, so the position
    // of the descriptor plays no part.
    ssize_t got = ::pread(fd, out + done, length - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    if (got == 0) return std::make_error_code(std::errc::io_error);
    done += static_cast<std::size_t>(got);
  }
  return {};
}

// Reads up to `length` bytes at `offset`; returns how many were read.
std::expected<std::size_t, std::error_code> read_some(int fd, std::uint64_t offset, char* out, std::size_t length) {
  std::size_t done = 0;
  while (done < length) {
    ssize_t got = ::pread(fd, out + done, length - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    // End of file is not an error here; a count below length tells the caller that the file ended
    // early.
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

std::expected<std::uint64_t, std::error_code> file_length(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(last_error());
  return static_cast<std::uint64_t>(st.st_size);
}

std::expected<bool, std::error_code> path_exists(const stdfs::path& path) {
  struct stat st {};
  // lstat looks at the entry itself, so a link whose target is gone still counts as existing. A
  // parent that is not a directory reads as a missing path.
  if (::lstat(path.c_str(), &st) == 0) return true;
  if (errno == ENOENT || errno == ENOTDIR) return false;
  return std::unexpected(last_error());
}

bool is_path_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

// Collects the archive files below `directory`, named `prefix/...`.
std::error_code walk(const stdfs::path& directory, const std::string& prefix, std::vector<std::string>& out) {
  std::error_code ec;
  stdfs::directory_iterator it(directory, ec);
  if (ec) return ec;
  for (; it != stdfs::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (!detail::is_valid_utf8(name)) continue;
    std::string relative = prefix + "/" + name;
    // The status of the entry, not of a link's target: links are neither listed nor followed, so a
    // link back to a parent cannot make the walk endless.
    auto status = it->symlink_status(ec);
    if (ec) return ec;
    if (stdfs::is_regular_file(status)) {
      if (name.ends_with(".mbox")) out.push_back(std::move(relative));
    } else if (stdfs::is_directory(status)) {
      if (auto inner = walk(it->path(), relative, out)) return inner;
    }
  }
  // A failed increment turns the iterator into the end iterator and sets ec, so the loop stops and
  // the error is reported here.
  return ec;
}

// A candidate record of a tail scan, complete or not.
std::optional<TailRecord> complete_record(std::string candidate) {
  // The cheap tests come first: separator line, date and header fields, then decoding and the
  // digest. A failure at any step yields nothing, which scan_tail treats as an incomplete record.
  std::size_t first_lf = candidate.find('\n');
  if (first_lf == std::string::npos) return std::nullopt;
  std::string_view first_line = std::string_view(candidate).substr(0, first_lf);
  if (!detail::is_valid_utf8(first_line) || first_line.size() < kSeparator.size() ||
      !first_line.starts_with(kSeparator)) {
    return std::nullopt;
  }
  auto date = mboxrd::parse_separator_date(first_line.substr(kSeparator.size()));
  if (!date) return std::nullopt;
  auto fields = headers::parse_full(std::string_view(candidate).substr(first_lf + 1));
  if (!fields) return std::nullopt;
  // Decoding turns candidate from the stored record into the bare message. Date and fields are
  // taken before it because they come from the part that goes away; from here on size, digest and
  // message ID refer to the message.
  auto decoded = mboxrd::decode_in_place(candidate);
  if (!decoded) return std::nullopt;
  if (sha256(candidate) != fields->sha256 || candidate.size() != fields->size) return std::nullopt;

  TailRecord record;
  record.sha256 = fields->sha256;
  record.size = fields->size;
  record.flags = std::move(fields->flags);
  record.labels = std::move(fields->labels);
  record.uid = fields->uid;
  record.uidvalidity = fields->uidvalidity;
  record.folder = std::move(fields->folder);
  record.message_id = meta::message_id(candidate);
  record.internal_date = *date;
  return record;
}

}  // namespace

StoreResult<std::string> mbox_path(std::string_view account_slug, std::string_view folder_slug,
                                   std::chrono::sys_seconds internal_date) {
  using namespace std::chrono;
  if (!slug::is_valid_slug(account_slug) || !slug::is_valid_slug(folder_slug)) {
    return std::unexpected(StoreError::of(StoreError::Kind::InvalidSlug));
  }
  // floor rounds towards the past, so one second before 1970 falls on 1969-12-31 and not on
  // 1970-01-01. Months are counted in UTC.
  year_month_day date{floor<days>(internal_date)};
  int year = static_cast<int>(date.year());
  // The limits keep the year at four digits, so a date in March 2024 gives a name ending in
  // 2024/2024-03.mbox.
  if (year < 1 || year > 9999) return std::unexpected(StoreError::of(StoreError::Kind::YearOutOfRange));
  return fmt::format("accounts/{}/folders/{}/{:04}/{:04}-{:02}.mbox", account_slug, folder_slug, year, year,
                     static_cast<unsigned>(date.month()));
}

std::expected<bool, std::error_code> is_record_boundary(int fd, std::uint64_t offset) {
  // Offset 0 has no byte before it and needs just the "From " test.
  if (offset > 0) {
    char before = 0;
    if (auto ec = read_exact(fd, offset - 1, &before, 1)) {
      return std::unexpected(ec == std::errc::io_error ? std::make_error_code(std::errc::io_error) : ec);
    }
    if (before != '\n') return false;
  }
  std::array<char, 5> head{};
  ssize_t got = 0;
  do {
    got = ::pread(fd, head.data(), head.size(), static_cast<off_t>(offset));
  } while (got < 0 && errno == EINTR);
  if (got < 0) return std::unexpected(last_error());
  // At the end of the file got is 0 and the answer is no, so callers compare with the file length
  // themselves. A file that breaks off after "Fr" still counts: got is 2 and two bytes are
  // compared, so a torn start of a record is treated as one.
  return got > 0 && std::string_view(head.data(), static_cast<std::size_t>(got)) ==
                        kFromLine.substr(0, static_cast<std::size_t>(got));
}

std::expected<TreeCount, std::error_code> count_tree(const stdfs::path& directory) {
  TreeCount count;
  std::error_code ec;
  stdfs::directory_iterator it(directory, ec);
  if (ec) return std::unexpected(ec);
  for (; it != stdfs::directory_iterator(); it.increment(ec)) {
    auto status = it->symlink_status(ec);
    if (ec) return std::unexpected(ec);
    // Links and special files add nothing to the totals.
    if (stdfs::is_regular_file(status)) {
      auto size = it->file_size(ec);
      if (ec) return std::unexpected(ec);
      count.files += 1;
      count.bytes += size;
    } else if (stdfs::is_directory(status)) {
      auto inner = count_tree(it->path());
      if (!inner) return inner;
      count.files += inner->files;
      count.bytes += inner->bytes;
    }
  }
  if (ec) return std::unexpected(ec);
  return count;
}

std::error_code sync_dir(const stdfs::path& directory) { return fs::sync_directory(directory); }

StoreResult<LocalStore> LocalStore::open(const stdfs::path& root) {
  stdfs::path absolute = root;
  if (absolute.is_relative()) {
    std::error_code ec;
    // Fixed once here, so a later change of the working directory does not move the store.
    absolute = stdfs::absolute(root, ec);
    if (ec) return std::unexpected(StoreError::from_io(ec));
  }
  if (auto ec = fsperm::private_dir(absolute)) return std::unexpected(StoreError::from_io(ec));
  return LocalStore(std::move(absolute));
}

StoreResult<stdfs::path> LocalStore::resolve(std::string_view path) const {
  auto invalid = std::unexpected(StoreError::of(StoreError::Kind::InvalidMboxPath));
  if (!path.ends_with(".mbox")) return invalid;
  stdfs::path absolute = root_;
  std::size_t pos = 0;
  while (true) {
    std::size_t slash = path.find('/', pos);
    std::string_view component = path.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
    // The character test admits dots, so "." and ".." need their own refusal. An empty component
    // covers a leading slash, a doubled one and a trailing one; since no component holds a slash,
    // appending it cannot replace root_.
    if (component.empty() || component == "." || component == "..") return invalid;
    for (char c : component) {
      if (!is_path_char(c)) return invalid;
    }
    absolute /= std::string(component);
    if (slash == std::string_view::npos) break;
    pos = slash + 1;
  }
  return absolute;
}

StoreResult<void> LocalStore::create_dirs(const stdfs::path& directory) {
  auto created = fs::create_private_directories(directory);
  if (!created) return std::unexpected(StoreError::from_io(created.error()));
  // The entry of a new directory lives in its parent, so the parent is what has to be synced.
  // Creating b and b/c below a marks a and a/b.
  for (const auto& dir : *created) dirty_dirs_.insert(dir.parent_path());
  return {};
}

StoreResult<LocalStore::CachedFile*> LocalStore::cached_file(const std::string& path) {
  if (auto found = cache_.find(path); found != cache_.end()) return &found->second;
  // At the limit the whole cache is dropped. Marks in dirty_files_ stay, and sync reopens those
  // files by path. A pointer returned earlier is invalid after this, so callers must not hold one
  // across calls.
  if (cache_.size() >= kMaxOpenFiles) cache_.clear();

  auto absolute = resolve(path);
  if (!absolute) return std::unexpected(absolute.error());
  if (auto made = create_dirs(absolute->parent_path()); !made) return std::unexpected(made.error());
  // Has to be asked before opening, because O_CREAT makes the file and the answer would then be
  // yes in both cases.
  auto existed = path_exists(*absolute);
  if (!existed) return std::unexpected(StoreError::from_io(existed.error()));
  auto fd = fs::open_private(*absolute, O_WRONLY | O_APPEND | O_CREAT);
  if (!fd) return std::unexpected(StoreError::from_io(fd.error()));
  // A new file also needs its directory entry synced, or the file could be missing after a crash
  // although its contents were flushed.
  if (!*existed) dirty_dirs_.insert(absolute->parent_path());
  // Writes go to the end of the file, so the length measured here is the offset of the next
  // record.
  auto length = file_length(fd->get());
  if (!length) return std::unexpected(StoreError::from_io(length.error()));
  auto [it, inserted] = cache_.emplace(path, CachedFile{*length, std::move(*fd)});
  return &it->second;
}

void LocalStore::forget_file(const std::string& path) {
  // Drops the descriptor with its remembered length and the pending sync together; used before a
  // file is removed or shortened.
  cache_.erase(path);
  dirty_files_.erase(path);
}

StoreResult<AppendedRecord> LocalStore::append_hashed(std::string_view account_slug, std::string_view folder_slug,
                                                      const NewMessage& message, const Sha256& digest) {
  // The digest is taken as given and not recomputed, so a wrong one would come to light when the
  // record is read.
  auto path = mbox_path(account_slug, folder_slug, message.internal_date);
  if (!path) return std::unexpected(path.error());

  RecordHeader header;
  header.uid = message.uid;
  header.uidvalidity = message.uidvalidity;
  header.sha256 = digest;
  header.flags = message.flags;
  header.folder = message.folder;
  header.size = message.raw.size();
  header.labels = message.labels;
  auto prefix = mboxrd::prefix(message.internal_date, header, message.raw);
  if (prefix.dropped_flags != 0) {
    log::event(log::Level::Warn, kLogTarget, "flags that are not IMAP atoms left out of X-Tolm-Flags",
               {{"dropped_flags", prefix.dropped_flags}});
  }

  auto file = cached_file(*path);
  if (!file) return std::unexpected(file.error());
  CachedFile& cached = **file;
  // Taken from the cached length, not from the file, so it is right as long as appends go through
  // this cache.
  const std::uint64_t offset = cached.length;

  BufferedFdWriter writer(cached.fd.get());
  std::error_code failure = writer.write(prefix.bytes);
  std::uint64_t body_length = 0;
  if (!failure) {
    auto body = mboxrd::write_body(writer, message.raw);
    if (body) {
      body_length = *body;
    } else {
      failure = body.error();
    }
  }
  // Short records may still sit wholly in the buffer, so a write error can first appear here.
  if (!failure) failure = writer.flush();

  // cached.length has not been touched yet, so after a successful truncation the entry is still
  // correct and stays in the cache.
  if (failure) {
    // Put the file back as it was so the next record starts on a boundary.
    if (::ftruncate(cached.fd.get(), static_cast<off_t>(offset)) == 0) {
      return std::unexpected(StoreError::from_io(failure));
    }
    log::event(log::Level::Error, kLogTarget, "could not roll back a partial append", {{"offset", offset}});
    // The file now has an unknown length, so the entry goes and the next append measures it again.
    // The reference cached is dead after this line.
    cache_.erase(*path);
    dirty_files_.insert(*path);
    return std::unexpected(StoreError::from_io(failure));
  }

  // The stored length covers separator, header block and encoded body, while header.size is the
  // length of the message as received; readers need the stored one.
  const std::uint64_t length = prefix.bytes.size() + body_length;
  cached.length += length;
  log::event(log::Level::Debug, kLogTarget, "message appended",
             {{"offset", offset}, {"length", length}, {"size", header.size}});
  // The record is written but not yet durable; that takes a later sync.
  dirty_files_.insert(*path);
  return AppendedRecord{*path, offset, length, digest, header.size};
}

StoreResult<SyncCounts> LocalStore::sync() {
  SyncCounts counts;
  auto files = std::exchange(dirty_files_, {});
  for (const auto& path : files) {
    std::error_code ec;
    if (auto found = cache_.find(path); found != cache_.end()) {
      ec = fs::full_sync(found->second.fd.get());
    } else {
      // The cache was cleared since the append, so the file is opened again. Without O_CREAT a
      // vanished file is an error and is not replaced by an empty one.
      auto absolute = resolve(path);
      if (!absolute) return std::unexpected(absolute.error());
      fs::UniqueFd fd(::open(absolute->c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
      ec = fd ? fs::full_sync(fd.get()) : last_error();
    }
    if (ec) return std::unexpected(StoreError::from_io(ec));
    ++counts.files;
  }
  // Directories follow the files, so contents are on disk before the entries that lead to them are
  // flushed.
  auto dirs = std::exchange(dirty_dirs_, {});
  for (const auto& dir : dirs) {
    if (auto ec = sync_dir(dir)) return std::unexpected(StoreError::from_io(ec));
    ++counts.dirs;
  }
  // Closes the descriptors; the next append to a file opens it and measures its length anew.
  cache_.clear();
  log::event(log::Level::Debug, kLogTarget, "store synced", {{"files", counts.files}, {"dirs", counts.dirs}});
  return counts;
}

StoreResult<VerifiedRecord> LocalStore::read_verified(std::string_view path, std::uint64_t offset,
                                                      std::uint64_t length) const {
  auto absolute = resolve(path);
  if (!absolute) return std::unexpected(absolute.error());
  std::uint64_t end = 0;
  // Without this test an offset of 2^64 - 10 and a length of 20 would wrap to an end of 10 and
  // pass the size check below.
  if (__builtin_add_overflow(offset, length, &end)) {
    return std::unexpected(StoreError::corrupt(offset, corrupt_reason::kOverflow));
  }
  fs::UniqueFd fd(::open(absolute->c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::unexpected(StoreError::from_io(last_error()));
  auto size = file_length(fd.get());
  if (!size) return std::unexpected(StoreError::from_io(size.error()));
  // Comes before the allocation, so a wrong length cannot ask for a buffer larger than the file.
  if (*size < end) return std::unexpected(StoreError::corrupt(offset, corrupt_reason::kPastEnd));

  std::string buffer(static_cast<std::size_t>(length), '\0');
  if (auto ec = read_exact(fd.get(), offset, buffer.data(), buffer.size())) {
    return std::unexpected(StoreError::from_io(ec));
  }
  auto decoded = mboxrd::decode_in_place(buffer);
  if (!decoded) return std::unexpected(StoreError::corrupt(offset, mboxrd::reason(decoded.error())));
  // Compares the message with the digest its own record carries, which shows damage. Whether it is
  // the message the caller wanted is tested in read.
  if (sha256(buffer) != decoded->sha256) return std::unexpected(StoreError::digest_mismatch(offset));
  return VerifiedRecord{std::move(buffer), decoded->sha256};
}

StoreResult<std::string> LocalStore::read(const StoredLocation& location) const {
  auto record = read_verified(location.path, location.offset, location.length);
  if (!record) return std::unexpected(record.error());
  // The record is intact at this point, but it may be a different one than the location describes.
  if (record->sha256 != location.sha256) return std::unexpected(StoreError::digest_mismatch(location.offset));
  return std::move(record->message);
}

StoreResult<void> LocalStore::probe(const StoredLocation& location) const {
  auto absolute = resolve(location.path);
  if (!absolute) return std::unexpected(absolute.error());
  fs::UniqueFd fd(::open(absolute->c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    if (errno == ENOENT) return std::unexpected(StoreError::missing_file(location.path));
    return std::unexpected(StoreError::from_io(last_error()));
  }
  auto size = file_length(fd.get());
  if (!size) return std::unexpected(StoreError::from_io(size.error()));
  std::uint64_t end = 0;
  // A record is never empty, so length 0 is refused along with ranges that wrap or run past the
  // end.
  if (location.length == 0 || __builtin_add_overflow(location.offset, location.length, &end) || *size < end) {
    return std::unexpected(StoreError::corrupt(location.offset, corrupt_reason::kPastEnd));
  }
  auto boundary = is_record_boundary(fd.get(), location.offset);
  if (!boundary) return std::unexpected(StoreError::from_io(boundary.error()));
  if (!*boundary) return std::unexpected(StoreError::corrupt(location.offset, corrupt_reason::kNoFrom));

  // The body is not read or hashed, so damage further inside the record passes unnoticed here;
  // read_verified finds it.
  std::string head(static_cast<std::size_t>(std::min<std::uint64_t>(location.length, kProbeBytes)), '\0');
  if (auto ec = read_exact(fd.get(), location.offset, head.data(), head.size())) {
    return std::unexpected(StoreError::from_io(ec));
  }
  std::size_t lf = head.find('\n');
  if (lf == std::string::npos) return std::unexpected(StoreError::corrupt(location.offset, corrupt_reason::kNoFrom));
  std::string expected = std::string(headers::kSha256Prefix) + sha256_hex(location.sha256);
  // The digest line must follow the separator line directly, as the header block opens with it.
  if (!std::string_view(head).substr(lf + 1).starts_with(expected)) {
    return std::unexpected(StoreError::digest_mismatch(location.offset));
  }
  // For the last record there is nothing behind it to test, and is_record_boundary would say no at
  // the end of the file. Otherwise the next record must start exactly at end, which exposes a
  // wrong length.
  if (end < *size) {
    auto next = is_record_boundary(fd.get(), end);
    if (!next) return std::unexpected(StoreError::from_io(next.error()));
    if (!*next) return std::unexpected(StoreError::corrupt(location.offset, corrupt_reason::kSizeMismatch));
  }
  return {};
}

StoreResult<std::optional<std::uint64_t>> LocalStore::mbox_len(std::string_view path) const {
  auto absolute = resolve(path);
  if (!absolute) return std::unexpected(absolute.error());
  struct stat st {};
  if (::stat(absolute->c_str(), &st) != 0) {
    // A missing file gives an empty optional, while an existing empty file gives 0.
    if (errno == ENOENT) return std::optional<std::uint64_t>{};
    return std::unexpected(StoreError::from_io(last_error()));
  }
  return std::optional<std::uint64_t>{static_cast<std::uint64_t>(st.st_size)};
}

StoreResult<std::vector<std::string>> LocalStore::mbox_files() const {
  std::vector<std::string> files;
  stdfs::path accounts = root_ / "accounts";
  std::error_code ec;
  if (!stdfs::is_directory(accounts, ec)) return files;
  if (auto failure = walk(accounts, "accounts", files)) return std::unexpected(StoreError::from_io(failure));
  // Directory order is unspecified; sorting gives callers the same list for the same files.
  std::sort(files.begin(), files.end());
  return files;
}

StoreResult<RemovedCounts> LocalStore::remove_account(std::string_view account_slug) {
  if (!slug::is_valid_slug(account_slug)) return std::unexpected(StoreError::of(StoreError::Kind::InvalidSlug));
  // The closing slash keeps the account "ann" from matching the files of "anna".
  const std::string prefix = "accounts/" + std::string(account_slug) + "/";
  // Forget the account before deleting it: a kept descriptor would send later appends to a deleted
  // file, and a kept mark would make sync look for one.
  std::erase_if(cache_, [&](const auto& entry) { return entry.first.starts_with(prefix); });
  std::erase_if(dirty_files_, [&](const auto& path) { return path.starts_with(prefix); });
  const stdfs::path account_dir = root_ / "accounts" / std::string(account_slug);
  std::erase_if(dirty_dirs_, [&](const stdfs::path& dir) {
    // Compares whole path components, so "ann" does not match "anna" here either. The account
    // directory and what lies below it are dropped; a mark on "accounts" itself stays.
    auto [end, inner] = std::mismatch(account_dir.begin(), account_dir.end(), dir.begin(), dir.end());
    return end == account_dir.end();
  });

  auto exists = path_exists(account_dir);
  if (!exists) return std::unexpected(StoreError::from_io(exists.error()));
  if (!*exists) return RemovedCounts{};
  // Counted before the deletion, as there is nothing left to count afterwards. A tree that
  // vanishes in between reads as nothing removed.
  auto counted = count_tree(account_dir);
  if (!counted) {
    if (counted.error() == std::errc::no_such_file_or_directory) return RemovedCounts{};
    return std::unexpected(StoreError::from_io(counted.error()));
  }
  std::error_code ec;
  stdfs::remove_all(account_dir, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return std::unexpected(StoreError::from_io(ec));
  // The removed entry lived in "accounts", so that directory is synced to make the removal last.
  if (auto sync_failure = sync_dir(root_ / "accounts")) return std::unexpected(StoreError::from_io(sync_failure));
  log::event(log::Level::Info, kLogTarget, "account removed from the store",
             {{"files", counted->files}, {"bytes", counted->bytes}});
  return RemovedCounts{counted->files, counted->bytes};
}

StoreResult<bool> LocalStore::remove_if_empty(std::string_view path) {
  auto absolute = resolve(path);
  if (!absolute) return std::unexpected(absolute.error());
  struct stat st {};
  if (::lstat(absolute->c_str(), &st) != 0) {
    if (errno == ENOENT) return false;
    return std::unexpected(StoreError::from_io(last_error()));
  }
  // A file with content, a link or a directory is left alone and reported as not removed.
  if (!S_ISREG(st.st_mode) || st.st_size != 0) return false;
  // A cached descriptor would otherwise outlive the name, and later appends would go into the
  // unlinked file.
  forget_file(std::string(path));
  if (::unlink(absolute->c_str()) != 0) return std::unexpected(StoreError::from_io(last_error()));
  if (auto ec = sync_dir(absolute->parent_path())) return std::unexpected(StoreError::from_io(ec));
  log::event(log::Level::Warn, kLogTarget, "removed an empty mbox file the index does not know");
  return true;
}

namespace {

bool is_store_id(std::string_view text) {
  if (text.size() != 32) return false;
  for (char c : text) {
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

}  // namespace

StoreResult<std::optional<std::string>> LocalStore::store_id() const {
  stdfs::path file = root_ / "store-id";
  fs::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    if (errno == ENOENT) return std::optional<std::string>{};
    return std::unexpected(StoreError::from_io(last_error()));
  }
  // A valid file is 33 bytes; read a little more so junk after it is seen.
  std::array<char, 256> buffer{};
  auto got = read_some(fd.get(), 0, buffer.data(), buffer.size());
  if (!got) return std::unexpected(StoreError::from_io(got.error()));
  std::string_view text(buffer.data(), *got);
  if (!detail::is_valid_utf8(text)) return std::unexpected(StoreError::of(StoreError::Kind::InvalidStoreId));
  // Trimming takes off the newline that create_store_id writes; other text around the 32 digits
  // fails the next test.
  std::string id(detail::trim_white_space(text));
  if (!is_store_id(id)) return std::unexpected(StoreError::of(StoreError::Kind::InvalidStoreId));
  // Letters are lowered so that the same identity compares equal whichever case the file holds.
  for (char& c : id) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  }
  return std::optional<std::string>{std::move(id)};
}

StoreResult<void> LocalStore::create_store_id(std::string_view identity) {
  if (!is_store_id(identity)) return std::unexpected(StoreError::of(StoreError::Kind::InvalidStoreId));
  stdfs::path file = root_ / "store-id";
  auto exists = path_exists(file);
  if (!exists) return std::unexpected(StoreError::from_io(exists.error()));
  // An existing identity is never replaced, even by the same value.
  if (*exists) {
    return std::unexpected(StoreError::from_io(std::make_error_code(std::errc::file_exists), "store id exists"));
  }
  if (auto ec = fs::write_file_atomically(file, std::string(identity) + "\n")) {
    return std::unexpected(StoreError::from_io(ec));
  }
  return {};
}

StoreResult<TailScan> LocalStore::scan_tail(std::string_view path, std::uint64_t known_end) const {
  auto absolute = resolve(path);
  if (!absolute) return std::unexpected(absolute.error());
  fs::UniqueFd fd(::open(absolute->c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::unexpected(StoreError::from_io(last_error()));
  auto length = file_length(fd.get());
  if (!length) return std::unexpected(StoreError::from_io(length.error()));

  TailScan scan;
  // Moves forward with each complete record and otherwise stays at the known end, so it marks
  // where an intact file would stop.
  scan.valid_end = known_end;
  scan.file_length = *length;
  if (*length < known_end) return std::unexpected(StoreError::short_file(std::string(path), *length, known_end));
  if (*length == known_end) return scan;
  auto boundary = is_record_boundary(fd.get(), known_end);
  if (!boundary) return std::unexpected(StoreError::from_io(boundary.error()));
  if (!*boundary) return std::unexpected(StoreError::not_boundary(std::string(path), known_end));

  std::optional<std::uint64_t> first_incomplete;
  std::string candidate;
  std::uint64_t candidate_offset = known_end;
  auto finish_candidate = [&]() -> StoreResult<void> {
    if (candidate.empty()) return {};
    // Taken before the move, and before decoding shortens the text: the caller needs the length as
    // stored.
    const std::uint64_t candidate_length = candidate.size();
    auto record = complete_record(std::move(candidate));
    candidate.clear();
    if (!record) {
      if (!first_incomplete) first_incomplete = candidate_offset;
      return {};
    }
    // An incomplete record is tolerated just at the end, as an interrupted append leaves it. A
    // complete one behind it means damage in the middle, and the scan fails. With known_end 1000,
    // a whole record of 500 bytes and 80 torn bytes, valid_end is 1500 and file_length 1580.
    if (first_incomplete) return std::unexpected(StoreError::invalid_tail(std::string(path), *first_incomplete));
    record->path = std::string(path);
    record->offset = candidate_offset;
    record->length = candidate_length;
    scan.valid_end = candidate_offset + candidate_length;
    scan.records.push_back(std::move(*record));
    return {};
  };

  // Walk the tail line by line through a 64 KiB buffer; a line that starts
  // with "From " (quoting guarantees it is a separator) begins a candidate.
  std::string buffer(kWriteBuffer, '\0');
  std::string line;
  std::uint64_t position = known_end;  // file offset of the next byte to read
  std::uint64_t line_offset = known_end;
  auto take_line = [&](bool at_end) -> StoreResult<void> {
    // An unfinished last line such as "Fro" also opens a candidate. Added to the record before it,
    // those bytes would spoil the digest of a complete record.
    bool starts_record = line.starts_with(kFromLine) ||
                         (at_end && line.back() != '\n' && line.size() < kFromLine.size() &&
                          kFromLine.starts_with(line));
    if (starts_record) {
      if (auto done = finish_candidate(); !done) return done;
      candidate_offset = line_offset;
    }
    candidate += line;
    line_offset += line.size();
    line.clear();
    return {};
  };
  while (position < *length) {
    // Bounded by the length measured at the start, so bytes appended during the scan are not
    // looked at.
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), *length - position));
    auto got = read_some(fd.get(), position, buffer.data(), want);
    if (!got) return std::unexpected(StoreError::from_io(got.error()));
    if (*got == 0) break;  // the file shrank meanwhile; scan what was read
    position += *got;
    std::string_view chunk(buffer.data(), *got);
    while (!chunk.empty()) {
      std::size_t lf = chunk.find('\n');
      if (lf == std::string_view::npos) {
        // The rest of the buffer has no line end; line keeps it until the next chunk completes it.
        line += chunk;
        break;
      }
      line += chunk.substr(0, lf + 1);
      chunk.remove_prefix(lf + 1);
      if (auto done = take_line(false); !done) return std::unexpected(done.error());
    }
  }
  if (!line.empty()) {
    if (auto done = take_line(true); !done) return std::unexpected(done.error());
  }
  // No further separator comes to close the last candidate, so it is closed here.
  if (auto done = finish_candidate(); !done) return std::unexpected(done.error());
  return scan;
}

StoreResult<std::optional<CutTail>> LocalStore::truncate_tail(std::string_view path, std::uint64_t known_end) {
  auto absolute = resolve(path);
  if (!absolute) return std::unexpected(absolute.error());
  // A cached entry would keep the old length and give the next append a wrong offset.
  forget_file(std::string(path));
  fs::UniqueFd fd(::open(absolute->c_str(), O_RDWR | O_CLOEXEC));
  if (!fd) {
    if (errno == ENOENT) {
      // A missing file is fine if nothing was known to be in it, but records the caller knows of
      // cannot just be gone.
      if (known_end > 0) return std::unexpected(StoreError::missing_file(std::string(path)));
      return std::optional<CutTail>{};
    }
    return std::unexpected(StoreError::from_io(last_error()));
  }
  auto length = file_length(fd.get());
  if (!length) return std::unexpected(StoreError::from_io(length.error()));
  if (*length < known_end) return std::unexpected(StoreError::short_file(std::string(path), *length, known_end));
  if (*length == known_end) return std::optional<CutTail>{};
  auto boundary = is_record_boundary(fd.get(), known_end);
  if (!boundary) return std::unexpected(StoreError::from_io(boundary.error()));
  if (!*boundary) return std::unexpected(StoreError::not_boundary(std::string(path), known_end));

  auto copy = save_tail(fd.get(), path, known_end, *length);
  if (!copy) return std::unexpected(copy.error());
  // The copy is durable before a single byte is cut.
  if (::ftruncate(fd.get(), static_cast<off_t>(known_end)) != 0) {
    return std::unexpected(StoreError::from_io(last_error()));
  }
  // Flushes the new length as well, so the cut bytes do not come back after a crash.
  if (auto ec = fs::full_sync(fd.get())) return std::unexpected(StoreError::from_io(ec));
  const std::uint64_t cut = *length - known_end;
  log::event(log::Level::Warn, kLogTarget, "cut an mbox tail the index does not know (copy kept)",
             {{"known_end", known_end}, {"bytes", cut}});
  return std::optional<CutTail>{CutTail{std::move(*copy), cut}};
}

StoreResult<std::string> LocalStore::save_tail(int fd, std::string_view path, std::uint64_t start, std::uint64_t end) {
  std::string name;
  fs::UniqueFd copy;
  stdfs::path copy_path;
  for (unsigned n = 0;; ++n) {
    // An earlier copy of the same range is kept: the first name ends in "1500-1580.tail", the next
    // in "1500-1580-1.tail". O_EXCL makes the test and the creation one step.
    std::string suffix = n == 0 ? std::string() : "-" + std::to_string(n);
    name = fmt::format("recovered/{}.{}-{}{}.tail", path, start, end, suffix);
    copy_path = root_ / name;
    if (auto made = create_dirs(copy_path.parent_path()); !made) return std::unexpected(made.error());
    auto opened = fs::open_private(copy_path, O_WRONLY | O_CREAT | O_EXCL);
    if (opened) {
      copy = std::move(*opened);
      break;
    }
    if (opened.error() != std::errc::file_exists) return std::unexpected(StoreError::from_io(opened.error()));
  }
  // create_dirs marks the parents of new directories; the entry of the copy itself needs this one
  // too.
  dirty_dirs_.insert(copy_path.parent_path());

  std::string buffer(kWriteBuffer, '\0');
  for (std::uint64_t at = start; at < end;) {
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), end - at));
    auto got = read_some(fd, at, buffer.data(), want);
    if (!got) return std::unexpected(StoreError::from_io(got.error()));
    // The file has shrunk since its length was taken. Failing here stops truncate_tail before it
    // cuts anything.
    if (*got < want) {
      return std::unexpected(StoreError::from_io(std::make_error_code(std::errc::io_error), "tail changed while copying"));
    }
    if (auto ec = fs::write_all(copy.get(), std::string_view(buffer.data(), *got))) {
      return std::unexpected(StoreError::from_io(ec));
    }
    at += *got;
  }
  if (auto ec = fs::full_sync(copy.get())) return std::unexpected(StoreError::from_io(ec));
  // Syncs the pending directories now instead of waiting for sync, because the caller cuts the
  // original as soon as this returns and the copy must be findable by then.
  auto dirs = std::exchange(dirty_dirs_, {});
  for (const auto& dir : dirs) {
    if (auto ec = sync_dir(dir)) return std::unexpected(StoreError::from_io(ec));
  }
  return name;
}

}  // namespace tolm::store
