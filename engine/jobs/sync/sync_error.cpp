// Display text of a backup run's local-storage failure.
#include "jobs/sync/sync_error.h"

namespace tolm::sync {

// Each alternative of the variant must offer `message()`; one without it does not compile.
std::string SyncError::message() const {
  return std::visit([](const auto& inner) { return inner.message(); }, error_);
}

// A recovery error is opened one level to find the index or store error inside; with neither, the
// answer is false.
bool SyncError::no_space() const {
  if (const auto* index = index_error()) return index->no_space();
  if (const auto* store = store_error()) return store->no_space();
  if (const auto* recovery = recovery_error()) {
    if (const auto* index = recovery->index_error()) return index->no_space();
    if (const auto* store = recovery->store_error()) return store->no_space();
  }
  return false;
}

// Null for a store failure, also one met during recovery.
const index::IndexError* SyncError::any_index_error() const {
  if (const auto* index = index_error()) return index;
  if (const auto* recovery = recovery_error()) return recovery->index_error();
  return nullptr;
}

}  // namespace tolm::sync
