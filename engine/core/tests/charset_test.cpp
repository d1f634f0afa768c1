// Byte-to-text decoding: UTF-8 repair, windows-1252 and declared charsets.
#include "core/meta/charset.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using tolm::meta::decode_charset;

// `bytes` is the raw input and `expected` its UTF-8 form. Both are spelled as byte escapes, so the
// source file's own encoding plays no part.
struct CharsetCase {
  const char* label;
  std::string charset;
  std::string bytes;
  std::string expected;
};

class DecodeCharset : public ::testing::TestWithParam<CharsetCase> {};

TEST_P(DecodeCharset, GivesUtf8) {
  EXPECT_EQ(decode_charset(GetParam().bytes, GetParam().charset), GetParam().expected);
}

// The number of replacement characters matters. E2 82 is a valid start cut short and gives one,
// while ED A0 80 gives three and C0 AF two, one for each byte. In windows-1252 the unassigned 0x81
// becomes U+0081 and is not replaced. Some literals are split before "a" or "b" because a hex
// escape would take those letters as further digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeCharset,
    ::testing::Values(
        CharsetCase{"utf8_valid", "UTF-8", "\xC3\xA9", "\xC3\xA9"},
        CharsetCase{"utf8_truncated_sequence", "utf-8", "a\xE2\x82", "a\xEF\xBF\xBD"},
        CharsetCase{"utf8_surrogate_is_invalid", "utf-8", "\xED\xA0\x80",
                    "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        CharsetCase{"utf8_overlong_is_invalid", "utf-8", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        CharsetCase{"windows_1252_high_controls", "windows-1252", "\x80\x81\x9F\xFF",
                    "\xE2\x82\xAC\xC2\x81\xC5\xB8\xC3\xBF"},
        CharsetCase{"latin1_label_reads_as_windows_1252", "ISO-8859-1", "\x93" "a\x94",
                    "\xE2\x80\x9C" "a\xE2\x80\x9D"},
        CharsetCase{"iso_8859_5_cyrillic", "iso-8859-5", "\xBF\xE0\xD8", "\xD0\x9F\xD1\x80\xD0\xB8"},
        CharsetCase{"koi8_r", "koi8-r", "\xF0\xD2\xC9", "\xD0\x9F\xD1\x80\xD0\xB8"},
        CharsetCase{"iso_2022_jp", "ISO-2022-JP", "\x1B$BF|K\\\x1B(B!", "\xE6\x97\xA5\xE6\x9C\xAC!"},
        CharsetCase{"unknown_charset_reads_as_utf8", "x-no-such-charset", "ok\xFF",
                    "ok\xEF\xBF\xBD"},
        CharsetCase{"unmappable_byte_becomes_replacement", "iso-8859-8", "a\xBF" "b",
                    "a\xEF\xBF\xBD" "b"}),
    [](const auto& info) { return std::string(info.param.label); });

// ASCII is copied several bytes at a time: a byte above 0x7F at every
// offset of a long run, and runs of every length around it.
TEST(DecodeCharset, EightBitBytesAnywhereInLongAsciiRuns) {
  // Heads and tails of 0 to 19 bytes give 400 pairs, so the non-ASCII character starts at each
  // offset from 0 to 19. The last byte, FF or E9, also checks the step from the tail's ASCII back
  // to single bytes.
  for (std::size_t before = 0; before < 20; ++before) {
    for (std::size_t after = 0; after < 20; ++after) {
      const std::string head(before, 'h'), tail(after, 't');
      EXPECT_EQ(decode_charset(head + "\xC3\xA9" + tail + "\xFF", "utf-8"), head + "\xC3\xA9" + tail + "\xEF\xBF\xBD");
      EXPECT_EQ(decode_charset(head + "\x80" + tail + "\xE9", "windows-1252"),
                head + "\xE2\x82\xAC" + tail + "\xC3\xA9");
      EXPECT_EQ(decode_charset(head + tail, "utf-8"), head + tail);
      EXPECT_EQ(decode_charset(head + tail, "us-ascii"), head + tail);
    }
  }
}

TEST(DecodeCharsetState, ShiftStateDoesNotLeakIntoTheNextText) {
  // The first text ends inside the JIS X 0208 shift; the second is ASCII.
  EXPECT_EQ(decode_charset("\x1B$BF|", "ISO-2022-JP"), "\xE6\x97\xA5");
  // If the shift were still in force, these letters would be read in pairs as two-byte characters.
  EXPECT_EQ(decode_charset("plain", "ISO-2022-JP"), "plain");
}

// The input is framed by U+3000, U+00A0 and U+2003, which a byte-wise isspace trim would miss. The
// blank between "a" and "b" stays, and text of white space alone becomes empty.
TEST(TrimUnicode, TrimsEveryWhiteSpaceCharacter) {
  EXPECT_EQ(tolm::meta::trim_unicode("\xE3\x80\x80 \t a b\xC2\xA0\xE2\x80\x83"), "a b");
  EXPECT_EQ(tolm::meta::trim_unicode("\xC2\xA0"), "");
}

}  // namespace
