// Fills in, after the fact, the metadata of messages the index stored
// without it (has_attachments still NULL): subject, sender, recipients,
// attachment facts, Message-ID when none is stored, and their full-text
// rows. Each message is read back from the archive, verified against its
// SHA-256, and extracted.
//
// Resumable: the cursor "metadata_backfill_after:<account>" in schema_meta
// holds the last message id of the last full page, written in the same
// transaction as that page's results; a pass that reaches the end puts it
// back to 0, so the next pass looks again at every message still lacking
// its metadata (unreadable ones included).
//
// Threads: the job thread of the backup or import that holds the index writer.
#pragma once

#include <cstdint>
#include <optional>

#include "core/index/index.h"
#include "core/store/local_store.h"

namespace tolm::backfill {

// Messages read and filled per page.
inline constexpr std::uint64_t kPageSize = 200;

struct MetadataBackfill {
  std::uint64_t filled = 0;      // messages updated
  std::uint64_t unreadable = 0;  // messages whose record could not be read or verified
  bool done = false;             // the pass reached the end of the pending messages
  friend bool operator==(const MetadataBackfill&, const MetadataBackfill&) = default;
};

// One pass over at most `limit` messages (no limit: all of them); a limit
// of 0 does nothing. An index error ends the pass; pages written before it
// stay written.
index::Result<MetadataBackfill> backfill_metadata(index::Index& index, const store::LocalStore& store,
                                                  std::int64_t account_id, std::optional<std::uint64_t> limit);

}  // namespace tolm::backfill
