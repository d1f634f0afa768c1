// Opening the index: writer lock, owner-only files, connection settings and
// migrations, in that order; and the schema_meta accessors.
#include "core/index/index.h"

#include "core/fs/durable_file.h"
#include "core/index/detail/guarded.h"
#include "core/index/tokenizer.h"

#include <sqlite3.h>

#include <filesystem>
#include <string_view>
#include <system_error>

namespace tolm::index {

using detail::guarded;
using detail::take;

namespace {

// FTS5 writes the full-text rows it holds as a new segment whenever they
// pass its hash size (1 MiB unless set), in the middle of a transaction
// too. A batch of 200 messages of real mail, with its tens of thousands of
// distinct words, passes that, so each commit left two or three segments
// and the merges they bring; with room for a whole batch a commit writes
// one, as it does for smaller texts.
constexpr std::int64_t kFullTextHashBytes = std::int64_t{8} << 20;

// Each commit adds a segment, and FTS5 merges the segments of a level into
// one on the next level once the level holds `automerge` of them (4 unless
// set): with 4, a word of a long run is written again at each of the levels
// it climbs while the run's commits, one after another, wait on it. Commits
// merge 16 at a time instead, and the end of a run (`merge_full_text`)
// merges every level holding `usermerge` or more: a run's end leaves at
// most 7 segments on a level, and after a long run fewer in all than 4 did.
constexpr std::int64_t kFullTextAutomerge = 16;
constexpr std::int64_t kFullTextUsermerge = 8;

// The most leaf pages one end-of-run merge writes (4 KiB each). A level's
// merge left unfinished goes on at the next commits or the next run's end.
constexpr std::int64_t kFullTextMergePages = 100000;

// The settings are rows of the table's own config table (every connection
// reads them), written once: an index made before a setting gets it the
// first time a writer opens it.
void tune_full_text(sql::Connection& connection) {
  for (const auto& [key, value] : {std::pair<std::string_view, std::int64_t>{"hashsize", kFullTextHashBytes},
                                   {"automerge", kFullTextAutomerge},
                                   {"usermerge", kFullTextUsermerge}}) {
    auto current = connection.prepare("SELECT count(*) FROM messages_fts_config WHERE k = ?1 AND v = ?2");
    current.bind_all(key, value);
    if (current.step() && current.int64(0) > 0) continue;
    connection.prepare("INSERT INTO messages_fts (messages_fts, rank) VALUES (?1, ?2)").bind_all(key, value).execute();
  }
}

// The writer's close leaves the WAL as it is instead of copying it into the
// database file: every commit is already durable in the WAL (synchronous
// FULL), readers and the next writer read through it, and the checkpoint
// thread of a later writer copies it while that writer works. A close that
// checkpointed made a short backup wait at its end for the copy and two
// fsyncs, and the next writer's first commit for a new WAL file (its header
// and the directory synced).
void keep_wal_on_close(sql::Connection& connection) {
  if (sqlite3_db_config(connection.raw(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr) != SQLITE_OK) {
    sql::fail(IndexError::sqlite("cannot keep the WAL on close", sqlite3_extended_errcode(connection.raw())));
  }
}

}  // namespace

Index::Index(std::filesystem::path path, std::unique_ptr<WriterLock> lock, std::unique_ptr<sql::Connection> connection)
    : path_(std::move(path)), lock_(std::move(lock)), connection_(std::move(connection)) {}

Index::~Index() {
  // The checkpoint thread stops while the writer is open; the connection
  // closes before the lock goes, so no second writer can start while this
  // one still has the file open.
  checkpointer_.reset();
  connection_.reset();
  lock_.reset();
}

Index& Index::operator=(Index&& other) noexcept {
  if (this != &other) {
    Index closing(std::move(*this));  // closes in the destructor's order
    path_ = std::move(other.path_);
    lock_ = std::move(other.lock_);
    connection_ = std::move(other.connection_);
    checkpointer_ = std::move(other.checkpointer_);
  }
  return *this;
}

namespace {

// Beside the database: the file whose presence says it was found damaged.
std::filesystem::path damage_marker(const std::filesystem::path& path) {
  auto directory = path.parent_path();
  if (directory.empty()) directory = ".";
  return directory / "index.damaged";
}

// Where the archive keeps its mbox files, beside the database.
constexpr std::string_view kArchiveFolder = "accounts";

// Some mbox file lies under the archive's folder. A folder that cannot be
// read counts as holding one: the index is then not made over it.
bool archive_holds_mail(const std::filesystem::path& directory) {
  std::error_code ec;
  const auto accounts = directory / kArchiveFolder;
  if (!std::filesystem::exists(accounts, ec)) return static_cast<bool>(ec);
  std::filesystem::recursive_directory_iterator walk(accounts, ec);
  if (ec) return true;
  for (const std::filesystem::recursive_directory_iterator end; walk != end; walk.increment(ec)) {
    if (ec) return true;
    if (walk->path().extension() == ".mbox" && walk->is_regular_file(ec)) return true;
  }
  return static_cast<bool>(ec);
}

}  // namespace

bool Index::missing_beside_archive(const std::filesystem::path& path) {
  std::error_code ec;
  if (std::filesystem::exists(path, ec) || ec) return false;
  auto directory = path.parent_path();
  if (directory.empty()) directory = ".";
  return archive_holds_mail(directory);
}

Result<void> Index::mark_damaged(const std::filesystem::path& path) {
  if (const auto error = fs::write_file_atomically(damage_marker(path), "the index was found damaged\n")) {
    return std::unexpected(IndexError::io(error.message()));
  }
  return {};
}

Result<std::vector<std::string>> Index::quick_check(int limit) const {
  return guarded([&] {
    // A pragma takes no bound parameter; the limit is this program's own number.
    auto statement = connection().prepare("PRAGMA quick_check(" + std::to_string(limit) + ")");
    std::vector<std::string> problems;
    while (statement.step()) {
      std::string line = statement.text(0);
      if (line != "ok") problems.push_back(std::move(line));
    }
    return problems;
  });
}

Result<Index> Index::open(const std::filesystem::path& path, const MigrationListener& on_migrated,
                          Creation creation) {
  auto directory = path.parent_path();
  if (directory.empty()) directory = ".";
  // Checked before anything is written, the lock file included.
  std::error_code missing;
  if (std::filesystem::exists(damage_marker(path), missing)) {
    return std::unexpected(IndexError::sqlite(
        "the index was found damaged; Tolm no longer writes to it (" + damage_marker(path).string() + ")",
        SQLITE_CORRUPT));
  }
  if (creation == Creation::refuse_over_archive && missing_beside_archive(path))
    return std::unexpected(IndexError::missing(path.string()));
  auto lock = WriterLock::acquire(directory);
  if (!lock) return std::unexpected(std::move(lock.error()));
  auto held = std::make_unique<WriterLock>(std::move(*lock));
  // From here every failure drops `held` (and the connection), which frees the lock.
  if (auto made = make_private(path); !made) return std::unexpected(std::move(made.error()));
  return guarded([&] {
    auto connection = std::make_unique<sql::Connection>(sql::Connection::open(
        path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX));
    take(configure(*connection));
    // Without it the writer tokenizes with SQLite's own tokenizer, as readers do.
    use_quick_tokenizer(connection->raw());
    // A file from a newer build is refused before the journal switch, which
    // would already rewrite its header.
    std::int64_t version = take(schema_version(*connection));
    if (version > kSchemaVersion) sql::fail(IndexError::schema_too_new(version));
    connection->exec("PRAGMA journal_mode = WAL");
    connection->exec("PRAGMA synchronous = FULL");
    keep_wal_on_close(*connection);
    take(migrate(*connection, on_migrated));
    tune_full_text(*connection);
    Index index(path, std::move(held), std::move(connection));
    index.checkpointer_ = std::make_unique<Checkpointer>(index.connection_->raw(), path);
    return index;
  });
}

Result<Index> Index::open_read_only(const std::filesystem::path& path) {
  if (missing_beside_archive(path)) return std::unexpected(IndexError::missing(path.string()));
  return guarded([&] {
    auto connection = std::make_unique<sql::Connection>(
        sql::Connection::open(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX));
    take(configure(*connection));
    std::int64_t version = take(schema_version(*connection));
    if (version > kSchemaVersion) sql::fail(IndexError::schema_too_new(version));
    return Index(path, nullptr, std::move(connection));
  });
}

void Index::checkpoint_in_background() {
  if (checkpointer_) checkpointer_->catch_up();
}

Result<void> Index::merge_full_text() {
  return guarded([&] {
    connection_->prepare("INSERT INTO messages_fts (messages_fts, rank) VALUES ('merge', ?1)")
        .bind_all(kFullTextMergePages)
        .execute();
  });
}

Result<std::optional<std::string>> Index::meta(std::string_view key) const {
  return guarded([&]() -> std::optional<std::string> {
    auto statement = connection_->prepare("SELECT value FROM schema_meta WHERE key = ?1");
    statement.bind_all(key);
    if (!statement.step()) return std::nullopt;
    return statement.optional_text(0);
  });
}

Result<void> Index::set_meta(std::string_view key, std::string_view value) {
  return guarded([&] {
    connection_
        ->prepare("INSERT INTO schema_meta (key, value) VALUES (?1, ?2) "
                  "ON CONFLICT (key) DO UPDATE SET value = excluded.value")
        .bind_all(key, value)
        .execute();
  });
}

Result<IndexChanges> Index::begin_changes() {
  return guarded([&] { return IndexChanges(std::make_unique<sql::Transaction>(*connection_)); });
}

IndexChanges::~IndexChanges() = default;

Result<void> IndexChanges::commit() {
  return guarded([&] { transaction_->commit(); });
}

std::string sqlite_version() { return sqlite3_libversion(); }

}  // namespace tolm::index
