// Messages and their locations: the batch commit (the index half of every
// append → sync → commit), store-recovery adoption and the getters.
#include "core/index/detail/guarded.h"
#include "core/index/detail/rows.h"
#include "core/index/index.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <map>
#include <string_view>

namespace tolm::index {

using detail::guarded;

namespace detail {

// A blob of any length other than 32 bytes leaves the digest all zeros instead of failing, so the
// copy can't run past the array.
Sha256 digest_column(const sql::Statement& row, int column) {
  Sha256 digest{};
  auto bytes = row.blob(column);
  if (bytes.size() == digest.size()) std::copy(bytes.begin(), bytes.end(), digest.begin());
  return digest;
}

// Reads columns 0 to 7 by position, so each SELECT that feeds it must begin with these eight in
// this order. restore_candidates does so and puts its own columns from 8 on.
StoredMessage stored_row(const sql::Statement& row) {
  StoredMessage stored;
  stored.id = row.int64(0);
  stored.sha256 = digest_column(row, 1);
  stored.mbox_path = row.text(2);
  stored.mbox_offset = row.get<std::uint64_t>(3);
  stored.mbox_length = row.get<std::uint64_t>(4);
  stored.size = row.get<std::uint64_t>(5);
  stored.message_id = row.optional_text(6);
  stored.deleted_on_server_at = row.optional_text(7);
  return stored;
}

// Reverses join_flags. Runs of white space give no empty entries, and empty text gives an empty
// list: "a  b " yields "a" from 0 to 1, then "b" from 3 to 4, and the search from 4 finds nothing
// and ends the loop.
std::vector<std::string> split_flags(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    auto start = text.find_first_not_of(" \t\r\n\f\v", at);
    if (start == std::string::npos) break;
    auto end = text.find_first_of(" \t\r\n\f\v", start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    at = end;
  }
  return out;
}

// Flags must not contain white space: split_flags would read such a flag back as two. An empty
// list is stored as empty text, not as NULL.
std::string join_flags(const std::vector<std::string>& flags) { return fmt::format("{}", fmt::join(flags, " ")); }

// The lookup is per account, so the same bytes held by two accounts are two rows with two ids. The
// upsert target (account_id, sha256) in message_insert_sql requires that pair to be unique, so one
// step is enough.
std::optional<std::int64_t> find_by_sha(sql::Connection& connection, std::int64_t account_id, const Sha256& digest) {
  auto statement = connection.cached("SELECT id FROM messages WHERE account_id = ?1 AND sha256 = ?2");
  statement->bind_all(account_id, sql::Blob{digest});
  if (!statement->step()) return std::nullopt;
  return statement->int64(0);
}

// Has no conflict clause, unlike insert_messages: a digest the account already holds breaks the
// unique key and fails. adopt_messages therefore calls find_by_sha first.
std::int64_t insert_message(sql::Connection& connection, std::int64_t account_id, const NewMessage& message) {
  connection
      .cached("INSERT INTO messages (account_id, sha256, message_id, internal_date, size, mbox_path, mbox_offset, "
               "mbox_length, subject, from_addr, to_addrs, has_attachments, attachment_kinds) "
               "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)")
      ->bind_all(account_id, sql::Blob{message.sha256}, message.message_id, format_time(message.internal_date),
                message.size, message.mbox_path, message.mbox_offset, message.mbox_length, message.subject,
                message.from_addr, message.to_addrs, message.has_attachments, message.attachment_kinds)
      .execute();
  // The value belongs to the latest insert on the connection, so it has to be read before another
  // row is written.
  return connection.last_insert_rowid();
}

// The message id becomes the rowid of both text rows, which is what ties a search hit to its
// message. The row in messages_fts is written even when all four texts are absent.
void insert_text_rows(sql::Connection& connection, std::int64_t id, const NewMessage& message) {
  connection
      .cached("INSERT INTO messages_fts (rowid, subject, from_addr, to_addrs, body_text) VALUES (?1, ?2, ?3, ?4, ?5)")
      ->bind_all(id, sql::borrow(message.subject), sql::borrow(message.from_addr), sql::borrow(message.to_addrs),
                 sql::borrow(message.body_text))
      .execute();
  // Absent names write no row, while names that are present but empty do.
  if (message.attachment_names) {
    connection.cached("INSERT INTO attachment_names_fts (rowid, names) VALUES (?1, ?2)")
        ->bind_all(id, sql::borrow(message.attachment_names))
        .execute();
  }
}

// The pointers are followed only here, after the callers have finished their message and location
// rows, so the messages must stay in place until then. Both callers point into their unchanged
// input.
void insert_text_rows(sql::Connection& connection,
                      const std::vector<std::pair<std::int64_t, const NewMessage*>>& rows) {
  for (const auto& [id, message] : rows) insert_text_rows(connection, id, *message);
}

// The one-row form, used by adoption. It also clears the message's deleted mark, which
// upsert_locations leaves to its caller.
void upsert_location(sql::Connection& connection, std::int64_t message_id, std::int64_t folder_id,
                     std::uint32_t uidvalidity, std::uint32_t uid, const std::vector<std::string>& flags,
                     const std::optional<std::vector<std::string>>& gmail_labels) {
  // Absent labels stay absent and an empty list becomes "[]", so the two remain distinct in the
  // table. On a conflict the new value replaces the old one even when it is absent.
  std::optional<std::string> labels;
  if (gmail_labels) labels = labels_json(*gmail_labels);
  // A UID seen again after it was marked gone is live again, and a reused
  // key is re-pointed at the message now stored under it.
  connection
      .cached("INSERT INTO message_locations (message_id, folder_id, uidvalidity, uid, flags, gmail_labels) "
               "VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT (folder_id, uidvalidity, uid) DO UPDATE SET "
               "message_id = excluded.message_id, flags = excluded.flags, gmail_labels = excluded.gmail_labels, "
               "gone_at = NULL")
      ->bind_all(message_id, folder_id, uidvalidity, uid, join_flags(flags), labels)
      .execute();
  // A location written here is live, so its message can't stay marked as deleted. Where a key was
  // re-pointed, the message that held it before is not touched.
  clear_deleted_mark(connection, message_id);
}

// The second condition limits the write to rows that carry a mark, so calling this for an unmarked
// message changes nothing.
void clear_deleted_mark(sql::Connection& connection, std::int64_t message_id) {
  connection
      .cached("UPDATE messages SET deleted_on_server_at = NULL WHERE id = ?1 AND deleted_on_server_at IS NOT NULL")
      ->bind_all(message_id)
      .execute();
}

namespace {

// Rows per statement of the many-row writes: a run of rows is written 64 at
// a time, its rest 16, 4 and 1 at a time, so at most four statements of each
// kind are prepared and kept.
constexpr std::array<std::size_t, 4> kChunks = {64, 16, 4, 1};

// Returns the largest size that still fits, which relies on kChunks running from large to small.
// For 87 rows the calls give 64, then 16 of the 23 left, 4 of 7, and 1 three times. The size 1 at
// the end of the list means that no positive count falls through the loop.
std::size_t chunk_for(std::size_t left) {
  for (std::size_t size : kChunks) {
    if (size <= left) return size;
  }
  return 1;
}

// `head` followed by `rows` groups of `columns` parameters, then `tail`.
std::string rows_sql(std::string_view head, std::size_t columns, std::size_t rows, std::string_view tail) {
  // Three columns and two rows give "(?, ?, ?), (?, ?, ?)". SQLite numbers plain question marks
  // from left to right starting at 1, so row r starts at parameter r * columns + 1, the position
  // that bind_from is given.
  std::string group = "(?";
  for (std::size_t c = 1; c < columns; ++c) group += ", ?";
  group += ')';
  std::string sql(head);
  for (std::size_t r = 0; r < rows; ++r) {
    if (r > 0) sql += ", ";
    sql += group;
  }
  sql += tail;
  return sql;
}

// The statement texts of one many-row write, one per statement size.
using ChunkTexts = std::array<std::string, kChunks.size()>;

// Entry i holds the text for kChunks[i]; text_for depends on the two arrays having the same order.
ChunkTexts chunk_texts(std::string_view head, std::size_t columns, std::string_view tail) {
  ChunkTexts out;
  for (std::size_t i = 0; i < kChunks.size(); ++i) out[i] = rows_sql(head, columns, kChunks[i], tail);
  return out;
}

// The row count must be one of the sizes in kChunks, as chunk_for returns them. For another number
// the search would end one past the last text.
const std::string& text_for(const ChunkTexts& texts, std::size_t rows) {
  return texts[static_cast<std::size_t>(std::find(kChunks.begin(), kChunks.end(), rows) - kChunks.begin())];
}

// Must equal the number of columns named in message_insert_sql and the number of values
// insert_messages binds per row. The largest statement has 64 * 13 = 832 parameters.
constexpr std::size_t kMessageColumns = 13;

// The texts are built on the first call and kept, so the returned reference stays valid. RETURNING
// reports only rows really inserted; a row skipped by DO NOTHING is missing from the result, and
// that is how insert_messages tells the two apart.
const std::string& message_insert_sql(std::size_t rows) {
  static const ChunkTexts texts =
      chunk_texts("INSERT INTO messages (account_id, sha256, message_id, internal_date, size, mbox_path, "
                  "mbox_offset, mbox_length, subject, from_addr, to_addrs, has_attachments, attachment_kinds) "
                  "VALUES ",
                  kMessageColumns, " ON CONFLICT (account_id, sha256) DO NOTHING RETURNING id, sha256");
  return text_for(texts, rows);
}

// Must match the columns in location_upsert_sql and the values bound per row in upsert_locations;
// 64 rows make 384 parameters.
constexpr std::size_t kLocationColumns = 6;

// Updates the same columns as the statement in upsert_location, and a change to one needs the same
// change in the other: otherwise batch commits and adoption would treat a known key differently.
const std::string& location_upsert_sql(std::size_t rows) {
  static const ChunkTexts texts =
      chunk_texts("INSERT INTO message_locations (message_id, folder_id, uidvalidity, uid, flags, "
                  "gmail_labels) VALUES ",
                  kLocationColumns,
                  " ON CONFLICT (folder_id, uidvalidity, uid) DO UPDATE SET "
                  "message_id = excluded.message_id, flags = excluded.flags, "
                  "gmail_labels = excluded.gmail_labels, gone_at = NULL");
  return text_for(texts, rows);
}

}  // namespace

// The result runs parallel to the input: position i holds the new id of messages[i], or 0 where no
// row was inserted. Empty input returns an empty list without preparing a statement.
std::vector<std::int64_t> insert_messages(sql::Connection& connection, std::int64_t account_id,
                                          const std::vector<const NewMessage*>& messages) {
  std::vector<std::int64_t> ids(messages.size(), 0);
  for (std::size_t at = 0; at < messages.size();) {
    const std::size_t rows = chunk_for(messages.size() - at);
    auto statement = connection.cached(message_insert_sql(rows));
    for (std::size_t r = 0; r < rows; ++r) {
      const NewMessage& m = *messages[at + r];
      // With 13 columns, row 0 starts at parameter 1 and row 1 at 14. The order of the values here
      // has to follow the column list of message_insert_sql.
      statement->bind_from(static_cast<int>(r * kMessageColumns + 1), account_id, sql::Blob{m.sha256},
                           sql::borrow(m.message_id), format_time(m.internal_date), m.size,
                           sql::borrow(m.mbox_path), m.mbox_offset, m.mbox_length, sql::borrow(m.subject),
                           sql::borrow(m.from_addr), sql::borrow(m.to_addrs), m.has_attachments,
                           m.attachment_kinds);
    }
    // Each returned row is matched to its message by digest (unique in the
    // account), whatever order the rows come back in; a digest the account
    // had returns no row.
    std::size_t guess = 0;
    while (statement->step()) {
      const Sha256 digest = digest_column(*statement, 1);
      // The search starts just after the previous match, so rows returned in order match at once.
      // If the second of four messages was already stored, the rows for 0, 2 and 3 come back: 0
      // matches, the next search starts at 1 and moves on to 2, then 3 matches directly.
      std::size_t r = guess;
      while (messages[at + r]->sha256 != digest) {
        r = (r + 1) % rows;
        // Back at the starting point, every message of the chunk has been compared and none fits.
        // Failing here keeps an id from being given to the wrong message.
        if (r == guess) sql::fail(IndexError::sqlite("an inserted message row does not match the batch"));
      }
      ids[at + r] = statement->int64(0);
      guess = (r + 1) % rows;
    }
    at += rows;
  }
  return ids;
}

// Leaves the deleted marks alone; commit_batch clears them for the messages that may have one. If
// two rows carry the same UID, the later one wins, because SQLite applies the conflict clause row
// by row.
void upsert_locations(sql::Connection& connection, std::int64_t folder_id, std::uint32_t uidvalidity,
                      const std::vector<LocationRow>& rows) {
  std::string flags;
  std::optional<std::string> labels;
  for (std::size_t at = 0; at < rows.size();) {
    const std::size_t count = chunk_for(rows.size() - at);
    auto statement = connection.cached(location_upsert_sql(count));
    for (std::size_t r = 0; r < count; ++r) {
      const LocationRow& row = rows[at + r];
      // Both buffers are overwritten by the next row before the statement runs, so what is bound
      // for a row must not depend on them keeping their contents.
      flags = join_flags(*row.flags);
      // Without the reset, a row with no labels would take over those of the row before it.
      labels.reset();
      // The field points to an optional: the first dereference reaches the optional, the second
      // its list.
      if (*row.gmail_labels) labels = labels_json(**row.gmail_labels);
      statement->bind_from(static_cast<int>(r * kLocationColumns + 1), row.message_id, folder_id, uidvalidity,
                           row.uid, flags, labels);
    }
    statement->execute();
    at += count;
  }
}

// Removes the child rows of all the account's runs but one; the rows in runs stay. If keep_run_id
// names no run of this account, nothing is spared.
void delete_run_children(sql::Connection& connection, std::int64_t account_id, std::int64_t keep_run_id) {
  for (const char* table : {"run_sinks", "run_restores"}) {
    // A table name can't be a bound parameter, so it is formatted into the text; it comes only
    // from the fixed list above.
    connection
        .prepare(fmt::format("DELETE FROM {} WHERE run_id IN (SELECT id FROM runs WHERE account_id = ?1 AND id <> ?2)",
                             table))
        .bind_all(account_id, keep_run_id)
        .execute();
  }
}

}  // namespace detail

// An empty list gives "[]". The labels x"y and z give ["x\"y","z"], which parse_labels in
// restore.cpp turns back into the same two strings.
std::string labels_json(const std::vector<std::string>& labels) {
  std::string out = "[";
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (i > 0) out += ',';
    out += '"';
    for (char c : labels[i]) {
      // Where char is signed, the bytes of a multi-byte UTF-8 character are negative and would
      // pass the test for values below 0x20. The cast keeps them out of the escape branch.
      auto byte = static_cast<unsigned char>(c);
      if (c == '"') {
        out += "\\\"";
      } else if (c == '\\') {
        out += "\\\\";
      } else if (byte < 0x20) {
        out += fmt::format("\\u{:04x}", byte);
      } else {
        out += c;
      }
    }
    out += '"';
  }
  out += ']';
  return out;
}

