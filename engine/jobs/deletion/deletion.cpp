// Backup deletions: keys on destinations, then (unless held back) the index
// rows, the archive folder and the account.
#include "jobs/deletion/deletion.h"

#include <algorithm>
#include <optional>

#include "core/error/log.h"
#include "jobs/upload/manifest.h"
#include "jobs/upload/uploader.h"
#include "sinks/sink/sink_error.h"

namespace tolm::deletion {

namespace {

// Removes an account's files from destinations one key at a time, either as part of deleting the
// whole backup or for a single destination. Both entry points open a run, collect the remote keys
// from the index and pass them to delete_on, which reports sink failures inside a SinkDeletion and
// index failures as errors. In a whole deletion those results decide whether local data may go.
// Manifests are rewritten after the keys are dealt with, and what that yields is merged into the
// same results.
constexpr std::string_view kTarget = "tolm_core::delete";
constexpr std::string_view kPhase = "delete";

using sinks::SinkErrorKind;

// What a destination error means for the rest of its keys.
enum class Effect { Refused, Failed, Partial };

// Refused and Failed both end the work on a destination, but Failed also holds back the local
// deletion and Refused does not. Partial concerns one key, so the loop goes on to the next.
Effect effect_of(SinkErrorKind kind) {
  switch (kind) {
    case SinkErrorKind::AccessDenied: return Effect::Refused;
    case SinkErrorKind::Unavailable:
    case SinkErrorKind::Network:
    case SinkErrorKind::NoSuchBucket:
    case SinkErrorKind::Auth:
    case SinkErrorKind::WrongRegion:
    // A stop request ends the loop like a lost connection: the rest is left
    // for the next attempt and nothing local is deleted.
    case SinkErrorKind::Cancelled: return Effect::Failed;
    default: return Effect::Partial;
  }
}

SinkDeletion started_on(std::int64_t sink_id, const sinks::Capabilities& caps) {
  SinkDeletion deletion;
  deletion.sink_id = sink_id;
  deletion.versioning = std::string(sinks::versioning_word(caps.versioning));
  deletion.object_lock = caps.object_lock.enabled();
  // Suspending versioning keeps the versions made earlier, so old copies can remain in that state
  // as well.
  deletion.versions_remain = deletion.object_lock || caps.versioning == sinks::Versioning::Enabled ||
                             caps.versioning == sinks::Versioning::Suspended;
  return deletion;
}

// Closes a run after the operation already failed; the first error is the
// one reported, so a second one here is dropped.
void close_run_quietly(index::Index& index, std::int64_t run_id, index::RunStatus status, index::Time now) {
  (void)index.finish_run(run_id, status, {}, now);
}

// Refused is absent on purpose of the rule in effect_of: a destination that denies access does not
// block the local deletion.
bool holds_back(const SinkDeletion& deletion) {
  return deletion.status == SinkDeleteStatus::Partial || deletion.status == SinkDeleteStatus::Failed;
}

}  // namespace

// The caller owns progress and passes the same counter for each destination, so it counts across
// all of them. A sink error still gives a normal result; an index error discards the SinkDeletion
// built so far.
std::expected<SinkDeletion, index::IndexError> delete_on(index::Index& index, const upload::SinkTarget& destination,
                                                         std::int64_t account_id, std::int64_t run_id,
                                                         std::vector<std::string> keys, std::uint64_t& progress,
                                                         std::uint64_t total, index::Time now,
                                                         std::stop_token stop) {
  const sinks::Sink& sink = *destination.sink;
  SinkDeletion deletion = started_on(destination.id, sink.capabilities());
  // Sorted order makes the keys left by an early break the tail of the list.
  std::sort(keys.begin(), keys.end());
  auto advance = [&]() -> std::expected<void, index::IndexError> {
    ++progress;
    return index.set_progress(account_id, run_id, kPhase, progress, total, now);
  };
  for (std::size_t at = 0; at < keys.size(); ++at) {
    const std::string& key = keys[at];
    // On a local folder this checks the marker, refuses paths through
    // symbolic links and removes the emptied parent folders; on S3 it is a
    // DELETE without a version id (a delete marker on a versioned bucket).
    // Either way a key already gone counts as deleted.
    auto removed = stop.stop_requested() ? std::expected<void, sinks::SinkError>(
                                               std::unexpected(sinks::SinkError::cancelled()))
                                         : sink.remove(key, std::nullopt, stop);
    if (removed) {
      // The index forgets a key after its removal has succeeded. If this write fails, the key
      // stays listed though the file is gone, and a later attempt can remove it again without an
      // error.
      if (auto forgotten = index.forget_remote_key(destination.id, key); !forgotten) {
        return std::unexpected(forgotten.error());
      }
      ++deletion.deleted;
      if (auto written = advance(); !written) return std::unexpected(written.error());
      continue;
    }
    // The first failure's text is kept; later failures do not replace it.
    if (!deletion.error) deletion.error = removed.error().message();
    Effect effect = effect_of(removed.error().kind());
    if (effect == Effect::Partial) {
      deletion.status = SinkDeleteStatus::Partial;
      ++deletion.left;
      if (auto written = advance(); !written) return std::unexpected(written.error());
      continue;
    }
    deletion.status = effect == Effect::Refused ? SinkDeleteStatus::Refused : SinkDeleteStatus::Failed;
    // Counts the failing key and everything after it. With 10 keys, a break at index 6 adds 4; if
    // one earlier key was already left, left is 5 and deleted is 5. So deleted plus left equals
    // the number of keys. Progress is not advanced for this tail.
    deletion.left += keys.size() - at;
    break;
  }
  log::event(log::Level::Info, kTarget, "account files deleted on destination",
             {{"sink_id", deletion.sink_id},
              {"status", name(deletion.status)},
              {"deleted", deletion.deleted},
              {"left", deletion.left}});
  return deletion;
}

// A failure here is logged and not returned, because the deletion itself has already happened. The
// results in deletions then keep the manifest state they had.
void rewrite_manifests(index::Index& index, const store::LocalStore& store,
                       std::span<const upload::SinkTarget> destinations, std::vector<SinkDeletion>& deletions,
                       index::Time now, std::stop_token stop) {
  upload::Uploader uploader(index, store, [now] { return now; });
  upload::UploadOptions options;
  options.created_by = upload::created_by();
  options.run_at = now;
  // Both callers have already opened a run for the deletion, so the uploader is told not to record
  // its own.
  options.record_runs = false;
  options.keep_idle_destinations = true;
  auto uploaded = uploader.run(destinations, options, stop);
  if (!uploaded) {
    log::event(log::Level::Warn, kTarget, "manifest not rewritten after deletion",
               {{"error", uploaded.error().message()}});
    return;
  }
  for (const auto& report : uploaded->sinks) {
    auto entry = std::find_if(deletions.begin(), deletions.end(),
                              [&](const SinkDeletion& d) { return d.sink_id == report.sink_id; });
    if (entry != deletions.end()) {
      // Status and counts from the key deletion stay as they are, so a rewritten manifest does not
      // hide keys that were left.
      entry->manifest_rewritten = report.complete;
      continue;
    }
    // A report can lack an entry when the account had no slug: no keys were looked up, so
    // delete_on did not run for that destination.
    auto opened = std::find_if(destinations.begin(), destinations.end(),
                               [&](const upload::SinkTarget& t) { return t.id == report.sink_id; });
    SinkDeletion added = opened != destinations.end()
                             ? started_on(report.sink_id, opened->sink->capabilities())
                             : started_on(report.sink_id, sinks::Capabilities{});
    added.error = report.error;
    added.manifest_rewritten = report.complete;
    deletions.push_back(std::move(added));
  }
}

// Works from the outside in: remote keys, index data, archive files, account row, then manifests.
// Results that hold back the deletion come back as a normal report, so callers must look at
// complete and not just at the absence of an error.
std::expected<DeleteReport, DeleteError> delete_account_backup(index::Index& index, store::LocalStore& store,
                                                               std::int64_t account_id, bool from_destinations,
                                                               std::span<const upload::SinkTarget> destinations,
                                                               index::Time now, std::stop_token stop,
                                                               std::vector<SinkDeletion> unavailable) {
  auto account = index.account(account_id);
  if (!account) return std::unexpected(DeleteError::index(account.error()));
  // From here on every other operation refuses the account, so nothing adds
  // to what is being deleted.
  if (auto begun = index.begin_account_deletion(account_id, now); !begun) {
    return std::unexpected(DeleteError::index(begun.error()));
  }
  auto run_id = index.start_run(account_id, index::RunKind::Delete, now);
  if (!run_id) return std::unexpected(DeleteError::index(run_id.error()));
  // Usable once the run exists, as it closes that run as Failed before handing the error on.
  auto fail = [&](auto error) {
    close_run_quietly(index, *run_id, index::RunStatus::Failed, now);
    return std::unexpected(std::move(error));
  };

  DeleteReport report;
  report.account_id = account_id;
  report.from_destinations = from_destinations;
  log::event(log::Level::Info, kTarget, "backup deletion started",
             {{"account_id", account_id},
              {"from_destinations", from_destinations},
              {"destinations", static_cast<std::uint64_t>(destinations.size())}});

  if (from_destinations && account->slug) {
    std::vector<std::vector<std::string>> keys;
    std::uint64_t total = 0;
    // All key lists are collected before the first removal, so the total is known up front and an
    // index error here leaves every destination untouched. With lists of 30 and 20 keys the total
    // is 50, and the second destination starts counting after the first.
    for (const auto& destination : destinations) {
      auto held = index.account_remote_keys(destination.id, *account->slug);
      if (!held) return fail(DeleteError::index(held.error()));
      total += held->size();
      keys.push_back(std::move(*held));
    }
    if (auto written = index.set_progress(account_id, *run_id, kPhase, 0, total, now); !written) {
      return fail(DeleteError::index(written.error()));
    }
    std::uint64_t progress = 0;
    for (std::size_t i = 0; i < destinations.size(); ++i) {
      // keys[i] belongs to destinations[i]. A destination that fails does not end this loop, so
      // the later ones still get their turn.
      auto deleted = delete_on(index, destinations[i], account_id, *run_id, std::move(keys[i]), progress, total,
                               now, stop);
      if (!deleted) return fail(DeleteError::index(deleted.error()));
      report.sinks.push_back(std::move(*deleted));
    }
  }

  // These results come from the caller and count like the others: one marked Partial or Failed
  // holds back the local deletion. They are ignored when destinations are not part of the request.
  if (from_destinations && !unavailable.empty()) {
    for (auto& result : unavailable) report.sinks.push_back(std::move(result));
    std::stable_sort(report.sinks.begin(), report.sinks.end(),
                     [](const SinkDeletion& a, const SinkDeletion& b) { return a.sink_id < b.sink_id; });
  }
  bool held_back = std::any_of(report.sinks.begin(), report.sinks.end(), holds_back);
  // The stop test is needed besides held_back: a stop after the last key, or with no keys at all,
  // leaves no failed result, yet must still keep local data from being deleted.
  if (held_back || stop.stop_requested()) {
    // A stop usually marks a destination Failed too, so it is tested first and the run is closed
    // as Stopped.
    auto status = stop.stop_requested() ? index::RunStatus::Stopped : index::RunStatus::Failed;
    if (auto closed = index.finish_run(*run_id, status, {}, now); !closed) {
      // Returned directly, since fail would try to finish the same run a second time.
      return std::unexpected(DeleteError::index(closed.error()));
    }
    if (held_back) {
      log::event(log::Level::Warn, kTarget, "backup deletion held back by a destination",
                 {{"account_id", account_id}});
    }
    return report;
  }

  // From here the local deletion no longer looks at the stop token; it runs until it is finished
  // or a step fails.
  auto removed = index.delete_account_data(account_id, *run_id);
  if (!removed) return fail(DeleteError::index(removed.error()));
  report.messages = removed->messages;
  report.bytes = removed->bytes;
  if (account->slug) {
    // The slug was read at the top, before the index data was deleted. An account without one has
    // no archive folder to look for.
    auto files = store.remove_account(*account->slug);
    if (!files) return fail(DeleteError::store(files.error()));
    report.local_files = files->files;
    report.local_bytes = files->bytes;
  }
  // The row goes last, so a store error above returns while this call has not yet been made.
  if (auto gone = index.delete_account_row(account_id); !gone) return fail(DeleteError::index(gone.error()));
  // Set before the manifests are rewritten, so trouble there shows in the sink entries and not
  // here.
  report.complete = true;
  log::event(log::Level::Info, kTarget, "backup deletion finished locally",
             {{"account_id", account_id}, {"messages", report.messages}, {"files", report.local_files}});

  // Runs after the account's rows are gone, so the uploader works from an index without them.
  if (from_destinations && !destinations.empty()) rewrite_manifests(index, store, destinations, report.sinks, now, stop);
  return report;
}

// Clears one destination and leaves the account, its index data and its local archive in place.
// Unlike the whole deletion, it records a sink row with the counts of the run.
std::expected<SinkDeletion, DeleteError> delete_account_from_sink(index::Index& index, const store::LocalStore& store,
                                                                  std::int64_t account_id,
                                                                  const upload::SinkTarget& destination,
                                                                  index::Time now, std::stop_token stop) {
  auto account = index.account(account_id);
  if (!account) return std::unexpected(DeleteError::index(account.error()));
  auto routed = index.is_account_on_sink(account_id, destination.id);
  if (!routed) return std::unexpected(DeleteError::index(routed.error()));
  // Checked before start_run, so a refused call leaves no run behind.
  if (*routed) return std::unexpected(DeleteError::still_routed());

  std::vector<std::string> keys;
  if (account->slug) {
    auto held = index.account_remote_keys(destination.id, *account->slug);
    if (!held) return std::unexpected(DeleteError::index(held.error()));
    keys = std::move(*held);
  }
  // Taken now because keys is moved into delete_on below, while the total is needed again for the
  // counts.
  const std::uint64_t total = keys.size();
  auto run_id = index.start_run(account_id, index::RunKind::Delete, now);
  if (!run_id) return std::unexpected(DeleteError::index(run_id.error()));
  auto fail = [&](index::IndexError error) {
    close_run_quietly(index, *run_id, index::RunStatus::Failed, now);
    return std::unexpected(DeleteError::index(std::move(error)));
  };
  if (auto written = index.set_progress(account_id, *run_id, kPhase, 0, total, now); !written) {
    return fail(written.error());
  }
  log::event(log::Level::Info, kTarget, "deleting an account's files from a destination",
             {{"account_id", account_id}, {"sink_id", destination.id}, {"files", total}});

  std::uint64_t progress = 0;
  auto deleted = delete_on(index, destination, account_id, *run_id, std::move(keys), progress, total, now, stop);
  if (!deleted) return fail(deleted.error());

  std::vector<SinkDeletion> deletions{std::move(*deleted)};
  // Also done when some keys were left.
  if (!stop.stop_requested()) {
    rewrite_manifests(index, store, std::span<const upload::SinkTarget>(&destination, 1), deletions, now, stop);
  }
  // The front is still this destination's entry: rewrite_manifests updates entries in place and
  // appends new ones at the end.
  SinkDeletion deletion = std::move(deletions.front());

  index::RunSinkStatus sink_status = index::RunSinkStatus::Ok;
  index::RunStatus run_status = index::RunStatus::Ok;
  // A stop outranks the deletion's own status, even if it came after the last key was removed.
  if (stop.stop_requested()) {
    sink_status = index::RunSinkStatus::Stopped;
    run_status = index::RunStatus::Stopped;
  } else if (deletion.status != SinkDeleteStatus::Ok) {
    // Of 40 keys, none deleted gives Failed, while 10 deleted and 30 left gives Partial. A refused
    // destination is judged the same way.
    bool none = deletion.deleted == 0;
    sink_status = none ? index::RunSinkStatus::Failed : index::RunSinkStatus::Partial;
    run_status = none ? index::RunStatus::Failed : index::RunStatus::Partial;
  }
  index::RunSinkCounts counts;
  counts.files_total = total;
  counts.files_done = deletion.deleted;
  // Includes keys that were not tried after an early break, so done and failed add up to the
  // total.
  counts.files_failed = deletion.left;
  counts.error = deletion.error;
  if (auto row = index.start_run_sink(*run_id, destination.id, sink_status, counts, now); !row) {
    return fail(row.error());
  }
  if (auto closed = index.finish_run(*run_id, run_status, {}, now); !closed) {
    return std::unexpected(DeleteError::index(closed.error()));
  }
  log::event(log::Level::Info, kTarget, "account files deleted from a destination",
             {{"account_id", account_id},
              {"sink_id", destination.id},
              {"status", name(deletion.status)},
              {"deleted", deletion.deleted},
              {"left", deletion.left}});
  return deletion;
}

}  // namespace tolm::deletion
