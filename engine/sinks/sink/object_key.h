// The rules every object key obeys before any file or network access, and
// the normalisation of key prefixes. Pure functions; any thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "sinks/sink/sink_error.h"

namespace tolm::sinks {

// 1 to 1024 UTF-8 bytes of "/"-separated segments; no leading or trailing
// "/", no backslash, no control characters (C0, DEL, C1), no empty, "." or
// ".." segment. Anything else is InvalidKey.
std::expected<void, SinkError> validate_key(std::string_view key);

// Strips outer slashes; "" stays "" (no prefix), anything else must be a valid
// key and gets exactly one trailing "/".
std::expected<std::string, SinkError> normalize_prefix(std::string_view prefix);

// Whether the bytes are well-formed UTF-8.
bool is_utf8(std::string_view text);

}  // namespace tolm::sinks
