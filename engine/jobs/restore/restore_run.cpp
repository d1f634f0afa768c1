// The loop of passes of a restore with its session-loss cycle, and the two
// entry points: a real restore (run row, report, account-level error row) and
// the dry run.
#include <chrono>

#include "core/error/log.h"
#include "jobs/restore/restorer.h"
#include "jobs/retry/retry_policy.h"

namespace tolm::restore {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Measured on the steady clock, so a change of the system time during a restore can't distort the
// figure.
std::int64_t elapsed_ms(SteadyClock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start).count();
}

}  // namespace

namespace {

// One pass over the plans: list (and learn the personal namespace), plan,
// prepare labels, deliver, re-apply labels.
Step one_pass(Restorer& restorer) {
  // A pass may follow one that broke off halfway, so nothing from the earlier one may still count
  // as in flight.
  restorer.in_flight.clear();
  if (auto stopped = restorer.check_stop(); !stopped) return std::unexpected(stopped.error());
  auto listed = restorer.primary().list_folders();
  if (!listed) return step_lost(retry::interruption_of(listed.error()));
  // A Step has three outcomes: an error ends the restore, a value holding an interruption means
  // the session was lost, and an empty value means go on. This test hands the first two to run().
  // The namespace has to be known before naming() below, which otherwise assumes no prefix.
  if (auto read = restorer.read_namespace(); !read || *read) return read;
  // The report names the restore folder as the person sees it.
  const FolderNaming naming = restorer.naming(*listed);
  // Must be set before shown() on the next line, which cuts the name at this delimiter.
  restorer.target_delimiter = naming.delimiter;
  restorer.report.to_folder = restorer.shown(naming.root);

  std::vector<Plan> plans;
  std::vector<keep::LabelTask> tasks;
  // Only the keep-folders branch fills tasks, so with a single folder both label steps below are
  // skipped.
  if (restorer.request.layout == Layout::SingleFolder) {
    auto made = restorer.plans(*listed);
    if (!made) return std::unexpected(made.error());
    plans = std::move(*made);
  } else {
    auto made = restorer.keep_plans(*listed);
    if (!made) return std::unexpected(made.error());
    plans = std::move(made->first);
    tasks = std::move(made->second);
  }

  if (!tasks.empty()) {
    auto prepared = restorer.prepare_labels(*listed, tasks);
    if (!prepared || *prepared) return prepared;
  }
  // Counted afresh in each pass and only over plans not yet done: with plans of 10, 5 and 20
  // candidates and the first one done, the pass starts at 25.
  restorer.pass_candidates = 0;
  restorer.pass_taken = 0;
  for (const Plan& plan : plans) {
    if (!restorer.done_plans.contains(plan.index)) restorer.pass_candidates += plan.candidates.size();
  }
  for (const Plan& plan : plans) {
    // Plans are rebuilt in each pass, so done_plans works only if an index means the same folder
    // every time. Whoever builds plans has to keep their numbering stable between passes.
    if (restorer.done_plans.contains(plan.index)) continue;
    auto delivered = restorer.folder(plan, *listed);
    // A lost session leaves the pass here, before the labels are applied; the next pass goes
    // through the remaining plans and then reaches them.
    if (!delivered || *delivered) return delivered;
  }
  if (!tasks.empty()) {
    auto applied = restorer.apply_labels(tasks);
    if (!applied || *applied) return applied;
  }
  return step_done();
}

}  // namespace

