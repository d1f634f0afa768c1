// The value of one base64 digit (the standard alphabet), as MIME bodies,
// encoded words, Takeout's labels and the archive's own header fields write
// them. Each reader keeps its own rules for padding and stray characters.
//
// Pure; any thread.
#pragma once

#include <array>

namespace tolm::text {
namespace detail {

constexpr std::array<signed char, 256> base64_digits() {
  std::array<signed char, 256> table{};
  for (auto& v : table) v = -1;
  for (int i = 0; i < 26; ++i) {
    table[static_cast<std::size_t>('A' + i)] = static_cast<signed char>(i);
    table[static_cast<std::size_t>('a' + i)] = static_cast<signed char>(26 + i);
  }
  for (int i = 0; i < 10; ++i) table[static_cast<std::size_t>('0' + i)] = static_cast<signed char>(52 + i);
  table[static_cast<std::size_t>('+')] = 62;
  table[static_cast<std::size_t>('/')] = 63;
  return table;
}

inline constexpr std::array<signed char, 256> kBase64Digits = base64_digits();

}  // namespace detail

// 0–63 for 'A'–'Z', 'a'–'z', '0'–'9', '+' and '/'; -1 for anything else.
constexpr int base64_digit(char c) noexcept { return detail::kBase64Digits[static_cast<unsigned char>(c)]; }

}  // namespace tolm::text
