// The error of a verification: the index or the store failed (not a finding
// about the archive, which goes into the report). Displays as the wrapped
// error's own text; the job runner puts "verify: " in front of it.
//
// A plain value; any thread.
#pragma once

#include <string>
#include <variant>

#include "core/index/index_error.h"
#include "core/store/store_error.h"

namespace tolm::verify {

class VerifyError {
 public:
  VerifyError(index::IndexError error) : error_(std::move(error)) {}  // NOLINT(implicit)
  VerifyError(store::StoreError error) : error_(std::move(error)) {}  // NOLINT(implicit)

  const index::IndexError* index_error() const noexcept { return std::get_if<index::IndexError>(&error_); }
  const store::StoreError* store_error() const noexcept { return std::get_if<store::StoreError>(&error_); }

  std::string message() const;

 private:
  std::variant<index::IndexError, store::StoreError> error_;
};

}  // namespace tolm::verify
