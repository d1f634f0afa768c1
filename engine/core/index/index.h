// The handle of one open index database (`store/index.sqlite`): every index
// operation is a method of it. `Index::open` makes the single writer (holding
// `tolm.lock`, migrating the schema); `Index::open_read_only` makes readers,
// which take no lock and never migrate.
//
// Threads: a handle owns one SQLite connection opened without the library's
// mutex, so it is used by one thread at a time and never shared; code that
// needs the index on another thread opens its own handle there. The
// connection is closed before the writer lock is released.
//
// Conventions of every method: time stamps are passed in by the caller and
// written as RFC 3339 UTC with whole seconds and "Z"; a change of several
// rows runs in one transaction ("BEGIN DEFERRED" … "COMMIT", rolled back on
// any failure, the first error returned); an update by id that changes no
// row fails with NotFound naming the object; other lookups that find nothing
// return an empty optional.
#pragma once

#include "core/index/database.h"
#include "core/index/index_error.h"
#include "core/index/schema.h"
#include "core/index/timestamp.h"
#include "core/index/writer_lock.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tolm::index {

template <class T>
using Result = std::expected<T, IndexError>;

class Index {
 public:
  // Takes the writer lock in the database's directory (which must exist),
  // makes the database files owner-only, opens (creating) the database,
  // configures it, switches to WAL with synchronous FULL and migrates it to
  // kSchemaVersion. `on_migrated` hears each committed migration step.
  static Result<Index> open(const std::filesystem::path& path, const MigrationListener& on_migrated = {});

  // Opens an existing database read-only, without the lock; refuses a schema
  // newer than this build and otherwise reads it as it is.
  static Result<Index> open_read_only(const std::filesystem::path& path);

  Index(Index&&) noexcept = default;
  Index& operator=(Index&&) noexcept = default;
  ~Index();

  const std::filesystem::path& path() const noexcept { return path_; }
  bool is_writer() const noexcept { return lock_ != nullptr; }

  // schema_meta: an absent key and a NULL value both read as nothing.
  Result<std::optional<std::string>> meta(std::string_view key) const;
  Result<void> set_meta(std::string_view key, std::string_view value);

  // The connection, for the index's own statements and the module-level
  // helpers that run inside a caller's transaction.
  sql::Connection& connection() const noexcept { return *connection_; }

 private:
  Index(std::filesystem::path path, std::unique_ptr<WriterLock> lock, std::unique_ptr<sql::Connection> connection);

  std::filesystem::path path_;
  // Declared before the connection so that it is released after it.
  std::unique_ptr<WriterLock> lock_;
  std::unique_ptr<sql::Connection> connection_;
};

// The version text of the SQLite library linked into the engine.
std::string sqlite_version();

}  // namespace tolm::index
