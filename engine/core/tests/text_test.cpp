// The bounded text collector: whitespace folding, byte limits and the
// character boundary at which collection stops.
#include "core/meta/text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/meta/charset.h"

namespace {

using tolm::meta::Text;

// Tests the bounded collector in two ways: a table of chosen pushes with the text and full flag
// they must give, and a random comparison with ReferenceText, a plain model that works one
// character at a time. In the random test both sides get the same pushes in the same order, then
// have to agree on buffer and flag. Limits count bytes, not characters.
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
  // Also catches a table row whose expected text is itself over the limit.
  EXPECT_LE(text.buf().size(), c.limit);
}

// full means that something was refused, not that the limit was reached: "ab cd" with limit 5
// fills the buffer and stays not full, while "ab c" with limit 3 loses its "c" and is full.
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
                 false},
        TextCase{"delete_is_a_separator", 100, {"a\x7F" "b"}, "a b", false},
        // A separator before a word that does not fit: neither is added.
        TextCase{"blank_then_word_past_limit", 4, {"abc def"}, "abc", true},
        TextCase{"blank_and_part_of_word_fit", 6, {"abc defgh"}, "abc de", true},
        TextCase{"single_blanks_kept_double_folded", 100, {"ab cd  ef g"}, "ab cd ef g", false},
        TextCase{"run_of_words_cut_before_a_blank", 6, {"ab cd ef"}, "ab cd", true},
        TextCase{"run_of_words_cut_in_a_word", 4, {"ab cd ef"}, "ab c", true},
        TextCase{"run_of_words_fills_exactly", 5, {"ab cd"}, "ab cd", false},
        TextCase{"ascii_after_multibyte", 100, {"\xC3\xA9t\xC3\xA9 ok"}, "\xC3\xA9t\xC3\xA9 ok", false},
        TextCase{"zero_limit", 0, {"a"}, "", true}),
    [](const auto& info) { return std::string(info.param.label); });

// The collector's rules applied one character at a time, as the reference
// for the quicker copy of whole ASCII runs.
struct ReferenceText {
  std::string buf;
  std::size_t limit;
  // A blank is owed but not yet written. It goes in only together with the next character, so the
  // buffer neither starts nor ends with one.
  bool pending = false;
  bool full = false;

  void push(std::string_view s) {
    using namespace tolm::meta;
    if (full) return;
    std::size_t pos = 0;
    while (pos < s.size()) {
      // next_code_point moves pos past the character; start keeps where its bytes begin.
      std::size_t start = pos;
      char32_t c = next_code_point(s, pos);
      if (is_unicode_whitespace(c) || c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == 0xFEFF) {
        pending = !buf.empty();
        continue;
      }
      // Bytes the character takes in UTF-8. A broken byte decodes to U+FFFD and counts as 3, the
      // size of what will be written, not of what was read.
      std::size_t length = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
      // The owed blank counts too: for "abc def" with limit 4, the "d" needs 3 + 1 + 1 = 5 bytes,
      // so neither blank nor letter is added.
      if (buf.size() + (pending ? 1 : 0) + length > limit) {
        full = true;
        return;
      }
      if (pending) buf.push_back(' ');
      pending = false;
      // Tells a U+FFFD decoded from broken bytes from one really present in the input, whose bytes
      // can be copied as they are.
      if (c == 0xFFFD && s.substr(start, 3) != kReplacementCharacter) {
        buf.append(kReplacementCharacter);
      } else {
        buf.append(s.substr(start, pos - start));
      }
    }
    // The end of a push separates like a blank: "one" then "two" gives "one two".
    pending = !buf.empty();
  }
};

TEST(Text, MatchesTheCharacterByCharacterRulesOnMixedInput) {
  const std::vector<std::string> pieces = {"a", "word", " ", "\t", "\r\n", "\x7F", "\x01", "\xC3\xA9",
                                           "\xE2\x80\xA8", "\xEF\xBB\xBF", "\xFF", "\xC3", "\xF0\x9F\x98\x80",
                                           "\xC2\xA0", "\xC2\x85", "0123456789", "to be", "  ", "x y z"};
  // The fixed seed repeats the same rounds on each run, so a reported round number can be
  // reproduced.
  std::mt19937 random(7);
  for (int round = 0; round < 4000; ++round) {
    // Every other round long enough for runs of many words.
    const bool long_input = round % 2 == 1;
    // Ranges from 0 to 39 or 399, so some rounds overflow the limit and others do not.
    const std::size_t limit = random() % (long_input ? 400 : 40);
    Text text(limit);
    ReferenceText reference{.buf = {}, .limit = limit};
    const int pushes = 1 + static_cast<int>(random() % 3);
    for (int p = 0; p < pushes; ++p) {
      std::string input;
      // May be 0, which makes an empty push.
      const int parts = static_cast<int>(random() % (long_input ? 60 : 12));
      for (int i = 0; i < parts; ++i) input += pieces[random() % pieces.size()];
      text.push(input);
      reference.push(input);
    }
    ASSERT_EQ(text.buf(), reference.buf) << "round " << round;
    ASSERT_EQ(text.full(), reference.full) << "round " << round;
  }
}

TEST(Text, EmptyCollectionTakesAsNothing) {
  Text text(10);
  text.push("   ");
  // With only blanks collected there is no value at all, rather than an empty string.
  EXPECT_FALSE(std::move(text).take().has_value());
}

}  // namespace
