// Queries of the restore engine and of verification, the restored-message
// bookkeeping, and locations revived when their UIDs come back.
#include "core/index/detail/guarded.h"
#include "core/index/detail/rows.h"
#include "core/index/index.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace tolm::index {

using detail::guarded;

namespace {

// Labels as stored; anything but a JSON array of strings reads as none.
std::vector<std::string> parse_labels(const std::optional<std::string>& text) {
  if (!text) return {};
  // With exceptions turned off, broken JSON comes back as a discarded value, which the next line
  // treats like no labels.
  auto parsed = nlohmann::json::parse(*text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_array()) return {};
  std::vector<std::string> out;
  for (const auto& item : parsed) {
    // One item that isn't a string drops the whole list, including the labels already collected.
    if (!item.is_string()) return {};
    out.push_back(item.get<std::string>());
  }
  return out;
}

}  // namespace

// Returns each message once, even if it has several locations in the folder, gone ones included.
// Without a month all messages qualify; otherwise the month must equal the first seven characters
// of the stored date.
Result<std::vector<RestoreCandidate>> Index::restore_candidates(std::int64_t folder_id,
                                                                const std::optional<std::string>& month) const {
  return guarded([&] {
    // Columns 0 to 7 are those stored_row expects. The sort puts a message's live location first,
    // because IS NOT NULL gives 0 for it, then the higher UIDVALIDITY, then the higher UID. With
    // UID 5 live and UID 9 gone under the same UIDVALIDITY, UID 5 is the one kept.
    auto statement = connection().prepare(
        "SELECT m.id, m.sha256, m.mbox_path, m.mbox_offset, m.mbox_length, m.size, m.message_id, "
        "m.deleted_on_server_at, m.internal_date, l.flags, l.uidvalidity, l.uid, "
        "EXISTS (SELECT 1 FROM message_locations x JOIN folders xf ON xf.id = x.folder_id "
        "WHERE x.message_id = m.id AND x.gone_at IS NULL AND xf.account_id = f.account_id), "
        "l.gone_at, l.gmail_labels, "
        "EXISTS (SELECT 1 FROM message_locations x JOIN folders xf ON xf.id = x.folder_id "
        "WHERE x.message_id = m.id AND x.gone_at IS NULL AND xf.account_id = f.account_id "
        "AND xf.special_use IN ('trash', 'junk')) "
        "FROM message_locations l JOIN messages m ON m.id = l.message_id JOIN folders f ON f.id = l.folder_id "
        "WHERE l.folder_id = ?1 AND (?2 IS NULL OR substr(m.internal_date, 1, 7) = ?2) "
        "ORDER BY m.internal_date, m.id, l.gone_at IS NOT NULL, l.uidvalidity DESC, l.uid DESC");
    statement.bind_all(folder_id, month);
    std::vector<RestoreCandidate> out;
    // Starts empty, which compares unequal to any id, so the first row is never skipped.
    std::optional<std::int64_t> previous;
    while (statement.step()) {
      std::int64_t id = statement.int64(0);
      // Rows of one message are adjacent; the first is the preferred location.
      if (previous == id) continue;
      previous = id;
      RestoreCandidate candidate;
      candidate.message = detail::stored_row(statement);
      auto date = parse_time(statement.text(8));
      // A date that can't be parsed fails the whole query, so no message is silently left out of
      // the candidates.
      if (!date) sql::fail(IndexError::not_found("valid internal_date"));
      candidate.internal_date = *date;
      candidate.flags = detail::split_flags(statement.text(9));
      candidate.uidvalidity = statement.get<std::uint32_t>(10);
      candidate.uid = statement.get<std::uint32_t>(11);
      // Looks at all folders of the account, whereas present below concerns this folder alone: a
      // message moved elsewhere has live true and present false.
      candidate.live = statement.get<bool>(12);
      candidate.gone_at = statement.optional_text(13);
      candidate.present = !candidate.gone_at.has_value();
      candidate.gmail_labels = parse_labels(statement.optional_text(14));
      // Can be true only if live is true as well, since it asks for a live location in the same
      // account and adds the folder's special use.
      candidate.live_in_trash_or_junk = statement.get<bool>(15);
      candidate.folder_id = folder_id;
      out.push_back(std::move(candidate));
    }
    return out;
  });
}