namespace {

// The folder's account; the statement is reset on return, before anything
// is written, so no read stays open across the commit (an open read on the
// connection would keep the WAL from being checkpointed).
std::int64_t folder_account(sql::Connection& db, std::int64_t folder_id) {
  auto folder = db.cached("SELECT account_id FROM folders WHERE id = ?1");
  folder->bind_all(folder_id);
  if (!folder->step()) sql::fail(IndexError::not_found("folder"));
  return folder->int64(0);
}

// The statement journal of a batch (the pages a statement changes, kept to
// undo that statement alone; never read after a crash) held in memory
// instead of a temporary file that is created, written and deleted in every
// batch. Only while the batch's own transaction runs: the setting also
// keeps sorts and temporary tables in memory, which a large statement of
// another kind must not do. Where SQLite refuses the setting the journal
// stays in its file, as before.
class JournalInMemory {
 public:
  explicit JournalInMemory(sql::Connection& db)
      : db_(db),
        set_(db.autocommit() &&
             sqlite3_exec(db.raw(), "PRAGMA temp_store = MEMORY", nullptr, nullptr, nullptr) == SQLITE_OK) {}
  // A copy would put the setting back when it is destroyed, while the first object still counts on
  // it.
  JournalInMemory(const JournalInMemory&) = delete;
  JournalInMemory& operator=(const JournalInMemory&) = delete;
  ~JournalInMemory() {
    // Goes back to DEFAULT, not to a value read beforehand, so a temp_store set elsewhere on this
    // connection is not kept across a batch.
    if (set_) sqlite3_exec(db_.raw(), "PRAGMA temp_store = DEFAULT", nullptr, nullptr, nullptr);
  }

