// application/x-www-form-urlencoded, as the WHATWG URL standard writes and
// reads it: the authorize URL's query, token requests and redirect queries.
//
// Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolm::oauth::form {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Space as "+"; letters, digits and "*-._" kept; every other byte percent-encoded.
std::string encode_component(std::string_view text);
std::string encode(const Pairs& pairs);

// "&" between pairs, "=" between key and value, "+" as space, escapes
// decoded, invalid UTF-8 replaced.
Pairs decode(std::string_view query);

}  // namespace tolm::oauth::form