// A folder whose locations are all gone is still listed, so messages deleted on the server remain
// reachable through it.
Result<std::vector<std::int64_t>> Index::folders_with_messages(std::int64_t account_id) const {
  return guarded([&] {
    auto statement = connection().prepare(
        "SELECT f.id FROM folders f WHERE f.account_id = ?1 AND EXISTS (SELECT 1 FROM message_locations l "
        "WHERE l.folder_id = f.id) ORDER BY f.id");
    statement.bind_all(account_id);
    std::vector<std::int64_t> out;
    while (statement.step()) out.push_back(statement.int64(0));
    return out;
  });
}

// Ids that belong to another account match no row and add nothing. DISTINCT removes repeats within
// one message; the set does so across messages and leaves the result sorted by folder id.
Result<std::vector<std::int64_t>> Index::folders_of_locations(std::int64_t account_id,
                                                              const std::vector<std::int64_t>& message_ids) const {
  return guarded([&] {
    auto statement = connection().prepare(
        "SELECT DISTINCT l.folder_id FROM message_locations l JOIN folders f ON f.id = l.folder_id "
        "WHERE l.message_id = ?1 AND f.account_id = ?2");
    std::set<std::int64_t> folders;
    for (auto id : message_ids) {
      statement.bind_all(id, account_id);
      while (statement.step()) folders.insert(statement.int64(0));
      // SQLite refuses new bindings on a statement that hasn't been reset after stepping.
      statement.reset();
    }
    return std::vector<std::int64_t>(folders.begin(), folders.end());
  });
}

// Picks one folder per message: a live location before a gone one, then the one gone most
// recently, then the lowest folder id. Live locations all have a NULL gone_at, so among them the
// folder id decides. A message with no location in the account is left out.
Result<std::vector<std::pair<std::int64_t, std::int64_t>>> Index::restore_homes(
    std::int64_t account_id, const std::vector<std::int64_t>& message_ids) const {
  return guarded([&] {
    auto statement = connection().prepare(
        "SELECT l.folder_id FROM message_locations l JOIN folders f ON f.id = l.folder_id "
        "JOIN messages m ON m.id = l.message_id WHERE l.message_id = ?1 AND f.account_id = ?2 "
        "AND m.account_id = ?2 ORDER BY l.gone_at IS NOT NULL, l.gone_at DESC, l.folder_id LIMIT 1");
    std::set<std::int64_t> handled;
    std::vector<std::pair<std::int64_t, std::int64_t>> out;
    for (auto id : message_ids) {
      // A repeated id is answered once, at its first place in the list.
      if (!handled.insert(id).second) continue;
      statement.bind_all(id, account_id);
      if (statement.step()) out.emplace_back(id, statement.int64(0));
      statement.reset();
    }
    return out;
  });
}

// A key with an empty value means the message was restored there but its new UID isn't known; a
// missing key means no restore is recorded for that folder and UIDVALIDITY.
Result<std::map<std::int64_t, std::optional<std::uint32_t>>> Index::restored_uids(std::int64_t account_id,
                                                                                  std::string_view folder_name,
                                                                                  std::uint32_t uidvalidity) const {
  return guarded([&] {
    auto statement = connection().prepare(
        "SELECT message_id, dest_uid FROM restored WHERE account_id = ?1 AND dest_folder = ?2 "
        "AND dest_uidvalidity = ?3");
    statement.bind_all(account_id, folder_name, uidvalidity);
    std::map<std::int64_t, std::optional<std::uint32_t>> out;
    while (statement.step()) out[statement.int64(0)] = statement.get_optional<std::uint32_t>(1);
    return out;
  });
}

// Returns pairs of UIDVALIDITY and UID, as a UID alone could mean another message after a change
// of UIDVALIDITY. Errors that lack either number can't be matched to a message and are skipped.
Result<std::set<std::pair<std::uint32_t, std::uint32_t>>> Index::error_uids(std::int64_t folder_id,
                                                                            std::string_view kind) const {
  return guarded([&] {
    auto statement = connection().prepare(
        "SELECT uidvalidity, uid FROM errors WHERE folder_id = ?1 AND kind = ?2 AND uid IS NOT NULL "
        "AND uidvalidity IS NOT NULL");
    statement.bind_all(folder_id, kind);
    std::set<std::pair<std::uint32_t, std::uint32_t>> out;
    while (statement.step()) out.emplace(statement.get<std::uint32_t>(0), statement.get<std::uint32_t>(1));
    return out;
  });
}