 private:
  sql::Connection& db_;
  bool set_;
};

}  // namespace

// Message rows come first because locations and text rows need their ids. The locations, the
// folder's sync position, the text rows and the run's counter follow in the same transaction, so
// the stored position can't move ahead of the messages it covers.
Result<CommitCounts> Index::commit_batch(const Batch& batch) {
  return guarded([&] {
    auto& db = connection();
    // Declared before the transaction and so destroyed after it: the setting changes only while no
    // transaction of this batch is open.
    JournalInMemory journal(db);
    sql::Transaction transaction(db);
    const std::int64_t account_id = folder_account(db, batch.folder_id);

    // Each new message is the row of an earlier message of this batch with
    // the same digest, a row inserted now, or a row already in the index
    // (its insert does nothing and returns no id: the caller looked the
    // digest up before, so this is rare and looked up only then).
    CommitCounts counts;
    const auto& news = batch.new_messages;
    // The largest size_t, which can't be an index into the batch; in same_as it marks the first
    // message with its digest.
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::vector<std::int64_t> ids(news.size(), 0);
    std::vector<std::size_t> same_as(news.size(), kNone);
    std::vector<std::size_t> fresh;
    std::vector<const NewMessage*> fresh_rows;
    std::vector<std::int64_t> seen_again;  // rows from before this batch
    std::map<Sha256, std::size_t> first_with;
    fresh.reserve(news.size());
    fresh_rows.reserve(news.size());
    // Take digests A, B, A, with B already stored as id 3. Then same_as[2] is 0, fresh is {0, 1},
    // and insert_messages returns, say, {7, 0}. ids[0] becomes 7 and ids[1] becomes 3, found by
    // digest. The counts are 1 inserted, 2 duplicates and 3 locations, since the third message
    // also gets its own location, on id 7.
    for (std::size_t i = 0; i < news.size(); ++i) {
      // emplace leaves an existing entry alone, so first points at the earliest message with this
      // digest, whether or not the current one was added.
      auto [first, added] = first_with.emplace(news[i].sha256, i);
      if (!added) {
        same_as[i] = first->second;
        ++counts.duplicates;
      } else {
        fresh.push_back(i);
        fresh_rows.push_back(&news[i]);
      }
    }
    // The digests handed over are distinct, so an id of 0 can only mean a row that was there
    // before this batch. The result shares its index k with fresh and fresh_rows.
    const auto written_ids = detail::insert_messages(db, account_id, fresh_rows);
    std::vector<std::int64_t> inserted_ids;
    std::vector<const NewMessage*> inserted_rows;
    inserted_ids.reserve(fresh.size());
    inserted_rows.reserve(fresh.size());
    for (std::size_t k = 0; k < fresh.size(); ++k) {
      if (written_ids[k] != 0) {
        ids[fresh[k]] = written_ids[k];
        inserted_ids.push_back(written_ids[k]);
        inserted_rows.push_back(fresh_rows[k]);
        ++counts.inserted;
        continue;
      }
      auto existing = detail::find_by_sha(db, account_id, fresh_rows[k]->sha256);
      if (!existing) sql::fail(IndexError::sqlite("a message row of the batch was neither inserted nor found"));
      ids[fresh[k]] = *existing;
      // Only a row older than the batch can carry a deleted mark, so only those ids are kept for
      // clearing.
      seen_again.push_back(*existing);
      ++counts.duplicates;
    }

    std::vector<detail::LocationRow> locations;
    locations.reserve(news.size() + batch.known_messages.size());
    for (std::size_t i = 0; i < news.size(); ++i) {
      // same_as refers to a first occurrence, whose id was set above, so one step resolves a
      // duplicate and there are no chains to follow.
      const std::int64_t id = same_as[i] == kNone ? ids[i] : ids[same_as[i]];
      locations.push_back({id, news[i].uid, &news[i].flags, &news[i].gmail_labels});
    }
    // Looked up after the inserts, so a known message may also refer to bytes that this same batch
    // has just added. A digest that isn't found fails the whole batch, since a location can't be
    // stored without its message.
    for (const auto& known : batch.known_messages) {
      auto existing = detail::find_by_sha(db, account_id, known.sha256);
      if (!existing) sql::fail(IndexError::not_found("message for known hash"));
      locations.push_back({*existing, known.uid, &known.flags, &known.gmail_labels});
      seen_again.push_back(*existing);
    }
    detail::upsert_locations(db, batch.folder_id, batch.uidvalidity, locations);
    // Counts the locations written, including those that only refreshed an existing row.
    counts.locations = locations.size();
    // A row inserted by this batch has no deleted mark to clear.
    for (std::int64_t id : seen_again) detail::clear_deleted_mark(db, id);

    // last_uid never moves back here: with 120 stored, a batch that ends at 100 leaves 120. A
    // batch without a modseq keeps the stored one.
    db.cached("UPDATE folders SET uidvalidity = ?2, last_uid = max(last_uid, ?3), "
              "highest_modseq = coalesce(?4, highest_modseq) WHERE id = ?1")
        ->bind_all(batch.folder_id, batch.uidvalidity, batch.last_uid, batch.highest_modseq)
        .execute();
    // Only rows inserted by this batch get text rows. A message that was already stored is left
    // out, as a second set would use the same rowid again.
    std::vector<std::pair<std::int64_t, const NewMessage*>> text_rows;
    text_rows.reserve(inserted_ids.size());
    for (std::size_t k = 0; k < inserted_ids.size(); ++k) text_rows.emplace_back(inserted_ids[k], inserted_rows[k]);
    detail::insert_text_rows(db, text_rows);
    // Duplicates don't count as new messages. Because the update shares the transaction, the run's
    // total and the rows it counts are saved together.
    if (batch.run_id && counts.inserted > 0) {
      db.cached("UPDATE runs SET new_messages = new_messages + ?2 WHERE id = ?1")
          ->bind_all(*batch.run_id, static_cast<std::int64_t>(counts.inserted))
          .execute();
    }
    transaction.commit();
    return counts;
  });
}

