// The SQLite wrapper of the index: every failure becomes IndexError::Sqlite
// carrying the library's own description of it.
#include "core/index/database.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <cstring>

namespace tolm::index::sql {

// Wraps SQLite handles in owning objects and turns error codes into a thrown Failure, so callers
// need not check return codes. A Connection prepares Statements, directly or through its cache; a
// Statement is bound, stepped, read by column and reset before it is bound again. Column readers
// check the stored type first and do not let SQLite convert. A Transaction guards a group of
// statements and rolls back unless commit() succeeded. Destructors ignore errors because they may
// run while a Failure is already unwinding.
void fail(IndexError error) { throw Failure{std::move(error)}; }

namespace {

// Message and codes are read before the throw, because statements and transactions destroyed
// during unwinding make further calls on the same handle and may overwrite them. Without a handle,
// only the generic text for rc is available.
[[noreturn]] void fail_with(sqlite3* db, int rc) {
  std::string description = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  int code = db != nullptr ? sqlite3_extended_errcode(db) : rc;
  fail(IndexError::sqlite(std::move(description), code, db != nullptr ? sqlite3_system_errno(db) : 0));
}

}  // namespace

// --- Connection ----------------------------------------------------------

Connection Connection::open(const std::filesystem::path& path, int flags) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  // SQLite usually hands back a handle even when opening fails, and it must still be closed. The
  // error details live in that handle, so they are copied out before sqlite3_close; a null handle
  // means it could not be allocated.
  if (rc != SQLITE_OK) {
    std::string description = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    int code = db != nullptr ? sqlite3_extended_errcode(db) : rc;
    int system_errno = db != nullptr ? sqlite3_system_errno(db) : 0;
    sqlite3_close(db);
    fail(IndexError::sqlite(std::move(description), code, system_errno));
  }
  sqlite3_extended_result_codes(db, 1);
  return Connection(db);
}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    // Cached statements have to be finalized first, since sqlite3_close refuses to close a
    // connection that still has any. The statements taken over from other stay valid because the
    // handle they belong to moves along with them.
    cache_.clear();
    sqlite3_close(db_);
    db_ = std::exchange(other.db_, nullptr);
    cache_ = std::move(other.cache_);
  }
  return *this;
}

// Looks statements up by their exact SQL text, so two spellings of one query are prepared
// separately. If prepare throws, nothing is added to the cache.
CachedStatement Connection::cached(const std::string& sql) {
  auto found = cache_.find(sql);
  if (found == cache_.end()) found = cache_.emplace(sql, prepare(sql)).first;
  return CachedStatement(found->second);
}

Connection::~Connection() {
  cache_.clear();
  // A failing close (unfinalized statements) is ignored: the handle owns
  // every statement it prepared through RAII, so none is left here.
  sqlite3_close(db_);
}

void Connection::exec(const std::string& sql) {
  char* message = nullptr;
  int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    // The message is allocated by SQLite, so it is copied into the description before being freed.
    std::string description = message != nullptr ? message : sqlite3_errstr(rc);
    sqlite3_free(message);
    fail(IndexError::sqlite(std::move(description), sqlite3_extended_errcode(db_), sqlite3_system_errno(db_)));
  }
}

// The length is passed along, so the view need not end in a NUL. Only the first statement in the
// text is compiled; use exec for several at once.
Statement Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    fail_with(db_, rc);
  }
  return Statement(stmt, db_);
}

std::int64_t Connection::last_insert_rowid() const noexcept { return sqlite3_last_insert_rowid(db_); }

std::int64_t Connection::changes() const noexcept { return sqlite3_changes64(db_); }

// False while a transaction is open. Transaction relies on this to choose between BEGIN and a
// savepoint.
bool Connection::autocommit() const noexcept { return sqlite3_get_autocommit(db_) != 0; }

void Connection::set_busy_timeout(int milliseconds) {
  int rc = sqlite3_busy_timeout(db_, milliseconds);
  if (rc != SQLITE_OK) fail_with(db_, rc);
}

// Reports the most recent error on the connection, so it has to be called before anything else
// uses the handle. With a context the text becomes "context: message".
void Connection::fail_last(std::string_view context) const {
  std::string description = sqlite3_errmsg(db_);
  if (!context.empty()) description = fmt::format("{}: {}", context, description);
  fail(IndexError::sqlite(std::move(description), sqlite3_extended_errcode(db_), sqlite3_system_errno(db_)));
}

// --- Statement -----------------------------------------------------------

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(stmt_);
    stmt_ = std::exchange(other.stmt_, nullptr);
    db_ = other.db_;
  }
  return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement& Statement::bind(int index, std::int64_t value) {
  int rc = sqlite3_bind_int64(stmt_, index, value);
  if (rc != SQLITE_OK) fail_with(db_, rc);
  return *this;
}

// The largest value accepted is 9223372036854775807; one more would turn negative in the cast, so
// it is refused with an error naming the parameter.
Statement& Statement::bind(int index, std::uint64_t value) {
  if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    fail(IndexError::sqlite(fmt::format("integer {} is too large to store (parameter {})", value, index)));
  }
  return bind(index, static_cast<std::int64_t>(value));
}

// SQLITE_TRANSIENT makes SQLite take its own copy, so the text may go away as soon as this
// returns.
Statement& Statement::bind(int index, std::string_view value) {
  int rc = sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK) fail_with(db_, rc);
  return *this;
}

