// Deleting saved mail: an account's whole backup (here and, when asked, on
// its destinations), or one account's files on one destination.
//
// Crash and failure safety of a backup deletion: the account is first
// marked as being deleted (disabled; uploads and store recovery skip it,
// other operations refuse it), then the destinations are cleaned, and only
// when none of them failed in a way a retry could mend are the index rows
// and the archive folder removed. Each deleted key is forgotten in the index
// at once, so a deletion that was held back, failed or was stopped is simply
// run again and deletes only what is left. A destination that refuses
// deletion (access denied, object lock) does not hold the local deletion
// back: no retry would change its answer.
//
// Threads: the job thread, as the only writer of the index and the store.
// Destination calls block; a stop request is honoured before each key and
// ends the destination's loop like a lost connection (nothing local is
// deleted; the run is closed "stopped").
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "core/index/index.h"
#include "core/store/local_store.h"
#include "jobs/deletion/delete_error.h"
#include "jobs/deletion/deletion_report.h"
#include "jobs/upload/upload_records.h"

namespace tolm::deletion {

// Deletes `keys` (ascending) on one destination, forgetting each deleted key
// in the index and advancing the shared progress counter of the deletion's
// run. A destination error ends the loop (refused, failed) or marks the key
// left and goes on (partial), by its kind. Only an index error fails.
std::expected<SinkDeletion, index::IndexError> delete_on(index::Index& index, const upload::SinkTarget& destination,
                                                         std::int64_t account_id, std::int64_t run_id,
                                                         std::vector<std::string> keys, std::uint64_t& progress,
                                                         std::uint64_t total, index::Time now,
                                                         std::stop_token stop = {});

// Runs the upload driver over the destinations without run bookkeeping, so
// their manifest, readme and index copy describe what is left, and notes in
// `deletions` which manifests were rewritten (adding an entry for a
// destination that has none). A failure is logged and changes nothing.
void rewrite_manifests(index::Index& index, const store::LocalStore& store,
                       std::span<const upload::SinkTarget> destinations, std::vector<SinkDeletion>& deletions,
                       index::Time now, std::stop_token stop = {});

// Deletes the account's backup: its files on `destinations` (the opened
// destinations holding its files, in order) when `from_destinations`, then,
// unless a destination held it back, its index rows, its archive folder and
// the account itself. `unavailable` are the results of holding destinations
// that could not be opened (failed): they hold the local deletion back.
std::expected<DeleteReport, DeleteError> delete_account_backup(index::Index& index, store::LocalStore& store,
                                                               std::int64_t account_id, bool from_destinations,
                                                               std::span<const upload::SinkTarget> destinations,
                                                               index::Time now, std::stop_token stop = {},
                                                               std::vector<SinkDeletion> unavailable = {});

// Deletes the account's files from one destination it no longer backs up
// to; the local archive stays. Refused with StillRouted (nothing touched)
// while the account is routed there.
std::expected<SinkDeletion, DeleteError> delete_account_from_sink(index::Index& index, const store::LocalStore& store,
                                                                  std::int64_t account_id,
                                                                  const upload::SinkTarget& destination,
                                                                  index::Time now, std::stop_token stop = {});

}  // namespace tolm::deletion
