// Display text of a backup run's local-storage failure.
#include "jobs/sync/sync_error.h"

namespace tolm::sync {

std::string SyncError::message() const {
  return std::visit([](const auto& inner) { return inner.message(); }, error_);
}

}  // namespace tolm::sync
