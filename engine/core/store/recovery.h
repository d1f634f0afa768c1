// Store identity and recovery: the archive and the index are two stores
// written in a fixed order (archive append, store sync, index commit), and
// this module reconciles them before any new writing.
//
// - bind_identity proves that the store directory and the index belong
//   together (the same identity in `store-id` and in schema_meta
//   "store_id"), writing it only where one side lacks it.
// - recover adopts complete archive records the index lacks, cuts a torn
//   tail after keeping a copy under recovered/, and removes empty files the
//   index does not know. It never touches a record the index knows.
//
// Threads: run on the thread holding the index writer lock (engine start,
// or the job thread of a backup or import); no lock of its own.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <memory>

#include "core/index/index.h"
#include "core/store/local_store.h"
#include "core/store/store_id.h"

namespace tolm::recovery {

class RecoveryError {
 public:
  enum class Kind { IndexFailure, StoreFailure, Mismatch, Unidentified, UnknownAccount, Layout };

  static RecoveryError from(index::IndexError error);
  static RecoveryError from(store::StoreError error);
  static RecoveryError of(Kind kind);

  Kind kind() const noexcept { return kind_; }
  // The wrapped error of IndexFailure / StoreFailure.
  const index::IndexError* index_error() const noexcept { return index_error_.get(); }
  const store::StoreError* store_error() const noexcept { return store_error_.get(); }

  std::string message() const;

 private:
  explicit RecoveryError(Kind kind) : kind_(kind) {}

  Kind kind_;
  // Shared so the error stays cheap to copy; never changed after creation.
  std::shared_ptr<const index::IndexError> index_error_;
  std::shared_ptr<const store::StoreError> store_error_;
};

struct BoundIdentity {
  std::string identity;
  bool created = false;  // made by this call
};

struct RecoveryReport {
  std::uint64_t files_checked = 0;
  std::uint64_t files_with_tail = 0;
  std::uint64_t adopted = 0;
  std::uint64_t duplicate = 0;
  std::uint64_t torn_cut = 0;
  std::uint64_t bytes_cut = 0;
  std::uint64_t empty_removed = 0;
  bool identity_created = false;

  friend bool operator==(const RecoveryReport&, const RecoveryReport&) = default;
};

template <class T>
using RecoveryResult = std::expected<T, RecoveryError>;

RecoveryResult<BoundIdentity> bind_identity(index::Index& index, store::LocalStore& store);

// (account slug, folder slug) of "accounts/<a>/folders/<f>/<year>/<file>".
std::optional<std::pair<std::string, std::string>> slugs(std::string_view path);

RecoveryResult<RecoveryReport> recover(index::Index& index, store::LocalStore& store);

}  // namespace tolm::recovery
