// The backup run driver: run row, crash recovery, the resilient pass, the
// after-run backfills and the closing of the run.
#include "jobs/sync/sync_engine.h"

#include <fmt/format.h>

#include <charconv>
#include <filesystem>
#include <set>
#include <system_error>

#include "core/error/log.h"
#include "core/store/slug.h"
#include "jobs/sync/runner.h"

namespace tolm::sync {
namespace {

constexpr std::string_view kTarget = "tolm_core::sync";


// Stands between the run and the session: once stop is requested no
// further request reaches the server, and every call answers as a lost
// connection, which the run turns into "stopped" (the flag step calls the
// session several times on its own).
class StoppableSource final : public imap::Source {
 public:
  // Holds the session by reference, so that session must outlive this wrapper. The token is a copy
  // that shares its stop state with the caller's, so a request made from another thread is seen at
  // the next call.
  StoppableSource(imap::Source& inner, std::stop_token stop) : inner_(inner), stop_(std::move(stop)) {}

  imap::SourceResult<std::vector<imap::RemoteFolder>> list_folders() override {
    if (stopped()) return std::unexpected(cancelled());
    return inner_.list_folders();
  }
  imap::SourceResult<imap::Namespace> personal_namespace() override {
    if (stopped()) return std::unexpected(cancelled());
    return inner_.personal_namespace();
  }
  imap::SourceResult<imap::FolderStatus> folder_status(const imap::RemoteFolder& folder) override {
    if (stopped()) return std::unexpected(cancelled());
    return inner_.folder_status(folder);
  }
  imap::SourceResult<imap::FolderStatus> examine(const imap::RemoteFolder& folder) override {
    if (stopped()) return std::unexpected(cancelled());
    return inner_.examine(folder);
  }
  imap::SourceResult<std::vector<std::uint32_t>> uids_after(std::uint32_t after) override {
    if (stopped()) return std::unexpected(cancelled());
    return inner_.uids_after(after);
  }
  imap::SourceResult<std::vector<std::uint32_t>> all_uids() override {
    if (stopped()) return std::unexpected(cancelled());
    return inner_.all_uids();
  }
  imap::SourceResult<std::vector<std::pair<std::uint32_t, std::uint32_t>>> sizes(
      std::span<const std::uint32_t> uids) override {
    if (stopped()) return std::unexpected(cancelled());
    return inner_.sizes(uids);
  }
  imap::SourceResult<std::vector<imap::FetchedMessage>> fetch(std::span<const std::uint32_t> uids) override {
    if (stopped()) return std::unexpected(cancelled());
    return inner_.fetch(uids);
  }
  // The `*_ahead` calls return nothing, so after a stop they are simply dropped. The cancellation
  // is reported by the next call that does return a result.
  void sizes_ahead(std::span<const std::uint32_t> uids) override {
    if (!stopped()) inner_.sizes_ahead(uids);
  }
  void fetch_ahead(std::span<const std::uint32_t> uids) override {
    if (!stopped()) inner_.fetch_ahead(uids);
  }
  void all_uids_ahead() override {
    if (!stopped()) inner_.all_uids_ahead();
  }
  void flags_ahead(std::optional<std::uint64_t> since) override {
    if (!stopped()) inner_.flags_ahead(since);
  }
  imap::SourceResult<std::vector<imap::FlagUpdate>> flags(std::optional<std::uint64_t> since) override {
    if (stopped()) return std::unexpected(cancelled());
    return inner_.flags(since);
  }
  imap::SourceResult<imap::ChangesSince> changes_since(const imap::RemoteFolder& folder, std::uint32_t uidvalidity,
                                                       std::uint64_t modseq) override {
    if (stopped()) return std::unexpected(cancelled());
    return inner_.changes_since(folder, uidvalidity, modseq);
  }
  imap::SourceResult<void> reconnect() override {
    if (stopped()) return std::unexpected(cancelled());
    return inner_.reconnect();
  }

