// Flag changes and server deletions of one folder, and the mass-deletion
// brake. See server_changes.h for who calls what and why the stored
// HIGHESTMODSEQ moves only over changes that were read.
#include "jobs/sync/server_changes.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "core/error/log.h"

namespace tolm::sync {

namespace {

constexpr std::string_view kTarget = "tolm_core::sync";
constexpr std::string_view kMassVanish = "mass_vanish";
constexpr std::string_view kFetch = "fetch";
constexpr std::string_view kMassVanishText = "mass deletion on the server held back until a later run confirms it";

std::vector<std::uint32_t> sorted(const std::set<std::uint32_t>& uids) { return {uids.begin(), uids.end()}; }

void log_renumbered(std::int64_t folder_id) {
  log::event(log::Level::Warn, kTarget, "renumbered during the run: changes left for the next run",
             {{"folder_id", folder_id}});
}

}  // namespace

bool full_flags_due(const index::Folder& folder, std::uint64_t live, index::Time now) {
  if (live == 0) return false;
  if (live <= kFullFlagsEveryRunUpTo) return true;
  if (!folder.flags_full_at) return true;
  auto last = index::parse_time(*folder.flags_full_at);
  if (!last) return true;
  return now - *last >= kFullFlagsInterval;
}

ServerChanges::ServerChanges(index::Index& index, imap::Source& source, const imap::ServerCaps& caps,
                             std::int64_t account_id, std::int64_t run_id, index::Time run_started,
                             ChangeCounters& counters, Clock now)
    : index_(index),
      source_(source),
      caps_(caps),
      account_id_(account_id),
      run_id_(run_id),
      run_started_(run_started),
      counters_(counters),
      now_(std::move(now)) {}

ChangesResult<FolderChanges> ServerChanges::folder_step(std::int64_t folder_id, const imap::RemoteFolder& remote) {
  auto folder = index_.folder(folder_id);
  if (!folder) return std::unexpected(folder.error());
  auto status = source_.examine(remote);
  if (!status) return std::unexpected(status.error());
  if (folder->uidvalidity != status->uidvalidity) {
    log_renumbered(folder_id);
    return FolderChanges::renumbered;
  }
  const std::uint32_t uidvalidity = status->uidvalidity;

  auto live = index_.live_uids(folder_id, uidvalidity);
  if (!live) return std::unexpected(live.error());
  auto errored = index_.errored_uids(folder_id, uidvalidity, kFetch);
  if (!errored) return std::unexpected(errored.error());

  std::vector<imap::FlagUpdate> updates;
  std::set<std::uint32_t> vanished;
  std::vector<std::uint32_t> left_server_with_errors;
  // Whether every flag change up to the server's HIGHESTMODSEQ of step one
  // was read; only then may that value be stored.
  bool flags_read = false;

  if (caps_.qresync && folder->highest_modseq) {
    auto changes = source_.changes_since(remote, uidvalidity, *folder->highest_modseq);
    if (!changes) {
      if (changes.error().kind() == imap::SourceError::Kind::UidValidityChanged) {
        log_renumbered(folder_id);
        return FolderChanges::renumbered;
      }
      return std::unexpected(changes.error());
    }
    for (auto uid : changes->vanished.among(sorted(*live))) vanished.insert(uid);
    left_server_with_errors = changes->vanished.among(sorted(*errored));
    for (auto& [uid, flags] : changes->flag_changes) updates.push_back({uid, std::move(flags), std::nullopt});
    flags_read = true;
  } else {
    const bool incremental = caps_.condstore && folder->highest_modseq.has_value();
    // The listing and, when it will be wanted, the flag listing go out
    // together: a server that takes its time between commands answers both
    // in one wait. A flag listing not wanted after all (a revival changed the
    // count) is read and dropped by the next call.
    source_.all_uids_ahead();
    if (incremental || full_flags_due(*folder, live->size(), now_())) {
      source_.flags_ahead(incremental ? folder->highest_modseq : std::nullopt);
    }
    auto all = source_.all_uids();
    if (!all) return std::unexpected(all.error());
    const std::set<std::uint32_t> on_server(all->begin(), all->end());

    auto revived = index_.revive_locations(folder_id, uidvalidity, on_server);
    if (!revived) return std::unexpected(revived.error());
    if (revived->locations > 0) {
      counters_.revived += revived->locations;
      log::event(log::Level::Info, kTarget, "locations marked gone are back on the server: revived",
                 {{"folder_id", folder_id}, {"locations", revived->locations}, {"undeleted", revived->messages}});
      // Only a revival changes which locations are live.
      live = index_.live_uids(folder_id, uidvalidity);
      if (!live) return std::unexpected(live.error());
    }

    if (incremental || full_flags_due(*folder, live->size(), now_())) {
      auto fetched = source_.flags(incremental ? folder->highest_modseq : std::nullopt);
      if (!fetched) return std::unexpected(fetched.error());
      updates = std::move(*fetched);
      if (!incremental) {
        if (auto marked = index_.set_flags_full_at(folder_id, now_()); !marked) return std::unexpected(marked.error());
      }
      flags_read = true;
    } else if (live->empty()) {
      // No message of the folder is backed up, so no flag is left unread:
      // the server's value may be stored, and an empty folder that stays as
      // it is is asked nothing more on a server with QRESYNC.
      flags_read = true;
    }
    std::ranges::set_difference(*live, on_server, std::inserter(vanished, vanished.end()));
    std::ranges::set_difference(*errored, on_server, std::back_inserter(left_server_with_errors));
  }

  std::vector<index::FlagChange> flag_changes;
  std::vector<index::LabelChange> label_changes;
  for (auto& update : updates) {
    if (!live->contains(update.uid)) continue;
    if (caps_.gmail && update.labels) label_changes.push_back({update.uid, *update.labels});
    flag_changes.push_back({update.uid, std::move(update.flags)});
  }
  if (!flag_changes.empty() || !label_changes.empty()) {
    auto flags_changed = index_.update_flags(folder_id, uidvalidity, flag_changes);
    if (!flags_changed) return std::unexpected(flags_changed.error());
    std::uint64_t labels_changed = 0;
    if (caps_.gmail) {
      auto changed = index_.update_labels(folder_id, uidvalidity, label_changes);
      if (!changed) return std::unexpected(changed.error());
      labels_changed = *changed;
    }
    counters_.flags_changed += std::max(*flags_changed, labels_changed);
  }

  auto held = apply_vanished(folder_id, uidvalidity, vanished, live->size(), false);
  if (!held) return std::unexpected(held.error());

  for (auto uid : left_server_with_errors) {
    index::ErrorTarget target{account_id_, folder_id, uidvalidity, uid};
    if (auto cleared = index_.clear_error(target, kFetch); !cleared) return std::unexpected(cleared.error());
  }

  // While deletions are held back the stored value stays, so the next
  // QRESYNC run hears of the same deletions again and can confirm them.
  if (!*held && flags_read && status->highest_modseq) {
    auto stored = index_.set_highest_modseq(folder_id, uidvalidity, status->highest_modseq);
    if (!stored) return std::unexpected(stored.error());
  }

  auto pending = index_.errored_uids(folder_id, uidvalidity, kFetch);
  if (!pending) return std::unexpected(pending.error());
  if (!pending->empty()) {
    // The old locations are the only record of messages the re-scan could
    // not fetch yet.
    log::event(log::Level::Debug, kTarget, "re-scan has pending failures: stale locations kept",
               {{"folder_id", folder_id}});
  } else if (auto retired = retire_stale(folder_id, uidvalidity); !retired) {
    return std::unexpected(retired.error());
  }
  return FolderChanges::done;
}

IndexResult<bool> ServerChanges::apply_vanished(std::int64_t folder_id, std::uint32_t uidvalidity,
                                                const std::set<std::uint32_t>& vanished, std::uint64_t folder_size,
                                                bool forced) {
  const std::uint64_t n = vanished.size();
  if (n == 0) {
    auto pending = index_.pending_vanish_count(folder_id);
    if (!pending) return std::unexpected(pending.error());
    if (*pending > 0) {
      if (auto forgot = index_.forget_pending_vanish(folder_id, uidvalidity); !forgot) {
        return std::unexpected(forgot.error());
      }
      if (auto cleared = clear_mass_vanish_when_settled(folder_id); !cleared) return std::unexpected(cleared.error());
    }
    return false;
  }

  const bool brake = forced || (n > kBrakeMinimum && n * 100 > folder_size * 10);
  if (!brake) {
    if (auto marked = mark(folder_id, uidvalidity, vanished); !marked) return std::unexpected(marked.error());
    if (auto forgot = index_.forget_pending_vanish(folder_id, uidvalidity); !forgot) {
      return std::unexpected(forgot.error());
    }
    if (auto cleared = clear_mass_vanish_when_settled(folder_id); !cleared) return std::unexpected(cleared.error());
    return false;
  }

  auto confirmed = index_.defer_vanished(folder_id, uidvalidity, vanished, run_id_);
  if (!confirmed) return std::unexpected(confirmed.error());
  if (!confirmed->empty()) {
    if (auto marked = mark(folder_id, uidvalidity, *confirmed); !marked) return std::unexpected(marked.error());
  }
  if (confirmed->size() == n) {
    if (auto cleared = clear_mass_vanish_when_settled(folder_id); !cleared) return std::unexpected(cleared.error());
    return false;
  }
  const std::uint64_t held = n - confirmed->size();
  counters_.deferred += held;
  index::ErrorTarget target{account_id_, folder_id, std::nullopt, std::nullopt};
  auto recorded = index_.record_error(run_id_, target, kMassVanish, kMassVanishText, now_());
  if (!recorded) return std::unexpected(recorded.error());
  log::event(log::Level::Warn, kTarget, "mass_vanish: deletions held back",
             {{"folder_id", folder_id}, {"vanished", n}, {"folder_size", folder_size}, {"deferred", held}});
  return true;
}

IndexResult<void> ServerChanges::mark(std::int64_t folder_id, std::uint32_t uidvalidity,
                                      const std::set<std::uint32_t>& uids) {
  auto deleted = index_.mark_vanished(folder_id, uidvalidity, uids, run_started_);
  if (!deleted) return std::unexpected(deleted.error());
  counters_.gone += uids.size();
  counters_.deleted += *deleted;
  log::event(log::Level::Info, kTarget, "server deletions marked",
             {{"folder_id", folder_id}, {"gone", static_cast<std::uint64_t>(uids.size())}, {"deleted", *deleted}});
  return {};
}

IndexResult<void> ServerChanges::retire_stale(std::int64_t folder_id, std::uint32_t uidvalidity) {
  auto stale = index_.stale_locations(folder_id, uidvalidity);
  if (!stale) return std::unexpected(stale.error());
  struct Split {
    std::set<std::uint32_t> found;
    std::set<std::uint32_t> missing;
  };
  std::map<std::uint32_t, Split> by_uidvalidity;
  for (const auto& location : *stale) {
    auto& split = by_uidvalidity[location.uidvalidity];
    (location.live_under_current ? split.found : split.missing).insert(location.uid);
  }
  for (const auto& [old_uidvalidity, split] : by_uidvalidity) {
    log::event(log::Level::Info, kTarget, "retiring locations of an old UIDVALIDITY",
               {{"folder_id", folder_id},
                {"old_uidvalidity", old_uidvalidity},
                {"found", static_cast<std::uint64_t>(split.found.size())},
                {"missing", static_cast<std::uint64_t>(split.missing.size())}});
    if (!split.found.empty()) {
      // These messages live on under the new numbering: nothing is lost.
      auto deleted = index_.mark_vanished(folder_id, old_uidvalidity, split.found, run_started_);
      if (!deleted) return std::unexpected(deleted.error());
      counters_.deleted += *deleted;
    }
    // A renumbering that also lost many messages meets the brake.
    const std::uint64_t size = split.found.size() + split.missing.size();
    if (auto held = apply_vanished(folder_id, old_uidvalidity, split.missing, size, false); !held) {
      return std::unexpected(held.error());
    }
  }
  return {};
}

// The folder's "mass_vanish" error says that deletions are held back; it
// goes only once no held-back deletion of any UIDVALIDITY is left, so a
// retirement of old locations cannot clear the error of deletions that the
// same run has just held back.
IndexResult<void> ServerChanges::clear_mass_vanish_when_settled(std::int64_t folder_id) {
  auto pending = index_.pending_vanish_count(folder_id);
  if (!pending) return std::unexpected(pending.error());
  if (*pending > 0) return {};
  index::ErrorTarget target{account_id_, folder_id, std::nullopt, std::nullopt};
  return index_.clear_error(target, kMassVanish);
}

}  // namespace tolm::sync
