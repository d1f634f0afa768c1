// Names for the cases of a parameterised test. Without a name, GoogleTest
// numbers the cases and CTest shows the raw bytes of each parameter (memory
// addresses among them), so the names change from one build to the next.
// param_name turns a case's own text into a name GoogleTest accepts (letters,
// digits and underscores) and ends it with the case's place in its table, so
// two cases whose texts differ only in punctuation still get names of their own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tolm::test {

inline std::string param_name(std::string_view text, std::size_t index) {
  constexpr std::size_t kLongest = 48;
  std::string name;
  for (const char c : text) {
    if (name.size() >= kLongest) break;
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (plain) {
      name += c;
    } else if (!name.empty() && name.back() != '_') {
      name += '_';
    }
  }
  if (!name.empty() && name.back() != '_') name += '_';
  if (name.empty()) name = "empty_";
  return name + std::to_string(index);
}

}  // namespace tolm::test
