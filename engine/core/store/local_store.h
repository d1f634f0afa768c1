// The archive on disk: one mboxrd file per account, folder and month under
// `<data_dir>/store/accounts/<account>/folders/<folder>/<YYYY>/<YYYY>-<MM>.mbox`,
// the `store-id` file and copies of cut tails under `recovered/`.
//
// Write order that keeps the index honest: append a batch, `sync()` (files
// first, then the directories whose entries changed), and only then let the
// index commit the same batch. The archive may therefore hold complete
// records the index lacks (recovery adopts them), never the reverse.
//
// Threads: a LocalStore is used by one thread at a time and only by the
// process holding the index writer lock. The readers (`read_verified`,
// `read`, `probe`, `scan_tail`) open their own handles and never touch the
// append cache.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "core/fs/durable_file.h"
#include "core/store/sha256.h"
#include "core/store/store_error.h"

namespace tolm::store {

template <class T>
using StoreResult = std::expected<T, StoreError>;

// A message handed to the store to archive.
struct NewMessage {
  std::optional<std::uint32_t> uid;
  std::optional<std::uint32_t> uidvalidity;
  std::string_view raw;  // the bytes as received
  std::string folder;    // the folder's name as the caller knows it (server name)
  std::vector<std::string> flags;
  std::optional<std::vector<std::string>> labels;  // absent: not known
  std::chrono::sys_seconds internal_date{};
};

// Where an appended record landed.
struct AppendedRecord {
  std::string path;  // store-relative
  std::uint64_t offset = 0;
  std::uint64_t length = 0;  // the whole record
  Sha256 sha256{};
  std::uint64_t size = 0;  // the message alone
};

// Where the index says a record lies.
struct StoredLocation {
  std::string path;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  Sha256 sha256{};
};

// One complete record found after the last record the index knows.
struct TailRecord {
  std::string path;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  Sha256 sha256{};
  std::uint64_t size = 0;
  std::vector<std::string> flags;
  std::optional<std::vector<std::string>> labels;
  std::optional<std::uint32_t> uid;
  std::optional<std::uint32_t> uidvalidity;
  std::optional<std::string> folder;
  std::optional<std::string> message_id;
  std::chrono::sys_seconds internal_date{};
};

struct TailScan {
  std::vector<TailRecord> records;
  std::uint64_t valid_end = 0;  // just past the last complete record (or the known end)
  std::uint64_t file_length = 0;
};

struct VerifiedRecord {
  std::string message;
  Sha256 sha256{};  // as the record's block declares it (and the message hashes to)
};

struct SyncCounts {
  std::size_t files = 0;
  std::size_t dirs = 0;
};

struct RemovedCounts {
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
};

struct CutTail {
  std::string copy_path;  // store-relative, under recovered/
  std::uint64_t bytes = 0;
};

class LocalStore {
 public:
  static inline constexpr std::size_t kMaxOpenFiles = 32;

  // Makes `root` a private directory (creating it) and opens the store.
  static StoreResult<LocalStore> open(const std::filesystem::path& root);

  LocalStore(LocalStore&&) noexcept = default;
  LocalStore& operator=(LocalStore&&) noexcept = default;

  const std::filesystem::path& root() const noexcept { return root_; }

  // Appends one record to the month file of the message's internal date.
  // `digest` is the SHA-256 of `message.raw`, computed by the caller. A
  // failed write leaves the file at its previous length.
  StoreResult<AppendedRecord> append_hashed(std::string_view account_slug, std::string_view folder_slug,
                                            const NewMessage& message, const Sha256& digest);

  // Flushes every file appended to, then every directory whose entries
  // changed, and closes the cached handles.
  StoreResult<SyncCounts> sync();

  // Reads one record and checks its framing, size and digest.
  StoreResult<VerifiedRecord> read_verified(std::string_view path, std::uint64_t offset, std::uint64_t length) const;
  // read_verified, plus the digest must be the one the index expects.
  StoreResult<std::string> read(const StoredLocation& location) const;
  // A cheap check that the record is where the location says.
  StoreResult<void> probe(const StoredLocation& location) const;

  StoreResult<std::optional<std::uint64_t>> mbox_len(std::string_view path) const;
  // Every archive file, store-relative, in byte order.
  StoreResult<std::vector<std::string>> mbox_files() const;

  StoreResult<RemovedCounts> remove_account(std::string_view account_slug);
  StoreResult<bool> remove_if_empty(std::string_view path);

  StoreResult<std::optional<std::string>> store_id() const;
  StoreResult<void> create_store_id(std::string_view identity);

  // The complete records after `known_end` and where the valid part ends.
  StoreResult<TailScan> scan_tail(std::string_view path, std::uint64_t known_end) const;
  // Cuts the file back to `known_end` after keeping a durable copy of the
  // cut bytes; nothing when there is nothing to cut.
  StoreResult<std::optional<CutTail>> truncate_tail(std::string_view path, std::uint64_t known_end);
  StoreResult<std::string> save_tail(int fd, std::string_view path, std::uint64_t start, std::uint64_t end);

  StoreResult<std::filesystem::path> resolve(std::string_view path) const;
  StoreResult<void> create_dirs(const std::filesystem::path& directory);

 private:
  struct CachedFile {
    std::uint64_t length = 0;
    fs::UniqueFd fd;
  };

  explicit LocalStore(std::filesystem::path root) : root_(std::move(root)) {}
  StoreResult<CachedFile*> cached_file(const std::string& path);
  void forget_file(const std::string& path);

  std::filesystem::path root_;
  std::map<std::string, CachedFile, std::less<>> cache_;
  std::set<std::string, std::less<>> dirty_files_;
  std::set<std::filesystem::path> dirty_dirs_;
};

// "accounts/<a>/folders/<f>/<YYYY>/<YYYY>-<MM>.mbox" for the UTC month of
// `internal_date`; InvalidSlug or YearOutOfRange (1..=9999).
StoreResult<std::string> mbox_path(std::string_view account_slug, std::string_view folder_slug,
                                   std::chrono::sys_seconds internal_date);

// Whether `offset` starts a "From " line (0, or just after an LF).
std::expected<bool, std::error_code> is_record_boundary(int fd, std::uint64_t offset);

struct TreeCount {
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
};
std::expected<TreeCount, std::error_code> count_tree(const std::filesystem::path& directory);

std::error_code sync_dir(const std::filesystem::path& directory);

}  // namespace tolm::store
