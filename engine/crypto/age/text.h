// Small text helpers shared inside the crypto library.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tolm::crypto::detail {

// Removes ASCII white space (space, tab, CR, LF, VT, FF) at both ends.
inline std::string_view trim_white_space(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  const std::size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(kSpace);
  return text.substr(first, last - first + 1);
}

// Lower-case hexadecimal, two digits per byte.
inline std::string to_hex(std::span<const std::uint8_t> bytes) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t byte : bytes) {
    out.push_back(kDigits[byte >> 4]);
    out.push_back(kDigits[byte & 15]);
  }
  return out;
}

}  // namespace tolm::crypto::detail
