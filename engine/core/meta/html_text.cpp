// HTML to plain text with libxml2's forgiving HTML parser, read through its
// SAX events: no document tree is built. The text is what a walk of the
// tree the parser would have built gives (the parser's events do not depend
// on that tree): text and CDATA inside elements, a line break where a block
// element starts and another where one with any child (text, comment,
// element) ends, nothing inside skipped elements.
#include "core/meta/html_text.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <array>
#include <climits>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace tolm::meta {
namespace {

void init_libxml_once() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

enum class ElementKind { Other, Skipped, Break };

// What an element of this name does to the text: its content skipped, a
// line break around it, or neither. libxml2's HTML parser hands tag names
// over in lower case; ASCII case is ignored here all the same.
ElementKind element_kind(const xmlChar* name) {
  if (name == nullptr) return ElementKind::Other;
  std::array<char, 10> lower{};  // as long as the longest name below
  std::size_t size = 0;
  for (; name[size] != 0; ++size) {
    if (size == lower.size()) return ElementKind::Other;
    const auto c = static_cast<char>(name[size]);
    lower[size] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  const std::string_view wanted(lower.data(), size);
  static constexpr std::array<std::string_view, 5> skipped = {"script", "style", "head", "template", "noscript"};
  static constexpr std::array<std::string_view, 28> blocks = {
      "br",    "p",  "div", "li",  "ul", "ol",  "tr",         "td",      "th",      "table",
      "h1",    "h2", "h3",  "h4",  "h5", "h6",  "blockquote", "pre",     "hr",      "section",
      "article", "header", "footer", "dd", "dt", "dl", "address", "center"};
  for (std::string_view candidate : skipped) {
    if (candidate == wanted) return ElementKind::Skipped;
  }
  for (std::string_view candidate : blocks) {
    if (candidate == wanted) return ElementKind::Break;
  }
  return ElementKind::Other;
}

struct Collector {
  struct Open {
    bool is_break = false;
    bool has_child = false;
  };
  htmlParserCtxtPtr ctxt = nullptr;
  std::string out;
  std::size_t max_bytes = 0;
  // The open elements outside skipped ones; inside a skipped element only
  // the depth of elements below it is counted.
  std::vector<Open> open;
  std::size_t skipped_depth = 0;
  bool done = false;
  // An exception (out of memory) must not unwind through libxml2's C
  // frames: it is kept here, the parser stopped, and it is thrown again
  // once the parser has returned.
  std::exception_ptr failure;

  template <typename F>
  void guarded(F&& step) noexcept {
    if (done) return;
    try {
      step();
    } catch (...) {
      failure = std::current_exception();
      done = true;
      xmlStopParser(ctxt);
    }
  }

  // Once the output is past the limit, its first max_bytes + 1 bytes (all
  // that the final cut looks at) can no longer change.
  void check_limit() {
    if (!done && out.size() > max_bytes) {
      done = true;
      xmlStopParser(ctxt);
    }
  }
  // A child node of the innermost open element; false at the top level,
  // where the tree keeps no text.
  bool child() {
    if (open.empty()) return false;
    open.back().has_child = true;
    return true;
  }
};

Collector& collector(void* context) {
  auto* ctxt = static_cast<htmlParserCtxtPtr>(context);
  return *static_cast<Collector*>(ctxt->_private);
}

void on_start(void* context, const xmlChar* name, const xmlChar**) {
  Collector& c = collector(context);
  c.guarded([&] {
    if (c.skipped_depth > 0) {
      ++c.skipped_depth;
      return;
    }
    c.child();
    const ElementKind kind = element_kind(name);
    if (kind == ElementKind::Skipped) {
      c.skipped_depth = 1;
      return;
    }
    const bool is_block = kind == ElementKind::Break;
    if (is_block) c.out.push_back('\n');
    c.open.push_back(Collector::Open{is_block, false});
    c.check_limit();
  });
}

void on_end(void* context, const xmlChar*) {
  Collector& c = collector(context);
  c.guarded([&] {
    if (c.skipped_depth > 0) {
      --c.skipped_depth;
      return;
    }
    if (c.open.empty()) return;
    const Collector::Open closing = c.open.back();
    c.open.pop_back();
    if (closing.is_break && closing.has_child) c.out.push_back('\n');
    c.check_limit();
  });
}

void on_text(void* context, const xmlChar* text, int length) {
  Collector& c = collector(context);
  c.guarded([&] {
    if (c.skipped_depth > 0 || !c.child() || length <= 0) return;
    c.out.append(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
    c.check_limit();
  });
}

void on_other_child(void* context, const xmlChar*) {
  Collector& c = collector(context);
  c.guarded([&] {
    if (c.skipped_depth == 0) c.child();
  });
}

void on_instruction(void* context, const xmlChar* target, const xmlChar*) { on_other_child(context, target); }

void on_blank(void*, const xmlChar*, int) {}

struct ContextFree {
  void operator()(htmlParserCtxtPtr ctxt) const {
    if (ctxt->myDoc != nullptr) xmlFreeDoc(ctxt->myDoc);
    ctxt->myDoc = nullptr;
    htmlFreeParserCtxt(ctxt);
  }
};

// Where the first "<!--" without a "-->" after it begins, if there is one.
std::size_t unterminated_comment_at(std::string_view html) {
  std::size_t from = 0;
  while (true) {
    const std::size_t open = html.find("<!--", from);
    if (open == std::string_view::npos) return std::string_view::npos;
    const std::size_t close = html.find("-->", open + 4);
    if (close == std::string_view::npos) return open;
    from = close + 3;
  }
}

// The document with every unterminated comment closed at the first ">"
// after its "<!--" (or, without one, with the "<!--" taken out).
std::string close_unterminated_comments(std::string_view html, std::size_t open) {
  std::string out;
  out.reserve(html.size() + 8);
  while (open != std::string_view::npos) {
    const std::size_t end = html.find('>', open + 4);
    if (end == std::string_view::npos) {
      out.append(html.substr(0, open));
      html.remove_prefix(open + 4);
    } else {
      out.append(html.substr(0, end));
      out.append("--");
      html.remove_prefix(end);
      // The ">" stays in `html`: it ends the comment just closed.
      out.push_back('>');
      html.remove_prefix(1);
    }
    // Nothing after an unterminated comment holds a "-->", so every later
    // "<!--" is unterminated too.
    open = html.find("<!--");
  }
  out.append(html);
  return out;
}

}  // namespace

bool has_unterminated_comment(std::string_view html) {
  return unterminated_comment_at(html) != std::string_view::npos;
}

std::string html_to_text(std::string_view html, std::size_t max_bytes) {
  if (const std::size_t open = unterminated_comment_at(html); open != std::string_view::npos) {
    const std::string closed = close_unterminated_comments(html, open);
    return html_to_text(closed, max_bytes);
  }
  if (html.empty() || html.size() > static_cast<std::size_t>(INT_MAX)) return {};
  init_libxml_once();
  std::unique_ptr<htmlParserCtxt, ContextFree> ctxt(
      htmlCreateMemoryParserCtxt(html.data(), static_cast<int>(html.size())));
  if (!ctxt || ctxt->sax == nullptr || ctxt->input == nullptr) return {};

  htmlSAXHandler handler;
  std::memset(&handler, 0, sizeof(handler));
  handler.initialized = 1;
  handler.startElement = on_start;
  handler.endElement = on_end;
  handler.characters = on_text;
  handler.cdataBlock = on_text;
  handler.comment = on_other_child;
  handler.processingInstruction = on_instruction;
  handler.ignorableWhitespace = on_blank;
  std::memcpy(ctxt->sax, &handler, sizeof(xmlSAXHandlerV1));

  Collector c;
  c.ctxt = ctxt.get();
  c.max_bytes = max_bytes;
  ctxt->_private = &c;

  // As htmlReadMemory(..., "UTF-8", options) sets the parser up.
  const int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                      HTML_PARSE_NONET | HTML_PARSE_COMPACT;
  htmlCtxtUseOptions(ctxt.get(), options);
  ctxt->html = 1;
  if (xmlCharEncodingHandlerPtr utf8 = xmlFindCharEncodingHandler("UTF-8")) {
    xmlSwitchToEncoding(ctxt.get(), utf8);
    if (ctxt->input->encoding != nullptr) xmlFree(const_cast<xmlChar*>(ctxt->input->encoding));
    ctxt->input->encoding = xmlStrdup(reinterpret_cast<const xmlChar*>("UTF-8"));
  }
  htmlParseDocument(ctxt.get());
  if (c.failure) std::rethrow_exception(c.failure);

  std::string out = std::move(c.out);
  if (out.size() > max_bytes) {
    // Cut on a character boundary.
    std::size_t cut = max_bytes;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
  }
  return out;
}

}  // namespace tolm::meta
