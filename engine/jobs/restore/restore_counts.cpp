// Counting what happens to each message of a restore: appended, failed, a
// destination given up, progress rows, and giving the restore up.
#include <fmt/format.h>

#include "core/error/log.h"
#include "jobs/restore/presence.h"
#include "jobs/restore/restorer.h"
#include "sources/imap/imap_error.h"

namespace tolm::restore {

// Books the outcome of each message in the report and in the settled set, and turns cancellation
// and index errors into results that end the restore. appended and message_failed settle one
// message each; folder_failed closes a whole destination and relies on the settled set to tell
// which messages are still open, so both must have updated it before. give_up charges the messages
// still in flight as failures when the restore ends early. Successes gather in the book as rows,
// while failures go to the index at once.
std::expected<void, RestoreError> Restorer::check_stop() const {
  if (stop.stop_requested()) return std::unexpected(RestoreError::of(RestoreError::Kind::Stopped));
  return {};
}

std::expected<void, RestoreError> Restorer::pause(std::chrono::nanoseconds duration) const {
  // The stop is asked for again after a full sleep, so a request that arrives just as the sleep
  // ends still counts.
  if (!options.sleeper.sleep(duration, stop) || stop.stop_requested()) {
    return std::unexpected(RestoreError::of(RestoreError::Kind::Stopped));
  }
  return {};
}

void Restorer::anchor(std::int64_t message_id, const std::string& destination,
                      std::optional<std::uint32_t> uidvalidity, std::optional<std::uint32_t> uid) {
  if (request.layout != Layout::KeepFolders || !gmail()) return;
  // try_emplace keeps the first place a message was put; a later copy of the same message does not
  // move its anchor.
  anchors.try_emplace(message_id, Anchor{destination, uidvalidity, uid});
}

void Restorer::clear_error_key(const index::RestoreCandidate& candidate) {
  const ErrorKey key{candidate.folder_id, candidate.uidvalidity, candidate.uid};
  // The erase doubles as the test: only a key that was still in the set is queued, so a second
  // call for the same candidate adds no second target to the book.
  if (error_keys.erase(key) == 0) return;
  book.cleared.push_back(index::ErrorTarget{.account_id = request.account_id,
                                            .folder_id = candidate.folder_id,
                                            .uidvalidity = candidate.uidvalidity,
                                            .uid = candidate.uid});
}

void Restorer::appended(const Plan& plan, const Pending& pending, bool flags_reduced,
                        std::optional<std::uint32_t> dest_uid, Presence& destination, FolderRestore& report_entry) {
  // pending.index counts within the candidates of this plan, so both arguments must belong
  // together.
  const index::RestoreCandidate& candidate = plan.candidates[pending.index];
  const std::int64_t id = candidate.message.id;
  ++report_entry.appended;
  if (flags_reduced) ++report_entry.flags_dropped;
  if (pending.line_ends_normalised) ++report_entry.line_ends_normalised;
  report.bytes_appended += pending.bytes.size();
  book.rows.push_back(index::RestoredMessage{.message_id = id, .uid = dest_uid});
  clear_error_key(candidate);
  anchor(id, plan.destination, destination.uidvalidity, dest_uid);
  // Adding the new copy at once lets the next lookup of the same message find it without another
  // look at the server. Its UID may be absent when none is known.
  destination.add(pending.message_id, pending.bytes.size(), seconds_of(candidate.internal_date), dest_uid);
  settled.emplace(plan.index, id);
  ++settled_count;
}

std::expected<void, RestoreError> Restorer::message_failed(const Plan& plan, const index::RestoreCandidate& candidate,
                                                           FolderRestore& report_entry, FailureReason reason,
                                                           const std::optional<std::string>& answer) {
  const std::int64_t id = candidate.message.id;
  ++report_entry.failed;
  settled.emplace(plan.index, id);
  ++settled_count;
  // With an answer the detail reads like "too_large: message too big", without one just
  // "too_large".
  const std::string detail = answer ? fmt::format("{}: {}", name(reason), *answer) : std::string(name(reason));
  report.note_failure(reason, answer, {id});
  // A dry run counts and groups the failure like a real one but writes nothing to the index.
  if (dry_run) return {};
  const index::ErrorTarget target{.account_id = request.account_id,
                                  .folder_id = candidate.folder_id,
                                  .uidvalidity = candidate.uidvalidity,
                                  .uid = candidate.uid};
  if (auto recorded = index.record_error(run_id, target, "restore", detail, now()); !recorded) {
    return std::unexpected(RestoreError(recorded.error()));
  }
  return {};
}

Step Restorer::folder_failed(const Plan& plan, FolderRestore& report_entry, const imap::SourceError& error) {
  // A lost session says nothing about the destination, so it goes to step_lost before anything is
  // counted here.
  if (auto loss = retry::session_loss(error)) return step_lost(*loss);
  // One step for the whole destination, however many messages it leaves open.
  ++settled_count;
  // Set, not added to, because the difference already includes messages that failed one by one:
  // planned 10, appended 4 and already present 1 give 5, even if 2 of those had been counted as
  // failed before.
  report_entry.failed = report_entry.planned - report_entry.appended - report_entry.already_present;
  const std::string answer = error.answer();
  log::event(log::Level::Warn, kLogTarget, "restore destination unusable",
             {{"folder_id", plan.folder_id}, {"answer", answer}});
  std::vector<std::int64_t> unsettled;
  for (const auto& candidate : plan.candidates) {
    // The key holds the plan index too, so a message settled under another plan still counts as
    // open here.
    if (!settled.contains({plan.index, candidate.message.id})) unsettled.push_back(candidate.message.id);
  }
  report.note_failure(FailureReason::FolderUnusable, answer, unsettled);
  if (!dry_run) {
    // Only account and folder are filled in: the error belongs to the folder as a whole, not to
    // one message.
    index::ErrorTarget target;
    target.account_id = request.account_id;
    target.folder_id = plan.folder_id;
    if (auto recorded = index.record_error(run_id, target, "restore", "folder_unusable", now()); !recorded) {
      return std::unexpected(RestoreError(recorded.error()));
    }
  }
  return step_done();
}

std::expected<void, RestoreError> Restorer::progress(const FolderRestore& current_entry) {
  if (!records()) return {};
  std::uint64_t done = 0;
  for (const auto& entry : report.folders) {
    // The current folder is counted from the argument below, not from the list, so it enters the
    // sum once whether or not the list already holds its entry.
    if (entry.folder_id == current_entry.folder_id) continue;
    done += entry.appended + entry.already_present + entry.failed;
  }
  done += current_entry.appended + current_entry.already_present + current_entry.failed;
  if (auto written = index.set_progress(request.account_id, *run_id, "restore", done, report.planned(), now());
      !written) {
    return std::unexpected(RestoreError(written.error()));
  }
  return {};
}

void Restorer::give_up(retry::Interruption why) {
  report.aborted = true;
  report.interruption = why;
  std::vector<std::int64_t> lost = std::move(in_flight);
  // A moved-from vector has no guaranteed content; clearing it makes sure a message is not charged
  // as failed a second time.
  in_flight.clear();
  if (!lost.empty()) {
    // current may lie past the last folder; the messages then show up in the failure group alone.
    if (current < report.folders.size()) report.folders[current].failed += lost.size();
    // An interruption other than throttling or quota, a rejected login included, is booked as a
    // lost connection.
    const FailureReason reason = why == retry::Interruption::Throttled ? FailureReason::Throttled
                                 : why == retry::Interruption::Quota   ? FailureReason::Quota
                                                                       : FailureReason::ConnectionLost;
    report.note_failure(reason, std::string(retry::interruption_text(why)), lost);
  }
  if (why == retry::Interruption::Quota) {
    log::event(log::Level::Warn, kLogTarget, "server quota used up: restore stopped, run it again later to continue");
  } else {
    log::event(log::Level::Warn, kLogTarget, "restore stopped, run it again to continue",
               {{"why", retry::interruption_text(why)}, {"reconnects", report.reconnects}});
  }
}

}  // namespace tolm::restore
