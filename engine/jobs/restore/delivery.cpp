// Delivery of one plan into its destination folder: find or create the
// folder, learn what it holds, make the extra sessions see it, then walk the
// candidates, skipping what is already there and batching the rest for
// APPEND, and record every restored copy in the index.
//
// Order matters for "never twice": nothing is appended before the
// destination was scanned, a copy identical to one waiting in the batch
// forces the batch out first, and the restored rows of every batch are
// written as the next batch goes on the wire and at the end of the pass
// (a pass cut short by a lost session too), so a rerun or a pass after a
// reconnection finds every copy either in the destination or in the index.
#include <algorithm>
#include <chrono>
#include <limits>
#include <map>
#include <set>

#include "core/error/log.h"
#include "core/meta/metadata.h"
#include "jobs/restore/line_ends.h"
#include "jobs/restore/presence.h"
#include "jobs/restore/restorer.h"
#include "jobs/restore/session_count.h"

namespace tolm::restore {
namespace {

constexpr std::size_t kBookRowsPerWrite = 500;
constexpr std::uint64_t kProgressEvery = 200;
// The longest spacing of the sessions' first APPENDs: beyond it a round is
// long enough that sessions started together rarely meet.
constexpr std::chrono::milliseconds kLongestStagger{500};

std::chrono::nanoseconds spacing(double seconds) {
  const auto wanted = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
  return std::clamp<std::chrono::nanoseconds>(wanted, std::chrono::nanoseconds(0), kLongestStagger);
}

FolderRestore fresh_entry(const Plan& plan, std::string shown_destination) {
  FolderRestore entry;
  entry.folder_id = plan.folder_id;
  entry.source = plan.source;
  entry.destination = std::move(shown_destination);
  entry.planned = plan.candidates.size();
  entry.still_on_server = plan.still_on_server;
  return entry;
}

// The restorer's side of one batch: counting, recording, ending.
class Ledger final : public BatchLedger {
 public:
  Ledger(Restorer& restorer, const Plan& plan, FolderRestore& entry, Presence& presence, std::size_t messages)
      : restorer_(restorer), plan_(plan), entry_(entry), presence_(presence), messages_(messages) {}

  void appended(const Pending& pending, bool flags_reduced, std::optional<std::uint32_t> dest_uid) override {
    restorer_.appended(plan_, pending, flags_reduced, dest_uid, presence_, entry_);
  }
  void refused_but_stored() override {
    refusals = true;
    ++restorer_.report.refused_but_stored;
  }
  void accepted_on_retry() override {
    refusals = true;
    ++restorer_.report.accepted_on_retry;
  }
  std::string reason_name(const imap::SourceError& refusal) const override {
    return std::string(name(failure_reason_of(refusal)));
  }
  bool failed(const Pending& pending, const imap::SourceError& last_refusal) override {
    refusals = true;
    auto failed = restorer_.message_failed(plan_, plan_.candidates[pending.index], entry_,
                                           failure_reason_of(last_refusal), last_refusal.answer());
    if (!failed) error = failed.error();
    return failed.has_value();
  }
  // The batch's Book rows and progress row are written while a later batch
  // is on the wire (or when the folder pass ends, whichever comes first):
  // two fsynced index commits between batches would leave the server idle.
  // They wait until a full batch's worth of messages is due, so that batches
  // of one message (synchronising APPENDs over one session) do not each
  // wait for a commit of their own, which takes longer than the APPEND.
  bool batch_written() override {
    restorer_.batch_rows_due = true;
    restorer_.unwritten_messages += messages_;
    return true;
  }
  bool has_work_while_sending() const override {
    return restorer_.batch_rows_due &&
           restorer_.unwritten_messages >= std::max<std::size_t>(1, restorer_.options.batch_messages);
  }
  bool work_while_sending() override {
    auto written = restorer_.write_batch_rows(entry_);
    if (!written) error = written.error();
    return written.has_value();
  }

