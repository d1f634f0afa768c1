// Server-side changes after a folder's new mail is committed: flag and label
// updates, UIDs that left the server (marked gone, never deleted), the
// mass-deletion hold-back, stale UIDVALIDITY locations and CONDSTORE marks.
#include "core/index/detail/guarded.h"
#include "core/index/detail/rows.h"
#include "core/index/index.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace tolm::index {

using detail::guarded;

namespace {

// A flag or label column of message_locations, as the refresh reads and
// writes it. A stored value that is not a text (NULL, bytes) reads as
// absent: the new value is always a text, so an absent one always differs,
// as it does for `IS NOT`.
struct LocationColumn {
  const char* range;  // ?1 folder, ?2 UIDVALIDITY, ?3 lowest UID, ?4 highest UID
  const char* one;    // ?1 folder, ?2 UIDVALIDITY, ?3 UID
  const char* write;  // ?1 folder, ?2 UIDVALIDITY, ?3 UID, ?4 value
};

// Reading the UIDs between the lowest and highest asked for, in one pass
// over the primary key, beats one lookup per UID unless the UIDs asked for
// are a thin scattering of that range (a few changes since the last
// mod-sequence in a large folder).
constexpr std::uint64_t kSpreadPerLookup = 8;

std::optional<std::string> stored_value(const sql::Statement& statement) {
  if (!statement.is_text(1)) return std::nullopt;
  return statement.text(1);
}

// Sets each change's value on its location (any state, gone ones too) and
// returns how many of the changes altered a stored value, taking the changes
// in order as one UPDATE each would (a UID without a location counts
// nothing; a UID listed twice is compared with what its earlier change left).
// Only the locations whose value ends different are written, in one
// transaction, and none is opened when no value differs.
template <class Change, class Encode>
std::uint64_t update_locations(sql::Connection& db, const LocationColumn& column, std::int64_t folder_id,
                               std::uint32_t uidvalidity, const std::vector<Change>& changes, Encode encode) {
  if (changes.empty()) return 0;
  std::vector<std::uint32_t> wanted;
  wanted.reserve(changes.size());
  for (const auto& change : changes) wanted.push_back(change.uid);
  if (!std::ranges::is_sorted(wanted)) std::ranges::sort(wanted);
  wanted.erase(std::ranges::unique(wanted).begin(), wanted.end());

  // What each asked-for UID with a location held when read, and what the
  // changes so far leave it holding, in UID order.
  struct Slot {
    std::uint32_t uid = 0;
    std::optional<std::string> stored;
    std::optional<std::string> value;
  };
  std::vector<Slot> slots;
  slots.reserve(wanted.size());
  const std::uint64_t spread = std::uint64_t{wanted.back()} - wanted.front() + 1;
  if (spread <= kSpreadPerLookup * wanted.size()) {
    auto read = db.prepare(column.range);
    read.bind_all(folder_id, uidvalidity, wanted.front(), wanted.back());
    auto next = wanted.begin();
    while (read.step()) {
      auto uid = read.get<std::uint32_t>(0);
      next = std::lower_bound(next, wanted.end(), uid);
      if (next == wanted.end()) break;
      if (*next == uid) {
        auto stored = stored_value(read);
        slots.push_back({uid, stored, std::move(stored)});
      }
    }
  } else {
    auto read = db.prepare(column.one);
    for (auto uid : wanted) {
      read.bind_all(folder_id, uidvalidity, uid);
      if (read.step()) {
        auto stored = stored_value(read);
        slots.push_back({uid, stored, std::move(stored)});
      }
      read.reset();
    }
  }

  std::uint64_t total = 0;
  auto slot = slots.begin();
  for (const auto& change : changes) {
    // The server lists UIDs in ascending order: the next slot is usually
    // the one.
    if (slot == slots.end() || slot->uid != change.uid) {
      slot = std::ranges::lower_bound(slots, change.uid, {}, &Slot::uid);
      if (slot == slots.end() || slot->uid != change.uid) continue;
    }
    Slot& found = *slot++;
    std::string value = encode(change);
    if (found.value == value) continue;
    ++total;
    found.value = std::move(value);
  }

  auto differs = [](const Slot& slot) { return slot.value != slot.stored; };
  if (std::ranges::none_of(slots, differs)) return total;
  sql::Transaction transaction(db);
  auto update = db.prepare(column.write);
  for (const auto& slot : slots) {
    if (!differs(slot)) continue;
    update.bind_all(folder_id, uidvalidity, slot.uid, *slot.value).execute();
    update.reset();
  }
  transaction.commit();
  return total;
}

constexpr LocationColumn kFlagsColumn{
    "SELECT uid, flags FROM message_locations "
    "WHERE folder_id = ?1 AND uidvalidity = ?2 AND uid BETWEEN ?3 AND ?4",
    "SELECT uid, flags FROM message_locations "
    "WHERE folder_id = ?1 AND uidvalidity = ?2 AND uid = ?3",
    "UPDATE message_locations SET flags = ?4 WHERE folder_id = ?1 AND uidvalidity = ?2 AND uid = ?3 "
    "AND flags IS NOT ?4"};

constexpr LocationColumn kLabelsColumn{
    "SELECT uid, gmail_labels FROM message_locations "
    "WHERE folder_id = ?1 AND uidvalidity = ?2 AND uid BETWEEN ?3 AND ?4",
    "SELECT uid, gmail_labels FROM message_locations "
    "WHERE folder_id = ?1 AND uidvalidity = ?2 AND uid = ?3",
    "UPDATE message_locations SET gmail_labels = ?4 WHERE folder_id = ?1 AND uidvalidity = ?2 AND uid = ?3 "
    "AND gmail_labels IS NOT ?4"};

}  // namespace

