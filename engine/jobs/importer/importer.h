// Mbox import: brings plain mbox files, Apple Mail bundles and Google
// Takeout exports into an offline account (provider "mbox", no server,
// UIDVALIDITY 1 in every folder), inside one run row of kind "import".
//
// Each file is read entry by entry; a new message is appended to the
// archive, a message the account already has (same SHA-256) only gets a
// location or its flags and labels refreshed. Write order of every batch:
// archive records appended, store synced, index committed, and only then
// the file's checkpoint, so a crash at any point re-reads entries at worst
// (they count as duplicates) and never stores a message twice.
//
// Threads: `Importer::run` runs on the job thread that holds the index
// writer and the store; the stop token may be triggered from any thread
// and is read before every file and every entry.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/index/index.h"
#include "core/store/local_store.h"
#include "jobs/importer/import_error.h"
#include "jobs/importer/import_report.h"
#include "sources/mbox/discover.h"

namespace tolm::importer {

inline constexpr std::string_view kOfflineProvider = "mbox";
inline constexpr std::uint32_t kOfflineUidValidity = 1;
// What separates the levels of an offline folder's name: an import names
// them as a person writes a path ("Projects/2023").
inline constexpr std::string_view kOfflineDelimiter = "/";

// The settings of one import; `index` and `store` are borrowed for the run.
class Importer {
 public:
  Importer(index::Index& index, store::LocalStore& store) : index_(index), store_(store) {}

  std::chrono::milliseconds progress_interval{1000};  // least time between two progress rows
  std::uint64_t batch_messages = 200;                 // commit once this many are pending (0 counts as 1)
  std::uint64_t batch_bytes = 32u << 20;              // or once they reach this many bytes
  std::uint64_t max_message_bytes = 256u << 20;       // larger entries are refused (0 counts as 1)
  std::stop_token stop;                               // the job's cancellation
  Format format = Format::Auto;
  // The time written into run, progress and index rows.
  std::function<index::Time()> now = [] { return std::chrono::system_clock::now(); };

  // Imports `files` in order into the offline account. Files that cannot be
  // read, and entries that are not messages, are reported and skipped; a
  // local-storage failure ends the import with its error (the run row is
  // then closed "failed").
  std::expected<ImportReport, ImportError> run(std::int64_t account_id,
                                               const std::vector<mbox::discover::MboxFile>& files) const;

  index::Index& index() const noexcept { return index_; }
  store::LocalStore& store() const noexcept { return store_; }

 private:
  index::Index& index_;
  store::LocalStore& store_;
};

// Adds an offline account: provider "mbox", authentication "none", no host,
// port 0, no user name or keychain item, manual schedule. The caller trims
// the label and refuses an empty one.
index::Result<std::int64_t> create_offline_account(index::Index& index, std::string_view label, index::Time now);

// The class of an I/O failure in one word: NotFound, PermissionDenied, …, Other.
std::string_view io_kind(std::error_code error);
// "read error: <kind>": what a file report says about an I/O failure,
// without a path or system text.
std::string io_detail(std::error_code error);

}  // namespace tolm::importer
