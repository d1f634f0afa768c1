// The one error type of mbox imports: the refusals checked before anything
// is written, and the local-storage failures (index, store, store recovery)
// that end an import at once. Their texts are shown to the user unchanged.
#pragma once

#include <optional>
#include <string>

#include "core/index/index_error.h"
#include "core/store/recovery.h"
#include "core/store/store_error.h"

namespace tolm::importer {

class ImportError {
 public:
  enum class Kind { Index, Store, Recovery, NotOffline, Deleting, NothingToImport };

  static ImportError from(index::IndexError error);
  static ImportError from(store::StoreError error);
  static ImportError from(recovery::RecoveryError error);
  static ImportError of(Kind kind);  // NotOffline, Deleting, NothingToImport

  Kind kind() const noexcept { return kind_; }
  const index::IndexError* index_error() const noexcept { return index_ ? &*index_ : nullptr; }
  const store::StoreError* store_error() const noexcept { return store_ ? &*store_ : nullptr; }
  const recovery::RecoveryError* recovery_error() const noexcept { return recovery_ ? &*recovery_ : nullptr; }

  // The wrapped error's own text, or the refusal's fixed text.
  std::string message() const;

 private:
  explicit ImportError(Kind kind) : kind_(kind) {}

  Kind kind_;
  std::optional<index::IndexError> index_;
  std::optional<store::StoreError> store_;
  std::optional<recovery::RecoveryError> recovery_;
};

}  // namespace tolm::importer
