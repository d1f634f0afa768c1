// Why a backup deletion stopped.
#pragma once

#include <string>
#include <variant>

#include "core/index/index_error.h"
#include "core/store/store_error.h"

namespace tolm::deletion {

class DeleteError {
 public:
  enum class Kind { Index, Store, StillRouted };

  static DeleteError index(index::IndexError error) { return DeleteError(Kind::Index, std::move(error)); }
  static DeleteError store(store::StoreError error) { return DeleteError(Kind::Store, std::move(error)); }
  static DeleteError still_routed() { return DeleteError(Kind::StillRouted, {}); }

  Kind kind() const noexcept { return kind_; }
  const index::IndexError* index_error() const noexcept { return std::get_if<index::IndexError>(&detail_); }
  const store::StoreError* store_error() const noexcept { return std::get_if<store::StoreError>(&detail_); }

  // The index's or the store's own text, or
  // "the account still backs up to this destination: stop it first".
  std::string message() const;

 private:
  using Detail = std::variant<std::monostate, index::IndexError, store::StoreError>;
  DeleteError(Kind kind, Detail detail) : kind_(kind), detail_(std::move(detail)) {}
  Kind kind_;
  Detail detail_;
};

}  // namespace tolm::deletion