// Works record by record in one transaction, so a digest that occurs twice in the list is inserted
// the first time and found the second. The folder's UIDVALIDITY and last UID are read or left as
// they are, never changed.
Result<AdoptCounts> Index::adopt_messages(const std::vector<AdoptedMessage>& records) {
  return guarded([&] {
    auto& db = connection();
    sql::Transaction transaction(db);
    AdoptCounts counts;
    std::vector<std::pair<std::int64_t, const NewMessage*>> text_rows;
    for (const auto& record : records) {
      // Looked up for each record, since the records may belong to different folders and accounts.
      // One unknown folder fails the whole call.
      auto folder = db.prepare("SELECT account_id, uidvalidity FROM folders WHERE id = ?1");
      folder.bind_all(record.folder_id);
      if (!folder.step()) sql::fail(IndexError::not_found("folder"));
      const std::int64_t account_id = folder.int64(0);
      // Empty when the folder has no UIDVALIDITY stored; its records are then adopted without a
      // location.
      const auto folder_uidvalidity = folder.get_optional<std::uint32_t>(1);

      auto existing = detail::find_by_sha(db, account_id, record.message.sha256);
      std::int64_t id;
      // A duplicate still goes on to the location step below, so adoption can restore a lost
      // location of a message the index already has.
      if (existing) {
        id = *existing;
        ++counts.duplicates;
      } else {
        id = detail::insert_message(db, account_id, record.message);
        text_rows.emplace_back(id, &record.message);
        ++counts.adopted;
      }
      // A location only when the record names the folder's current
      // UIDVALIDITY: an older one's UIDs no longer mean anything there.
      if (record.uidvalidity && folder_uidvalidity && *record.uidvalidity == *folder_uidvalidity &&
          record.message.uid != 0) {
        detail::upsert_location(db, id, record.folder_id, *record.uidvalidity, record.message.uid,
                                record.message.flags, record.message.gmail_labels);
        ++counts.locations;
      }
    }
    detail::insert_text_rows(db, text_rows);
    transaction.commit();
    return counts;
  });
}

