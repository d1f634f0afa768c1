// The one error of a backup run that reaches its caller: a failure of local
// storage (the index, the archive store or store recovery). Server problems
// never become a SyncError; they make runs "partial" or "failed" and leave
// error rows. The job turns a SyncError into "local storage failure: " and
// this error's text. Plain value, any thread.
#pragma once

#include <string>
#include <variant>

#include "core/index/index_error.h"
#include "core/store/recovery.h"
#include "core/store/store_error.h"

namespace tolm::sync {

class SyncError {
 public:
  enum class Kind { Index, Store, Recovery };

  SyncError(index::IndexError error) : error_(std::move(error)) {}      // NOLINT: implicit on purpose
  SyncError(store::StoreError error) : error_(std::move(error)) {}      // NOLINT
  SyncError(recovery::RecoveryError error) : error_(std::move(error)) {}  // NOLINT

  Kind kind() const { return static_cast<Kind>(error_.index()); }
  const index::IndexError* index_error() const { return std::get_if<index::IndexError>(&error_); }
  const store::StoreError* store_error() const { return std::get_if<store::StoreError>(&error_); }
  const recovery::RecoveryError* recovery_error() const { return std::get_if<recovery::RecoveryError>(&error_); }

  // The inner error's display text, unchanged.
  std::string message() const;
  // The index or the store could not be written because the disk is full.
  bool no_space() const;
  // The index's error, whether the run or the store recovery before it met it.
  const index::IndexError* any_index_error() const;

 private:
  std::variant<index::IndexError, store::StoreError, recovery::RecoveryError> error_;
};

}  // namespace tolm::sync
