// The one error type of the restore engine: why a restore could not run or
// could not go on. Server refusals and lost sessions are not errors of the
// restore; they are counted in its report. Plain values, any thread.
#pragma once

#include <optional>
#include <string>

#include "core/index/index_error.h"

namespace tolm::restore {

class RestoreError {
 public:
  enum class Kind {
    Index,                // the index failed; its own text is shown
    NoSource,             // "nothing to restore from: no source folder given"
    BadDestination,       // "invalid destination folder name"
    DestinationIsSource,  // "the destination folder is one of the folders being restored"
    NoSession,            // "no server session to restore through"
    NoMessages,           // "no message given to restore"
    TooMany,              // "too many messages in one restore (at most 10000)"
    Stopped,              // "restore stopped": the job was cancelled
  };

  RestoreError(index::IndexError error) : kind_(Kind::Index), index_(std::move(error)) {}  // NOLINT: implicit on purpose
  static RestoreError of(Kind kind) { return RestoreError(kind); }

  Kind kind() const noexcept { return kind_; }
  const index::IndexError* index_error() const noexcept { return index_ ? &*index_ : nullptr; }
  std::string message() const;

 private:
  explicit RestoreError(Kind kind) : kind_(kind) {}
  Kind kind_;
  std::optional<index::IndexError> index_;
};

}  // namespace tolm::restore
