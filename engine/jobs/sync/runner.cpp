// The folder pass of a backup run and the reconnect loop around it.
#include "jobs/sync/runner.h"

#include <algorithm>
#include <chrono>

#include "core/error/log.h"
#include "core/store/slug.h"

namespace tolm::sync {
namespace {

// The log target of the events logged here, so that they can be filtered together.
constexpr std::string_view kTarget = "tolm_core::sync";

// Wraps an index failure as a local stop. Only a stop of kind Lost is retried by run_resilient, so
// returning this ends the run instead of starting a reconnection.
Stop local(index::IndexError error) { return Stop::local(SyncError(std::move(error))); }

}  // namespace

// Gives the fixed wording recorded in the index and logged for a failed folder or listing. It
// depends only on the error's kind, so the server's own answer does not reach those records
// through it.
std::string_view reason_text(const imap::SourceError& error) {
  using Kind = imap::SourceError::Kind;
  switch (error.kind()) {
    case Kind::Connection:
      return "connection failed";
    case Kind::UidValidityChanged:
      return "uidvalidity changed";
    case Kind::Unsupported:
      return "unsupported by server";
    case Kind::Command:
      return "command failed";
    case Kind::Throttled:
      return "server throttling";
    case Kind::Quota:
      return "server quota exceeded";
    case Kind::LoginRejected:
      return "login rejected";
  }
  // Reached only by a value outside the listed kinds. With no default case in the switch, a
  // compiler can warn when a new kind is added without a text.
  return "command failed";
}

// A folder with no special use gets nullopt rather than an empty string or a name for None, so the
// index is handed an absent role.
std::optional<std::string> role_text(imap::SpecialUse use) {
  if (use == imap::SpecialUse::None) return std::nullopt;
  return std::string(imap::special_use_name(use));
}

Runner::Runner(index::Index& index, store::LocalStore& store, const SyncOptions& options, imap::Source& source,
               std::function<imap::ServerCaps()> caps, std::int64_t account_id, std::int64_t run_id,
               std::string slug, index::Time run_started, std::stop_token stop)
    : index_(index),
      store_(store),
      options_(options),
      source_(source),
      caps_source_(std::move(caps)),
      account_id_(account_id),
      run_id_(run_id),
      slug_(std::move(slug)),
      run_started_(run_started),
      stop_(std::move(stop)) {}

// Sums what is planned but not yet fetched, folder by folder, under the tally lock. With 10
// planned and 4 fetched in one folder, and 5 planned with no fetch entry in another, the result is
// 6 + 5 = 11.
std::uint64_t Runner::pending() const {
  std::lock_guard lock(tally_mutex_);
  std::uint64_t pending = 0;
  for (const auto& [folder_id, planned] : planned_) {
    const auto found = fetched_per_folder_.find(folder_id);
    const std::uint64_t fetched = found == fetched_per_folder_.end() ? 0 : found->second;
    // The counts are unsigned: without this test a folder with more fetched than planned would
    // wrap round to a huge number.
    if (planned > fetched) pending += planned - fetched;
  }
  return pending;
}

// Turns a stop request into the Cancelled stop, so callers can pass it up like any other failure.
// It is asked between steps; a step already under way is not interrupted by it.
Step<> Runner::cancelled_check() const {
  if (stop_.stop_requested()) return std::unexpected(Stop::cancelled());
  return {};
}

// --- Reconnect loop ---------------------------------------------------------

Step<> Runner::run_resilient() {
  // Two limits run side by side: consecutive goes back to zero when a pass has committed
  // something, while total only grows, so a session that keeps dropping after small gains still
  // comes to an end.
  std::uint32_t consecutive = 0;
  std::uint32_t total = 0;
  std::uint64_t progress_mark = commits_;
  for (;;) {
    auto pass = run();
    // Success, cancellation and local failures leave here at once; only a lost session goes on to
    // the pause and reconnection below.
    if (pass || pass.error().kind() != Stop::Kind::Lost) return pass;
    if (stop_.stop_requested()) return std::unexpected(Stop::cancelled());
    retry::Interruption why = pass.error().why();
    // Progress is measured by commits, not by a successful reconnection. A server that accepts the
    // connection and drops it before any batch commits therefore keeps using up the consecutive
    // limit.
    if (commits_ != progress_mark) consecutive = 0;

    for (;;) {
      // Quota and a rejected login end the run without a pause. Otherwise the limits are tested
      // before each wait: with max_consecutive 3 and no commits, attempts are made at counts 0, 1
      // and 2, and the run gives up when the count reaches 3.
      const bool give_up = why == retry::Interruption::Quota || why == retry::Interruption::LoginRejected ||
                           consecutive >= options_.retry.max_consecutive || total >= options_.retry.max_total;
      if (give_up) return std::unexpected(Stop::lost(why));

      const auto pause = options_.retry.delay(why, consecutive, options_.jitter());
      const auto wait_ms = std::chrono::duration_cast<std::chrono::milliseconds>(pause).count();
      log::event(log::Level::Warn, kTarget, "session lost: reconnecting after a pause",
                 {{"why", retry::interruption_text(why)}, {"attempt", consecutive + 1}, {"wait_ms", wait_ms}});
      // The phase tells a pause the server asked for from one after a lost
      // or unreachable connection.
      if (auto written = progress(why == retry::Interruption::Throttled ? "waiting" : "reconnecting"); !written)
        return written;
      // The sleep takes the stop token, and a false result is treated as cancellation, so a long
      // pause need not be waited out.
      if (!options_.sleeper.sleep(pause, stop_)) return std::unexpected(Stop::cancelled());
      ++consecutive;
      ++total;
      if (auto cancelled = cancelled_check(); !cancelled) return cancelled;

      auto reconnected = source_.reconnect();
      if (reconnected) {
        ++counters_.reconnects;
        log::event(log::Level::Info, kTarget, "reconnected: resuming from the last committed batch",
                   {{"reconnects", counters_.reconnects}});
        // Later commits are compared with this point, so work done before the loss cannot reset
        // the consecutive count a second time.
        progress_mark = commits_;
        break;
      }
      // Trying again cannot help a source that does not support reconnecting, so the loop ends
      // with the reason the session was lost, not with this error.
      if (reconnected.error().kind() == imap::SourceError::Kind::Unsupported) {
        return std::unexpected(Stop::lost(why));
      }
      // The newest failure replaces the reason, so the next turn picks its delay and decides on
      // giving up from it. A login rejected during reconnection thus ends the run on the next
      // check.
      why = retry::reconnection_interruption(reconnected.error());
      log::event(log::Level::Warn, kTarget, "reconnection failed", {{"why", retry::interruption_text(why)}});
    }
  }
}

// --- One pass ---------------------------------------------------------------

Step<> Runner::run() {
  if (auto cancelled = cancelled_check(); !cancelled) return cancelled;
  // Read anew on each pass, so a pass after a reconnection works with what the source reports
  // then. An empty function gives default capabilities.
  caps_ = caps_source_ ? caps_source_() : imap::ServerCaps{};

  auto listed = source_.list_folders();
  if (!listed) {
    // A lost session must go up as a stop so that run_resilient can reconnect. Any other listing
    // failure is recorded against the account, and the pass ends as a success with one failed
    // folder counted.
    if (auto loss = retry::session_loss(listed.error())) return std::unexpected(Stop::lost(*loss));
    if (auto recorded = account_error("folder", reason_text(listed.error())); !recorded) return recorded;
    ++counters_.folders_failed;
    return {};
  }

  if (auto recorded = record_namespace(); !recorded) return recorded;

  auto found = targets(*listed);
  if (!found) return std::unexpected(found.error());
  auto& [targets, gone] = *found;
  {
    std::lock_guard lock(tally_mutex_);
    awaiting_plan_.clear();
    for (const Target& target : targets) {
      // Folders planned or finished in an earlier pass do not hold back the progress total again;
      // the others do until plan_complete removes them.
      if (!planned_once_.contains(target.folder_id) && !new_mail_done_.contains(target.folder_id))
        awaiting_plan_.insert(target.folder_id);
    }
  }
  if (auto estimated = estimate_unplanned(targets); !estimated) return estimated;

  // A failed commit of a batch still in flight comes before why the folders
  // stopped.
  std::vector<const Target*> for_changes;
  auto fetched = new_mail_pass(targets, for_changes);
  if (auto ended = finish_in_flight(); !ended) return ended;
  if (!fetched) return fetched;

  for (const Target* target : for_changes) {
    // This set outlives the pass, so after a reconnection the loop takes up at the first folder
    // whose changes were not finished.
    if (changes_done_.contains(target->folder_id)) continue;
    if (auto cancelled = cancelled_check(); !cancelled) return cancelled;
    auto completed = changes_step(*target);
    if (!completed) return std::unexpected(completed.error());
    // Marked before the result is looked at: a folder that failed or was renumbered is not tried
    // again by later passes of this runner. A lost session has already returned above, so that
    // folder is repeated.
    changes_done_.insert(target->folder_id);
    // Only a completed folder is counted and has its earlier folder error cleared; otherwise the
    // error just recorded by folder_failed would be wiped.
    if (*completed) {
      ++counters_.folders;
      if (auto cleared = index_.clear_error({account_id_, target->folder_id, std::nullopt, std::nullopt}, "folder");
          !cleared) {
        return std::unexpected(local(cleared.error()));
      }
    }
  }

  for (const index::Folder& folder : gone) {
    if (auto cancelled = cancelled_check(); !cancelled) return cancelled;
    if (auto treated = folder_gone(folder); !treated) return treated;
  }
  return {};
}

// Fetches new mail folder by folder and collects in for_changes those that may go on to the
// changes step. The pointers refer to elements of targets, so that vector must stay alive and
// unmodified while they are used.
Step<> Runner::new_mail_pass(const std::vector<Target>& targets, std::vector<const Target*>& for_changes) {
  for (const Target& target : targets) {
    bool go_on = false;
    if (auto done = new_mail_done_.find(target.folder_id); done != new_mail_done_.end()) {
      // A folder finished in an earlier pass keeps its answer, so one that succeeded still reaches
      // the changes step after a reconnection and one that failed stays out.
      go_on = done->second;
    } else {
      if (auto cancelled = cancelled_check(); !cancelled) return cancelled;
      auto result = new_mail(target);
      if (!result) return std::unexpected(result.error());
      go_on = *result;
      new_mail_done_[target.folder_id] = go_on;
      // A folder that failed has nothing more to plan in this run.
      plan_complete(target.folder_id);
    }
    if (go_on) for_changes.push_back(&target);
  }
  return {};
}

// Returns true when the folder is complete, false when it was skipped but the run can go on, and a
// stop when the run or session must end.
Step<bool> Runner::changes_step(const Target& target) {
  if (unchanged_.contains(target.folder_id)) {
    log::event(log::Level::Debug, kTarget, "folder unchanged since its last changes were read",
               {{"folder_id", target.folder_id}});
    if (auto written = progress("changes"); !written) return std::unexpected(written.error());
    return true;
  }
  ServerChanges changes(index_, source_, caps_, account_id_, run_id_, run_started_, changes_, options_.clock);
  auto result = changes.folder_step(target.folder_id, target.remote);
  // Assigned, not added: changes_ is a member that outlives each ServerChanges object, so adding
  // its totals after every folder would count earlier folders again.
  counters_.gone = changes_.gone;
  counters_.deleted = changes_.deleted;
  counters_.deferred = changes_.deferred;
  counters_.revived = changes_.revived;
  if (!result) {
    if (const auto* error = std::get_if<index::IndexError>(&result.error())) {
      return std::unexpected(local(*error));
    }
    return folder_failed(target.folder_id, std::get<imap::SourceError>(result.error()));
  }
  // A renumbered folder is not an error here, but returning false keeps it from being counted as
  // completed.
  if (*result == FolderChanges::renumbered) return false;
  if (auto written = progress("changes"); !written) return std::unexpected(written.error());
  return true;
}

Step<> Runner::record_namespace() {
  if (namespace_recorded_) return {};
  if (auto cancelled = cancelled_check(); !cancelled) return cancelled;
  auto read = source_.personal_namespace();
  if (!read) {
    if (auto loss = retry::session_loss(read.error())) return std::unexpected(Stop::lost(*loss));
    log::event(log::Level::Warn, kTarget, "personal namespace not readable: the recorded one is kept",
               {{"answer", read.error().answer()}});
  } else if (auto written = index_.set_account_personal_prefix(account_id_, read->prefix); !written) {
    return std::unexpected(local(written.error()));
  }
  // Set even when the namespace was not readable, so the question is not repeated in later passes.
  // A lost session returns before this and asks again.
  namespace_recorded_ = true;
  return {};
}

// Registers the listed folders and returns two lists: those to sync, and those the index knows
// with a uidvalidity but the server no longer lists.
Step<std::pair<std::vector<Target>, std::vector<index::Folder>>> Runner::targets(
    const std::vector<imap::RemoteFolder>& listed) {
  std::pair<std::vector<Target>, std::vector<index::Folder>> result;
  const bool gmail = caps_.gmail;
  if (gmail) {
    const bool has_all = std::any_of(listed.begin(), listed.end(), [](const imap::RemoteFolder& folder) {
      return folder.selectable && folder.special_use == imap::SpecialUse::All;
    });
    if (!has_all) {
      if (auto recorded = account_error("no_all_mail", "Gmail account without \\All folder"); !recorded) {
        return std::unexpected(recorded.error());
      }
      ++counters_.folders_failed;
      // Both lists are empty here, so no known folder is taken for gone just because the all-mail
      // folder is missing from the listing.
      return result;
    }
  }

  // The folders are registered and given their slugs in one transaction: one
  // sync of the index instead of one per folder.
  auto changes = index_.begin_changes();
  if (!changes) return std::unexpected(local(changes.error()));
  std::map<std::string, const imap::RemoteFolder*, std::less<>> registered;
  for (const imap::RemoteFolder& folder : listed) {
    if (!folder.selectable) continue;
    bool included = true;
    if (folder.special_use == imap::SpecialUse::Junk) {
      // Junk is still registered, but as not included, which the loop over the index rows below
      // skips.
      included = false;
    } else if (gmail && folder.special_use != imap::SpecialUse::All && folder.special_use != imap::SpecialUse::Trash) {
      continue;  // a Gmail label: its messages come with their labels through the all-mail folder
    }
    auto id = index_.upsert_folder(account_id_, folder.name, role_text(folder.special_use), included,
                                   folder.delimiter.value_or(""));
    if (!id) return std::unexpected(local(id.error()));
    registered.emplace(folder.name, &folder);
  }

  auto folders = index_.folders(account_id_);
  if (!folders) return std::unexpected(local(folders.error()));
  // Every slug in use is gathered first, including those of excluded folders, and each new one is
  // added, so two folders handled in the same loop cannot get the same slug.
  std::set<std::string, std::less<>> slugs;
  for (const index::Folder& folder : *folders) {
    if (folder.slug) slugs.insert(*folder.slug);
  }
  for (const index::Folder& folder : *folders) {
    if (!folder.included) continue;
    // Matching is by remote name alone: a folder listed under a new name does not match its old
    // row.
    const auto listed_now = registered.find(folder.remote_name);
    if (listed_now != registered.end()) {
      std::string slug;
      if (folder.slug) {
        slug = *folder.slug;
      } else {
        slug = slug::unique_slug(folder.remote_name, slugs);
        if (auto stored = index_.set_folder_slug(folder.id, slug); !stored) {
          return std::unexpected(local(stored.error()));
        }
        slugs.insert(slug);
      }
      result.first.push_back(Target{folder.id, std::move(slug), *listed_now->second, !folder.uidvalidity});
    } else if (folder.uidvalidity) {
      // A folder without a uidvalidity is left out of both lists, since folder_gone needs one to
      // look up its live messages.
      result.second.push_back(folder);
    }
  }
  if (auto committed = changes->commit(); !committed) return std::unexpected(local(committed.error()));
  return result;
}

Step<> Runner::account_error(std::string_view kind, std::string_view message) {
  auto recorded = index_.record_error(run_id_, {account_id_, std::nullopt, std::nullopt, std::nullopt}, kind, message,
                                      options_.clock());
  if (!recorded) return std::unexpected(local(recorded.error()));
  log::event(log::Level::Warn, kTarget, "account-level sync error", {{"kind", kind}});
  return {};
}

// Records a failure that concerns one folder and returns false so that the run continues with the
// next. A lost session or a failed index write is returned as a stop instead.
Step<bool> Runner::folder_failed(std::int64_t folder_id, const imap::SourceError& error) {
  if (auto loss = retry::session_loss(error)) return std::unexpected(Stop::lost(*loss));
  const std::string_view why = reason_text(error);
  auto recorded = index_.record_error(run_id_, {account_id_, folder_id, std::nullopt, std::nullopt}, "folder", why,
                                      options_.clock());
  if (!recorded) return std::unexpected(local(recorded.error()));
  ++counters_.folders_failed;
  log::event(log::Level::Warn, kTarget, "folder skipped this run", {{"folder_id", folder_id}, {"why", why}});
  return false;
}

// Treats every message still live in the index for this folder as vanished, handing the whole set
// to the same ServerChanges logic that serves listed folders.
Step<> Runner::folder_gone(const index::Folder& folder) {
  if (!folder.uidvalidity) return {};
  auto live = index_.live_uids(folder.id, *folder.uidvalidity);
  if (!live) return std::unexpected(local(live.error()));
  if (!live->empty()) {
    log::event(log::Level::Warn, kTarget, "folder no longer on the server",
               {{"folder_id", folder.id}, {"live", live->size()}});
  }
  ServerChanges changes(index_, source_, caps_, account_id_, run_id_, run_started_, changes_, options_.clock);
  auto held = changes.apply_vanished(folder.id, *folder.uidvalidity, *live, live->size(), true);
  counters_.gone = changes_.gone;
  counters_.deleted = changes_.deleted;
  counters_.deferred = changes_.deferred;
  counters_.revived = changes_.revived;
  if (!held) return std::unexpected(local(held.error()));
  return {};
}

// Moves a folder from estimate to plan in one locked step, so progress never sees it counted twice
// or missing. Called again for the same folder, it changes nothing.
void Runner::plan_complete(std::int64_t folder_id) {
  std::lock_guard lock(tally_mutex_);
  awaiting_plan_.erase(folder_id);
  estimated_.erase(folder_id);
  planned_once_.insert(folder_id);
}

// Writes phase, done and total to the index, at most once per progress_interval. A call that comes
// too early succeeds without writing, whatever its phase.
Step<> Runner::progress(std::string_view phase) {
  const index::Time now = options_.clock();
  if (last_progress_ && now - *last_progress_ < options_.progress_interval) return {};
  // A sum over the folders planned so far would read as the whole run's
  // work: the total is known once every folder of the pass is planned or
  // counted by the server. Every fetched message was planned in its folder
  // (or is among the messages counted), and a folder planned again after a
  // reconnection starts from what it fetched, so done never passes the
  // total.
  std::optional<std::uint64_t> total;
  std::unique_lock lock(tally_mutex_);
  if ((!planned_.empty() || !estimated_.empty()) && awaiting_plan_.empty()) {
    // With 100 carried, plans of 30 for A and 20 for B, and an estimate of 50 still held for B,
    // the total is 100 + 30 + 50 = 180; B's 20 counts only once its estimate is erased.
    std::uint64_t sum = carried_;
    // A folder being planned keeps its estimate until its plan is complete.
    for (const auto& [folder_id, count] : planned_) {
      if (!estimated_.contains(folder_id)) sum += count;
    }
    for (const auto& [folder_id, count] : estimated_) sum += count;
    total = sum;
  }
  // Released before the index write, so threads that need the tallies do not wait for storage.
  lock.unlock();
  auto written = index_.set_progress(account_id_, run_id_, phase, carried_ + counters_.fetched, total, now);
  if (!written) return std::unexpected(local(written.error()));
  // Set only after a successful write, so a failed one does not delay the next attempt.
  last_progress_ = now;
  return {};
}

}  // namespace tolm::sync