// An empty optional in a successful result means the account lacks the digest; a failed query is
// reported as an error instead.
Result<std::optional<std::int64_t>> Index::message_by_sha(std::int64_t account_id, const Sha256& digest) const {
  return guarded([&] { return detail::find_by_sha(connection(), account_id, digest); });
}

namespace {

// Whether the file keeps per-account message totals; a reader of a file no
// writer has migrated yet counts the rows instead.
bool keeps_totals(sql::Connection& connection) {
  // SELECT EXISTS returns exactly one row, 0 or 1, so the step's result needs no check.
  auto statement = connection.prepare(
      "SELECT EXISTS (SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = 'message_totals')");
  statement.step();
  return statement.int64(0) != 0;
}

}  // namespace

Result<std::uint64_t> Index::message_count(std::int64_t account_id) const {
  return guarded([&] {
    // The inner SELECT makes sure there is a row to read: an account without a totals row gives
    // NULL, which becomes 0.
    auto statement = connection().prepare(
        keeps_totals(connection()) ? "SELECT coalesce((SELECT messages FROM message_totals WHERE account_id = ?1), 0)"
                                   : "SELECT count(*) FROM messages WHERE account_id = ?1");
    statement.bind_all(account_id);
    statement.step();
    return statement.get<std::uint64_t>(0);
  });
}

