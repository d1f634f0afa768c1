// One backup run of one mail account: opens a run row, brings the archive
// store and the index back into agreement after a crash, backs up every
// folder over an already signed-in IMAP session (pausing and reconnecting by
// itself after a lost connection), fills in missing metadata afterwards, and
// closes the run row with its status and counters.
//
// Everything fetched is appended to the archive, synced, and only then
// committed to the index, batch by batch; a run that ends early (connection
// given up, cancelled, crashed) keeps every committed batch and the next run
// continues above the last committed UID of each folder.
//
// Threads: `run_account` blocks the job thread that calls it; the index, the
// store and the source are used from that thread alone. Cancelling means
// requesting stop on the token: the run ends at its next wait (a network
// call, a batch, a folder, a pause) and is closed "stopped".
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "core/index/index.h"
#include "core/store/local_store.h"
#include "core/store/recovery.h"
#include "jobs/retry/retry_policy.h"
#include "jobs/retry/sleeper.h"
#include "jobs/sync/sync_error.h"
#include "sources/imap/imap_source.h"
#include "sources/imap/source.h"

namespace tolm::sync {

using Clock = std::function<index::Time()>;

// The current UTC time: every time stamp a run writes.
index::Time now();

// "pending_download:<account id>": messages planned and not fetched by the
// account's last run, in decimal.
std::string pending_download_key(std::int64_t account_id);
// "interrupted_saved:<account id>": the messages a backup of the account had
// saved when its process died, left by `Index::close_abandoned_runs` for the
// backup that goes on after it.
std::string interrupted_saved_key(std::int64_t account_id);
// That count, 0 when there is none; the count is taken off
// the index as it is read.
index::Result<std::uint64_t> saved_before_interruption(index::Index& index, std::int64_t account_id);

// The account's archive folder name: its stored slug, or a new one made from
// its label and stored once. A new slug is unique among all accounts and is
// never one that still has files in the store or recorded objects on a
// destination (an account removed earlier): its uploads would overwrite the
// old backup's keys.
index::Result<std::string> account_slug(index::Index& index, const store::LocalStore& store,
                                        std::int64_t account_id);

// The run's tunables; tests replace the sleeper, the clock and the jitter.
struct SyncOptions {
  retry::Sleeper sleeper;
  std::uint64_t uid_chunk = 200;                 // UIDs per size request; 0 counts as 1
  std::uint64_t batch_bytes = 32 * 1024 * 1024;  // message bytes per fetch batch (a larger message goes alone)
  std::uint64_t metadata_backfill_limit = 2000;  // 0 skips the metadata backfill
  retry::RetryPolicy retry;
  std::chrono::milliseconds progress_interval{1000};
  std::chrono::milliseconds attachment_budget{120000};  // zero skips the attachment-kind backfill
  Clock clock = now;
  std::function<double()> jitter = retry::jitter;
};

// The run counters, all starting at 0.
struct SyncCounters {
  std::uint64_t folders = 0;         // folders finished
  std::uint64_t folders_failed = 0;
  std::uint64_t fetched = 0;         // messages received from the server
  std::uint64_t new_messages = 0;    // messages the index did not know
  std::uint64_t known = 0;           // received messages whose content the index had
  std::uint64_t bytes = 0;           // bytes received
  std::uint64_t errors = 0;          // per-message failures recorded
  std::uint64_t quarantined = 0;     // of these, the ones now quarantined
  std::uint64_t gone = 0;            // locations marked gone
  std::uint64_t deleted = 0;         // messages left with no live location by that
  std::uint64_t deferred = 0;        // vanished UIDs held back by the mass-deletion brake
  std::uint64_t revived = 0;         // gone locations seen again
  std::uint64_t reconnects = 0;
  std::uint64_t backfilled = 0;      // metadata rows filled after the run
  std::uint64_t attachments = 0;     // attachment-kind rows filled after the run
  friend bool operator==(const SyncCounters&, const SyncCounters&) = default;
};

struct RunOutcome {
  std::int64_t run_id = 0;
  index::RunStatus status = index::RunStatus::Ok;
  SyncCounters counters;
  recovery::RecoveryReport recovery;
  std::uint64_t pending = 0;  // planned and not fetched
};

using SyncResult = std::expected<RunOutcome, SyncError>;

class SyncEngine {
 public:
  SyncEngine(index::Index& index, store::LocalStore& store) : index_(index), store_(store) {}

  SyncOptions& options() { return options_; }
  const SyncOptions& options() const { return options_; }

  // Backs up the account once over `source`, used by this run alone (the
  // caller logs it out afterwards). A local-storage failure closes the run
  // "failed" and is returned; everything else ends in the outcome's status.
  SyncResult run_account(std::int64_t account_id, imap::ImapSource& source, std::stop_token stop = {});
  // The same over any source; `caps` is read at the start of every pass
  // (a reconnection may bring a new session).
  SyncResult run_account(std::int64_t account_id, imap::Source& source, std::function<imap::ServerCaps()> caps,
                         std::stop_token stop = {});

  index::Result<std::string> account_slug(std::int64_t account_id) {
    return sync::account_slug(index_, store_, account_id);
  }

 private:
  // The metadata backfill and then the attachment-kind backfill of the
  // account, within the options' limit and budget; their counts go into
  // `backfilled` and `attachments`.
  std::expected<void, SyncError> run_backfills(std::int64_t account_id, SyncCounters& counters,
                                               const std::stop_token& stop);

  index::Index& index_;
  store::LocalStore& store_;
  SyncOptions options_;
};

}  // namespace tolm::sync
