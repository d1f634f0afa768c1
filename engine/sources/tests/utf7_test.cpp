/*
 * Converts mailbox names between UTF-8 and IMAP's modified UTF-7, checking exact results, the
 * position of bad input and that encoding followed by decoding restores a name.
 */
#include "sources/imap/utf7.h"

#include <gtest/gtest.h>

namespace tolm::imap {
namespace {

struct DecodeCase {
  std::string input;
  // The error is a byte offset. For a broken run it is that of the opening ampersand, so "x&AOk"
  // gives 1.
  std::expected<std::string, std::size_t> expected;
};

TEST(Utf7, DecodesNamesAndReportsTheBadByte) {
  const std::vector<DecodeCase> cases = {
      {"", std::string()},
      {"&AOk-t&AOk-", std::string("\xc3\xa9t\xc3\xa9")},
      {"A&-B", std::string("A&B")},
      {"&AGE-", std::string("a")},
      {"Entw&APw-rfe", std::string("Entw\xc3\xbcrfe")},
      {"abc&", std::unexpected(std::size_t{3})},
      {"x&AOk", std::unexpected(std::size_t{1})},
      {"a\tb", std::unexpected(std::size_t{1})},
      {"&A*k-", std::unexpected(std::size_t{0})},
      {"&AOl-", std::unexpected(std::size_t{0})},       // leftover bits not zero
      {"&AA-", std::unexpected(std::size_t{0})},        // odd byte count
      {"&2D0-", std::unexpected(std::size_t{0})},       // unpaired high surrogate
      {"ok&3gA-", std::unexpected(std::size_t{2})},     // lone low surrogate
      {"caf\xc3\xa9", std::unexpected(std::size_t{3})}, // raw 8-bit
  };
  for (const auto& c : cases) EXPECT_EQ(utf7::decode(c.input), c.expected) << c.input;
}

TEST(Utf7, EncodesAndRoundTrips) {
  EXPECT_EQ(utf7::encode("Entw\xc3\xbcrfe"), "Entw&APw-rfe");
  EXPECT_EQ(utf7::encode("R&D"), "R&-D");
  // U+1F600 becomes one run holding its surrogate pair.
  EXPECT_EQ(utf7::encode("\xf0\x9f\x98\x80"), "&2D3eAA-");
  // The tab and the line break must be encoded as runs, since decode refuses them as raw bytes.
  for (std::string name : {"INBOX", "\xc3\xa9t\xc3\xa9", "a&b&&c", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e/x",
                           "tab\there", "\xf0\x9f\x98\x80 mixed \xc3\xbc", "line\nbreak"}) {
    EXPECT_EQ(utf7::decode(utf7::encode(name)), name) << name;
  }
}

// The code units are appended to what out already holds. With an empty list nothing is written,
// not even an empty "&-", which would read as an ampersand.
TEST(Utf7, FlushWritesOneRunAndEmptiesTheList) {
  std::vector<char16_t> pending{0x00FC};
  std::string out = "x";
  utf7::flush(pending, out);
  EXPECT_EQ(out, "x&APw-");
  EXPECT_TRUE(pending.empty());
  utf7::flush(pending, out);
  EXPECT_EQ(out, "x&APw-");
}

}  // namespace
}  // namespace tolm::imap
