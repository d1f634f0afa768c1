// Small Unicode checks on user-typed text that records are built from:
// trimming white space and line breaks, and finding control characters.
//
// Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace tolm {

// The UTF-8 text without the Unicode white space and line breaks at both ends
// (inner ones stay).
std::string trimmedText(std::string_view text);

// True when a character of the UTF-8 text is a control or format character
// (Unicode general categories Cc and Cf).
bool hasControlCharacter(std::string_view text);

} // namespace tolm