Result<std::uint64_t> Index::update_flags(std::int64_t folder_id, std::uint32_t uidvalidity,
                                          const std::vector<FlagChange>& changes) {
  return guarded([&] {
    return update_locations(connection(), kFlagsColumn, folder_id, uidvalidity, changes,
                            [](const FlagChange& change) { return detail::join_flags(change.flags); });
  });
}

Result<std::uint64_t> Index::update_labels(std::int64_t folder_id, std::uint32_t uidvalidity,
                                           const std::vector<LabelChange>& changes) {
  return guarded([&] {
    return update_locations(connection(), kLabelsColumn, folder_id, uidvalidity, changes,
                            [](const LabelChange& change) { return labels_json(change.gmail_labels); });
  });
}

Result<std::uint64_t> Index::mark_vanished(std::int64_t folder_id, std::uint32_t uidvalidity,
                                           const std::set<std::uint32_t>& uids, Time now) {
  return guarded([&] {
    auto& db = connection();
    auto stamp = format_time(now);
    sql::Transaction transaction(db);
    std::set<std::int64_t> touched;
    auto mark = db.prepare(
        "UPDATE message_locations SET gone_at = ?4 WHERE folder_id = ?1 AND uidvalidity = ?2 AND uid = ?3 "
        "AND gone_at IS NULL RETURNING message_id");
    for (auto uid : uids) {
      mark.bind_all(folder_id, uidvalidity, uid, stamp);
      while (mark.step()) touched.insert(mark.int64(0));
      mark.reset();
    }
    auto forget = db.prepare("DELETE FROM pending_vanish WHERE folder_id = ?1 AND uidvalidity = ?2 AND uid = ?3");
    for (auto uid : uids) {
      forget.bind_all(folder_id, uidvalidity, uid).execute();
      forget.reset();
    }
    // A message is deleted on the server only once no folder holds it live.
    auto deleted = db.prepare(
        "UPDATE messages SET deleted_on_server_at = ?2 WHERE id = ?1 AND deleted_on_server_at IS NULL "
        "AND NOT EXISTS (SELECT 1 FROM message_locations WHERE message_id = ?1 AND gone_at IS NULL)");
    std::uint64_t marked = 0;
    for (auto id : touched) {
      marked += static_cast<std::uint64_t>(deleted.bind_all(id, stamp).execute());
      deleted.reset();
    }
    transaction.commit();
    return marked;
  });
}