Result<std::uint64_t> Index::total_messages() const {
  return guarded([&] {
    // A sum over an empty table is NULL in SQL, hence the coalesce; count(*) gives 0 by itself.
    auto statement = connection().prepare(keeps_totals(connection())
                                              ? "SELECT coalesce(sum(messages), 0) FROM message_totals"
                                              : "SELECT count(*) FROM messages");
    statement.step();
    return statement.get<std::uint64_t>(0);
  });
}

Result<std::vector<StoredMessage>> Index::stored_messages(std::int64_t account_id) const {
  return guarded([&] {
    auto statement = connection().prepare(
        fmt::format("SELECT {} FROM messages WHERE account_id = ?1 ORDER BY id", detail::kStoredColumns));
    statement.bind_all(account_id);
    std::vector<StoredMessage> out;
    while (statement.step()) out.push_back(detail::stored_row(statement));
    return out;
  });
}

// Groups the account's messages by archive file and puts each group in the order of the records in
// that file. An error from stored_messages is passed on unchanged.
Result<std::map<std::string, std::vector<StoredMessage>>> Index::stored_by_file(std::int64_t account_id) const {
  auto stored = stored_messages(account_id);
  if (!stored) return std::unexpected(std::move(stored.error()));
  std::map<std::string, std::vector<StoredMessage>> out;
  // The path is used as the key before push_back moves the message, and the map keeps its own copy
  // of it.
  for (auto& message : *stored) out[message.mbox_path].push_back(std::move(message));
  for (auto& [path, messages] : out) {
    // Records with equal offsets keep the id order that stored_messages returned.
    std::stable_sort(messages.begin(), messages.end(),
                     [](const StoredMessage& a, const StoredMessage& b) { return a.mbox_offset < b.mbox_offset; });
  }
  return out;
}

