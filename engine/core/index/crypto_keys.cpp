// Rows of crypto_keys: the current device and recovery recipients, their
// creation, replacement while unconfirmed, and the recovery confirmation.
#include "core/index/detail/guarded.h"
#include "core/index/index.h"

#include <fmt/format.h>

#include <algorithm>

namespace tolm::index {

using detail::guarded;
using detail::take;

namespace {

// Keeps the device and recovery recipients as a pair of rows that are inserted together, where a
// row is current while its retired_at is NULL. A first pair is added only when no current row
// exists, and a pair can be swapped for a new one only while it is unconfirmed and no sink names
// its recipients. Confirmation then stamps the recovery row, which rules out later replacement.
// Refusals are raised with sql::fail inside the guarded bodies. The column list here and key_row
// depend on each other's order.
constexpr const char* kKeyColumns = "id, role, recipient, keyring_ref, created_at, confirmed_at, retired_at";

// Reads columns by position, so a change to kKeyColumns needs the same change here. Any role text
// other than "recovery" becomes Device.
CryptoKeyRow key_row(const sql::Statement& row) {
  CryptoKeyRow key;
  key.id = row.int64(0);
  key.role = row.text(1) == "recovery" ? KeyRole::Recovery : KeyRole::Device;
  key.recipient = row.text(2);
  key.keyring_ref = row.optional_text(3);
  key.created_at = row.text(4);
  key.confirmed_at = row.optional_text(5);
  key.retired_at = row.optional_text(6);
  return key;
}

IndexError key_conflict() { return IndexError::conflict("encryption keys"); }

// Opens no transaction itself; both callers hold one, so a failure of the second insert also
// undoes the first and no half pair remains. Both rows carry the same creation stamp.
void insert_pair(sql::Connection& db, std::string_view device_recipient, std::string_view device_keyring_ref,
                 std::string_view recovery_recipient, const std::string& stamp) {
  db.prepare("INSERT INTO crypto_keys (role, recipient, keyring_ref, created_at) VALUES ('device', ?1, ?2, ?3)")
      .bind_all(device_recipient, device_keyring_ref, stamp)
      .execute();
  db.prepare("INSERT INTO crypto_keys (role, recipient, keyring_ref, created_at) VALUES ('recovery', ?1, NULL, ?2)")
      .bind_all(recovery_recipient, stamp)
      .execute();
}

}  // namespace

// Sorting by the role text puts 'device' before 'recovery', and ids order rows of the same role.
Result<std::vector<CryptoKeyRow>> Index::current_keys() const {
  return guarded([&] {
    auto statement = connection().prepare(
        fmt::format("SELECT {} FROM crypto_keys WHERE retired_at IS NULL ORDER BY role, id", kKeyColumns));
    std::vector<CryptoKeyRow> out;
    while (statement.step()) out.push_back(key_row(statement));
    return out;
  });
}

Result<void> Index::add_key_set(std::string_view device_recipient, std::string_view device_keyring_ref,
                                std::string_view recovery_recipient, Time now) {
  return guarded([&] {
    if (!take(current_keys()).empty()) sql::fail(key_conflict());
    auto& db = connection();
    sql::Transaction transaction(db);
    insert_pair(db, device_recipient, device_keyring_ref, recovery_recipient, format_time(now));
    transaction.commit();
  });
}

Result<void> Index::replace_unconfirmed_key_set(std::vector<std::int64_t> ids, std::string_view device_recipient,
                                                std::string_view device_keyring_ref,
                                                std::string_view recovery_recipient, Time now) {
  return guarded([&] {
    auto current = take(current_keys());
    std::vector<std::int64_t> current_ids;
    for (const auto& key : current) current_ids.push_back(key.id);
    // Both lists are sorted so that only the members count, not the order the caller gave: {8, 7}
    // matches current rows 7 and 8, while {7} or {7, 7, 8} is a conflict.
    std::sort(current_ids.begin(), current_ids.end());
    std::sort(ids.begin(), ids.end());
    // The set changed since the caller looked.
    if (current_ids != ids) sql::fail(key_conflict());
    // Every key is checked before anything is deleted, so a refusal leaves the set untouched. A
    // recipient that a sink still lists must keep its row here.
    for (const auto& key : current) {
      if (key.confirmed_at) sql::fail(key_conflict());
      if (take(recipient_in_use(key.recipient))) sql::fail(key_conflict());
    }
    auto& db = connection();
    sql::Transaction transaction(db);
    auto remove = db.prepare("DELETE FROM crypto_keys WHERE id = ?1 AND confirmed_at IS NULL");
    for (auto id : ids) {
      remove.bind_all(id).execute();
      remove.reset();
    }
    insert_pair(db, device_recipient, device_keyring_ref, recovery_recipient, format_time(now));
    transaction.commit();
  });
}

// A plain substring search in the stored JSON text, not a parse of it: the recipient has to appear
// there verbatim, and a hit anywhere in the text counts as use.
Result<bool> Index::recipient_in_use(std::string_view recipient) const {
  return guarded([&] {
    auto statement = connection().prepare(
        "SELECT EXISTS(SELECT 1 FROM sinks WHERE instr(coalesce(recipients_json, ''), ?1) > 0)");
    statement.bind_all(recipient);
    statement.step();
    return statement.get<bool>(0);
  });
}

// Repeating the confirmation succeeds and keeps the first time stamp, because coalesce prefers the
// stored value and the row still counts as changed. Zero changes therefore means that no current
// recovery row has this recipient.
Result<void> Index::confirm_recovery_key(std::string_view recovery_recipient, Time now) {
  return guarded([&] {
    auto changed = connection()
                       .prepare("UPDATE crypto_keys SET confirmed_at = coalesce(confirmed_at, ?2) "
                                "WHERE role = 'recovery' AND retired_at IS NULL AND recipient = ?1")
                       .bind_all(recovery_recipient, format_time(now))
                       .execute();
    if (changed == 0) sql::fail(IndexError::not_found("recovery key"));
  });
}

}  // namespace tolm::index
