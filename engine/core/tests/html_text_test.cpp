// HTML to text: the text read from the parser's events against a walk of the
// document tree the same parser builds, over random mixes of the constructs
// that decide where text and breaks go, and the byte limit.
#include "core/meta/html_text.h"

#include <gtest/gtest.h>
#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <array>
#include <climits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using tolm::meta::has_unterminated_comment;
using tolm::meta::html_to_text;

// xmlStrcasecmp gives 0 for equal names, so case is ignored but the whole name must match.
bool name_is(const xmlNode* node, const char* name) {
  return node->name != nullptr && xmlStrcasecmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

bool is_skipped(const xmlNode* node) {
  return name_is(node, "script") || name_is(node, "style") || name_is(node, "head") ||
         name_is(node, "template") || name_is(node, "noscript");
}

// Elements that put a newline before their content, and another after it if they have children.
// Like is_skipped, this list states the expected behaviour apart from html_to_text, so a change to
// the elements there needs the same change here.
bool is_break(const xmlNode* node) {
  static constexpr std::array<const char*, 28> blocks = {
      "br", "p",  "div", "li", "ul", "ol", "tr",         "td",  "th", "table",   "h1",      "h2",    "h3",     "h4",
      "h5", "h6", "blockquote", "pre", "hr", "section", "article", "header", "footer", "dd", "dt", "dl", "address",
      "center"};
  for (const char* name : blocks) {
    if (name_is(node, name)) return true;
  }
  return false;
}

// The text as a walk of the parsed document's tree gives it.
std::string tree_text(std::string_view html, std::size_t max_bytes) {
  std::string out;
  if (html.empty()) return out;
  const int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET |
                      HTML_PARSE_COMPACT;
  // The document owns its nodes and their text, so the text is copied into `out` before the
  // document is freed.
  std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(
      htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8", options), &xmlFreeDoc);
  if (!doc) return out;
  const xmlNode* node = xmlDocGetRootElement(doc.get());
  // Walks the tree without recursion. The limit is tested once per node, so one long text can
  // overshoot it; the cut at the end takes care of that.
  while (node != nullptr && out.size() < max_bytes) {
    bool descend = false;
    if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
      if (node->content != nullptr) out.append(reinterpret_cast<const char*>(node->content));
    } else if (node->type == XML_ELEMENT_NODE && !is_skipped(node)) {
      // A block without children, such as <br>, gives only this newline. One with children gets a
      // second when the walk climbs out of it, so <p>one</p> becomes "\none\n".
      if (is_break(node)) out.push_back('\n');
      descend = node->children != nullptr;
    }
    if (descend) {
      node = node->children;
      continue;
    }
    // Climbs until some ancestor has a next sibling, closing each block on the way. Reaching the
    // document node ends the walk.
    while (node != nullptr && node->next == nullptr) {
      node = node->parent;
      if (node == nullptr || node->type == XML_DOCUMENT_NODE || node->type == XML_HTML_DOCUMENT_NODE) {
        node = nullptr;
        break;
      }
      if (is_break(node)) out.push_back('\n');
    }
    if (node != nullptr) node = node->next;
  }
  if (out.size() > max_bytes) {
    // Moves the cut back over continuation bytes (10xxxxxx), so that no character is split. With
    // "\xC3\xA9" and a limit of 1, out[1] is A9, so the cut goes back to 0 and the result is
    // empty.
    std::size_t cut = max_bytes;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
  }
  return out;
}

TEST(HtmlText, BlocksBreakAndSkippedElementsGiveNothing) {
  EXPECT_EQ(html_to_text("<html><head><title>t</title></head><body><p>one</p>two<br>three"
                         "<script>x()</script><!-- c --><div>f&amp;g</div></body></html>",
                         1000),
            "\none\ntwo\nthree\nf&g\n");
}

TEST(HtmlText, MatchesTheTreeWalkOnMixedInput) {
  // Names such as <addresses>, <blockquotes> and <xyzblockquote> only contain a block name and
  // must give no break. Unclosed and stray tags make the parser repair the document, where events
  // and tree could drift apart.
  const std::vector<std::string> pieces = {
      "<p>", "</p>", "<br>", "</br>", "<p/>", "<div>", "</div>", "word", " ", "\n", "\t ", "<!-- c -->",
      "<script>var a = '<p>x</p>';</script>", "<style>p { }</style>", "<b>", "</b>", "<span>", "</span>",
      "&amp;", "&nbsp;", "&#233;", "&bogus;", "<table>", "<tr>", "<td>", "</td>", "</tr>", "</table>",
      "<head>", "<title>t</title>", "</head>", "<html>", "</html>", "<body>", "</body>",
      "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\">", "<!DOCTYPE html>", "<?pi x?>", "<img src=x>",
      "<hr>", "<ul>", "<li>", "</ul>", "<noscript>n</noscript>", "<template>t</template>", "\xC3\xA9",
      "\xE6\x97\xA5\xE6\x9C\xAC", "<![CDATA[cd]]>", "<pre>", "</pre>", "<", ">", "&", "<meta charset=latin1>",
      "<textarea>ta</textarea>", "<title>", "<h1>", "</h2>", "<center>", "<frameset>", "<select><option>o",
      "<DIV>", "</Div>", "<BlockQuote>", "<H3>", "<SCRIPT>s()</SCRIPT>", "<Style>b{}</Style>", "<addresses>",
      "<blockquotes>", "<xyzblockquote>"};
  // The fixed seed gives the same 3000 inputs on every run, so the round number in a failure
  // message can be reproduced.
  std::mt19937 random(11);
  for (int round = 0; round < 3000; ++round) {
    std::string html;
    const int parts = 1 + static_cast<int>(random() % 14);
    for (int i = 0; i < parts; ++i) html += pieces[random() % pieces.size()];
    // Every third round gets a limit of 1 MiB, which no input reaches, to compare whole texts. The
    // others get 0 to 23 bytes, so that cuts fall inside texts, breaks and multi-byte characters.
    const std::size_t limit = round % 3 == 0 ? 1 << 20 : random() % 24;
    ASSERT_EQ(html_to_text(html, limit), tree_text(html, limit)) << "round " << round << ": " << html;
  }
}

// An opening "<!--" that nothing closes would hide the rest of the body from
// the index: the comment ends at the next ">", or only the "<!--" goes.
TEST(HtmlText, TextAfterAnUnterminatedCommentIsIndexed) {
  struct Case {
    const char* html;
    std::vector<std::string> words;  // each must be in the text
  };
  // In the first case the comment ends at the ">" of "<p>", so "never closed" is lost and "after
  // words" kept. The third has no ">" at all and loses only its "<!--". In the last, the closed
  // comment is left alone and "<!-->" ends at its own ">", which leaves "z".
  const std::vector<Case> cases = {
      {"<p>before</p><!-- never closed <p>after words</p>", {"before", "after words"}},
      {"<div>a</div><!--[if mso]> <p>outlook only</p> <!-- again> <p>end</p>", {"outlook only", "end"}},
      {"intro <!-- no close and no bracket: the rest is text", {"intro", "the rest is text"}},
      {"<p>x</p><!-- closed --> <p>y</p> <!-->z", {"x", "y", "z"}},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(has_unterminated_comment(c.html)) << c.html;
    const std::string text = html_to_text(c.html, 1000);
    for (const std::string& word : c.words) EXPECT_NE(text.find(word), std::string::npos) << c.html << " -> " << text;
    EXPECT_EQ(text.find("<!--"), std::string::npos) << text;
  }
  // Several comments, each closed, must not count as unterminated.
  EXPECT_FALSE(has_unterminated_comment("<!-- a --><p>b</p><!-- c -->"));
  EXPECT_FALSE(has_unterminated_comment("no comment at all"));
  // A closed comment still hides what it holds.
  EXPECT_EQ(html_to_text("<p>seen</p><!-- hidden -->", 1000).find("hidden"), std::string::npos);
}

}  // namespace