// Repeats one_pass until it finishes, fails or the retries run out. Giving up returns success, not
// an error: restore_on learns of it from the report, where it looks at aborted and interruption.
std::expected<void, RestoreError> Restorer::run() {
  const retry::RetryPolicy policy = options.retry;
  // consecutive goes back to zero when a pass has settled something, while total never does. With
  // limits of 3 and 10, three fruitless attempts in a row end the restore, and so do ten spread
  // over passes that did make progress.
  std::uint32_t consecutive = 0;
  std::uint32_t total = 0;
  while (true) {
    // Taken before the pass so that a change in settled_count afterwards shows the pass got
    // somewhere before losing its session.
    const std::uint64_t progress_mark = settled_count;
    Step step = one_pass(*this);
    if (!step) return std::unexpected(step.error());
    if (!*step) return {};
    retry::Interruption why = **step;

    // The session-loss cycle: pause, reconnect, or give up.
    if (settled_count != progress_mark) consecutive = 0;
    while (true) {
      // Quota and a rejected login end the restore without another pause. The test sits inside the
      // loop, so it also judges the reason a failed reconnection leaves in why.
      if (why == retry::Interruption::Quota || why == retry::Interruption::LoginRejected ||
          consecutive >= policy.max_consecutive || total >= policy.max_total) {
        give_up(why);
        return {};
      }
      // Uses the count before it is raised, so the first pause is computed for 0 although the log
      // calls it attempt 1.
      const auto delay = policy.delay(why, consecutive, retry::jitter());
      log::event(log::Level::Warn, kLogTarget, "restore session lost: reconnecting after a pause",
                 {{"why", retry::interruption_text(why)},
                  {"attempt", consecutive + 1},
                  {"wait_ms", std::chrono::duration_cast<std::chrono::milliseconds>(delay).count()}});
      // An error from the pause ends the run with that error, without another attempt to
      // reconnect.
      if (auto slept = pause(delay); !slept) return slept;
      // Both counters rise before the attempt, so failed reconnections use up the limits too;
      // otherwise a server that stays down would keep this loop going forever.
      ++consecutive;
      ++total;
      auto reconnected = primary().reconnect();
      if (reconnected) break;
      // A session that can't reconnect at all gives up with the reason of the original loss, which
      // says more than "unsupported" would.
      if (reconnected.error().kind() == imap::SourceError::Kind::Unsupported) {
        give_up(why);
        return {};
      }
      // The newest failure replaces the old reason, and the next turn picks its pause, or gives
      // up, by it.
      why = retry::interruption_of(reconnected.error());
      log::event(log::Level::Warn, kLogTarget, "reconnection failed", {{"why", retry::interruption_text(why)}});
    }
    ++report.reconnects;
    reconnect_others();
    log::event(log::Level::Info, kLogTarget, "reconnected: checking the destination again before continuing",
               {{"reconnects", report.reconnects}});
  }
}

void Restorer::reconnect_others() {
  // Starts at 1 because run() has already reconnected the primary session. The live sessions must
  // stay an unbroken run from the front, so the first failure cuts the list there: with four
  // sessions and a failure at index 2, two stay live and index 3 isn't tried.
  for (std::size_t i = 1; i < live_sessions; ++i) {
    if (stop.stop_requested() || !sessions[i]->reconnect()) {
      log::event(log::Level::Warn, kLogTarget, "some extra sessions could not reconnect: going on with fewer",
                 {{"sessions", i}});
      live_sessions = i;
      return;
    }
  }
}

// --- entry points ------------------------------------------------------------

