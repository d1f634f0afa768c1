// The index side of the metadata and attachment backfills: page queries,
// fills with their full-text rows, and the cursors.
#include "core/index/backfill.h"

#include "core/index/detail/guarded.h"
#include "core/index/detail/rows.h"
#include "core/index/index.h"

#include <fmt/format.h>

#include <charconv>
#include <limits>

namespace tolm::index {

using detail::guarded;

namespace {

// Pages through messages whose metadata or attachment kinds are still NULL and fills them, so an
// interrupted pass can resume. A caller reads the cursor, asks for a page of rows after it,
// extracts the data elsewhere and passes the results with the next cursor to the matching fill
// method. The fill updates each row only while it still lacks the data, rewrites its full-text
// rows and stores the cursor, all in one transaction. Both passes keep their cursors in
// schema_meta under keys that carry the account id, so accounts progress independently.
std::string metadata_key(std::int64_t account_id) { return fmt::format("metadata_backfill_after:{}", account_id); }
std::string attachment_key(std::int64_t account_id) { return fmt::format("attachment_backfill_after:{}", account_id); }

// Decimal digits with an optional sign ("+" always, "-" for signed types);
// a sign alone, any other character or an overflow is not a number.
template <class T>
std::optional<T> parse_number(std::string_view text) {
  // std::from_chars takes no leading plus, so it is stripped here. A minus right after it has to
  // be refused by hand, or "+-5" would read as -5 for signed types.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  T value{};
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character it cannot use and still reports success, so "12x"
  // yields 12 with end at the x. Comparing end with the end of the text rejects such input.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// SQLite integers are signed 64-bit and binding a larger unsigned value fails. Capping the limit
// lets a caller pass the largest uint64 to mean no practical limit.
std::int64_t clamp_limit(std::uint64_t limit) {
  constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(limit > max ? max : limit);
}

// Whether the cursor row already holds exactly `value`.
bool cursor_holds(sql::Connection& db, const std::string& key, const std::string& value) {
  // The typeof test keeps a value of another type from reaching text(), which throws for anything
  // but text. Such a row, like an absent one, counts as not holding the value, so the caller goes
  // on to write the cursor.
  auto statement = db.prepare("SELECT value FROM schema_meta WHERE key = ?1 AND typeof(value) = 'text'");
  statement.bind_all(key);
  return statement.step() && statement.text(0) == value;
}

// Inserts the row the first time and overwrites its value afterwards. It opens no transaction of
// its own: both fill methods call it inside theirs, so the cursor cannot advance without the fills
// it stands for.
void write_cursor(sql::Connection& db, const std::string& key, const std::string& value) {
  db.prepare("INSERT INTO schema_meta (key, value) VALUES (?1, ?2) "
             "ON CONFLICT (key) DO UPDATE SET value = excluded.value")
      .bind_all(key, value)
      .execute();
}

}  // namespace

namespace detail {

std::string missing_metadata_query() {
  // The has_attachments term is the one of messages_metadata_pending, so
  // that partial index serves the page in id order.
  return fmt::format("SELECT {} FROM messages WHERE account_id = ?1 AND id > ?2 AND has_attachments IS NULL "
                     "ORDER BY id LIMIT ?3",
                     kStoredColumns);
}

}  // namespace detail

std::int64_t parse_metadata_cursor(const std::optional<std::string>& text) {
  if (!text) return 0;
  return parse_number<std::int64_t>(*text).value_or(0);
}

AttachmentCursor parse_attachment_cursor(const std::optional<std::string>& text) {
  if (!text) return AttachmentCursorStart{};
  std::string_view value = *text;
  // Tested before the general form because it contains a colon too: "done:3" would otherwise be
  // split into the offset "done", fail to parse and restart a finished pass.
  if (value.starts_with("done:")) {
    auto count = parse_number<std::uint64_t>(value.substr(5));
    if (!count) return AttachmentCursorStart{};
    return AttachmentCursorDone{*count};
  }
  // Only the first colon separates, so the path may contain colons itself: "120:/mail/a:b" gives
  // offset 120 and path "/mail/a:b".
  auto colon = value.find(':');
  if (colon == std::string_view::npos) return AttachmentCursorStart{};
  auto offset = parse_number<std::uint64_t>(value.substr(0, colon));
  if (!offset) return AttachmentCursorStart{};
  return AttachmentCursorAfter{std::string(value.substr(colon + 1)), *offset};
}

// The offset goes first because it cannot contain a colon, which keeps the text unambiguous
// whatever the path holds. fill_attachments compares this text with the stored one, so equal
// cursors must format identically.
std::string format_attachment_cursor(const AttachmentCursor& cursor) {
  if (const auto* after = std::get_if<AttachmentCursorAfter>(&cursor)) {
    return fmt::format("{}:{}", after->offset, after->path);
  }
  if (const auto* done = std::get_if<AttachmentCursorDone>(&cursor)) return fmt::format("done:{}", done->pending);
  return "";
}

Result<std::int64_t> Index::metadata_backfill_cursor(std::int64_t account_id) const {
  auto value = meta(metadata_key(account_id));
  // A failed read is returned as an error and not as cursor 0, which would look like a pass that
  // has not begun.
  if (!value) return std::unexpected(std::move(value.error()));
  return parse_metadata_cursor(*value);
}

// Returns up to limit rows with ids strictly above after_id, in ascending order. The last id of
// one page can therefore serve as after_id for the next, even if some rows of that page stayed
// unfilled.
Result<std::vector<StoredMessage>> Index::messages_missing_metadata(std::int64_t account_id, std::int64_t after_id,
                                                                   std::uint64_t limit) const {
  return guarded([&] {
    auto statement = connection().prepare(detail::missing_metadata_query());
    statement.bind_all(account_id, after_id, clamp_limit(limit));
    std::vector<StoredMessage> out;
    while (statement.step()) out.push_back(detail::stored_row(statement));
    return out;
  });
}

Result<std::uint64_t> Index::fill_metadata(std::int64_t account_id, const std::vector<MetadataItem>& items,
                                           std::int64_t next_cursor) {
  return guarded([&]() -> std::uint64_t {
    auto& db = connection();
    const std::string key = metadata_key(account_id);
    const std::string cursor = fmt::format("{}", next_cursor);
    // An empty page that leaves the cursor where it is changes nothing.
    if (items.empty() && cursor_holds(db, key, cursor)) return 0;
    sql::Transaction transaction(db);
    // The has_attachments IS NULL term makes a repeated fill harmless: a row filled earlier no
    // longer matches and keeps its values. A message_id already present wins over the one in the
    // item.
    auto update = db.prepare(
        "UPDATE messages SET subject = ?3, from_addr = ?4, to_addrs = ?5, has_attachments = ?6, "
        "attachment_kinds = ?7, message_id = coalesce(message_id, ?8) "
        "WHERE id = ?1 AND account_id = ?2 AND has_attachments IS NULL");
    auto drop_text = db.prepare("DELETE FROM messages_fts WHERE rowid = ?1");
    auto drop_names = db.prepare("DELETE FROM attachment_names_fts WHERE rowid = ?1");
    auto add_names = db.prepare("INSERT INTO attachment_names_fts (rowid, names) VALUES (?1, ?2)");
    auto add_text = db.prepare(
        "INSERT INTO messages_fts (rowid, subject, from_addr, to_addrs, body_text) VALUES (?1, ?2, ?3, ?4, ?5)");
    std::uint64_t filled = 0;
    for (const auto& item : items) {
      auto changed = update
                         .bind_all(item.message_id, account_id, item.subject, item.from_addr, item.to_addrs,
                                   item.has_attachments, item.attachment_kinds, item.header_message_id)
                         .execute();
      // SQLite refuses new bindings on a statement that has been stepped and not reset, so each
      // statement is reset before the next item uses it.
      update.reset();
      // No row matched: it is gone, belongs to another account or was filled before. Its full-text
      // rows must then stay as they are, and it does not count as filled.
      if (changed == 0) continue;
      // The old full-text row is deleted before the insert, since the message may already have one
      // under the same rowid.
      drop_text.bind_all(item.message_id).execute();
      drop_text.reset();
      add_text.bind_all(item.message_id, item.subject, item.from_addr, item.to_addrs, item.body_text).execute();
      add_text.reset();
      drop_names.bind_all(item.message_id).execute();
      drop_names.reset();
      // The old names were dropped above in either case, so an item without names leaves the
      // message with no names row.
      if (item.attachment_names) {
        add_names.bind_all(item.message_id, *item.attachment_names).execute();
        add_names.reset();
      }
      ++filled;
    }
    // Written even if no item changed a row, so that the pass moves beyond messages it could not
    // fill. An exception before the commit undoes the fills and the cursor together.
    write_cursor(db, key, cursor);
    transaction.commit();
    return filled;
  });
}

Result<AttachmentCursor> Index::attachment_backfill_cursor(std::int64_t account_id) const {
  auto value = meta(attachment_key(account_id));
  if (!value) return std::unexpected(std::move(value.error()));
  return parse_attachment_cursor(*value);
}

// Pages in file order, by mailbox path and then offset, and not by id. The row comparison is
// lexicographic: after ("a", 500) come ("a", 501) and ("b", 0), but not ("a", 500) itself. Without
// a position, ?4 is 0 and the comparison is bypassed, so the placeholder path and offset bound
// below have no effect.
Result<std::vector<StoredMessage>> Index::messages_missing_attachments(
    std::int64_t account_id, const std::optional<std::pair<std::string, std::uint64_t>>& after,
    std::uint64_t limit) const {
  return guarded([&] {
    auto statement = connection().prepare(
        fmt::format("SELECT {} FROM messages WHERE account_id = ?1 AND has_attachments = 1 "
                    "AND attachment_kinds IS NULL AND (?4 = 0 OR (mbox_path, mbox_offset) > (?2, ?3)) "
                    "ORDER BY mbox_path, mbox_offset LIMIT ?5",
                    detail::kStoredColumns));
    std::string path = after ? after->first : std::string();
    std::uint64_t offset = after ? after->second : 0;
    statement.bind_all(account_id, path, offset, after ? 1 : 0, clamp_limit(limit));
    std::vector<StoredMessage> out;
    while (statement.step()) out.push_back(detail::stored_row(statement));
    return out;
  });
}

Result<std::uint64_t> Index::fill_attachments(std::int64_t account_id, const std::vector<AttachmentItem>& items,
                                              const AttachmentCursor& next_cursor) {
  return guarded([&]() -> std::uint64_t {
    auto& db = connection();
    const std::string key = attachment_key(account_id);
    const std::string cursor = format_attachment_cursor(next_cursor);
    // Nothing to fill and nothing to move, so no write transaction is opened. An empty page with a
    // different cursor, such as the final done state, still goes through.
    if (items.empty() && cursor_holds(db, key, cursor)) return 0;
    sql::Transaction transaction(db);
    // Any non-NULL kinds value, 0 included, takes the message out of the pending set, so neither
    // the page query nor attachments_pending sees it again.
    auto update = db.prepare(
        "UPDATE messages SET attachment_kinds = ?3 WHERE id = ?1 AND account_id = ?2 AND has_attachments = 1 "
        "AND attachment_kinds IS NULL");
    auto drop_names = db.prepare("DELETE FROM attachment_names_fts WHERE rowid = ?1");
    auto add_names = db.prepare("INSERT INTO attachment_names_fts (rowid, names) VALUES (?1, ?2)");
    std::uint64_t filled = 0;
    for (const auto& item : items) {
      auto changed = update.bind_all(item.message_id, account_id, item.attachment_kinds).execute();
      update.reset();
      if (changed == 0) continue;
      drop_names.bind_all(item.message_id).execute();
      drop_names.reset();
      if (item.attachment_names) {
        add_names.bind_all(item.message_id, *item.attachment_names).execute();
        add_names.reset();
      }
      ++filled;
    }
    write_cursor(db, key, cursor);
    transaction.commit();
    return filled;
  });
}

// Uses the same conditions as messages_missing_attachments, without a position, so it also counts
// messages the pass has already gone by and left unfilled.
Result<std::uint64_t> Index::attachments_pending(std::int64_t account_id) const {
  return guarded([&] {
    auto statement = connection().prepare(
        "SELECT count(*) FROM messages WHERE account_id = ?1 AND has_attachments = 1 AND attachment_kinds IS NULL");
    statement.bind_all(account_id);
    // An aggregate without GROUP BY yields exactly one row, even when no message matches, so the
    // result of step() needs no check.
    statement.step();
    return statement.get<std::uint64_t>(0);
  });
}

}  // namespace tolm::index
