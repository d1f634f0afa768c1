// Destination bookkeeping: destination rows, what each holds under which
// key, the archive digest cache and the index copy.
#include "core/index/detail/guarded.h"
#include "core/index/detail/rows.h"
#include "core/index/index.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <system_error>

namespace tolm::index {

using detail::guarded;

namespace detail {

// Reads columns by position, so a query feeding it must select the ten in the order
// latest_remote_object lists them, ending with stored_sha256, stored_size and enc_fp.
RemoteObjectRecord remote_row(const sql::Statement& row) {
  RemoteObjectRecord record;
  record.sink_id = row.int64(0);
  record.key = row.text(1);
  record.local_path = row.text(2);
  record.sha256 = digest_column(row, 3);
  record.size = row.get<std::uint64_t>(4);
  record.version_id = row.optional_text(5);
  record.uploaded_at = row.text(6);
  // The schema lets each of the three stored columns be NULL on its own, so one missing value
  // drops the whole copy rather than giving a half-filled one. The indexes run 9, 7, 8 because
  // StoredCopy declares the fingerprint first.
  if (!row.is_null(7) && !row.is_null(8) && !row.is_null(9)) {
    record.stored = StoredCopy{row.text(9), digest_column(row, 7), row.get<std::uint64_t>(8)};
  }
  return record;
}

}  // namespace detail

namespace {

// The order is tied to the column indexes in sink_row; a column added or moved here has to change
// there too.
constexpr const char* kSinkColumns = "id, kind, label, config_json, keyring_ref, encrypt, enabled, recipients_json";

SinkRow sink_row(const sql::Statement& row) {
  return SinkRow{row.int64(0),           row.text(1),         row.text(2),          row.text(3),
                 row.optional_text(4),   row.get<bool>(5),    row.get<bool>(6),     row.optional_text(7)};
}

// Walks the text one sequence at a time: the lead byte's high bits give the number of continuation
// bytes, and each of those must start with the bits 10. For example 0xC3 shifted right by 5 is 6,
// so one more byte has to follow, while a lone 0x80 fits no lead pattern and fails.
bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto lead = static_cast<unsigned char>(text[i]);
    std::size_t extra;
    if (lead < 0x80) {
      extra = 0;
    } else if ((lead >> 5) == 0x6) {
      extra = 1;
    } else if ((lead >> 4) == 0xE) {
      extra = 2;
    } else if ((lead >> 3) == 0x1E) {
      extra = 3;
    } else {
      return false;
    }
    // Index i + extra is the sequence's last byte. With a two-byte lead at index 4 of a five-byte
    // text, 4 + 1 reaches the size, so the cut-off sequence is refused before the loop below could
    // read past the end.
    if (i + extra >= text.size() && extra > 0) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2) return false;
    }
    i += extra + 1;
  }
  return true;
}

}  // namespace

Result<std::vector<SinkRow>> Index::sinks() const {
  return guarded([&] {
    auto statement = connection().prepare(fmt::format("SELECT {} FROM sinks ORDER BY id", kSinkColumns));
    std::vector<SinkRow> out;
    while (statement.step()) out.push_back(sink_row(statement));
    return out;
  });
}

