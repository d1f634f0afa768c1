// The bounded text collector: whitespace folding, byte limits and the
// character boundary at which collection stops.
#include "core/meta/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tolm::meta::Text;

struct TextCase {
  const char* label;
  std::size_t limit;
  std::vector<std::string> pushes;
  std::string expected;
  bool full;
};

class TextCollects : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextCollects, FoldsWhitespaceAndStopsAtTheLimit) {
  const TextCase& c = GetParam();
  Text text(c.limit);
  for (const auto& piece : c.pushes) text.push(piece);
  EXPECT_EQ(text.buf(), c.expected);
  EXPECT_EQ(text.full(), c.full);
  EXPECT_LE(text.buf().size(), c.limit);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextCollects,
    ::testing::Values(
        TextCase{"blanks_only", 100, {" \t  \r\n"}, "", false},
        TextCase{"tab_and_blanks_between_words", 100, {"  hello\t   world  "}, "hello world", false},
        TextCase{"pieces_are_separated", 100, {"one", "two"}, "one two", false},
        TextCase{"empty_push_separates", 100, {"a", "", "b"}, "a b", false},
        TextCase{"controls_nbsp_and_bom_fold", 100,
                 {"a\x01" "b\xC2\xA0" "c\xEF\xBB\xBF" "d\xE2\x80\xA8" "e\xC2\x85" "f"},
                 "a b c d e f", false},
        TextCase{"word_cut_at_limit", 5, {"abcdefgh"}, "abcde", true},
        TextCase{"nothing_after_full", 5, {"abcdefgh", "x"}, "abcde", true},
        // "é" is two bytes: the third byte of the limit cannot hold it.
        TextCase{"cut_on_character_boundary", 3, {"a\xC3\xA9\xC3\xA9"}, "a\xC3\xA9", true},
        // A separator that would not fit with the next character ends it too.
        TextCase{"separator_counts", 3, {"ab", "c"}, "ab", true},
        TextCase{"exact_fit", 3, {"ab c"}, "ab", true},
        TextCase{"invalid_utf8_becomes_replacement", 100, {"a\xFF" "b"}, "a\xEF\xBF\xBD" "b",
                 false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(Text, EmptyCollectionTakesAsNothing) {
  Text text(10);
  text.push("   ");
  EXPECT_FALSE(std::move(text).take().has_value());
}

}  // namespace
