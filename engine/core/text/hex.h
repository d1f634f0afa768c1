// The value of one hexadecimal digit, as the mail formats write them
// (quoted-printable, percent escapes, header escapes).
//
// Pure; any thread.
#pragma once

namespace tolm::text {

// 0–15 for '0'–'9', 'a'–'f' and 'A'–'F'; -1 for anything else.
constexpr int hex_digit(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace tolm::text
