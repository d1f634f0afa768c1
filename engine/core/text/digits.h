// Fixed-width decimal fields written in place, for the time stamps the
// index and the archive write for every message.
//
// Pure; any thread.
#pragma once

#include <cstddef>

namespace tolm::text {

// Writes the last `width` decimal digits of `value` (not negative) to
// at[0] … at[width - 1], with leading zeros.
constexpr void put_digits(char* at, long value, std::size_t width) noexcept {
  for (std::size_t i = width; i > 0; --i) {
    at[i - 1] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

}  // namespace tolm::text
