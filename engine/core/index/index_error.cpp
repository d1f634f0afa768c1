// Display texts of the index errors. The texts are fixed: the engine shows
// them to users and the shared library matches none of them.
#include "core/index/index_error.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <cerrno>

#include <utility>

namespace tolm::index {

// Builds an index error through one named factory per kind, sorts it into broad conditions and
// renders it as text. A factory fixes the kind and fills only the fields that kind uses; the rest
// keep their zero or empty defaults. The predicates then test the kind and the SQLite code, while
// message() and debug() switch on the kind to choose which fields to print.
IndexError IndexError::sqlite(std::string description, int code, int system_errno) {
  IndexError error(Kind::Sqlite, std::move(description));
  error.sqlite_code_ = code;
  error.system_errno_ = system_errno;
  return error;
}

bool IndexError::no_space() const noexcept {
  if (kind_ != Kind::Sqlite) return false;
  // The primary code of an extended result code is its low byte.
  const int primary = sqlite_code_ & 0xff;
  if (primary == SQLITE_FULL) return true;
  // SQLITE_IOERR covers many failures, so the system error decides. For example,
  // SQLITE_IOERR_WRITE is 778, whose low byte is 10, SQLITE_IOERR; with an errno of 0 the answer
  // stays false.
  return primary == SQLITE_IOERR && (system_errno_ == ENOSPC || system_errno_ == EDQUOT);
}

bool IndexError::damaged() const noexcept {
  const int primary = sqlite_code_ & 0xff;
  return kind_ == Kind::Sqlite && (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB);
}

bool IndexError::unavailable() const noexcept {
  const int primary = sqlite_code_ & 0xff;
  // An Io error counts whatever its cause, since that kind carries no code that could narrow it
  // down.
  return kind_ == Kind::Io ||
         (kind_ == Kind::Sqlite && (primary == SQLITE_CANTOPEN || primary == SQLITE_READONLY || primary == SQLITE_PERM));
}

IndexError IndexError::io(std::string description) { return {Kind::Io, std::move(description)}; }

IndexError IndexError::locked() { return {Kind::Locked, {}}; }

IndexError IndexError::schema_too_new(std::int64_t found, std::int64_t supported) {
  IndexError error(Kind::SchemaTooNew, {});
  error.found_ = found;
  error.supported_ = supported;
  return error;
}

IndexError IndexError::not_found(std::string subject) { return {Kind::NotFound, std::move(subject)}; }

IndexError IndexError::conflict(std::string subject) { return {Kind::Conflict, std::move(subject)}; }

IndexError IndexError::schedule(std::string text) { return {Kind::Schedule, std::move(text)}; }

IndexError IndexError::missing(std::string path) { return {Kind::Missing, std::move(path)}; }

std::string IndexError::message() const {
  switch (kind_) {
    case Kind::Sqlite:
      return fmt::format("database error: {}", detail_);
    case Kind::Io:
      return fmt::format("lock file error: {}", detail_);
    case Kind::Locked:
      return "another Tolm process is writing to this index";
    case Kind::SchemaTooNew:
      return fmt::format("index schema v{} is newer than this build (v{}); update Tolm", found_, supported_);
    case Kind::NotFound:
      return fmt::format("not found: {}", detail_);
    case Kind::Conflict:
      return fmt::format("already exists: {}", detail_);
    case Kind::Schedule:
      // Shown without a prefix, so the text given to schedule() has to read well on its own.
      return detail_;
    case Kind::Missing:
      return fmt::format(
          "the index file {} is missing; the archive beside it is untouched, and no new, empty index is made over it",
          detail_);
  }
  // Reached only if kind_ holds a value outside the enumerators.
  return detail_;
}

std::string IndexError::debug() const {
  switch (kind_) {
    case Kind::Sqlite:
      return fmt::format("Sqlite({})", detail_);
    case Kind::Io:
      return fmt::format("Io({})", detail_);
    case Kind::Locked:
      return "Locked";
    case Kind::SchemaTooNew:
      // Doubled braces are fmt's escape for literal ones: found 18 and supported 17 print as
      // "SchemaTooNew { found: 18, supported: 17 }".
      return fmt::format("SchemaTooNew {{ found: {}, supported: {} }}", found_, supported_);
    case Kind::NotFound:
      // The {:?} format quotes and escapes the subject, so a line break in it cannot split a log
      // line.
      return fmt::format("NotFound({:?})", detail_);
    case Kind::Conflict:
      return fmt::format("Conflict({:?})", detail_);
    case Kind::Schedule:
      return fmt::format("Schedule({:?})", detail_);
    case Kind::Missing:
      return fmt::format("Missing({:?})", detail_);
  }
  return "IndexError";
}

}  // namespace tolm::index
