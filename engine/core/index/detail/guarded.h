// Turns the index's internal failures into the IndexError results of its
// public methods, so no exception leaves the module.
#pragma once

#include "core/index/database.h"
#include "core/index/index_error.h"

#include <expected>
#include <type_traits>
#include <utility>

namespace tolm::index::detail {

template <class F>
auto guarded(F&& body) -> std::expected<std::invoke_result_t<F>, IndexError> {
  using T = std::invoke_result_t<F>;
  try {
    if constexpr (std::is_void_v<T>) {
      body();
      return {};
    } else {
      return body();
    }
  } catch (sql::Failure& failure) {
    return std::unexpected(std::move(failure.error));
  }
}

// Unwraps a result inside guarded code.
template <class T>
T take(std::expected<T, IndexError>&& result) {
  if (!result) sql::fail(std::move(result.error()));
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

}  // namespace tolm::index::detail
