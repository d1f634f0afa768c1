// Folder names on the wire: modified UTF-7 (RFC 3501 section 5.1.3) and IMAP
// quoted strings. Pure functions, callable from any thread.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace tolm::imap::utf7 {

// UTF-8 → modified UTF-7; never fails (invalid UTF-8 bytes are carried as
// U+FFFD).
std::string encode(std::string_view name);

// Modified UTF-7 → UTF-8, or the byte position at which the input is invalid.
std::expected<std::string, std::size_t> decode(std::string_view bytes);

// Writes one shifted run ("&" base64 "-") of the pending UTF-16 code units and
// empties the list; nothing when it is empty.
void flush(std::vector<char16_t>& pending, std::string& output);

}  // namespace tolm::imap::utf7
