// How refusals show a caller's text: escaped in quotes, and cut after 200
// characters with "…" and the whole length, whatever the text's size.
#include "core/text/quoted.h"

#include <gtest/gtest.h>

#include <string>

namespace tolm::text {
namespace {

std::string repeat(const std::string& piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// One input with both of its renderings: quoted is escaped and in quotes, clipped is the same cut
// with the characters left raw.
struct QuotedCase {
  const char* name;
  std::string text;
  std::string quoted;
  std::string clipped;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// QuotedCase.
void PrintTo(const QuotedCase& c, std::ostream* os) { *os << c.name; }

class Shown : public testing::TestWithParam<QuotedCase> {};

TEST_P(Shown, QuotedAndClipped) {
  EXPECT_EQ(text::quoted(GetParam().text), GetParam().quoted);
  EXPECT_EQ(text::clipped(GetParam().text), GetParam().clipped);
}

// The escapes case passes the length 12 because its text ends in a NUL, which a plain C string
// would lose. In four_byte_after_199 the 200th character takes four bytes and is kept whole, so
// 203 bytes are shown, while the mark gives the full 199 + 2 * 4 = 207. The names become test
// names, so they may hold just letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Texts, Shown,
    testing::Values(
        QuotedCase{"empty", "", "\"\"", ""},
        QuotedCase{"escapes", std::string("a\"b\\c\nd\te\x01\x7f\0", 12), "\"a\\\"b\\\\c\\nd\\te\\u{1}\\u{7f}\\u{0}\"",
                   std::string("a\"b\\c\nd\te\x01\x7f\0", 12)},
        QuotedCase{"exactly_the_limit", std::string(200, 'x'), "\"" + std::string(200, 'x') + "\"",
                   std::string(200, 'x')},
        QuotedCase{"one_over", std::string(201, 'x'), "\"" + std::string(200, 'x') + "\"… (201 bytes)",
                   std::string(200, 'x') + "… (201 bytes)"},
        // Characters are counted, and a cut never splits one.
        QuotedCase{"two_byte_characters", repeat("\xC3\xA9", 300), "\"" + repeat("\xC3\xA9", 200) + "\"… (600 bytes)",
                   repeat("\xC3\xA9", 200) + "… (600 bytes)"},
        QuotedCase{"four_byte_after_199", std::string(199, 'x') + repeat("\xF0\x9F\x98\x80", 2),
                   "\"" + std::string(199, 'x') + "\xF0\x9F\x98\x80\"… (207 bytes)",
                   std::string(199, 'x') + "\xF0\x9F\x98\x80… (207 bytes)"},
        // Escapes are made after the cut: 200 control characters, shown escaped.
        QuotedCase{"escaped_after_cut", std::string(250, '\n'), "\"" + repeat("\\n", 200) + "\"… (250 bytes)",
                   std::string(200, '\n') + "… (250 bytes)"}),
    [](const testing::TestParamInfo<QuotedCase>& info) { return std::string(info.param.name); });

TEST(Quoted, AHugeTextGivesASmallQuote) {
  const std::string huge(100'000'000, 'h');
  const std::string shown = text::quoted(huge);
  EXPECT_EQ(shown, "\"" + std::string(200, 'h') + "\"… (100000000 bytes)");
  EXPECT_EQ(shown_part(huge).size(), 200u);
  // A text of exactly 200 characters is not cut, so its mark is empty.
  EXPECT_EQ(cut_mark(std::string(200, 'h')), "");
}

}  // namespace
}  // namespace tolm::text