 private:
  // Checked only before a call is passed on. A call already inside `inner_` is not cut short here,
  // and its answer still goes back to the run.
  bool stopped() const { return stop_.stop_requested(); }
  // Looks like an ordinary connection error to the code in between. `run_account` tells the two
  // apart by asking the token: a lost session with stop requested becomes cancelled.
  static imap::SourceError cancelled() { return imap::SourceError::connection(std::string("cancelled")); }
  imap::Source& inner_;
  std::stop_token stop_;
};

// `folders` counts finished folders only. With 3 finished and 1 failed the run is Partial, with 0
// finished and 1 failed it is Failed. With no failed folder, 2 message errors still make it
// Partial, and an account with nothing in it ends Ok.
index::RunStatus completed_status(const SyncCounters& c) {
  if (c.folders_failed > 0) return c.folders > 0 ? index::RunStatus::Partial : index::RunStatus::Failed;
  return c.errors > 0 ? index::RunStatus::Partial : index::RunStatus::Ok;
}

}  // namespace

index::Time now() { return std::chrono::system_clock::now(); }

// The key is removed before its text is parsed, so even an unreadable value is gone afterwards and
// no count can be added to two runs. If the removal fails, the error is returned instead of the
// count.
index::Result<std::uint64_t> saved_before_interruption(index::Index& index, std::int64_t account_id) {
  const std::string key = interrupted_saved_key(account_id);
  auto value = index.meta(key);
  if (!value) return std::unexpected(value.error());
  if (!*value) return 0;
  if (auto removed = index.remove_meta(key); !removed) return std::unexpected(removed.error());
  std::uint64_t saved = 0;
  const std::string& text = **value;
  // The whole text must be a number: "12" gives 12, while "12x" parses 12 but stops before the end
  // and gives 0. Empty text, a minus sign or a value too large for 64 bits sets `error` and gives
  // 0 too.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), saved);
  // A value no backup wrote counts nothing.
  if (error != std::errc() || end != text.data() + text.size()) return 0;
  return saved;
}

std::string pending_download_key(std::int64_t account_id) { return fmt::format("pending_download:{}", account_id); }
std::string interrupted_saved_key(std::int64_t account_id) { return fmt::format("interrupted_saved:{}", account_id); }

// A stored slug is returned at once and never recomputed, so changing the label does not move the
// archive folder. Otherwise the names to avoid come from three places: the remote slugs, the slugs
// of the other accounts and the entries on disk. The new slug is stored before it is returned, so
// no caller gets a name the index has not recorded.
index::Result<std::string> account_slug(index::Index& index, const store::LocalStore& store,
                                        std::int64_t account_id) {
  auto account = index.account(account_id);
  if (!account) return std::unexpected(account.error());
  if (account->slug) return *account->slug;
  auto accounts = index.accounts();
  if (!accounts) return std::unexpected(accounts.error());
  auto taken = index.remote_account_slugs();
  if (!taken) return std::unexpected(taken.error());
  for (const auto& other : *accounts) {
    if (other.slug) taken->insert(*other.slug);
  }
  // Folders left in the archive by an account that is gone; an unreadable
  // directory cannot be told apart, so its listing failing fails the run.
  std::error_code listing;
  // Both the constructor and `increment` report through `listing` instead of throwing. A failed
  // step also ends the loop, so the code has to be looked at afterwards to tell a complete listing
  // from a broken one.
  for (std::filesystem::directory_iterator it(store.root() / "accounts", listing), end; !listing && it != end;
       it.increment(listing)) {
    taken->insert(it->path().filename().string());
  }
  // A missing directory means there are no folder names to avoid, so it counts as an empty
  // listing.
  if (listing && listing != std::errc::no_such_file_or_directory)
    return std::unexpected(index::IndexError::io(fmt::format("cannot list the archive's accounts: {}", listing.message())));
  std::string slug = slug::unique_slug(account->label, *taken);
  if (auto stored = index.set_account_slug(account_id, slug); !stored) return std::unexpected(stored.error());
  return slug;
}

// The lambda asks the session each time it is called instead of copying the capabilities once, so
// a pass after a reconnection sees the current ones.
SyncResult SyncEngine::run_account(std::int64_t account_id, imap::ImapSource& source, std::stop_token stop) {
  return run_account(account_id, static_cast<imap::Source&>(source), [&source] { return source.caps(); },
                     std::move(stop));
}

// An error before `start_run` returns with no run row of this run to close. From the pass onwards,
// `result` collects how the run ended, and the blocks below may replace it, so their order
// matters: a failure while handling one ending can turn it into a local one, which is handled
// last.
SyncResult SyncEngine::run_account(std::int64_t account_id, imap::Source& source,
                                   std::function<imap::ServerCaps()> caps, std::stop_token stop) {
  // The duration uses the steady clock, so a change of the system time cannot distort it; the
  // stored time stamps come from `options.clock`.
  const auto started = std::chrono::steady_clock::now();
  const SyncOptions& options = options_;

  // Has to come before `saved_before_interruption` below, because closing a dead run is what
  // leaves the count that is read there.
  auto closed = index_.close_abandoned_runs(options.clock());
  if (!closed) return std::unexpected(SyncError(closed.error()));
  if (*closed > 0) {
    log::event(log::Level::Warn, kTarget, "closed runs abandoned by a dead process", {{"closed", *closed}});
  }

  RunOutcome outcome;
  // Done before the runner exists, so new batches are appended only once the store and the index
  // agree again.
  auto recovered = recovery::recover(index_, store_);
  if (!recovered) return std::unexpected(SyncError(recovered.error()));
  outcome.recovery = *recovered;

  auto slug = account_slug(account_id);
  if (!slug) return std::unexpected(SyncError(slug.error()));

  // Read once, so that the run row and the runner work with the same start time.
  const index::Time run_started = options.clock();
  auto run_id = index_.start_run(account_id, index::RunKind::Backup, run_started);
  if (!run_id) return std::unexpected(SyncError(run_id.error()));
  outcome.run_id = *run_id;
  log::event(log::Level::Info, kTarget, "backup run started", {{"run_id", *run_id}, {"account_id", account_id}});

  // A backup whose process died goes on here: what it saved counts as this
  // run's, once (the key is gone whatever becomes of this run, and a death
  // of this one leaves its own count, that one included).
  auto carried = saved_before_interruption(index_, account_id);
  if (!carried) return std::unexpected(SyncError(carried.error()));

  // The runner gets the wrapper, not `source`. `stop` is copied here and into the runner because
  // it is needed again after the pass.
  StoppableSource stoppable(source, stop);
  Runner runner(index_, store_, options, stoppable, std::move(caps), account_id, *run_id, *slug, run_started, stop);
  runner.carry_saved(*carried);
  auto passed = runner.run_resilient();
  // Taken over even when the pass failed, so a run that ended early still reports what it saved.
  // `counters` refers into `outcome`, so what the backfills add later is returned as well.
  outcome.pending = runner.pending();
  outcome.counters = runner.counters();
  SyncCounters& counters = outcome.counters;

  // Empty means the pass went through to its end.
  std::optional<Stop> result;
  if (!passed) result = passed.error();
  // A cancel that came while the last request was answered still stops the
  // run: the job was cancelled, and nothing after it (backfills) runs.
  if (stop.stop_requested() && (!result || result->kind() == Stop::Kind::Lost)) result = Stop::cancelled();

  // The backfills take no source, so they also run after a lost session. They are skipped after a
  // cancel or a local failure, and a failure of their own replaces a lost session as the result.
  if (!result || result->kind() != Stop::Kind::Local) {
    if (!result || result->kind() != Stop::Kind::Cancelled) {
      if (auto filled = run_backfills(account_id, counters, stop); !filled) result = Stop::local(filled.error());
    }
  }

  index::RunStatus status = index::RunStatus::Ok;
  // Tested again because a backfill may have failed. Getting through clears both account errors
  // that the lost-session block below records.
  if (!result) {
    for (const auto* kind : {"interrupted", "quota"}) {
      if (auto cleared = index_.clear_error({account_id, std::nullopt, std::nullopt, std::nullopt}, kind);
          !cleared) {
        result = Stop::local(SyncError(cleared.error()));
        break;
      }
    }
    if (!result) status = completed_status(counters);
  }
  // If the error row cannot be written, the result turns local and falls through to the block that
  // closes the run as failed.
  if (result && result->kind() == Stop::Kind::Lost) {
    const retry::Interruption why = result->why();
    auto attempts = index_.record_error(*run_id, {account_id, std::nullopt, std::nullopt, std::nullopt},
                                        why == retry::Interruption::Quota ? "quota" : "interrupted",
                                        retry::interruption_text(why), options.clock());
    if (!attempts) {
      result = Stop::local(SyncError(attempts.error()));
    } else {
      log::event(log::Level::Warn, kTarget, "session given up: run stopped, committed batches kept",
                 {{"run_id", *run_id},
                  {"why", retry::interruption_text(why)},
                  {"reconnects", counters.reconnects},
                  {"interrupted_runs", attempts->attempts}});
      // A session lost after 5 messages, with no folder finished, gives Partial; one lost before
      // anything was fetched or finished gives Failed.
      status = counters.fetched > 0 || counters.folders > 0 ? index::RunStatus::Partial : index::RunStatus::Failed;
    }
  }
  if (result && result->kind() == Stop::Kind::Cancelled) status = index::RunStatus::Stopped;
  if (result && result->kind() == Stop::Kind::Local) {
    // The run is closed whatever happens next; a failure to close it is
    // dropped (the next run closes it as abandoned).
    (void)index_.finish_run(*run_id, index::RunStatus::Failed, {counters.new_messages, counters.bytes, 0},
                            options.clock());
    log::event(log::Level::Error, kTarget, "backup run failed on local storage", {{"run_id", *run_id}});
    return std::unexpected(result->error());
  }

  // A failed merge changes nothing: the next commits and runs merge instead.
  if (auto merged = index_.merge_full_text(); !merged) {
    log::event(log::Level::Warn, kTarget, "full-text merge at the end of the run failed", {{"run_id", *run_id}});
  }
  // Written for lost and cancelled runs too, and a 0 replaces an older count. After a local
  // failure above, this is not reached and the earlier value stays.
  if (auto written = index_.set_meta(pending_download_key(account_id), std::to_string(outcome.pending)); !written) {
    (void)index_.finish_run(*run_id, index::RunStatus::Failed, {counters.new_messages, counters.bytes, 0},
                            options.clock());
    log::event(log::Level::Error, kTarget, "backup run failed on local storage", {{"run_id", *run_id}});
    return std::unexpected(SyncError(written.error()));
  }
  if (auto finished =
          index_.finish_run(*run_id, status, {counters.new_messages, counters.bytes, 0}, options.clock());
      !finished) {
    log::event(log::Level::Error, kTarget, "backup run failed on local storage", {{"run_id", *run_id}});
    return std::unexpected(SyncError(finished.error()));
  }
  // Set only after the row was closed, so the returned status is the one stored.
  outcome.status = status;
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  log::event(log::Level::Info, kTarget, "backup run finished",
             {{"run_id", *run_id},
              {"status", index::name(status)},
              {"folders", counters.folders},
              {"folders_failed", counters.folders_failed},
              {"fetched", counters.fetched},
              {"new", counters.new_messages},
              {"known", counters.known},
              {"bytes", counters.bytes},
              {"errors", counters.errors},
              {"quarantined", counters.quarantined},
              {"gone", counters.gone},
              {"deleted", counters.deleted},
              {"deferred", counters.deferred},
              {"revived", counters.revived},
              {"reconnects", counters.reconnects},
              {"backfilled", counters.backfilled},
              {"attachments", counters.attachments},
              {"ms", ms}});
  return outcome;
}

}  // namespace tolm::sync
