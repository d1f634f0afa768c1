// A thin RAII layer over the SQLite C interface, for the index only:
// a connection, prepared statements with typed binding and range-checked
// column reads, and a transaction guard that rolls back unless committed.
//
// Inside the index module a failing call throws `sql::Failure`, which keeps
// the statement code straight-line; every public `Index` method catches it
// and returns it as `std::expected<…, IndexError>`, so it never leaves the
// module. A connection and its statements belong to one thread at a time.
#pragma once

#include "core/index/index_error.h"

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tolm::index::sql {

// Carries an IndexError out of statement code to the method boundary.
struct Failure {
  IndexError error;
};

[[noreturn]] void fail(IndexError error);

// A blob parameter (digests).
struct Blob {
  std::span<const std::uint8_t> bytes;
};

// Text bound without a copy, for the large values of batch commits: the
// caller keeps the string alive and unchanged until the statement is reset
// or bound again (a cached statement is reset when its lease ends). A null
// pointer binds NULL.
struct Borrowed {
  const std::string* text = nullptr;
};
inline Borrowed borrow(const std::string& text) { return {&text}; }
inline Borrowed borrow(const std::optional<std::string>& text) { return {text ? &*text : nullptr}; }

class Statement;
class CachedStatement;

class Connection {
 public:
  // Opens with the given SQLite open flags. Throws Failure (Sqlite) when the
  // library refuses; no handle is leaked.
  static Connection open(const std::filesystem::path& path, int flags);

  Connection(Connection&& other) noexcept
      : db_(std::exchange(other.db_, nullptr)), cache_(std::move(other.cache_)) {}
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Runs one or more statements without results (scripts, PRAGMAs, BEGIN…).
  void exec(const std::string& sql);
  Statement prepare(std::string_view sql);
  // A statement prepared once per connection and kept for the hot paths of
  // batch commits; the lease resets it when dropped, so no read stays open.
  CachedStatement cached(const std::string& sql);

  std::int64_t last_insert_rowid() const noexcept;
  std::int64_t changes() const noexcept;
  bool autocommit() const noexcept;
  void set_busy_timeout(int milliseconds);
  sqlite3* raw() const noexcept { return db_; }

  // The library's description of the last failure on this connection.
  [[noreturn]] void fail_last(std::string_view context = {}) const;

 private:
  explicit Connection(sqlite3* db) noexcept : db_(db) {}
  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, Statement> cache_;
};

class Statement {
 public:
  Statement(Statement&& other) noexcept
      : stmt_(std::exchange(other.stmt_, nullptr)), db_(other.db_) {}
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Parameters are numbered from 1, as in "?1".
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, std::uint64_t value);  // above INT64_MAX fails to bind
  Statement& bind(int index, std::string_view value);
  Statement& bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
  Statement& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
  Statement& bind(int index, Blob value);
  Statement& bind(int index, Borrowed value);
  Statement& bind(int index, std::nullopt_t);
  Statement& bind(int index, bool value) { return bind(index, std::int64_t{value ? 1 : 0}); }
  template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, std::int64_t> &&
             !std::is_same_v<T, std::uint64_t>)
  Statement& bind(int index, T value) {
    if constexpr (std::is_signed_v<T>) {
      return bind(index, static_cast<std::int64_t>(value));
    } else {
      return bind(index, static_cast<std::uint64_t>(value));
    }
  }
  template <class T>
  Statement& bind(int index, const std::optional<T>& value) {
    if (value) return bind(index, *value);
    return bind(index, std::nullopt);
  }

  // Binds the arguments to ?1, ?2, … in order.
  template <class... Args>
  Statement& bind_all(const Args&... args) {
    int index = 0;
    (bind(++index, args), ...);
    return *this;
  }

  // Binds the arguments to ?first, ?first+1, … in order (one row of a
  // statement that writes several rows).
  template <class... Args>
  Statement& bind_from(int first, const Args&... args) {
    int index = first - 1;
    (bind(++index, args), ...);
    return *this;
  }

  sqlite3_stmt* raw() const noexcept { return stmt_; }

  // Steps once: true when a row is available, false when done.
  bool step();
  // Steps to the end and returns the number of rows changed.
  std::int64_t execute();
  // Ready for new bindings and a new run.
  void reset();

  bool is_null(int column) const;
  bool is_text(int column) const;
  std::int64_t int64(int column) const;      // an INTEGER value, else Failure
  std::string text(int column) const;       // a TEXT value, else Failure
  std::vector<std::uint8_t> blob(int column) const;
  std::optional<std::string> optional_text(int column) const;

  // An integer column converted to T with its range checked (a negative
  // value into an unsigned type, or a port above 65535, fails the read).
  template <class T>
  T get(int column) const {
    if constexpr (std::is_same_v<T, bool>) {
      return int64(column) != 0;
    } else {
      return narrow<T>(int64(column), column);
    }
  }
  template <class T>
  std::optional<T> get_optional(int column) const {
    if (is_null(column)) return std::nullopt;
    return get<T>(column);
  }

 private:
  friend class Connection;
  Statement(sqlite3_stmt* stmt, sqlite3* db) noexcept : stmt_(stmt), db_(db) {}

  template <class T>
  T narrow(std::int64_t value, int column) const {
    if constexpr (std::is_signed_v<T>) {
      if (value < std::numeric_limits<T>::min() || value > std::numeric_limits<T>::max()) out_of_range(column, value);
    } else {
      if (value < 0 || static_cast<std::uint64_t>(value) > std::numeric_limits<T>::max()) out_of_range(column, value);
    }
    return static_cast<T>(value);
  }
  [[noreturn]] void out_of_range(int column, std::int64_t value) const;
  [[noreturn]] void wrong_type(int column, const char* wanted) const;

  sqlite3_stmt* stmt_ = nullptr;
  sqlite3* db_ = nullptr;
};

class CachedStatement {
 public:
  explicit CachedStatement(Statement& statement) noexcept : statement_(&statement) {}
  CachedStatement(const CachedStatement&) = delete;
  CachedStatement& operator=(const CachedStatement&) = delete;
  ~CachedStatement() { statement_->reset(); }
  Statement& operator*() const noexcept { return *statement_; }
  Statement* operator->() const noexcept { return statement_; }

 private:
  Statement* statement_;
};

// "BEGIN DEFERRED" on construction; "ROLLBACK" on destruction unless
// committed (only while the connection is still inside a transaction, its
// own error ignored), so an exception or early return undoes everything.
// Inside an open transaction it is a savepoint instead: its commit releases
// the savepoint into the enclosing transaction, which still decides whether
// anything reaches the file, and dropping it undoes only its own changes.
class Transaction {
 public:
  explicit Transaction(Connection& connection);
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  void commit();

 private:
  Connection& connection_;
  bool nested_ = false;
  bool done_ = false;
};

}  // namespace tolm::index::sql
