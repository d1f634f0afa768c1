// Plain text of an HTML body, for the full-text index: the text nodes in
// document order, with breaks where block elements start and end; scripts,
// styles and comments are left out and entities are decoded.
//
// Any thread (libxml2 is initialised once per process on first use).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tolm::meta {

// `html` is UTF-8. Collection stops once the output holds `max_bytes`
// (the caller's text collector would drop the rest anyway).
std::string html_to_text(std::string_view html, std::size_t max_bytes);

}  // namespace tolm::meta