// Covers gone locations and every UIDVALIDITY of the folder. IMAP UIDs start at 1, so 0 means the
// folder has no location.
Result<std::uint32_t> Index::max_location_uid(std::int64_t folder_id) const {
  return guarded([&] {
    auto statement = connection().prepare("SELECT coalesce(max(uid), 0) FROM message_locations WHERE folder_id = ?1");
    statement.bind_all(folder_id);
    statement.step();
    return statement.get<std::uint32_t>(0);
  });
}

// UIDs have meaning only together with their UIDVALIDITY, so live locations left under an older
// one are not included.
Result<std::set<std::uint32_t>> Index::live_uids(std::int64_t folder_id, std::uint32_t uidvalidity) const {
  return guarded([&] {
    auto statement = connection().prepare(
        "SELECT uid FROM message_locations WHERE folder_id = ?1 AND uidvalidity = ?2 AND gone_at IS NULL");
    statement.bind_all(folder_id, uidvalidity);
    std::set<std::uint32_t> out;
    while (statement.step()) out.insert(statement.get<std::uint32_t>(0));
    return out;
  });
}

Result<std::vector<std::pair<std::uint32_t, std::int64_t>>> Index::live_locations(std::int64_t folder_id,
                                                                                   std::uint32_t uidvalidity) const {
  return guarded([&] {
    auto statement = connection().prepare(
        "SELECT uid, message_id FROM message_locations WHERE folder_id = ?1 AND uidvalidity = ?2 "
        "AND gone_at IS NULL ORDER BY uid");
    statement.bind_all(folder_id, uidvalidity);
    std::vector<std::pair<std::uint32_t, std::int64_t>> out;
    while (statement.step()) out.emplace_back(statement.get<std::uint32_t>(0), statement.int64(1));
    return out;
  });
}