// The INSERT leaves out enabled, so the column default of 1 applies and a new destination starts
// enabled.
Result<std::int64_t> Index::add_sink(const NewSink& sink) {
  return guarded([&] {
    auto& db = connection();
    db.prepare("INSERT INTO sinks (kind, label, config_json, keyring_ref, encrypt, recipients_json) "
               "VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
        .bind_all(sink.kind, sink.label, sink.config_json, sink.keyring_ref, sink.encrypt, sink.recipients_json)
        .execute();
    // The id column is an INTEGER PRIMARY KEY and so the rowid itself; read it before another
    // insert on this connection replaces the value.
    return db.last_insert_rowid();
  });
}

Result<void> Index::set_sink_enabled(std::int64_t sink_id, bool enabled) {
  return guarded(
      [&] { connection().prepare("UPDATE sinks SET enabled = ?2 WHERE id = ?1").bind_all(sink_id, enabled).execute(); });
}

// The table's primary key includes the digest, so different contents recorded under one key stay
// as separate rows, and the highest rowid marks the current one for latest_remote_object and
// held_sizes.
Result<void> Index::record_remote_object(const NewRemoteObject& object, Time now) {
  return guarded([&] {
    auto& db = connection();
    // The delete and the insert commit together, so other connections do not see the record
    // missing in between.
    sql::Transaction transaction(db);
    // Deleting first moves a re-recorded content to the top (highest rowid).
    db.prepare("DELETE FROM remote_objects WHERE sink_id = ?1 AND key = ?2 AND sha256 = ?3")
        .bind_all(object.sink_id, object.key, sql::Blob{object.sha256})
        .execute();
    std::optional<std::string> enc_fp;
    std::optional<std::uint64_t> stored_size;
    auto insert = db.prepare(
        "INSERT INTO remote_objects (sink_id, key, local_path, sha256, size, version_id, uploaded_at, "
        "stored_sha256, stored_size, enc_fp) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
    // Fills parameters 1 to 7 only; 8 to 10 depend on whether there is an encrypted copy and are
    // bound below.
    insert.bind_all(object.sink_id, object.key, object.local_path, sql::Blob{object.sha256}, object.size,
                    object.version_id, format_time(now));
    if (object.stored) {
      insert.bind(8, sql::Blob{object.stored->sha256}).bind(9, object.stored->size).bind(10, object.stored->enc_fp);
    } else {
      // All three become NULL together, which remote_row reads back as no stored copy and
      // has_remote_object matches when called without a fingerprint.
      insert.bind(8, std::nullopt).bind(9, std::nullopt).bind(10, std::nullopt);
    }
    insert.execute();
    transaction.commit();
  });
}

// Picks by rowid, not by uploaded_at, so the result follows the order of recording even when two
// timestamps are equal or the clock went back.
Result<std::optional<RemoteObjectRecord>> Index::latest_remote_object(std::int64_t sink_id,
                                                                      std::string_view key) const {
  return guarded([&]() -> std::optional<RemoteObjectRecord> {
    auto statement = connection().prepare(
        "SELECT sink_id, key, local_path, sha256, size, version_id, uploaded_at, stored_sha256, stored_size, enc_fp "
        "FROM remote_objects WHERE sink_id = ?1 AND key = ?2 ORDER BY rowid DESC LIMIT 1");
    statement.bind_all(sink_id, key);
    if (!statement.step()) return std::nullopt;
    return detail::remote_row(statement);
  });
}

// The digest is that of the local content, not of the encrypted copy. The fingerprint is compared
// with IS because = is never true for NULL: without a fingerprint only rows lacking one match, so
// a change of recipients counts as not held.
Result<bool> Index::has_remote_object(std::int64_t sink_id, std::string_view key, const Sha256& sha256,
                                      const std::optional<std::string>& enc_fp) const {
  return guarded([&] {
    auto statement = connection().prepare(
        "SELECT 1 FROM remote_objects WHERE sink_id = ?1 AND key = ?2 AND sha256 = ?3 AND enc_fp IS ?4");
    statement.bind_all(sink_id, key, sql::Blob{sha256}, enc_fp);
    return statement.step();
  });
}

// Drops every recorded content of each key and counts rows, not keys: a key with two contents adds
// 2, and a key listed twice adds nothing the second time.
Result<std::uint64_t> Index::forget_remote_keys(std::int64_t sink_id, const std::vector<std::string>& keys) {
  return guarded([&] {
    auto& db = connection();
    sql::Transaction transaction(db);
    auto remove = db.prepare("DELETE FROM remote_objects WHERE sink_id = ?1 AND key = ?2");
    std::uint64_t total = 0;
    for (const auto& key : keys) {
      total += static_cast<std::uint64_t>(remove.bind_all(sink_id, key).execute());
      // SQLite refuses new bindings on a statement that has been stepped and not reset.
      remove.reset();
    }
    transaction.commit();
    return total;
  });
}

Result<std::vector<std::pair<std::string, std::uint64_t>>> Index::held_sizes(std::int64_t sink_id,
                                                                             std::string_view prefix) const {
  return guarded([&] {
    // The prefix names whole path segments: "accounts/a" (or "accounts/a/")
    // covers "accounts/a/…" but never "accounts/ab/…".
    auto statement = connection().prepare(
        "SELECT key, coalesce(stored_size, size) FROM remote_objects r WHERE sink_id = ?1 "
        "AND (?2 = '' OR key = ?2 OR (substr(?2, -1) = '/' AND substr(key, 1, length(?2)) = ?2) "
        "OR substr(key, 1, length(?2) + 1) = ?2 || '/') "
        "AND rowid = (SELECT max(rowid) FROM remote_objects WHERE sink_id = r.sink_id AND key = r.key) "
        "ORDER BY key");
    // The prefix is compared with substr rather than LIKE, so % and _ in a key are plain
    // characters. For "accounts/a" the first 11 characters of a key must equal "accounts/a/". Only
    // the newest row of a key counts, with its encrypted size where one is recorded and the local
    // size otherwise.
    statement.bind_all(sink_id, prefix);
    std::vector<std::pair<std::string, std::uint64_t>> out;
    while (statement.step()) out.emplace_back(statement.text(0), statement.get<std::uint64_t>(1));
    return out;
  });
}

Result<std::map<std::string, MboxHash>> Index::mbox_hashes() const {
  return guarded([&] {
    auto statement = connection().prepare("SELECT path, size, mtime_ns, sha256 FROM mbox_hashes");
    std::map<std::string, MboxHash> out;
    while (statement.step()) {
      out[statement.text(0)] =
          MboxHash{statement.get<std::uint64_t>(1), statement.int64(2), detail::digest_column(statement, 3)};
    }
    return out;
  });
}

Result<void> Index::update_mbox_hashes(const std::vector<std::pair<std::string, MboxHash>>& entries,
                                       const std::vector<std::string>& removed, Time now) {
  // With nothing to change, no write transaction is opened.
  if (entries.empty() && removed.empty()) return {};
  return guarded([&] {
    auto& db = connection();
    auto stamp = format_time(now);
    sql::Transaction transaction(db);
    auto remove = db.prepare("DELETE FROM mbox_hashes WHERE path = ?1");
    // Removals run before the upserts, so a path given in both lists ends up present with its new
    // digest.
    for (const auto& path : removed) {
      remove.bind_all(path).execute();
      remove.reset();
    }
    auto upsert = db.prepare(
        "INSERT INTO mbox_hashes (path, size, mtime_ns, sha256, hashed_at) VALUES (?1, ?2, ?3, ?4, ?5) "
        "ON CONFLICT (path) DO UPDATE SET size = excluded.size, mtime_ns = excluded.mtime_ns, "
        "sha256 = excluded.sha256, hashed_at = excluded.hashed_at");
    for (const auto& [path, hash] : entries) {
      upsert.bind_all(path, hash.size, hash.mtime_ns, sql::Blob{hash.sha256}, stamp).execute();
      upsert.reset();
    }
    transaction.commit();
  });
}

// Counts the messages that end at or before the given length: one at offset 100 with length 50
// counts for 150 but not for 149. The messages_by_mbox index holds all three columns used here.
Result<std::uint64_t> Index::messages_within(std::string_view mbox_path, std::uint64_t length) const {
  return guarded([&] {
    auto statement = connection().prepare(
        "SELECT count(*) FROM messages WHERE mbox_path = ?1 AND mbox_offset + mbox_length <= ?2");
    statement.bind_all(mbox_path, length);
    // An aggregate without GROUP BY yields one row even when nothing matches, so the result of the
    // step needs no check.
    statement.step();
    return statement.get<std::uint64_t>(0);
  });
}

// SQLite does not allow VACUUM inside a transaction, so call this with none open on the
// connection. The target must not exist yet.
Result<void> Index::snapshot_to(const std::filesystem::path& path) {
  const std::string& text = path.native();
  // SQLite takes the file name as UTF-8 text, while a path on disk may hold other bytes.
  if (!valid_utf8(text)) return std::unexpected(IndexError::not_found("snapshot path is not UTF-8"));
  // The copy exists owner-only before a single byte of the index is in it.
  int fd;
  do {
    // O_EXCL makes an existing file or symbolic link an error instead of something to overwrite;
    // mode 0600 sets the owner-only access.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(IndexError::io(std::generic_category().message(errno)));
  ::close(fd);
  return guarded([&] {
    // VACUUM INTO accepts an existing target only if it is empty, which is why the file created
    // above can be filled here.
    connection().prepare("VACUUM INTO ?1").bind_all(text).execute();
    auto copy = sql::Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI |
                                                SQLITE_OPEN_NOMUTEX);
    // One self-contained file with a rollback journal, not a WAL database.
    copy.exec("PRAGMA journal_mode = DELETE");
  });
}

}  // namespace tolm::index
