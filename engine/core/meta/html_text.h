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
// An opening "<!--" that no "-->" closes hides the rest of the document from
// an HTML parser (HTML5 runs the comment to the end). For the index, such a
// comment ends at the first ">" after it, and without one only the "<!--"
// itself is dropped: the text behind it is indexed, as other mail indexers do.
std::string html_to_text(std::string_view html, std::size_t max_bytes);

// True when an HTML parser following HTML5 would hide everything after an
// opening "<!--" because no "-->" follows it.
bool has_unterminated_comment(std::string_view html);

}  // namespace tolm::meta