// Returns gone locations too, with gone_at set, across all folders and UIDVALIDITY values. Labels
// stay as the stored JSON text, while flags are split.
Result<std::vector<Location>> Index::locations(std::int64_t message_id) const {
  return guarded([&] {
    auto statement = connection().prepare(
        "SELECT folder_id, uidvalidity, uid, flags, gmail_labels, gone_at FROM message_locations "
        "WHERE message_id = ?1 ORDER BY folder_id, uidvalidity, uid");
    statement.bind_all(message_id);
    std::vector<Location> out;
    while (statement.step()) {
      Location location;
      location.folder_id = statement.int64(0);
      location.uidvalidity = statement.get<std::uint32_t>(1);
      location.uid = statement.get<std::uint32_t>(2);
      location.flags = detail::split_flags(statement.text(3));
      location.gmail_labels = statement.optional_text(4);
      location.gone_at = statement.optional_text(5);
      out.push_back(std::move(location));
    }
    return out;
  });
}

// Gives, for each archive file, the offset just past its last indexed record, across all accounts:
// records at 0 with length 500 and at 500 with length 300 give 800. A file without an indexed
// message has no entry.
Result<std::map<std::string, std::uint64_t>> Index::mbox_ends() const {
  return guarded([&] {
    auto statement =
        connection().prepare("SELECT mbox_path, max(mbox_offset + mbox_length) FROM messages GROUP BY mbox_path");
    std::map<std::string, std::uint64_t> out;
    while (statement.step()) out[statement.text(0)] = statement.get<std::uint64_t>(1);
    return out;
  });
}

}  // namespace tolm::index
