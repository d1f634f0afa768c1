// The upload driver: the order of the whole run (close what a dead process
// left open, check every destination, list and hash the archive once, plan,
// then send destination by destination) and the run bookkeeping around it.
#include "jobs/upload/uploader.h"

#include <algorithm>

#include "core/error/log.h"
#include "jobs/upload/index_copy.h"
#include "jobs/upload/local_files.h"
#include "sinks/sink/object_key.h"

namespace tolm::upload {

namespace {

// Drives an upload from the clean-up of old runs to the closing of its own: it reconciles the
// index with each destination, reads the archive once for all of them, plans, and then sends to
// one destination after another. Reconciling has to come before hashing and planning, because both
// depend on which objects the index still records. Counters gather in the tallies of each plan;
// close_sink turns them into rows and outcomes, and finish_runs sums their bytes. An index error
// ends the whole run, while unusable encryption settings or a failed listing do not keep the next
// destination from being worked.
constexpr std::string_view kTarget = "tolm_core::upload";

// Takes the result as an rvalue so that value and error are moved out. The void case needs its own
// branch because it has no value to move.
template <class T>
UploadResult<T> from_index(index::Result<T>&& result) {
  if (!result) return std::unexpected(UploadError::index(std::move(result.error())));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

UploadResult<std::set<std::int64_t>> live_accounts(const index::Index& index, std::int64_t sink_id) {
  auto ids = index.sink_live_accounts(sink_id);
  if (!ids) return std::unexpected(UploadError::index(std::move(ids.error())));
  // The set drops duplicates and gives ascending ids, the order in which record_unavailable
  // reports its accounts.
  return std::set<std::int64_t>(ids->begin(), ids->end());
}

// The size a destination holds for a recorded object: the encrypted copy's
// when one was recorded.
std::uint64_t held_size(const index::RemoteObjectRecord& row) { return row.stored ? row.stored->size : row.size; }

// An account's row is "ok" only when the destination holds all of its
// backup: a README or index copy the destination refused is missing for
// every account there, even one whose files all went up.
index::RunSinkStatus closing_status(const AccountTally& tally, const SinkReport& report) {
  using index::RunSinkStatus;
  const bool complete = report.complete;
  // With 5 of 5 files done but no manifest the row is Partial; with 0 of 5 done it is Failed. An
  // account with no files at all has only the manifest to judge by: stored but with a shared
  // object missing gives Partial, not stored gives Failed.
  if (tally.files_done == tally.files_total && tally.files_failed == 0 && complete && !report.shared_object_missing) {
    return RunSinkStatus::Ok;
  }
  if (tally.files_done > 0) return RunSinkStatus::Partial;
  if (tally.files_total > 0) return RunSinkStatus::Failed;
  return complete ? RunSinkStatus::Partial : RunSinkStatus::Failed;
}

// The destination's outcome once all its steps ran: a destination that took
// no object at all while something failed (a folder turned read-only refuses
// every file one by one, none of them abandoning it) has failed, and one
// whose manifest was not stored is never "ok".
void settle_status(SinkReport& report) {
  // The order of the two steps matters: a report still Ok without a manifest first becomes Partial
  // and can then drop to Failed if nothing was stored. A destination where all files were
  // unchanged and the manifest was stored stays Ok, since complete keeps stored_nothing false.
  if (report.status == SinkStatus::Ok && !report.complete) report.status = SinkStatus::Partial;
  const bool stored_nothing = report.uploaded == 0 && report.bytes_up == 0 && !report.complete;
  if (report.status == SinkStatus::Partial && stored_nothing) report.status = SinkStatus::Failed;
}

}  // namespace

UploadResult<UploadReport> Uploader::run(std::span<const SinkTarget> targets, const UploadOptions& options,
                                         std::stop_token stop) {
  UploadReport report;

  // Done before plan_all opens upload runs, so this run's own cannot be among those closed, and
  // done even when options.record_runs is false.
  auto closed = from_index(index_.close_abandoned_uploads(now()));
  if (!closed) return std::unexpected(closed.error());
  if (*closed > 0) log::event(log::Level::Warn, kTarget, "closed uploads abandoned by a dead process", {{"closed", *closed}});

  // Comes ahead of the early return for an empty worked list, so skipped rows are written even
  // when every destination of the accounts is turned off.
  if (options.record_runs) {
    if (auto skipped = record_skipped(options); !skipped) return std::unexpected(skipped.error());
  }

  std::vector<WorkedSink> worked;
  // This pass contacts no destination, so a bad prefix in the last target ends the run before the
  // first one has been swept or checked.
  for (const auto& target : targets) {
    auto prefix = sinks::normalize_prefix(target.prefix);
    if (!prefix) return std::unexpected(UploadError::invalid_prefix());
    auto accounts = live_accounts(index_, target.id);
    if (!accounts) return std::unexpected(accounts.error());
    if (accounts->empty() && !options.keep_idle_destinations) {
      log::event(log::Level::Debug, kTarget, "no account backs up here; skipped", {{"sink_id", target.id}});
      continue;
    }
    worked.push_back(WorkedSink{target, std::move(*prefix), std::move(*accounts), Missing{}});
  }
  if (worked.empty()) return report;

  for (auto& sink : worked) {
    if (stop.stop_requested()) return std::unexpected(UploadError::stopped());
    auto removed = sink.target.sink->sweep(sink.prefix);
    // Leftovers that cannot be swept do not stop the upload; the destination is still checked and
    // worked.
    if (!removed) {
      log::event(log::Level::Debug, kTarget, "destination not cleaned up", {{"sink_id", sink.target.id}});
    } else if (*removed > 0) {
      log::event(log::Level::Info, kTarget, "interrupted uploads cleaned up",
                 {{"sink_id", sink.target.id}, {"removed", *removed}});
    }
    auto missing = check_destination(sink.target, sink.prefix, stop);
    if (!missing) return std::unexpected(missing.error());
    sink.missing = std::move(*missing);
  }

  // Accounts that share a destination or use several are merged, so that one reading of the
  // archive serves every plan.
  std::set<std::int64_t> union_accounts;
  for (const auto& sink : worked) union_accounts.insert(sink.accounts.begin(), sink.accounts.end());

  // A file no destination has any row for is sent whatever its digest, so
  // where every destination reports the digest of what it stored the file
  // is hashed while it is copied instead of being read twice.
  const bool all_report_digests = std::all_of(worked.begin(), worked.end(), [](const WorkedSink& sink) {
    // The list cannot be empty here, so all_of never succeeds for want of elements. One
    // destination without this ability is enough to leave may_learn empty.
    return sink.target.sink->put_profile().takes_produced_bodies;
  });
  MayLearnDigest may_learn;
  if (all_report_digests) {
    // Asks the index after check_destination has forgotten lost keys, so a file whose only copies
    // are gone counts as new again. It borrows worked by reference, which outlives the call to
    // local_files.
    may_learn = [&](std::string_view path) -> UploadResult<bool> {
      for (const auto& sink : worked) {
        // The plain and the encrypted copy have different keys and either may be recorded, so both
        // are looked up. A file new to 3 destinations costs 6 lookups; the first row found ends
        // the search.
        for (bool encrypted : {false, true}) {
          auto row = from_index(index_.latest_remote_object(sink.target.id, remote_key(sink.prefix, path, encrypted)));
          if (!row) return std::unexpected(row.error());
          if (*row) return false;
        }
      }
      return true;
    };
  }
  auto files = local_files(union_accounts, stop, may_learn);
  if (!files) return std::unexpected(files.error());
  auto plans = plan_all(worked, files->files, options);
  if (!plans) return std::unexpected(plans.error());
  auto snapshots = make_snapshots(*this);
  if (!snapshots) return std::unexpected(snapshots.error());

  // The upload runs opened by the plan: one per account for the whole upload.
  std::map<std::int64_t, std::int64_t> own_runs;
  for (const auto& plan : *plans) {
    for (const auto& [account, tally] : plan.tallies) {
      // Runs the caller passed in are left out, as finish_runs must not set their status. An
      // account planned on two destinations with run 40 yields one entry, because emplace keeps
      // the first.
      if (tally.run_id && !options.runs.contains(account)) own_runs.emplace(account, *tally.run_id);
    }
  }

  for (auto& plan : *plans) {
    if (stop.stop_requested()) return std::unexpected(UploadError::stopped());
    // Files and snapshots are shared by reference across the destinations. An error here returns
    // before finish_runs, so the upload runs keep the state they have.
    auto sink_report = upload_to(plan, *files, *snapshots, options, stop);
    if (!sink_report) return std::unexpected(sink_report.error());
    log::event(log::Level::Info, kTarget, "sink upload finished",
               {{"sink_id", sink_report->sink_id},
                {"status", name(sink_report->status)},
                {"uploaded", sink_report->uploaded},
                {"skipped", sink_report->unchanged},
                {"failed", sink_report->failed},
                {"bytes", sink_report->bytes_up}});
    report.sinks.push_back(std::move(*sink_report));
  }

  // Has to wait for the last destination, because the status of an upload run is judged over its
  // rows on all of them.
  if (auto finished = finish_runs(*plans, own_runs, options); !finished) return std::unexpected(finished.error());
  return report;
}

UploadResult<SinkReport> Uploader::record_unavailable(std::int64_t sink_id, std::string_view message,
                                                      const UploadOptions& options) {
  SinkReport report;
  report.sink_id = sink_id;
  report.error = std::string(message);
  report.status = SinkStatus::Failed;
  auto accounts = live_accounts(index_, sink_id);
  if (!accounts) return std::unexpected(accounts.error());
  for (std::int64_t account : *accounts) {
    AccountOutcome outcome;
    outcome.account_id = account;
    outcome.status = index::RunSinkStatus::Failed;
    auto run = options.runs.find(account);
    // Every live account gets a failed outcome, but only one with a caller's run gets a row. The
    // others are reported without a run_id.
    if (options.record_runs && run != options.runs.end()) {
      index::RunSinkCounts counts;
      counts.error = std::string(message);
      auto started = from_index(index_.start_run_sink(run->second, sink_id, index::RunSinkStatus::Failed, counts, now()));
      if (!started) return std::unexpected(started.error());
      outcome.run_id = run->second;
    }
    report.accounts.push_back(outcome);
  }
  return report;
}

UploadResult<void> Uploader::record_skipped(const UploadOptions& options) {
  auto rows = from_index(index_.sinks());
  if (!rows) return std::unexpected(rows.error());
  std::set<std::int64_t> turned_off;
  for (const auto& row : *rows) {
    if (!row.enabled) turned_off.insert(row.id);
  }
  // Spares one routing query per account when no destination is turned off.
  if (turned_off.empty()) return {};
  for (const auto& [account, run] : options.runs) {
    auto routed = from_index(index_.account_sinks(account));
    if (!routed) return std::unexpected(routed.error());
    // Sorting makes the rows start in ascending destination id whatever order the index returned.
    std::sort(routed->begin(), routed->end());
    for (std::int64_t sink : *routed) {
      if (!turned_off.contains(sink)) continue;
      auto started = from_index(index_.start_run_sink(run, sink, index::RunSinkStatus::Skipped, {}, now()));
      if (!started) return std::unexpected(started.error());
    }
  }
  return {};
}

UploadResult<Missing> Uploader::check_destination(const SinkTarget& target, std::string_view prefix,
                                                  std::stop_token stop) {
  // The prefix is simply joined on, so it must already be normalised: "nas/" gives
  // "nas/accounts/", and the empty prefix gives "accounts/".
  const std::string accounts_prefix = std::string(prefix) + "accounts/";
  auto held = from_index(index_.held_sizes(target.id, accounts_prefix));
  if (!held) return std::unexpected(held.error());

  std::vector<std::pair<std::string, std::uint64_t>> top_level;
  // These objects lie outside accounts/, so the listing below cannot show them and each recorded
  // one is asked for by itself. Both names of the index copy are tried, as either may have been
  // recorded.
  for (std::string_view name : {"README.txt", "index.sqlite.zst", "index.sqlite.zst.age"}) {
    std::string key = std::string(prefix) + std::string(name);
    auto row = from_index(index_.latest_remote_object(target.id, key));
    if (!row) return std::unexpected(row.error());
    if (*row) top_level.emplace_back(std::move(key), held_size(**row));
  }

  const sinks::Sink& sink = *target.sink;
  Missing missing;
  std::vector<std::string> forgotten;

  // With no account file recorded there is nothing to compare, so the listing is saved and
  // destination_empty stays false.
  if (!held->empty()) {
    if (stop.stop_requested()) return std::unexpected(UploadError::stopped());
    auto listing = sink.list(accounts_prefix, stop);
    if (!listing) {
      // A stop can itself make the listing fail, so it is tested again before the failure is put
      // down to the destination.
      if (stop.stop_requested()) return std::unexpected(UploadError::stopped());
      log::event(log::Level::Warn, kTarget, "the destination could not be listed; nothing checked",
                 {{"sink_id", target.id}});
      // Returns before the top-level objects are looked at too: a destination that cannot be
      // listed keeps all its rows.
      return Missing{};
    }
    std::map<std::string, std::uint64_t, std::less<>> listed;
    for (const auto& object : *listing) listed.emplace(object.key, object.size);
    // A different size counts as gone: an object recorded with 120 bytes and listed with 100 is
    // sent again.
    auto gone = [&](const std::pair<std::string, std::uint64_t>& entry) {
      auto found = listed.find(entry.first);
      return found == listed.end() || found->second != entry.second;
    };

    // One head request tests the listing before any row is dropped. If the first object that seems
    // gone is there with its recorded size, the listing is incomplete and its other gaps prove
    // nothing; trusting it would send files again needlessly.
    auto candidate = std::find_if(held->begin(), held->end(), gone);
    if (candidate != held->end()) {
      if (stop.stop_requested()) return std::unexpected(UploadError::stopped());
      auto answer = sink.head(candidate->first, stop);
      if (!answer) {
        if (stop.stop_requested()) return std::unexpected(UploadError::stopped());
        log::event(log::Level::Warn, kTarget, "missing objects could not be confirmed; nothing forgotten",
                   {{"sink_id", target.id}});
        return Missing{};
      }
      if (*answer && (*answer)->size == candidate->second) {
        log::event(log::Level::Warn, kTarget,
                   "the listing of the destination leaves out objects that are there; nothing forgotten",
                   {{"sink_id", target.id}});
        return Missing{};
      }
      // The listing covers only keys below accounts/, so a README still in place does not make
      // this false.
      missing.destination_empty = listing->empty();
      auto accounts = from_index(index_.accounts());
      if (!accounts) return std::unexpected(accounts.error());
      // Keys name the account by slug, while tallies go by id. The transparent comparator lets the
      // slug be looked up as a string_view without a copy.
      std::map<std::string, std::int64_t, std::less<>> by_slug;
      for (const auto& account : *accounts) {
        if (account.slug) by_slug.emplace(*account.slug, account.id);
      }
      for (const auto& entry : *held) {
        if (!gone(entry)) continue;
        std::string_view rest = std::string_view(entry.first).substr(accounts_prefix.size());
        // For "nas/accounts/a1/folders/f/2024/2024-03.mbox" the rest starts at "a1/" and the slug
        // is "a1".
        auto slug = rest.substr(0, rest.find('/'));
        // A key whose slug matches no account is still forgotten but credited to nobody, so the
        // per-account numbers can add up to less than count.
        if (auto account = by_slug.find(slug); account != by_slug.end()) ++missing.per_account[account->second];
        forgotten.push_back(entry.first);
      }
    }
  }

  for (const auto& [key, size] : top_level) {
    if (stop.stop_requested()) return std::unexpected(UploadError::stopped());
    auto answer = sink.head(key, stop);
    // Without an answer the object is not known to be gone, so its row stays.
    if (!answer) continue;
    if (*answer && (*answer)->size == size) continue;
    forgotten.push_back(key);
  }

  if (!forgotten.empty()) {
    auto removed = from_index(index_.forget_remote_keys(target.id, forgotten));
    if (!removed) return std::unexpected(removed.error());
    // Counts both kinds of key: 3 account files and the README make 4, though only the 3 can
    // appear per account.
    missing.count = forgotten.size();
    if (missing.destination_empty) {
      log::event(log::Level::Warn, kTarget,
                 "the destination is empty: it holds none of the files recorded for it (emptied, or another bucket "
                 "or folder); all of them are sent again",
                 {{"sink_id", target.id}, {"missing", missing.count}});
    } else {
      log::event(log::Level::Warn, kTarget, "files recorded on the destination are gone or have another size; they are sent again",
                 {{"sink_id", target.id}, {"missing", missing.count}, {"checked", static_cast<std::uint64_t>(held->size())}});
    }
  }
  return missing;
}

UploadResult<SinkReport> Uploader::upload_to(SinkPlan& plan, LocalFiles& files, Snapshots& snapshots,
                                             const UploadOptions& options, std::stop_token stop) {
  SinkReport report;
  report.sink_id = plan.target.id;
  report.unchanged = plan.unchanged;
  // Nothing is sent, yet close_sink below still runs, so the rows of these accounts are closed as
  // failed with this text.
  if (const std::string* unusable = plan.unusable_encryption()) {
    log::event(log::Level::Warn, kTarget, "destination without usable encryption settings; skipped");
    report.status = SinkStatus::Failed;
    report.error = *unusable;
  } else {
    auto sent = upload_objects(plan, files, snapshots, options, report, stop);
    if (!sent) return std::unexpected(sent.error());
    settle_status(report);
  }
  // Must follow the sending, because the row status depends on the report's complete and
  // shared_object_missing flags and on its first error.
  if (auto closed = close_sink(plan, report); !closed) return std::unexpected(closed.error());
  return report;
}

UploadResult<void> Uploader::close_sink(SinkPlan& plan, SinkReport& report) {
  for (auto& [account, tally] : plan.tallies) {
    const index::RunSinkStatus status = closing_status(tally, report);
    // Set before the notice is appended, which would otherwise be overwritten. An account that
    // failed for its destination's sake thus carries the destination's first error.
    if (status != index::RunSinkStatus::Ok) tally.error = report.error;
    // The notice is added to Ok rows as well, so an account whose 3 lost files were all sent again
    // still shows "files missing on the destination: 3". After an error it follows behind "; ".
    if (tally.missing > 0) {
      std::string notice = plan.missing.notice(tally.missing);
      tally.error = tally.error ? *tally.error + "; " + notice : notice;
    }
    if (tally.run_id) {
      auto updated = from_index(index_.update_run_sink(*tally.run_id, plan.target.id, status, tally.counts(), now()));
      if (!updated) return std::unexpected(updated.error());
    }
    // Added even without a run, so the report is complete when nothing is recorded. Tallies are a
    // map by account id, which gives the report its ascending order.
    report.accounts.push_back(AccountOutcome{tally.run_id, account, tally.files_total, tally.files_done,
                                             tally.files_unchanged, tally.files_failed, tally.bytes_up, status});
  }
  return {};
}

UploadResult<void> Uploader::finish_runs(std::span<const SinkPlan> plans,
                                         const std::map<std::int64_t, std::int64_t>& own_runs,
                                         const UploadOptions& options) {
  if (!options.record_runs) return {};
  // Sums over all plans: 300 bytes on one destination and 200 on another give 500. A plan without
  // the account adds nothing.
  auto bytes_of = [&](std::int64_t account) {
    std::uint64_t sum = 0;
    for (const auto& plan : plans) {
      if (auto found = plan.tallies.find(account); found != plan.tallies.end()) sum += found->second.bytes_up;
    }
    return sum;
  };
  // The caller's runs only gain bytes here; their status is not touched.
  for (const auto& [account, run] : options.runs) {
    const std::uint64_t bytes = bytes_of(account);
    if (bytes == 0) continue;
    if (auto added = from_index(index_.add_run_bytes_up(run, bytes)); !added) return std::unexpected(added.error());
  }
  for (const auto& [account, run] : own_runs) {
    // Reads the rows back from the index, so close_sink must have written the final status of
    // every destination before this.
    auto rows = from_index(index_.run_sinks(run));
    if (!rows) return std::unexpected(rows.error());
    const bool all_ok = std::all_of(rows->begin(), rows->end(),
                                    [](const auto& row) { return row.status == index::RunSinkStatus::Ok; });
    const bool some_ok = std::any_of(rows->begin(), rows->end(),
                                     [](const auto& row) { return row.status == index::RunSinkStatus::Ok; });
    const bool some_done = std::any_of(rows->begin(), rows->end(), [](const auto& row) { return row.files_done > 0; });
    // One Ok and one Failed row give Partial, and so do two Partial rows if either has a file
    // done. Without an Ok row or a finished file the run is Failed.
    index::RunStatus status = all_ok ? index::RunStatus::Ok
                              : (some_ok || some_done) ? index::RunStatus::Partial
                                                       : index::RunStatus::Failed;
    index::RunCounters counters{0, 0, bytes_of(account)};
    if (auto finished = from_index(index_.finish_run(run, status, counters, now())); !finished) {
      return std::unexpected(finished.error());
    }
  }
  return {};
}

}  // namespace tolm::upload