Result<std::set<std::uint32_t>> Index::defer_vanished(std::int64_t folder_id, std::uint32_t uidvalidity,
                                                      const std::set<std::uint32_t>& uids, std::int64_t run_id) {
  return guarded([&] {
    auto& db = connection();
    sql::Transaction transaction(db);
    std::set<std::uint32_t> confirmed;
    auto lookup = db.prepare(
        "SELECT first_seen_run FROM pending_vanish WHERE folder_id = ?1 AND uidvalidity = ?2 AND uid = ?3");
    auto hold = db.prepare(
        "INSERT INTO pending_vanish (folder_id, uidvalidity, uid, first_seen_run) VALUES (?1, ?2, ?3, ?4)");
    for (auto uid : uids) {
      lookup.bind_all(folder_id, uidvalidity, uid);
      if (lookup.step()) {
        // Missing in an earlier run and still missing now: confirmed.
        if (lookup.int64(0) != run_id) confirmed.insert(uid);
        lookup.reset();
      } else {
        lookup.reset();
        hold.bind_all(folder_id, uidvalidity, uid, run_id).execute();
        hold.reset();
      }
    }
    std::vector<std::uint32_t> returned;
    {
      auto held = db.prepare("SELECT uid FROM pending_vanish WHERE folder_id = ?1 AND uidvalidity = ?2");
      held.bind_all(folder_id, uidvalidity);
      while (held.step()) {
        auto uid = held.get<std::uint32_t>(0);
        if (!uids.contains(uid)) returned.push_back(uid);
      }
    }
    auto forget = db.prepare("DELETE FROM pending_vanish WHERE folder_id = ?1 AND uidvalidity = ?2 AND uid = ?3");
    for (auto uid : returned) {
      forget.bind_all(folder_id, uidvalidity, uid).execute();
      forget.reset();
    }
    transaction.commit();
    return confirmed;
  });
}

Result<std::uint64_t> Index::pending_vanish_count(std::int64_t folder_id) const {
  return guarded([&] {
    auto statement = connection().prepare("SELECT count(*) FROM pending_vanish WHERE folder_id = ?1");
    statement.bind_all(folder_id);
    statement.step();
    return statement.get<std::uint64_t>(0);
  });
}

Result<std::uint64_t> Index::forget_pending_vanish(std::int64_t folder_id, std::uint32_t uidvalidity) {
  return guarded([&] {
    return static_cast<std::uint64_t>(connection()
                                          .prepare("DELETE FROM pending_vanish WHERE folder_id = ?1 AND uidvalidity = ?2")
                                          .bind_all(folder_id, uidvalidity)
                                          .execute());
  });
}

Result<std::vector<StaleLocation>> Index::stale_locations(std::int64_t folder_id,
                                                          std::uint32_t current_uidvalidity) const {
  return guarded([&] {
    auto statement = connection().prepare(
        "SELECT l.uidvalidity, l.uid, EXISTS (SELECT 1 FROM message_locations c WHERE c.message_id = l.message_id "
        "AND c.folder_id = l.folder_id AND c.uidvalidity = ?2 AND c.gone_at IS NULL) "
        "FROM message_locations l WHERE l.folder_id = ?1 AND l.uidvalidity <> ?2 AND l.gone_at IS NULL");
    statement.bind_all(folder_id, current_uidvalidity);
    std::vector<StaleLocation> out;
    while (statement.step()) {
      out.push_back({statement.get<std::uint32_t>(0), statement.get<std::uint32_t>(1), statement.get<bool>(2)});
    }
    return out;
  });
}

Result<void> Index::set_flags_full_at(std::int64_t folder_id, Time now) {
  return guarded([&] {
    connection().prepare("UPDATE folders SET flags_full_at = ?2 WHERE id = ?1").bind_all(folder_id, format_time(now)).execute();
  });
}

Result<void> Index::set_highest_modseq(std::int64_t folder_id, std::uint32_t uidvalidity,
                                       std::optional<std::uint64_t> highest_modseq) {
  return guarded([&] {
    connection()
        .prepare("UPDATE folders SET highest_modseq = ?3 WHERE id = ?1 AND uidvalidity = ?2")
        .bind_all(folder_id, uidvalidity, highest_modseq)
        .execute();
  });
}

}  // namespace tolm::index
