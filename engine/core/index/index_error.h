// The one error type of the index: what went wrong with the database, the
// writer lock or a lookup, each case with a fixed English text. Callers
// (the engine interface) map the kind to an error code; nothing here knows
// about codes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tolm::index {

// The highest schema version this build knows: the number of migration steps.
inline constexpr std::int64_t kSchemaVersion = 17;

class IndexError {
 public:
  enum class Kind {
    Sqlite,        // any failure of the database layer
    Io,            // the lock file, the database file's creation, the snapshot file
    Locked,        // another writer holds tolm.lock
    SchemaTooNew,  // the file was written by a newer build
    NotFound,      // an update or getter addressed a missing row
    Conflict,      // the requested state clashes with the stored one
    Schedule,      // an invalid backup schedule
    Missing,       // no database file, though the archive beside it holds saved mail
  };

  // `system_errno`: the operating system's error behind an I/O failure of
  // the database layer (sqlite3_system_errno), 0 when none is known.
  static IndexError sqlite(std::string description, int code = 0, int system_errno = 0);
  static IndexError io(std::string description);
  static IndexError locked();
  static IndexError schema_too_new(std::int64_t found, std::int64_t supported = kSchemaVersion);
  static IndexError not_found(std::string subject);
  static IndexError conflict(std::string subject);
  static IndexError schedule(std::string text);
  // `path`: the database file that is not there.
  static IndexError missing(std::string path);

  Kind kind() const noexcept { return kind_; }
  // The database layer's description (Sqlite), the system's (Io), the
  // missing or conflicting subject, the schedule text, or the path of the
  // missing file; empty otherwise.
  const std::string& detail() const noexcept { return detail_; }
  // The SQLite extended result code of a Sqlite error (0 when there is none,
  // e.g. a value that cannot be converted).
  int sqlite_code() const noexcept { return sqlite_code_; }
  // The database could not be written because its disk is full: SQLite's
  // SQLITE_FULL (a write that hit ENOSPC), or an I/O error whose system
  // error is ENOSPC or EDQUOT (growing the shared-memory file, a sync, a
  // truncation on a disk with no room left).
  bool no_space() const noexcept;
  // The database file is damaged (SQLITE_CORRUPT) or is no database at all
  // (SQLITE_NOTADB).
  bool damaged() const noexcept;
  // The database file, or the lock file beside it, could not be opened or
  // written (SQLITE_CANTOPEN, SQLITE_READONLY, SQLITE_PERM; a lock file or
  // database file the system refused).
  bool unavailable() const noexcept;
  // The database file is gone while the archive beside it holds saved mail:
  // a new, empty index there would hide that mail.
  bool missing() const noexcept { return kind_ == Kind::Missing; }
  std::int64_t found() const noexcept { return found_; }
  std::int64_t supported() const noexcept { return supported_; }

  // The display text, e.g. "not found: account".
  std::string message() const;
  // The variant name, for logs and test failures ("SchemaTooNew { found: 14, supported: 13 }").
  std::string debug() const;

  friend bool operator==(const IndexError&, const IndexError&) = default;

 private:
  IndexError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}

  Kind kind_;
  std::string detail_;
  int sqlite_code_ = 0;
  int system_errno_ = 0;
  std::int64_t found_ = 0;
  std::int64_t supported_ = 0;
};

}  // namespace tolm::index
