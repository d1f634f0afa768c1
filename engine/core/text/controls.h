// Whether a name holds a control character: the account, folder and label
// names users type or servers send must not carry one.
//
// Pure; any thread.
#pragma once

#include <cstddef>
#include <string_view>

namespace tolm::text {

// C0 controls and DEL are single bytes; C1 controls (U+0080–U+009F) are
// 0xC2 followed by 0x80–0x9F in UTF-8.
inline bool has_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) return true;
    if (byte == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

}  // namespace tolm::text
