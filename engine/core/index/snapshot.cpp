// The index copy each destination receives: a digest of exactly what a copy
// for a set of accounts would carry (so an unchanged copy is not uploaded
// again), and the filter that strips a full copy to those accounts.
#include "core/index/snapshot.h"

#include "core/index/detail/guarded.h"
#include "core/index/index.h"

#include <openssl/evp.h>
#include <sqlite3.h>

#include <array>
#include <charconv>
#include <cstring>
#include <memory>

namespace tolm::index {

using detail::guarded;

namespace snapshot {

namespace {

// A signed 64-bit decimal: optional sign, digits only, no overflow.
std::optional<std::int64_t> parse_id(std::string_view text) {
  // std::from_chars accepts a leading minus but not a plus, so the plus is stripped here and "+7"
  // reads as 7. A minus right after it has to be refused, or "+-7" would come out as -7.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first non-digit without an error, so the comparison with the end of
  // the text is what turns down "12x". A value beyond 64 bits is reported through `error`.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

// A scoped key whose id does not parse gets the same answer as an unscoped one: no account.
// content_digest hashes such rows whatever accounts are kept.
std::optional<std::int64_t> meta_key_account(std::string_view key) {
  for (std::string_view family : {"metadata_backfill_after:", "attachment_backfill_after:", "pending_download:",
                                  "interrupted_saved:"}) {
    if (key.starts_with(family)) return parse_id(key.substr(family.size()));
  }
  constexpr std::string_view kImport = "import:";
  if (key.starts_with(kImport)) {
    auto rest = key.substr(kImport.size());
    auto colon = rest.find(':');
    // "import:7:x" belongs to account 7; "import:7" lacks the second colon and belongs to none.
    if (colon == std::string_view::npos) return std::nullopt;
    return parse_id(rest.substr(0, colon));
  }
  return std::nullopt;
}

std::expected<void, IndexError> filter_snapshot(const std::filesystem::path& path, const std::set<std::int64_t>& keep) {
  return guarded([&] {
    auto db = sql::Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI |
                                              SQLITE_OPEN_NOMUTEX);
    // Only accounts present in the copy count. With accounts 1 and 2, keep {1, 2, 9} drops
    // nothing, keep {1} drops account 2, and an empty keep drops both.
    bool drops_any = false;
    {
      auto accounts = db.prepare("SELECT id FROM accounts");
      while (accounts.step()) {
        if (!keep.contains(accounts.int64(0))) drops_any = true;
      }
    }
    if (!drops_any) return;
    {
      sql::Transaction transaction(db);
      // TEMP tables live in the connection's own temporary database, so the two id sets can be
      // used in SQL without adding tables to the copy.
      db.exec("CREATE TEMP TABLE keep_accounts (id INTEGER PRIMARY KEY);"
              "CREATE TEMP TABLE drop_accounts (id INTEGER PRIMARY KEY);");
      auto insert = db.prepare("INSERT INTO keep_accounts (id) VALUES (?1)");
      for (auto id : keep) {
        insert.bind_all(id).execute();
        // A statement that has run takes new bindings only after a reset. The reset also leaves no
        // insert in progress on keep_accounts, which the script below drops.
        insert.reset();
      }
      // Order matters: rows that reach their account only through messages, folders or runs go
      // first, while those parents can still be looked up, and accounts go last because the path
      // rules read their slugs. A kept account's restore into a dropped one stays, but loses its
      // destination id and label. In the path rules, length(slug) + 10 covers "accounts/", the
      // slug and the closing slash: slug "bob" compares 13 characters, so "accounts/bob2/" does
      // not match. Paths outside "accounts/" survive in remote_objects but not in mbox_hashes.
      db.exec(R"sql(
INSERT INTO drop_accounts (id) SELECT id FROM accounts WHERE id NOT IN (SELECT id FROM keep_accounts);
DELETE FROM messages_fts WHERE rowid IN
  (SELECT id FROM messages WHERE account_id IN (SELECT id FROM drop_accounts));
DELETE FROM attachment_names_fts WHERE rowid IN
  (SELECT id FROM messages WHERE account_id IN (SELECT id FROM drop_accounts));
DELETE FROM message_locations
  WHERE folder_id IN (SELECT id FROM folders WHERE account_id IN (SELECT id FROM drop_accounts))
     OR message_id IN (SELECT id FROM messages WHERE account_id IN (SELECT id FROM drop_accounts));
DELETE FROM pending_vanish
  WHERE folder_id IN (SELECT id FROM folders WHERE account_id IN (SELECT id FROM drop_accounts));
DELETE FROM restored
  WHERE account_id IN (SELECT id FROM drop_accounts)
     OR message_id IN (SELECT id FROM messages WHERE account_id IN (SELECT id FROM drop_accounts))
     OR run_id IN (SELECT id FROM runs WHERE account_id IN (SELECT id FROM drop_accounts));
DELETE FROM errors
  WHERE account_id IN (SELECT id FROM drop_accounts)
     OR run_id IN (SELECT id FROM runs WHERE account_id IN (SELECT id FROM drop_accounts));
DELETE FROM purged WHERE account_id IN (SELECT id FROM drop_accounts);
DELETE FROM progress WHERE account_id IN (SELECT id FROM drop_accounts);
DELETE FROM run_sinks WHERE run_id IN (SELECT id FROM runs WHERE account_id IN (SELECT id FROM drop_accounts));
DELETE FROM run_restores WHERE run_id IN (SELECT id FROM runs WHERE account_id IN (SELECT id FROM drop_accounts));
UPDATE run_restores SET dest_account_id = NULL, dest_account_label = NULL
  WHERE dest_account_id IS NOT NULL AND dest_account_id NOT IN (SELECT id FROM keep_accounts);
DELETE FROM runs WHERE account_id IN (SELECT id FROM drop_accounts);
DELETE FROM messages WHERE account_id IN (SELECT id FROM drop_accounts);
DELETE FROM folders WHERE account_id IN (SELECT id FROM drop_accounts);
DELETE FROM account_sinks WHERE account_id IN (SELECT id FROM drop_accounts);
DELETE FROM remote_objects
  WHERE substr(local_path, 1, 9) = 'accounts/'
    AND NOT EXISTS (SELECT 1 FROM accounts a WHERE a.id IN (SELECT id FROM keep_accounts) AND a.slug IS NOT NULL
                    AND substr(remote_objects.local_path, 1, length(a.slug) + 10) = 'accounts/' || a.slug || '/');
DELETE FROM mbox_hashes
  WHERE NOT EXISTS (SELECT 1 FROM accounts a WHERE a.id IN (SELECT id FROM keep_accounts) AND a.slug IS NOT NULL
                    AND substr(mbox_hashes.path, 1, length(a.slug) + 10) = 'accounts/' || a.slug || '/');
DELETE FROM schema_meta WHERE EXISTS (SELECT 1 FROM drop_accounts d WHERE
     schema_meta.key = 'metadata_backfill_after:' || d.id
  OR schema_meta.key = 'attachment_backfill_after:' || d.id
  OR schema_meta.key = 'pending_download:' || d.id
  OR schema_meta.key = 'interrupted_saved:' || d.id
  OR substr(schema_meta.key, 1, length('import:' || d.id || ':')) = 'import:' || d.id || ':');
DELETE FROM accounts WHERE id IN (SELECT id FROM drop_accounts);
INSERT INTO messages_fts (messages_fts) VALUES ('optimize');
INSERT INTO attachment_names_fts (attachment_names_fts) VALUES ('optimize');
DROP TABLE keep_accounts;
DROP TABLE drop_accounts;
)sql");
      transaction.commit();
    }
    // SQLite refuses VACUUM inside a transaction, so it follows the commit. It rebuilds the file
    // without the pages the deletes freed, which could still hold the dropped accounts' content.
    db.exec("VACUUM");
  });
}

}  // namespace snapshot

namespace {

struct DigestContext {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context{EVP_MD_CTX_new(), &EVP_MD_CTX_free};

