// HTML to plain text with libxml2's forgiving HTML parser.
#include "core/meta/html_text.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <array>
#include <climits>
#include <memory>
#include <mutex>

namespace tolm::meta {
namespace {

void init_libxml_once() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

struct DocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

bool name_is(const xmlNode* node, const char* name) {
  return node->name != nullptr &&
         xmlStrcasecmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

bool is_skipped(const xmlNode* node) {
  return name_is(node, "script") || name_is(node, "style") || name_is(node, "head") ||
         name_is(node, "template") || name_is(node, "noscript");
}

bool is_break(const xmlNode* node) {
  static constexpr std::array<const char*, 28> blocks = {
      "br",    "p",  "div", "li",  "ul", "ol",  "tr",         "td",      "th",      "table",
      "h1",    "h2", "h3",  "h4",  "h5", "h6",  "blockquote", "pre",     "hr",      "section",
      "article", "header", "footer", "dd", "dt", "dl", "address", "center"};
  for (const char* name : blocks) {
    if (name_is(node, name)) return true;
  }
  return false;
}

}  // namespace

std::string html_to_text(std::string_view html, std::size_t max_bytes) {
  std::string out;
  if (html.empty() || html.size() > static_cast<std::size_t>(INT_MAX)) return out;
  init_libxml_once();
  const int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                      HTML_PARSE_NONET | HTML_PARSE_COMPACT;
  std::unique_ptr<xmlDoc, DocFree> doc(
      htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8", options));
  if (!doc) return out;

  // Walk the tree through parent/sibling links, so a deeply nested document
  // costs no stack.
  const xmlNode* node = xmlDocGetRootElement(doc.get());
  while (node != nullptr && out.size() < max_bytes) {
    bool descend = false;
    if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
      if (node->content != nullptr) out.append(reinterpret_cast<const char*>(node->content));
    } else if (node->type == XML_ELEMENT_NODE && !is_skipped(node)) {
      if (is_break(node)) out.push_back('\n');
      descend = node->children != nullptr;
    }
    if (descend) {
      node = node->children;
      continue;
    }
    while (node != nullptr && node->next == nullptr) {
      node = node->parent;
      if (node == nullptr || node->type == XML_DOCUMENT_NODE ||
          node->type == XML_HTML_DOCUMENT_NODE) {
        node = nullptr;
        break;
      }
      if (is_break(node)) out.push_back('\n');
    }
    if (node != nullptr) node = node->next;
  }
  if (out.size() > max_bytes) {
    // Cut on a character boundary.
    std::size_t cut = max_bytes;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
  }
  return out;
}

}  // namespace tolm::meta
