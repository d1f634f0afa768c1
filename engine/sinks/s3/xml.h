// A small tree reader for S3's XML answers (error documents, listings,
// multipart and probe replies). Entities other than the five predefined ones
// and character references are refused, DTDs are neither loaded nor applied,
// nothing is fetched from the network. Pure; any thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tolm::sinks::s3::xml {

struct Element {
  std::string name;  // local name (namespace prefix removed)
  std::string text;  // character data directly inside, in document order
  std::vector<Element> children;

  // Text of the first direct child with that name.
  std::optional<std::string> text_of(std::string_view child) const;
  // Text at "A/B/C", following the first child of each name.
  std::optional<std::string> path(std::string_view names) const;
};

// The root element, or nullopt for anything that is not well-formed UTF-8 XML.
std::optional<Element> parse(std::span<const std::uint8_t> bytes);
inline std::optional<Element> parse(std::string_view text) {
  return parse(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}
// & < > " ' as entity references.
std::string escape(std::string_view text);

}  // namespace tolm::sinks::s3::xml