std::expected<RestoreReport, RestoreError> restore_on(index::Index& index, const store::LocalStore& store,
                                                      std::span<RestoreSession* const> sessions,
                                                      const RestoreRequest& request, const RestoreOptions& options,
                                                      std::stop_token stop) {
  // Both checks come before start_run, so a refused request leaves no run behind.
  if (sessions.empty()) return std::unexpected(RestoreError::of(RestoreError::Kind::NoSession));
  if (auto valid = validate(index, request); !valid) return std::unexpected(valid.error());
  // Done before start_run, so the run about to begin can't be among those closed.
  auto closed = index.close_abandoned_runs(now());
  if (!closed) return std::unexpected(RestoreError(closed.error()));
  if (*closed > 0) {
    log::event(log::Level::Warn, kLogTarget, "closed runs abandoned by a dead process", {{"closed", *closed}});
  }
  auto run_id = index.start_run(request.account_id, index::RunKind::Restore, now());
  if (!run_id) return std::unexpected(RestoreError(run_id.error()));
  if (auto recorded = record_restore(index, *run_id, request, options.record); !recorded) {
    return std::unexpected(RestoreError(recorded.error()));
  }
  log::event(log::Level::Info, kLogTarget, "restore run started",
             {{"run_id", *run_id}, {"account_id", request.account_id}});

  const auto start = SteadyClock::now();
  Restorer restorer(false, index, &store, std::vector<RestoreSession*>(sessions.begin(), sessions.end()), request,
                    options, *run_id, std::move(stop));
  auto outcome = restorer.run();
  // Taken out before the outcome is looked at. summarize() comes before status(), the counters and
  // the failure groups are read below.
  RestoreReport report = std::move(restorer.report);
  report.summarize();
  if (!outcome) {
    // A cancelled restore is closed as stopped; what it recorded stays.
    const auto status = outcome.error().kind() == RestoreError::Kind::Stopped ? index::RunStatus::Stopped
                                                                              : index::RunStatus::Failed;
    (void)index.finish_run(*run_id, status, {}, now());
    return std::unexpected(outcome.error());
  }

  const index::RunStatus status = report.status();
  index::ErrorTarget account_target;
  account_target.account_id = request.account_id;
  // An interrupted restore leaves an error on the account as a whole, since the target names no
  // folder or message. Other outcomes that get this far clear the one an earlier restore may have
  // left.
  if (report.aborted && report.interruption) {
    auto recorded = index.record_error(*run_id, account_target, "restore",
                                       retry::interruption_text(*report.interruption), now());
    if (!recorded) return std::unexpected(RestoreError(recorded.error()));
  } else if (auto cleared = index.clear_error(account_target, "restore"); !cleared) {
    return std::unexpected(RestoreError(cleared.error()));
  }
  const index::RunCounters counters{.new_messages = report.appended(), .bytes_down = 0,
                                    .bytes_up = report.bytes_appended};
  if (auto finished = index.finish_run(*run_id, status, counters, now()); !finished) {
    return std::unexpected(RestoreError(finished.error()));
  }
  // Capitalises the first letter by ASCII arithmetic ('f' - 'a' + 'A' is 'F'), which relies on the
  // word starting with a lower-case letter. The test for empty guards the index.
  std::string status_name(index::word(status));
  if (!status_name.empty()) status_name[0] = static_cast<char>(status_name[0] - 'a' + 'A');
  log::event(log::Level::Info, kLogTarget, "restore run finished",
             {{"run_id", *run_id},
              {"status", status_name},
              {"planned", report.planned()},
              {"still_on_server", report.still_on_server()},
              {"appended", report.appended()},
              {"present", report.already_present()},
              {"labels_applied", report.labels_applied()},
              {"failed", report.failed()},
              {"refused_but_stored", report.refused_but_stored},
              {"accepted_on_retry", report.accepted_on_retry},
              {"aborted", report.aborted},
              {"reconnects", report.reconnects},
              {"ms", elapsed_ms(start)}});
  for (const auto& group : report.failures) {
    log::event(log::Level::Warn, kLogTarget, "restore failures",
               {{"run_id", *run_id},
                {"reason", name(group.reason)},
                {"answer", group.answer ? std::string_view(*group.answer) : std::string_view("-")},
                {"count", group.count}});
  }
  return report;
}

std::expected<RestoreReport, RestoreError> dry_run(index::Index& index, RestoreSession& session,
                                                   const RestoreRequest& request, std::stop_token stop) {
  // Goes through the same passes as a real restore but opens no run and records no error. The
  // restorer gets no store and no run id, so code it shares with a real restore must check dry_run
  // before using either.
  if (auto valid = validate(index, request); !valid) return std::unexpected(valid.error());
  const RestoreOptions options;
  Restorer restorer(true, index, nullptr, {&session}, request, options, std::nullopt, std::move(stop));
  if (auto outcome = restorer.run(); !outcome) return std::unexpected(outcome.error());
  RestoreReport report = std::move(restorer.report);
  report.summarize();
  return report;
}

}  // namespace tolm::restore
