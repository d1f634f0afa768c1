// S3 XML answers through libxml2's pull reader, with entity substitution,
// DTD loading and network access off.
#include "sinks/s3/xml.h"

#include <libxml/parser.h>
#include <libxml/xmlreader.h>

#include <climits>
#include <memory>
#include <mutex>

#include "sinks/sink/object_key.h"

namespace tolm::sinks::s3::xml {
namespace {

// Turns an XML answer into a tree of Elements and escapes text for XML going the other way. parse
// pulls nodes from libxml2 one at a time and keeps the open elements on a stack; a closing tag
// moves the finished element into its parent, and the closing root is the result. Callers then
// look values up by local name with text_of or path. Each call has its own reader, and the
// library's set-up runs once per process.
void ignore_errors(void*, xmlErrorPtr) {}

struct ReaderDeleter {
  void operator()(xmlTextReaderPtr r) const { xmlFreeTextReader(r); }
};

// Drops a namespace prefix, so "s3:Key" and "Key" both give "Key". A null name gives an empty
// string.
std::string local_name(const xmlChar* name) {
  std::string_view full = name == nullptr ? "" : reinterpret_cast<const char*>(name);
  auto colon = full.find(':');
  return std::string(colon == std::string_view::npos ? full : full.substr(colon + 1));
}

}  // namespace

std::optional<std::string> Element::text_of(std::string_view child) const {
  for (const auto& c : children) {
    if (c.name == child) return c.text;
  }
  return std::nullopt;
}

// Walks down one name per round. For "A/B", round one finds child A and cuts names to "B"; round
// two finds B, sees no slash and returns its text. There is no backtracking: if the first A has no
// B, the answer is nullopt even when a later A has one.
std::optional<std::string> Element::path(std::string_view names) const {
  const Element* at = this;
  while (true) {
    auto slash = names.find('/');
    auto name = names.substr(0, slash);
    const Element* next = nullptr;
    for (const auto& c : at->children) {
      if (c.name == name) {
        next = &c;
        break;
      }
    }
    if (next == nullptr) return std::nullopt;
    // Pointers into children stay valid because the tree is not changed during the walk.
    at = next;
    if (slash == std::string_view::npos) return at->text;
    names.remove_prefix(slash + 1);
  }
}

std::optional<Element> parse(std::span<const std::uint8_t> bytes) {
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // The reader is told the input is UTF-8 whatever the document declares, so the bytes are checked
  // first. The size limit is there because libxml2 takes the length as an int.
  if (!is_utf8(text) || bytes.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
  static std::once_flag init;
  // xmlInitParser sets up the library's global state, so concurrent first calls must wait for a
  // single run of it.
  std::call_once(init, [] { xmlInitParser(); });

  // No XML_PARSE_NOENT (no substitution), no DTDLOAD/DTDATTR/DTDVALID, NONET.
  int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA;
  std::unique_ptr<xmlTextReader, ReaderDeleter> reader(
      xmlReaderForMemory(text.data(), static_cast<int>(text.size()), nullptr, "UTF-8", options));
  if (!reader) return std::nullopt;
  xmlTextReaderSetStructuredErrorHandler(reader.get(), ignore_errors, nullptr);
  xmlTextReaderSetParserProp(reader.get(), XML_PARSER_SUBST_ENTITIES, 0);
  xmlTextReaderSetParserProp(reader.get(), XML_PARSER_LOADDTD, 0);
  xmlTextReaderSetParserProp(reader.get(), XML_PARSER_DEFAULTATTRS, 0);
  xmlTextReaderSetParserProp(reader.get(), XML_PARSER_VALIDATE, 0);

  std::vector<Element> stack;
  while (true) {
    int status = xmlTextReaderRead(reader.get());
    if (status == 0) return std::nullopt;  // input ended before the root closed
    if (status < 0) return std::nullopt;
    int type = xmlTextReaderNodeType(reader.get());
    switch (type) {
      case XML_READER_TYPE_ELEMENT: {
        Element element{local_name(xmlTextReaderConstName(reader.get())), {}, {}};
        // An element written as <A/> yields no end-element node, so it must be attached to its
        // parent at once; pushed on the stack, it would swallow its following siblings.
        if (xmlTextReaderIsEmptyElement(reader.get()) == 1) {
          if (stack.empty()) return element;
          stack.back().children.push_back(std::move(element));
        } else {
          stack.push_back(std::move(element));
        }
        break;
      }
      case XML_READER_TYPE_END_ELEMENT: {
        if (stack.empty()) return std::nullopt;
        Element done = std::move(stack.back());
        stack.pop_back();
        // For <A><B>x</B></A>, closing B leaves A on the stack and B becomes its child; closing A
        // empties the stack, and A is returned.
        if (stack.empty()) return done;
        stack.back().children.push_back(std::move(done));
        break;
      }
      case XML_READER_TYPE_TEXT:
      case XML_READER_TYPE_CDATA:
      case XML_READER_TYPE_WHITESPACE:
      case XML_READER_TYPE_SIGNIFICANT_WHITESPACE: {
        // Text outside the root belongs to no element and is dropped.
        if (stack.empty()) break;
        const xmlChar* value = xmlTextReaderConstValue(reader.get());
        // Appended rather than assigned, because child elements can split an element's text into
        // several nodes.
        if (value != nullptr) stack.back().text += reinterpret_cast<const char*>(value);
        break;
      }
      // A reference to a declared entity: we never expand those.
      case XML_READER_TYPE_ENTITY_REFERENCE:
      case XML_READER_TYPE_ENTITY:
        return std::nullopt;
      default:
        break;  // declarations, comments, processing instructions, doctype
    }
  }
}

// Each input character is looked at once, so the ampersands it adds are not escaped again: a<b&c
// becomes a&lt;b&amp;c. Text that already holds entities is escaped a second time.
std::string escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

}  // namespace tolm::sinks::s3::xml
