// The state of one backup run of one account and its passes. A pass lists
// the folders, registers the ones backed up, fetches new mail folder by
// folder, then brings flags and server deletions up to date folder by
// folder, and treats folders that disappeared. After a lost connection the
// run driver reconnects and starts another pass on the same Runner, which
// remembers what is finished so nothing is done or counted twice.
//
// Threads: the job thread of the run, the committing thread of its batches
// (one for the run) and the threads that store them.
#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/index/index.h"
#include "core/meta/metadata.h"
#include "core/store/local_store.h"
#include "jobs/retry/interruption.h"
#include "jobs/sync/server_changes.h"
#include "jobs/sync/sync_engine.h"
#include "jobs/sync/sync_error.h"
#include "sources/imap/source.h"

namespace tolm::sync {

// Why a pass ended early.
class Stop {
 public:
  enum class Kind { Local, Lost, Cancelled };
  static Stop local(SyncError error) { return Stop(Kind::Local, std::move(error), retry::Interruption::Connection); }
  static Stop lost(retry::Interruption why) { return Stop(Kind::Lost, std::nullopt, why); }
  static Stop cancelled() { return Stop(Kind::Cancelled, std::nullopt, retry::Interruption::Connection); }

  Kind kind() const { return kind_; }
  const SyncError& error() const { return *error_; }  // Local only
  retry::Interruption why() const { return why_; }    // Lost only

 private:
  Stop(Kind kind, std::optional<SyncError> error, retry::Interruption why)
      : kind_(kind), error_(std::move(error)), why_(why) {}
  Kind kind_;
  std::optional<SyncError> error_;
  retry::Interruption why_;
};

template <class T = void>
using Step = std::expected<T, Stop>;

// The digest and metadata of a fetched message, worked out before the
// message is stored.
struct Digested {
  index::Sha256 sha256{};
  meta::Metadata metadata;
};

// One folder to back up in this pass.
struct Target {
  std::int64_t folder_id = 0;
  std::string slug;
  imap::RemoteFolder remote;  // as listed: name, raw name, delimiter, role, selectable
  // Never examined by a backup: all its messages are new to the index.
  bool never_examined = false;
};

// The reason text of a mail-source error written into error rows.
std::string_view reason_text(const imap::SourceError& error);
// "all", "junk", … for a role; none for no role.
std::optional<std::string> role_text(imap::SpecialUse use);

class SerialWorker;

class Runner {
 public:
  Runner(index::Index& index, store::LocalStore& store, const SyncOptions& options, imap::Source& source,
         std::function<imap::ServerCaps()> caps, std::int64_t account_id, std::int64_t run_id, std::string slug,
         index::Time run_started, std::stop_token stop);
  // Lets the batches still in flight end first.
  ~Runner();
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  // Passes with pauses and reconnections until one completes or the
  // connection is given up.
  Step<> run_resilient();
  // One pass; every batch it fetched has ended (committed or failed) when
  // it returns.
  Step<> run();

  const SyncCounters& counters() const { return counters_; }
  // Messages the backup this run goes on with saved before its process
  // died: counted in the progress row's done and total, never fetched.
  void carry_saved(std::uint64_t saved) { carried_ = saved; }
  // Messages planned and not fetched, summed over the folders.
  std::uint64_t pending() const;
  std::uint64_t commits() const { return commits_; }

 private:
  Step<std::pair<std::vector<Target>, std::vector<index::Folder>>> targets(
      const std::vector<imap::RemoteFolder>& listed);
  // Records where the server keeps the account's own folders (its personal
  // namespace), once per run; a restore elsewhere takes the prefix off.
  Step<> record_namespace();
  Step<> account_error(std::string_view kind, std::string_view message);
  Step<bool> folder_failed(std::int64_t folder_id, const imap::SourceError& error);
  Step<> folder_gone(const index::Folder& folder);
  Step<> progress(std::string_view phase);
  // Counts each never examined target of the pass that awaits its plan by
  // the server's message count (STATUS).
  Step<> estimate_unplanned(const std::vector<Target>& targets);
  // The folder's plan is complete: its count replaces any estimate.
  void plan_complete(std::int64_t folder_id);
  Step<bool> changes_step(const Target& target);