// Binds without copying: the string must stay alive and unchanged until the statement is reset
// through reset(), bound anew or finalized. A null pointer binds SQL NULL.
Statement& Statement::bind(int index, Borrowed value) {
  if (value.text == nullptr) return bind(index, std::nullopt);
  const std::string& text = *value.text;
  // Without a NUL inside, the text goes as a C string (a std::string keeps a
  // NUL after its last byte): SQLite then knows it is terminated and need
  // not copy it either when a reader (FTS5's tokenizer) asks for one.
  int rc;
  // With length -1 SQLite measures up to the first NUL, so a text such as "ab", NUL, "cd" would be
  // cut to "ab". Those texts, and ones too long for an int, go with an explicit 64-bit length.
  if (text.size() < static_cast<std::size_t>(std::numeric_limits<int>::max()) &&
      std::memchr(text.data(), 0, text.size()) == nullptr) {
    rc = sqlite3_bind_text(stmt_, index, text.c_str(), -1, SQLITE_STATIC);
  } else {
    rc = sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
  }
  if (rc != SQLITE_OK) fail_with(db_, rc);
  return *this;
}

// The bytes are copied. A blob whose data pointer is null, as an empty one may have, is stored as
// NULL; blob() reads both as empty.
Statement& Statement::bind(int index, Blob value) {
  int rc = sqlite3_bind_blob64(stmt_, index, value.bytes.data(), value.bytes.size(), SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) fail_with(db_, rc);
  return *this;
}

Statement& Statement::bind(int index, std::nullopt_t) {
  int rc = sqlite3_bind_null(stmt_, index);
  if (rc != SQLITE_OK) fail_with(db_, rc);
  return *this;
}

bool Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  fail_with(db_, rc);
}

// Runs the statement to its end and discards any rows. The count is that of the latest INSERT,
// UPDATE or DELETE on the connection, so after any other kind of statement it still shows an
// earlier one's result.
std::int64_t Statement::execute() {
  while (step()) {
  }
  return sqlite3_changes64(db_);
}

// The code from sqlite3_reset is ignored because it only repeats a failure that step() has already
// thrown. Clearing the bindings sets every parameter to NULL, so no value carries over to the next
// use and borrowed texts are released.
void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

bool Statement::is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
bool Statement::is_text(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_TEXT; }

// Without the type check SQLite would convert silently, reading the text "12abc" as 12 and NULL as
// 0. Here both are errors.
std::int64_t Statement::int64(int column) const {
  if (sqlite3_column_type(stmt_, column) != SQLITE_INTEGER) wrong_type(column, "an integer");
  return sqlite3_column_int64(stmt_, column);
}

std::string Statement::text(int column) const {
  if (sqlite3_column_type(stmt_, column) != SQLITE_TEXT) wrong_type(column, "a text");
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  int size = sqlite3_column_bytes(stmt_, column);
  return data != nullptr ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

// Only NULL becomes nullopt; a number or blob still fails in text().
std::optional<std::string> Statement::optional_text(int column) const {
  if (is_null(column)) return std::nullopt;
  return text(column);
}

// SQLite returns a null pointer for a zero-length blob as well as for NULL, so both come back as
// an empty vector.
std::vector<std::uint8_t> Statement::blob(int column) const {
  int type = sqlite3_column_type(stmt_, column);
  if (type != SQLITE_BLOB && type != SQLITE_NULL) wrong_type(column, "a blob");
  const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, column));
  int size = sqlite3_column_bytes(stmt_, column);
  if (data == nullptr) return {};
  return {data, data + size};
}

void Statement::out_of_range(int column, std::int64_t value) const {
  fail(IndexError::sqlite(fmt::format("value {} of column {} ({}) is out of range", value, column,
                                      sqlite3_column_name(stmt_, column))));
}

void Statement::wrong_type(int column, const char* wanted) const {
  fail(IndexError::sqlite(fmt::format("column {} ({}) is not {}", column, sqlite3_column_name(stmt_, column), wanted)));
}

// --- Transaction ---------------------------------------------------------

// Savepoints of nested transactions share one name: SQLite resolves a
// name to the innermost savepoint that has it, and the guards unwind in
// reverse order of creation.
constexpr const char* kNestedSavepoint = "tolm_nested";

// Inside an open transaction a second BEGIN would fail, so a savepoint is used there. BEGIN
// DEFERRED takes no lock until the first statement reads or writes.
Transaction::Transaction(Connection& connection) : connection_(connection), nested_(!connection.autocommit()) {
  connection_.exec(nested_ ? std::string("SAVEPOINT ") + kNestedSavepoint : std::string("BEGIN DEFERRED"));
}

Transaction::~Transaction() {
  // Some errors, such as a full disk, can make SQLite roll back the whole transaction by itself.
  // Autocommit is then on again and there is nothing left to undo.
  if (done_ || connection_.autocommit()) return;
  if (nested_) {
    // ROLLBACK TO undoes the changes but leaves the savepoint on the stack. The RELEASE removes
    // it, so that an outer guard using the same name reaches its own savepoint.
    const std::string undo =
        std::string("ROLLBACK TO ") + kNestedSavepoint + "; RELEASE " + kNestedSavepoint;
    sqlite3_exec(connection_.raw(), undo.c_str(), nullptr, nullptr, nullptr);
    return;
  }
  sqlite3_exec(connection_.raw(), "ROLLBACK", nullptr, nullptr, nullptr);
}

// done_ is set only after the statement succeeded, so if COMMIT throws, the destructor still rolls
// back. For a nested guard, RELEASE merely merges the changes into the enclosing transaction,
// whose rollback would still discard them.
void Transaction::commit() {
  connection_.exec(nested_ ? std::string("RELEASE ") + kNestedSavepoint : std::string("COMMIT"));
  done_ = true;
}

}  // namespace tolm::index::sql