  std::optional<RestoreError> error;
  // A message of the batch was refused: its settling paused, so the batch's
  // time says nothing of the sessions' pace.
  bool refusals = false;

 private:
  Restorer& restorer_;
  const Plan& plan_;
  FolderRestore& entry_;
  Presence& presence_;
  std::size_t messages_;
};

// Whether a refused CREATE says that the folder is there already: the
// response code ALREADYEXISTS, or the servers' words for it where no other
// code names the cause (Cyrus answers "Mailbox already exists").
bool says_already_exists(const imap::Refusal& refusal) {
  return refusal.code == "ALREADYEXISTS" || refusal.hint == "duplicate";
}

}  // namespace

Step Restorer::send(const Plan& plan, FolderRestore& entry, std::vector<Pending>& batch,
                    const imap::RemoteFolder& destination, Presence& presence) {
  if (auto stopped = check_stop(); !stopped) return std::unexpected(stopped.error());
  // While the trial runs, a batch goes over the side it asks for.
  const std::optional<SessionTrial::Next> asked = timing() ? trial.next() : std::nullopt;
  const std::size_t used = asked && asked->side == SessionTrial::Side::One ? 1 : live_sessions;
  std::vector<SessionRef> live;
  for (std::size_t i = 0; i < used; ++i) live.push_back(session_ref(*sessions[i]));
  BatchOptions batch_options{options.refusal_pause, options.sleeper, stop};
  batch_options.one_at_a_time = in_turn(used);
  if (batch_options.one_at_a_time) batch_options.stagger = stagger;
  Ledger ledger(*this, plan, entry, presence, batch.size());
  const auto clock = [this] { return options.clock ? options.clock() : std::chrono::steady_clock::now(); };
  const auto started = clock();
  BatchOutcome outcome = send_batch(live, destination, presence, plan.candidates, batch, batch_options, ledger);
  if (outcome.end == BatchOutcome::End::Done && !ledger.refusals && (asked || used >= 2)) {
    const double seconds = std::max(0.0, std::chrono::duration<double>(clock() - started).count());
    const double per_message = seconds / static_cast<double>(batch.size());
    if (used >= 2) {
      stagger = spacing(per_message);
    } else if (stagger.count() == 0) {
      stagger = spacing(per_message / static_cast<double>(live_sessions));
    }
    if (asked) {
      trial.record(*asked, batch.size(), seconds, pass_candidates - std::min(pass_candidates, pass_taken));
      if (const auto spreads = trial.spreads()) {
        log::event(log::Level::Info, kLogTarget,
                   *spreads ? "APPENDs go faster over several sessions"
                            : "APPENDs go no faster over several sessions: going on with one",
                   {{"sessions", live_sessions},
                    {"one_per_s", static_cast<std::uint64_t>(trial.one_rate())},
                    {"spread_per_s", static_cast<std::uint64_t>(trial.spread_rate())}});
        if (!*spreads) live_sessions = 1;
      }
    }
  }
  switch (outcome.end) {
    case BatchOutcome::End::Done: return step_done();
    case BatchOutcome::End::Cancelled: return std::unexpected(RestoreError::of(RestoreError::Kind::Stopped));
    case BatchOutcome::End::Ended:
      return std::unexpected(ledger.error.value_or(RestoreError::of(RestoreError::Kind::Stopped)));
    case BatchOutcome::End::Lost:
      current = plan.index;
      in_flight = std::move(outcome.in_flight);
      return step_lost(outcome.lost.value_or(retry::Interruption::Connection));
  }
  return step_done();
}

bool Restorer::in_turn(std::size_t used) const {
  const auto caps = sessions[0]->caps();
  return used >= 2 && !caps.literal_plus && !caps.literal_minus;
}

std::expected<void, RestoreError> Restorer::write_batch_rows(const FolderRestore& entry) {
  batch_rows_due = false;
  unwritten_messages = 0;
  if (auto written = write_book(); !written) return written;
  return progress(entry);
}

std::expected<void, RestoreError> Restorer::write_book() {
  std::expected<void, RestoreError> written;
  if (records() && (!book.rows.empty() || !book.cleared.empty())) {
    auto recorded = index.record_restored_many(request.account_id, book.destination, book.uidvalidity, book.rows,
                                               book.cleared, "restore", *run_id, now());
    if (!recorded) written = std::unexpected(RestoreError(recorded.error()));
  }
  book.rows.clear();
  book.cleared.clear();
  return written;
}

Step Restorer::folder(const Plan& plan, const std::vector<imap::RemoteFolder>& listed) {
  const auto start = std::chrono::steady_clock::now();
  while (report.folders.size() <= plan.index) {
    const bool this_plan = report.folders.size() == plan.index;
    report.folders.push_back(this_plan ? fresh_entry(plan, shown(plan.destination)) : FolderRestore{});
  }
  if (plan.candidates.empty()) {
    done_plans.insert(plan.index);
    return step_done();
  }
  // The current folder's counts are kept apart while it is delivered.
  FolderRestore entry = report.folders[plan.index];
  Step outcome = folder_inner(plan, entry, listed);
  // Every way out of the pass, a lost session included, writes what the
  // batches appended before anything else talks to the server.
  auto written = batch_rows_due ? write_batch_rows(entry) : write_book();
  log::event(log::Level::Info, kLogTarget, "folder restore done",
             {{"folder_id", plan.folder_id},
              {"planned", entry.planned},
              {"appended", entry.appended},
              {"present", entry.already_present},
              {"failed", entry.failed},
              {"flags_dropped", entry.flags_dropped},
              {"line_ends_normalised", entry.line_ends_normalised},
              {"ms", std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                         .count()}});
  report.folders[plan.index] = entry;
  if (outcome && !*outcome) {
    if (!written) return std::unexpected(written.error());
    done_plans.insert(plan.index);
  }
  return outcome;
}

imap::SourceResult<imap::RemoteFolder> Restorer::create_folder(const std::string& name) {
  auto created = primary().create_folder(name);
  if (!created) {
    const imap::Refusal* refusal = created.error().refusal();
    if (refusal == nullptr || !says_already_exists(*refusal)) return created;
    auto listed = primary().list_folders();
    if (!listed) {
      if (retry::session_loss(listed.error())) return std::unexpected(listed.error());
      return created;
    }
    const auto found = std::ranges::find_if(
        *listed, [&](const imap::RemoteFolder& folder) { return folder.name == name && folder.selectable; });
    if (found == listed->end()) return created;
    log::event(log::Level::Info, kLogTarget, "folder to create is there already: going on with it",
               {{"answer", created.error().answer()}});
    created = *found;
  }
  created_folders.insert_or_assign(name, *created);
  return created;
}

Step Restorer::prime_sessions(const imap::RemoteFolder& destination) {
  std::size_t i = 1;
  while (i < live_sessions) {
    if (auto stopped = check_stop(); !stopped) return std::unexpected(stopped.error());
    RestoreSession& session = *sessions[i];
    auto status = session.folder_status(destination);
    if (status) {
      ++i;
      continue;
    }
    if (auto loss = retry::session_loss(status.error())) return step_lost(*loss);
    log::event(log::Level::Info, kLogTarget, "extra session does not see the destination: listing folders again",
               {{"session", i}, {"answer", status.error().answer()}});
    if (auto listed = session.list_folders(); !listed) {
      if (auto loss = retry::session_loss(listed.error())) return step_lost(*loss);
    }
    status = session.folder_status(destination);
    if (status) {
      ++i;
      continue;
    }
    if (auto loss = retry::session_loss(status.error())) return step_lost(*loss);
    log::event(log::Level::Warn, kLogTarget, "extra session cannot see the destination: going on without it",
               {{"session", i}});
    std::swap(sessions[i], sessions[live_sessions - 1]);
    --live_sessions;
  }
  return step_done();
}

Step Restorer::folder_inner(const Plan& plan, FolderRestore& entry, const std::vector<imap::RemoteFolder>& listed) {
  // Destination: a selectable listed folder of that exact name, one this
  // restore created, or a new one (never in a dry run).
  std::optional<imap::RemoteFolder> destination;
  for (const auto& folder : listed) {
    if (folder.name == plan.destination && folder.selectable) {
      destination = folder;
      break;
    }
  }
  if (!destination) {
    if (auto created = created_folders.find(plan.destination); created != created_folders.end()) {
      destination = created->second;
    }
  }
  if (!destination && !dry_run) {
    if (auto stopped = check_stop(); !stopped) return std::unexpected(stopped.error());
    auto created = create_folder(plan.destination);
    if (!created) return folder_failed(plan, entry, created.error());
    destination = std::move(*created);
  }

  // A restore into an account that is backed up must not back up its own
  // restore folder: register it excluded.
  if (destination && !dry_run && !gmail()) {
    auto known = index.folder_by_name(request.account_id, plan.destination);
    if (!known) return std::unexpected(RestoreError(known.error()));
    if (!*known) {
      if (auto added = index.upsert_folder(request.account_id, plan.destination, std::nullopt, false); !added) {
        return std::unexpected(RestoreError(added.error()));
      }
    }
  }

  Presence presence;
  std::optional<std::uint32_t> uidvalidity;
  if (destination) {
    if (auto stopped = check_stop(); !stopped) return std::unexpected(stopped.error());
    auto scanned = scan_destination(session_ref(primary()), *destination);
    if (!scanned) return folder_failed(plan, entry, scanned.error());
    uidvalidity = scanned->first;
    presence = std::move(scanned->second);
  }

  std::map<std::int64_t, std::optional<std::uint32_t>> restored;
  if (uidvalidity) {
    auto known = index.restored_uids(request.account_id, plan.destination, *uidvalidity);
    if (!known) return std::unexpected(RestoreError(known.error()));
    restored = std::move(*known);
  }

  if (destination && !dry_run) {
    auto primed = prime_sessions(*destination);
    if (!primed || *primed) return primed;
  }

  book = Book{.destination = plan.destination, .uidvalidity = uidvalidity.value_or(0), .rows = {}, .cleared = {}};
  error_keys.clear();
  std::set<std::int64_t> source_folders;
  for (const auto& candidate : plan.candidates) source_folders.insert(candidate.folder_id);
  for (std::int64_t folder_id : source_folders) {
    auto keys = index.error_uids(folder_id, "restore");
    if (!keys) return std::unexpected(RestoreError(keys.error()));
    for (const auto& [key_uidvalidity, uid] : *keys) error_keys.emplace(folder_id, key_uidvalidity, uid);
  }

  // Without non-synchronising literals and with one session every APPEND
  // waits for its continuation anyway: one message per batch.
  const auto caps = primary().caps();
  const bool pipelined = caps.literal_plus || caps.literal_minus || live_sessions >= 2;
  const std::size_t most_messages = pipelined ? std::max<std::size_t>(1, options.batch_messages) : 1;
  // A batch the trial times holds what it asks for. Sessions that take the
  // messages in turn get a batch's worth each: the batch ends with its
  // slowest APPEND, and one that met the server's folder lock (a second on
  // Courier) leaves the other sessions idle at the end of a short batch.
  const auto max_messages = [&] {
    const std::size_t most = in_turn(live_sessions) ? most_messages * live_sessions : most_messages;
    const auto asked = timing() ? trial.next() : std::nullopt;
    return asked ? std::min(most, asked->messages) : most;
  };
  const std::uint64_t max_bytes = pipelined ? options.batch_bytes : std::numeric_limits<std::uint64_t>::max();

  std::vector<Pending> batch;
  Presence batch_presence;
  std::uint64_t batch_bytes = 0;
  const auto send_batch = [&]() -> Step {
    Step sent = send(plan, entry, batch, *destination, presence);
    batch.clear();
    if (!sent || *sent) return sent;
    batch_presence = Presence{};
    batch_bytes = 0;
    return step_done();
  };

  std::uint64_t counter = 0;
  for (std::size_t i = 0; i < plan.candidates.size(); ++i) {
    const index::RestoreCandidate& candidate = plan.candidates[i];
    const std::int64_t id = candidate.message.id;
    if (counter > 0 && counter % kProgressEvery == 0) {
      if (auto written = progress(entry); !written) return std::unexpected(written.error());
    }
    ++counter;
    ++pass_taken;
    if (settled.contains({plan.index, id})) continue;
    if (skip_ids.contains(id)) {
      ++entry.already_present;
      settled.emplace(plan.index, id);
      clear_error_key(candidate);
      continue;
    }
    if (auto known = restored.find(id); known != restored.end()) {
      ++entry.already_present;
      settled.emplace(plan.index, id);
      clear_error_key(candidate);
      anchor(id, plan.destination, uidvalidity, known->second);
      continue;
    }
    const std::int64_t date = seconds_of(candidate.internal_date);
    if (dry_run) {
      if (presence.contains(candidate.message.message_id, candidate.message.size, date)) {
        ++entry.already_present;
      } else {
        ++entry.appended;
        presence.add(candidate.message.message_id, candidate.message.size, date, std::nullopt);
      }
      anchor(id, plan.destination, uidvalidity, std::nullopt);
      settled.emplace(plan.index, id);
      continue;
    }

    if (auto stopped = check_stop(); !stopped) return std::unexpected(stopped.error());
    auto bytes = store->read(store::StoredLocation{.path = candidate.message.mbox_path,
                                                   .offset = candidate.message.mbox_offset,
                                                   .length = candidate.message.mbox_length,
                                                   .sha256 = candidate.message.sha256});
    if (!bytes) {
      log::event(log::Level::Warn, kLogTarget, "stored copy unreadable; not restored", {{"message_id", id}});
      auto failed = message_failed(plan, candidate, entry, FailureReason::UnreadableCopy, std::nullopt);
      if (!failed) return std::unexpected(failed.error());
      continue;
    }
    std::optional<std::string> message_id = meta::message_id(*bytes);
    const std::uint64_t archived_size = bytes->size();
    // IMAP wants CRLF line ends in an APPEND literal; the archive keeps its
    // own bytes, and the message goes out (and is looked for) in the form
    // the server is sent.
    auto crlf = with_crlf_line_ends(*bytes);
    const bool line_ends_normalised = crlf.has_value();
    if (crlf) *bytes = std::move(*crlf);
    const std::uint64_t size = bytes->size();

    // An identical copy already waits in the batch: send it first, so that
    // this one is then found in the destination instead of appended twice.
    if (batch_presence.contains(message_id, size, date)) {
      auto sent = send_batch();
      if (!sent || *sent) return sent;
    }
    // A copy restored before line ends were normalised has the archived size.
    auto found = presence.find(message_id, size, date);
    if (!found && line_ends_normalised) found = presence.find(message_id, archived_size, date);
    if (found) {
      ++entry.already_present;
      settled.emplace(plan.index, id);
      clear_error_key(candidate);
      book.rows.push_back(index::RestoredMessage{.message_id = id, .uid = *found});
      anchor(id, plan.destination, uidvalidity, *found);
      if (book.rows.size() >= kBookRowsPerWrite) {
        if (auto written = write_book(); !written) return std::unexpected(written.error());
      }
      continue;
    }
    batch_presence.add(message_id, size, date, std::nullopt);
    batch_bytes += size;
    batch.push_back(Pending{.bytes = std::move(*bytes),
                            .message_id = std::move(message_id),
                            .index = i,
                            .line_ends_normalised = line_ends_normalised});
    if (batch.size() >= max_messages() || batch_bytes >= max_bytes) {
      auto sent = send_batch();
      if (!sent || *sent) return sent;
    }
  }
  if (!batch.empty()) return send_batch();
  return step_done();
}

}  // namespace tolm::restore