// Stores the restored messages and deletes the errors they settle in one transaction, so neither
// is saved without the other. With nothing to do it returns before opening one.
Result<void> Index::record_restored_many(std::int64_t account_id, std::string_view folder_name,
                                         std::uint32_t uidvalidity, const std::vector<RestoredMessage>& restored,
                                         const std::vector<ErrorTarget>& cleared, std::string_view error_kind,
                                         std::int64_t run_id, Time now) {
  if (restored.empty() && cleared.empty()) return {};
  return guarded([&] {
    auto& db = connection();
    auto stamp = format_time(now);
    sql::Transaction transaction(db);
    // A known UID is never replaced by an unknown one; the first run and
    // time stay.
    auto insert = db.prepare(
        "INSERT INTO restored (account_id, dest_folder, dest_uidvalidity, message_id, run_id, restored_at, dest_uid) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT (account_id, dest_folder, dest_uidvalidity, message_id) "
        "DO UPDATE SET dest_uid = ifnull(excluded.dest_uid, restored.dest_uid)");
    // For the same destination, a stored UID 12 followed by an unknown one stays 12, an unknown
    // one followed by 15 becomes 15, and 12 followed by 15 also becomes 15.
    for (const auto& message : restored) {
      insert.bind_all(account_id, folder_name, uidvalidity, message.message_id, run_id, stamp, message.uid).execute();
      insert.reset();
    }
    // In SQL, NULL = NULL isn't true, so a plain comparison would never delete an error stored
    // without a folder or UID. Mapping NULL to 0 on both sides makes them match, and also makes
    // NULL equal to a stored 0.
    auto clear = db.prepare(
        "DELETE FROM errors WHERE account_id = ?1 AND ifnull(folder_id, 0) = ifnull(?2, 0) "
        "AND ifnull(uidvalidity, 0) = ifnull(?3, 0) AND ifnull(uid, 0) = ifnull(?4, 0) AND kind = ?5");
    for (const auto& target : cleared) {
      clear.bind_all(target.account_id, target.folder_id, target.uidvalidity, target.uid, error_kind).execute();
      clear.reset();
    }
    transaction.commit();
  });
}

// Compares the UIDs now present on the server with the locations marked gone under the same
// UIDVALIDITY, and makes the matches live again. UIDs in present that have no location are
// ignored.
Result<RevivedCounts> Index::revive_locations(std::int64_t folder_id, std::uint32_t uidvalidity,
                                              const std::set<std::uint32_t>& present) {
  return guarded([&] {
    auto& db = connection();
    std::vector<std::uint32_t> back;
    {
      // The inner block ends this read before the transaction starts.
      auto gone = db.prepare(
          "SELECT uid FROM message_locations WHERE folder_id = ?1 AND uidvalidity = ?2 AND gone_at IS NOT NULL");
      gone.bind_all(folder_id, uidvalidity);
      while (gone.step()) {
        auto uid = gone.get<std::uint32_t>(0);
        if (present.contains(uid)) back.push_back(uid);
      }
    }
    RevivedCounts counts;
    // Without a match no write transaction is opened, and both counts stay zero.
    if (back.empty()) return counts;
    sql::Transaction transaction(db);
    // A set, because several revived UIDs can belong to one message, whose mark needs clearing
    // only once.
    std::set<std::int64_t> messages;
    // RETURNING hands back the message of each revived location, which saves a second lookup. A
    // location that is no longer marked gone returns no row and isn't counted.
    auto revive = db.prepare(
        "UPDATE message_locations SET gone_at = NULL WHERE folder_id = ?1 AND uidvalidity = ?2 AND uid = ?3 "
        "AND gone_at IS NOT NULL RETURNING message_id");
    for (auto uid : back) {
      revive.bind_all(folder_id, uidvalidity, uid);
      while (revive.step()) {
        ++counts.locations;
        messages.insert(revive.int64(0));
      }
      revive.reset();
    }
    auto clear = db.prepare("UPDATE messages SET deleted_on_server_at = NULL WHERE id = ?1 "
                            "AND deleted_on_server_at IS NOT NULL");
    for (auto id : messages) {
      // Adds the number of rows changed, so only messages that really had a mark count. If UIDs 4
      // and 9 both belong to one marked message, the result is 2 locations and 1 message.
      counts.messages += static_cast<std::uint64_t>(clear.bind_all(id).execute());
      clear.reset();
    }
    transaction.commit();
    return counts;
  });
}

}  // namespace tolm::index