  // New mail of one folder.
  Step<bool> new_mail(const Target& target);
  Step<> fetch_uids(const Target& target, std::uint32_t uidvalidity, const std::vector<std::uint32_t>& uids,
                    bool retry);
  // A batch is fetched on the run's thread (network only, no index or
  // store access) and then stored and committed; the next batch is fetched
  // while the previous one is stored, so the two never touch the same state.
  using Failures = std::vector<std::pair<std::uint32_t, std::string>>;
  // UIDs of a batch never asked for: the server gave their size
  // (RFC822.SIZE) beyond what a session takes; with that size.
  using TooLarge = std::vector<std::pair<std::uint32_t, std::uint64_t>>;
  struct FetchedBatch {
    std::vector<std::uint32_t> uids;
    Failures failures;
    std::vector<imap::FetchedMessage> messages;
    TooLarge too_large;
  };
  // The session was lost while these UIDs were fetched.
  struct FetchLoss {
    std::vector<std::uint32_t> uids;
    retry::Interruption why = retry::Interruption::Connection;
  };
  std::expected<FetchedBatch, std::variant<FetchLoss, Stop>> fetch_batch(const std::vector<std::uint32_t>& uids,
                                                                         std::int64_t folder_id);
  // A batch holding a UID that lost the connection before is fetched one
  // message at a time.
  bool fetched_one_by_one(const std::vector<std::uint32_t>& uids, std::int64_t folder_id) const;
  std::expected<std::vector<imap::FetchedMessage>, std::variant<FetchLoss, Stop>> fetch_one_by_one(
      const std::vector<std::uint32_t>& uids, Failures& failures);
  // A batch appended to the archive and synced, waiting for its index
  // commit. The counts are added to the run's counters when it commits, so
  // only the commit step (one batch at a time) writes them.
  struct StoredBatch {
    index::Batch committed;
    Failures failures;
    TooLarge too_large;
    std::set<std::uint32_t> stored_uids;
    std::vector<index::Sha256> appended;  // digests new to the archive
    std::uint64_t fetched = 0;
    std::uint64_t bytes = 0;
    std::uint64_t known = 0;
  };
  // Digests appended to the archive whose batch has not committed yet; the
  // next batch's duplicate check looks here before the index.
  class Uncommitted {
   public:
    bool contains(const index::Sha256& digest) const;
    void add(const std::vector<index::Sha256>& digests);
    void remove(const std::vector<index::Sha256>& digests);

   private:
    mutable std::mutex mutex_;
    std::set<index::Sha256> digests_;
  };
  Step<StoredBatch> store_batch(const Target& target, std::uint32_t uidvalidity, FetchedBatch fetched,
                                std::vector<Digested> digested, bool retry, index::Index& lookups,
                                const Uncommitted& uncommitted);
  Step<> commit_stored(std::int64_t folder_id, std::uint32_t uidvalidity, const StoredBatch& stored, bool retry);
  Step<> lost_while_fetching(std::int64_t folder_id, std::uint32_t uidvalidity,
                             const std::vector<std::uint32_t>& uids, retry::Interruption loss);
  Step<> commit(const index::Batch& batch);
  Step<> cancelled_check() const;
  // The pass's folders up to the flag step.
  Step<> new_mail_pass(const std::vector<Target>& targets, std::vector<const Target*>& for_changes);