  DigestContext() {
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
      sql::fail(IndexError::sqlite("cannot start a SHA-256 digest"));
    }
  }
  void bytes(const void* data, std::size_t size) { EVP_DigestUpdate(context.get(), data, size); }
  void byte(std::uint8_t value) { bytes(&value, 1); }
  void text(std::string_view value) { bytes(value.data(), value.size()); }
  // Least significant byte first on every machine, so the digest does not depend on the host's
  // byte order: 0x0102 is fed as 02 01 and six zero bytes.
  void little_endian(std::uint64_t value) {
    std::array<std::uint8_t, 8> out{};
    for (std::size_t i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
    bytes(out.data(), out.size());
  }
  // Closes the digest; nothing may be fed to this context afterwards.
  Sha256 finish() {
    Sha256 out{};
    unsigned size = 0;
    EVP_DigestFinal_ex(context.get(), out.data(), &size);
    return out;
  }
};

// How content_digest picks rows: None takes all of them, Accounts looks the filter column up in
// the kept accounts, Folders in the folders of those accounts, and Meta works the account out of
// the key text.
enum class Filter { None, Accounts, Folders, Meta };

struct PlanEntry {
  const char* table;
  const char* filter_column;
  Filter filter;
};

// The order of the entries is part of the digest, so reordering, adding or removing one changes
// the result for unchanged data. Tables not listed, such as runs, errors, progress and
// remote_objects, have no influence on it, although filter_snapshot does strip them.
constexpr std::array<PlanEntry, 11> kPlan = {{
    {"accounts", "id", Filter::Accounts},
    {"folders", "account_id", Filter::Accounts},
    {"messages", "account_id", Filter::Accounts},
    {"message_locations", "folder_id", Filter::Folders},
    {"pending_vanish", "folder_id", Filter::Folders},
    {"purged", "account_id", Filter::Accounts},
    {"restored", "account_id", Filter::Accounts},
    {"account_sinks", "account_id", Filter::Accounts},
    {"sinks", nullptr, Filter::None},
    {"crypto_keys", nullptr, Filter::None},
    {"schema_meta", "key", Filter::Meta},
}};

// Each value starts with a type byte, so NULL, the integer 1 and the text "1" hash differently.
// Text and blobs also carry their length, which keeps "ab", "c" apart from "a", "bc" in
// neighbouring columns. The text "ab" is fed as 03, the length 2 in eight bytes, then 61 62.
void hash_value(DigestContext& digest, sqlite3_stmt* row, int column) {
  switch (sqlite3_column_type(row, column)) {
    case SQLITE_NULL:
      digest.byte(0x00);
      break;
    case SQLITE_INTEGER:
      digest.byte(0x01);
      digest.little_endian(static_cast<std::uint64_t>(sqlite3_column_int64(row, column)));
      break;
    case SQLITE_FLOAT: {
      double value = sqlite3_column_double(row, column);
      std::uint64_t bits = 0;
      std::memcpy(&bits, &value, sizeof bits);
      digest.byte(0x02);
      digest.little_endian(bits);
      break;
    }
    case SQLITE_TEXT: {
      // The text is fetched before its size, since fetching may convert the value to UTF-8 and the
      // size has to be that of the converted form.
      const auto* text = sqlite3_column_text(row, column);
      auto size = static_cast<std::size_t>(sqlite3_column_bytes(row, column));
      digest.byte(0x03);
      digest.little_endian(size);
      digest.bytes(text, size);
      break;
    }
    default: {
      const auto* blob = sqlite3_column_blob(row, column);
      auto size = static_cast<std::size_t>(sqlite3_column_bytes(row, column));
      digest.byte(0x04);
      digest.little_endian(size);
      // SQLite returns a null pointer for a blob of length zero; the tag and the zero length
      // already represent it.
      if (size > 0) digest.bytes(blob, size);
      break;
    }
  }
}

}  // namespace

Result<Sha256> Index::content_digest(const std::set<std::int64_t>& keep) const {
  return guarded([&] {
    auto& db = connection();
    DigestContext digest;
    // Names the format of the digest; a change to how the data is fed below calls for a new string
    // here.
    digest.text("tolm index content v1\n");
    {
      // With the schema version included, a migration changes the digest even where the rows stay
      // the same.
      auto version = db.prepare("PRAGMA user_version");
      version.step();
      digest.little_endian(static_cast<std::uint64_t>(version.int64(0)));
    }
    // std::set iterates in ascending order, so the same accounts give the same bytes however the
    // set was built.
    for (auto id : keep) digest.little_endian(static_cast<std::uint64_t>(id));
    // message_locations and pending_vanish are filtered by folder_id alone, so the folders of the
    // kept accounts are collected before the plan runs.
    std::set<std::int64_t> kept_folders;
    {
      auto folders = db.prepare("SELECT id, account_id FROM folders");
      while (folders.step()) {
        if (keep.contains(folders.int64(1))) kept_folders.insert(folders.int64(0));
      }
    }
    for (const auto& entry : kPlan) {
      // Without a fixed order SQLite may return the same rows in another sequence and the digest
      // would differ. A table name cannot be a bound parameter; it comes from the constants in
      // kPlan.
      auto statement = db.prepare(std::string("SELECT * FROM \"") + entry.table + "\" ORDER BY rowid");
      sqlite3_stmt* raw = statement.raw();
      const bool is_folders = std::string_view(entry.table) == "folders";
      std::vector<int> columns;
      int filter_index = -1;
      digest.text(entry.table);
      digest.byte(0x00);
      for (int i = 0; i < sqlite3_column_count(raw); ++i) {
        std::string_view name = sqlite3_column_name(raw, i);
        if (entry.filter_column != nullptr && name == entry.filter_column) filter_index = i;
        // Bookkeeping that moves on every run without changing what the copy says.
        if (is_folders && (name == "flags_full_at" || name == "highest_modseq")) continue;
        columns.push_back(i);
        // Column names are hashed too, each closed by a zero byte, so a renamed or added column
        // shows even in an empty table.
        digest.text(name);
        digest.byte(0x00);
      }
      while (statement.step()) {
        if (entry.filter == Filter::Meta && filter_index >= 0) {
          auto key = statement.text(filter_index);
          // These entries stay out of the digest, so writing one does not make the copy look
          // changed.
          if (key.starts_with("index_copy:")) continue;
          auto owner = snapshot::meta_key_account(key);
          // With keep {3}, "import:7:x" is skipped and "import:3:x" is hashed; a key without an
          // account is hashed for any keep.
          if (owner && !keep.contains(*owner)) continue;
        } else if (entry.filter != Filter::None && filter_index >= 0) {
          auto value = statement.int64(filter_index);
          const auto& allowed = entry.filter == Filter::Folders ? kept_folders : keep;
          if (!allowed.contains(value)) continue;
        }
        for (int column : columns) hash_value(digest, raw, column);
      }
    }
    return digest.finish();
  });
}

}  // namespace tolm::index
