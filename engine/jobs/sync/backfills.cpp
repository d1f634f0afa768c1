// The after-run backfills of a backup run: the metadata of messages stored
// without it, then the attachment kinds, each bounded (a message count, a
// time budget) so a large backlog is worked off over several runs.
#include "jobs/sync/sync_engine.h"

#include "jobs/backfill/attachment_backfill.h"
#include "jobs/backfill/metadata_backfill.h"

namespace tolm::sync {

std::expected<void, SyncError> SyncEngine::run_backfills(std::int64_t account_id, SyncCounters& counters,
                                                         const std::stop_token& stop) {
  if (options_.metadata_backfill_limit > 0) {
    auto filled = backfill::backfill_metadata(index_, store_, account_id, options_.metadata_backfill_limit);
    if (!filled) return std::unexpected(SyncError(filled.error()));
    counters.backfilled = filled->filled;
  }
  if (options_.attachment_budget > std::chrono::milliseconds::zero()) {
    auto pass = backfill::AttachmentBackfill::start(
        index_, account_id, std::chrono::duration_cast<std::chrono::steady_clock::duration>(options_.attachment_budget));
    if (!pass) return std::unexpected(SyncError(pass.error()));
    for (;;) {
      if (stop.stop_requested()) break;
      auto more = pass->step(index_, store_);
      if (!more) return std::unexpected(SyncError(more.error()));
      if (!*more) break;
    }
    auto summary = pass->finish(index_);
    if (!summary) return std::unexpected(SyncError(summary.error()));
    counters.attachments = summary->filled;
  }
  return {};
}

}  // namespace tolm::sync