  // Waits until every batch in flight has ended; the first failure among
  // them, if any.
  Step<> finish_in_flight();
  // `stop` once every batch in flight has ended, or the failure of one.
  Stop then_stop(Stop stop);
  // Opens the second index connection, once.
  void open_lookups();
  // `read` on the second connection, or, without one, on the writer's once
  // the batches in flight have ended; the failure of one of those then.
  template <class F>
  auto read_index(F read) -> Step<std::invoke_result_t<F&, index::Index&>>;
  // Queues `work` on the committing thread behind every batch in flight, as
  // a batch in flight of its own: it runs once they have committed, and not
  // at all when one of them failed.
  void after_commits(std::function<Step<>()> work);
  // Posts `work` to the committing thread once `after` (the entry before
  // it) is posted, then makes `queued` ready: so the committing thread runs
  // the entries in their order. `work` does not run after a failed entry.
  std::future<Step<>> queue_commit(const std::shared_future<void>& after, std::promise<void>& queued,
                                   std::function<Step<>()> work);

  index::Index& index_;
  store::LocalStore& store_;
  const SyncOptions& options_;
  imap::Source& source_;
  std::function<imap::ServerCaps()> caps_source_;
  imap::ServerCaps caps_;  // of the current pass
  std::int64_t account_id_;
  std::int64_t run_id_;
  std::string slug_;
  index::Time run_started_;
  std::stop_token stop_;

  SyncCounters counters_;
  ChangeCounters changes_;
  std::uint64_t commits_ = 0;
  std::uint64_t retried_ok_ = 0;
  std::optional<index::Time> last_progress_;

  std::map<std::int64_t, bool> new_mail_done_;
  std::set<std::int64_t> changes_done_;
  // Folders whose EXAMINE in the new-mail step reported the HIGHESTMODSEQ
  // the index holds, on a server with QRESYNC, with no failed UID left to
  // retry: nothing in them changed since the last run read their changes.
  std::set<std::int64_t> unchanged_;
  std::map<std::int64_t, std::uint64_t> planned_;
  // Targets of the current pass whose new mail this run has not planned
  // yet: until there are none, the run knows no total. A folder never
  // examined before is counted meanwhile by the number of messages the
  // server gives for it, all of which it will plan.
  std::set<std::int64_t> awaiting_plan_;
  std::map<std::int64_t, std::uint64_t> estimated_;
  std::set<std::int64_t> planned_once_;
  std::map<std::int64_t, std::uint64_t> fetched_per_folder_;
  std::set<std::pair<std::int64_t, std::uint32_t>> failed_this_run_;
  std::set<std::pair<std::int64_t, std::uint32_t>> suspects_;
  std::set<std::pair<std::int64_t, std::uint32_t>> lost_once_;
  // A second, read-only connection to the index for the duplicate checks
  // of a batch being stored while the one before it commits; none when it
  // could not be opened (each batch is then stored after the previous
  // one's commit).
  std::optional<index::Index> lookups_;
  bool lookups_tried_ = false;
  // Used by the run's thread and the threads that store batches.
  std::mutex lookups_mutex_;
  std::uint64_t carried_ = 0;
  // planned_, awaiting_plan_, estimated_, planned_once_, fetched_per_folder_ and
  // failed_this_run_: the run's thread
  // plans a folder while the committing thread counts the one before it.
  mutable std::mutex tally_mutex_;

  // The batches in flight, in their order, from any folder of the pass: a
  // batch is stored once the one before it is stored and committed once the
  // one before it committed (every commit on the one committing thread).
  struct InFlight {
    std::shared_future<Step<>> stored;
    std::shared_future<void> queued;  // posted to the committing thread
    std::shared_future<Step<>> committed;
  };
  Uncommitted uncommitted_;
  // The first failed commit, seen by every commit queued after it: those do
  // not commit (read and written on the committing thread only, and cleared
  // once every batch has ended).
  std::optional<Stop> commit_failure_;
  // Declared after what its tasks use and before the batches in flight.
  std::shared_ptr<SerialWorker> committer_;
  std::deque<InFlight> in_flight_;
  bool namespace_recorded_ = false;
};

}  // namespace tolm::sync
